// ERRLOG: stamps error-log entries and hands them to the external ERRLOGD.
//
// ERRLOG(request) first sets the return code to 0 and `status` to " ". Then:
// - "P" stamps the caller's entry in place: `date` YYMMDD from the system
//   date, `century` "19" when that date as text is "900000" or above, else
//   "20" (years 90-99 are 1990-1999, 00-89 are 2000-2089), `time` HHMMSShh
//   from the system time. A time before 00:01:00.00 makes ERRLOG read the
//   date again and take the century from that second reading, so an entry
//   made just after midnight does not carry the day before. The stamped entry
//   becomes `last_entry` and goes to ERRLOGD.
// - "G" calls ERRLOGD, then gives the caller `last_entry`: what ERRLOGD put
//   into the entry part of its block, or else the latest entry put through
//   ERRLOG (8 blanks, 16 zeros and 51 blanks before the first).
// - Any other code is passed on to ERRLOGD with `last_entry`, and answered
//   with `status` "O".
// `reserved` is never read or written.
//
// ERRLOGD is a separately built program called by name through
// Platform::call_program with the 80-character ErrlogdRequest. When a call
// cannot be made, ERRLOG stops calling it for the rest of the run and says
// nothing; the return code then holds the call's error number (2, 5, 8, 11).
// When it ran, the return code is whatever ERRLOGD returned. Nothing is ever
// shown on the console.
#pragma once

#include <cstddef>

#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"

namespace veld {

// The text of an entry, as FILESERV "L" writes it: a blank, the message,
// " STATUS=" and the error code. All blank in the entry before the first.
struct ErrorLogText {
    Text<1> blank;
    Text<40> message;
    Text<8> status_label;  // " STATUS="
    Text<2> error_code;

    friend constexpr bool operator==(const ErrorLogText&, const ErrorLogText&) = default;
};
static_assert(sizeof(ErrorLogText) == 51 && offsetof(ErrorLogText, message) == 1 &&
              offsetof(ErrorLogText, status_label) == 41 && offsetof(ErrorLogText, error_code) == 49);

// 75 characters, as ERRLOGD stores them.
struct ErrorLogEntry {
    Text<8> module_name;
    Text<2> century;
    Text<6> date;  // YYMMDD
    Text<8> time;  // HHMMSShh
    ErrorLogText text;
};
static_assert(sizeof(ErrorLogEntry) == 75 && offsetof(ErrorLogEntry, century) == 8 &&
              offsetof(ErrorLogEntry, date) == 10 && offsetof(ErrorLogEntry, time) == 16 &&
              offsetof(ErrorLogEntry, text) == 24);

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

private:
    void stamp(ErrorLogEntry& entry);
    void call_errlogd(char function);

    Platform& os_;
    ActiveFlag active_;
    // Its entry part is last_entry, the most recent entry.
    ErrlogdRequest errlogd_request_;
    char errlogd_enabled_ = 'Y';  // "N" once a call of ERRLOGD has failed
};

}  // namespace veld
