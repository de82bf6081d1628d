// A separately built program for the dynamic-call tests.
//
// Its block: byte 0 an operation, then at offset 8 a callback and at offset 16
// its argument. "V" returns how often the program has run in this load (so a
// test sees that it stays loaded) and writes "RAN" at offset 1; "B" calls the
// callback and returns 1000 plus what the callback returned.
#include <cstring>

namespace {
int runs = 0;
}

extern "C" int TSTPROG(char* block) {
    ++runs;
    if (block[0] == 'B') {
        int (*callback)(void*) = nullptr;
        void* argument = nullptr;
        std::memcpy(&callback, block + 8, sizeof callback);
        std::memcpy(&argument, block + 16, sizeof argument);
        return 1000 + callback(argument);
    }
    std::memcpy(block + 1, "RAN", 3);
    return runs;
}
