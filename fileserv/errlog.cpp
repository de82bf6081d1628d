// ERRLOG: time stamps, the latest entry and the call of ERRLOGD.
#include "fileserv/errlog.h"

namespace veld {

ErrorLog::ErrorLog(Platform& os) : os_(os) {
    errlogd_request_.entry.century.fill('0');
    errlogd_request_.entry.date.fill('0');
    errlogd_request_.entry.time.fill('0');
}

void ErrorLog::call(ErrorLogRequest& request) {
    CallGuard guard{os_, active_, "ERRLOG"};
    os_.return_code = 0;
    request.status = ' ';
    switch (request.function) {
        case 'P':
            stamp(request.entry);
            errlogd_request_.entry = request.entry;
            call_errlogd(request.function);
            break;
        case 'G':
            call_errlogd(request.function);
            request.entry = errlogd_request_.entry;
            break;
        default:
            call_errlogd(request.function);
            request.status = 'O';
            break;
    }
}

void ErrorLog::stamp(ErrorLogEntry& entry) {
    auto set_century = [&entry] { entry.century.assign(entry.date.view() >= "900000" ? "19" : "20"); };
    os_.system_date(entry.date.bytes);
    set_century();
    os_.system_time(entry.time.bytes);
    // The date may have been read just before midnight and the time just
    // after: within the first minute of the day the date is read again.
    if (entry.time.view() < "00010000") {
        os_.system_date(entry.date.bytes);
        set_century();
    }
}

void ErrorLog::call_errlogd(char function) {
    if (errlogd_enabled_ != 'Y') return;
    errlogd_request_.function = function;
    if (!os_.call_program("ERRLOGD", reinterpret_cast<char*>(&errlogd_request_))) errlogd_enabled_ = 'N';
}

}  // namespace veld
