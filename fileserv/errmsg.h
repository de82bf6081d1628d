// ERRMSG: the error-message table.
//
// ERRMSG(request) with `function` "G" looks `code` up in kMessageTable below and
// returns its text in `message`, blank-padded to 40 characters, with `status`
// " ". Any other function code gives `status` "O" and leaves `message` alone.
// Codes are compared exactly, both characters, case included; the first row
// that matches wins and the last row, "UNKNOWN ERROR", catches every other
// code. ERRMSG keeps nothing between calls and never touches the return code.
#pragma once

#include <array>
#include <string_view>

#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"

namespace veld {

struct MessageRequest {
    char function = ' ';  // "G"
    char status = ' ';    // " " done, "O" unknown function
    Text<2> code;
    Text<40> message;
};
static_assert(sizeof(MessageRequest) == 44);

// One row of the message table.
struct MessageRow {
    constexpr MessageRow(std::string_view c, std::string_view m) : code(c), message(m) {}
    Text<2> code;
    Text<40> message;
};

// The message table, in search order.
inline constexpr std::array<MessageRow, 16> kMessageTable{{
    {"24", "DISK IS FULL"},
    {"34", "DISK IS FULL"},
    {"21", "SEQUENCE ERROR IN INDEXED FILE"},
    {"91", "TOO MANY FILES; DIR. FULL; FILE R-ONLY"},
    {"92", "FILE NOT FOUND IN DIRECTORY OR PATH"},
    {"NF", "FILE NOT FOUND IN DIRECTORY OR PATH"},
    {"94", "IMPROPER FORMAT FOR OPERATION"},
    {"95", "INVALID SEQUENCE OF OPERATIONS"},
    {"96", "OUT OF MEMORY - NO MORE BUFFERS"},
    {"97", "DOS CRITICAL ERROR"},
    {"FN", "INVALID (BLANK) FILENAME"},
    {"NT", "TIMEOUT ERROR ON NETWORK"},
    {"NE", "HARD ERROR ON NETWORK"},
    {"PE", "PRINTER NOT READY"},
    {"WS", "OPERATION NOT ALLOWED IN THIS STATE"},
    {"  ", "UNKNOWN ERROR"},  // any other code: its key is replaced by the searched code
}};

class ErrMsg {
public:
    explicit ErrMsg(Platform& os) : os_(os) {}
    void call(MessageRequest& request);

private:
    Platform& os_;  // where a fatal linkage error ends the run; ERRMSG leaves the return code alone
    ActiveFlag active_;
    // The table in search order. The scan has no end test: the searched code
    // is written into the key of the last row before it starts.
    std::array<MessageRow, kMessageTable.size()> table_ = kMessageTable;
};

}  // namespace veld
