// One run of the tool over a platform: every module of the run, each given
// the modules its calls go to.
#pragma once

#include "access/access_module.h"
#include "fileserv/errlog.h"
#include "fileserv/fileserv.h"
#include "lister/getparm.h"
#include "lister/veld.h"
#include "platform/platform.h"
#include "recfile/record_file.h"

namespace veld {

class VeldRun {
public:
    explicit VeldRun(Platform& os)
        : files_{os},
          errlog_{os},
          fileserv_{os, errlog_},
          veldio_{kVeldio, os, fileserv_, files_},
          veltio_{kVeltio, os, fileserv_, files_},
          getparm_{os},
          veld_{os, getparm_, veldio_, veltio_, files_} {}

    // VELD; returns the exit status.
    int run() { return veld_.run(); }

private:
    RecordFiles files_;  // owns every open record file; close_all at the end of the run
    ErrorLog errlog_;    // last_entry, errlogd_enabled
    FileServ fileserv_;  // name resolution, backup and erase, the error report
    AccessModule veldio_;
    AccessModule veltio_;
    GetParm getparm_;
    Veld veld_;
};

}  // namespace veld
