// ERRMSG: the error-message table and its lookup.
#include "fileserv/errmsg.h"

#include <string_view>

namespace veld {

using namespace std::literals;

constexpr std::array<ErrMsg::Row, ErrMsg::kRows> ErrMsg::kTable{{
    {"24"sv, "DISK IS FULL"sv},
    {"34"sv, "DISK IS FULL"sv},
    {"21"sv, "SEQUENCE ERROR IN INDEXED FILE"sv},
    {"91"sv, "TOO MANY FILES; DIR. FULL; FILE R-ONLY"sv},
    {"92"sv, "FILE NOT FOUND IN DIRECTORY OR PATH"sv},
    {"NF"sv, "FILE NOT FOUND IN DIRECTORY OR PATH"sv},
    {"94"sv, "IMPROPER FORMAT FOR OPERATION"sv},
    {"95"sv, "INVALID SEQUENCE OF OPERATIONS"sv},
    {"96"sv, "OUT OF MEMORY - NO MORE BUFFERS"sv},
    {"97"sv, "DOS CRITICAL ERROR"sv},
    {"FN"sv, "INVALID (BLANK) FILENAME"sv},
    {"NT"sv, "TIMEOUT ERROR ON NETWORK"sv},
    {"NE"sv, "HARD ERROR ON NETWORK"sv},
    {"PE"sv, "PRINTER NOT READY"sv},
    {"WS"sv, "OPERATION NOT ALLOWED IN THIS STATE"sv},
    {"  "sv, "UNKNOWN ERROR"sv},  // key replaced by the searched code
}};

void ErrMsg::call(MessageRequest& request) {
    CallGuard guard{os_, active_, "ERRMSG"};
    if (request.function != 'G') {
        request.status = 'O';
        return;
    }
    table_[kRows - 1].code = request.code;
    std::size_t row = 0;
    while (table_[row].code != request.code) ++row;
    request.message = table_[row].message;
    request.status = ' ';
}

}  // namespace veld
