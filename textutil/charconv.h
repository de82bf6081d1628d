// CHARCONV: converts a string of up to 81 characters by a one-letter function
// code (EBCDIC and the PC code page 865, case, search keys, 16-bit codes,
// collating codes).
#pragma once

#include "base/fixed.h"
#include "base/linkage.h"

namespace veld {

struct CharConvRequest {
    Text<4> reserved;
    char function = ' ';
    // On entry the length flag: "." means `length` holds the count, anything
    // else means 81. On return: " " done, "O" unknown function, "S" bad length.
    char status = ' ';
    Le16 length;  // signed
};
static_assert(sizeof(CharConvRequest) == 8);

inline constexpr int kCharConvMax = 81;

class Platform;

// CHARCONV. It keeps no data between calls but its re-entry flag, and does not touch the
// shared return code; the platform is only where a fatal linkage error ends the run.
class CharConv {
public:
    explicit CharConv(Platform& os) : os_(os) {}

    // `text` holds 1 to 81 characters, `result` 1 to 81 words, as many as the
    // count the request gives; both are always passed.
    void call(CharConvRequest& request, char* text, Le16* result);

private:
    Platform& os_;
    ActiveFlag active_;
};

}  // namespace veld
