// Another program named TSTPROG, for the tests in which it must not be the one that runs: it
// writes "BAD" where tstprog writes "RAN".
#include <cstring>

extern "C" int TSTPROG(char* block) {
    std::memcpy(block + 1, "BAD", 3);
    return 0;
}
