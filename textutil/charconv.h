// CHARCONV: converts a string of up to 81 characters by a one-letter function
// code (EBCDIC and the PC code page 865, case, search keys, 16-bit codes,
// collating codes).
#pragma once

#include "base/fixed.h"
#include "base/linkage.h"
#include "textutil/tables.h"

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
    //
    // The two forms a caller makes once per character, "D" without the length flag and "X"
    // with the length 1, are done here, inline in the caller, with the same results and the
    // same re-entry check as every other form (call_general).
    void call(CharConvRequest& request, char* text, Le16* result) {
        if (request.function == 'D' && request.status != '.') {
            CallGuard guard{os_, active_, "CHARCONV"};
            result[0].set(static_cast<unsigned char>(text[0]));
            request.status = ' ';
        } else if (request.function == 'X' && request.status == '.' && request.length.get() == 1) {
            CallGuard guard{os_, active_, "CHARCONV"};
            text[0] = static_cast<char>(tables::kEbcdicToPc[static_cast<unsigned char>(text[0])]);
            request.status = ' ';
        } else {
            call_general(request, text, result);
        }
    }

private:
    void call_general(CharConvRequest& request, char* text, Le16* result);

    Platform& os_;
    ActiveFlag active_;
};

}  // namespace veld
