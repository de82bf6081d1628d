// A small run of the tool's error report for the ERRLOGD tests: reports the
// error code given as argument for module PROBE through FILESERV "L", with the
// clock at 7 March 1995 14:05:09.33, and exits with the return code. It is stopped after
// 10 seconds, so a report that waits shows as a failed test rather than a hung one.
#ifndef _WIN32
#include <unistd.h>
#endif

#include "fileserv/errlog.h"
#include "fileserv/fileserv.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // A job object would do it; under the test runner a hung report shows as a test timeout.
#else
    ::alarm(10);
#endif
    veld::HostPlatform os{argc, argv};
    os.set_clock([] { return veld::LocalTime{1995, 3, 7, 14, 5, 9, 33}; });
    veld::ErrorLog errlog{os};
    veld::ErrMsg errmsg{os};
    veld::FileServ fileserv{os, errmsg, errlog};
    veld::FileServRequest request;
    request.function = 'L';
    request.caller_name.assign("PROBE");
    request.error_code.assign(argc > 1 ? argv[1] : "92");
    fileserv.call(request);
    return os.return_code & 0xFF;
}
