// ERRLOG: stamps error-log entries and hands them to the external ERRLOGD.
#pragma once

#include "platform/fixed.h"
#include "platform/platform.h"

namespace veld {

struct ErrorLogEntry {
    Text<8> module_name;
    Text<2> century;
    Text<6> date;  // YYMMDD
    Text<8> time;  // HHMMSShh
    Text<51> text;
};
static_assert(sizeof(ErrorLogEntry) == 75);

struct ErrorLogRequest {
    Text<4> reserved;
    char function = ' ';  // "P" put, "G" get
    char status = ' ';
    ErrorLogEntry entry;
};
static_assert(sizeof(ErrorLogRequest) == 81);

// The block ERRLOGD receives: 80 characters.
struct ErrlogdRequest {
    char function = ' ';
    Text<4> filler;
    ErrorLogEntry entry;
};
static_assert(sizeof(ErrlogdRequest) == 80);

class ErrorLog {
public:
    explicit ErrorLog(Platform& os);
    void call(ErrorLogRequest& request);
};

}  // namespace veld
