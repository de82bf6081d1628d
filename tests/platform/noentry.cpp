// A loadable shared object whose entry point has another name than the file.
extern "C" int SOMEONE(char*) { return 0; }
