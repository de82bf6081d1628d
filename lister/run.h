// One run of the tool over a platform: every module of the run, each given
// the modules its calls go to, and the record files handed to the platform
// as what must be closed however the run ends.
#pragma once

#include "access/access_module.h"
#include "base/platform.h"
#include "fileserv/errlog.h"
#include "fileserv/errmsg.h"
#include "fileserv/fileserv.h"
#include "lister/getparm.h"
#include "lister/veld.h"
#include "recfile/record_file.h"
#include "textutil/charconv.h"
#include "textutil/lineedit.h"

namespace veld {

class VeldRun {
public:
    explicit VeldRun(Platform& os)
        : os_{os},
          charconv_{os},
          lineedit_{os},
          files_{os},
          errmsg_{os},
          errlog_{os},
          fileserv_{os, errmsg_, errlog_},
          veldio_{kVeldio, os, fileserv_, files_},
          veltio_{kVeltio, os, fileserv_, files_},
          getparm_{os, lineedit_},
          veld_{os, getparm_, charconv_, veldio_, veltio_, files_} {
        os_.set_end_of_run(&files_);
    }
    ~VeldRun() { os_.set_end_of_run(nullptr); }
    VeldRun(const VeldRun&) = delete;
    VeldRun& operator=(const VeldRun&) = delete;

    // VELD; returns the exit status.
    int run() { return veld_.run(); }

private:
    Platform& os_;
    CharConv charconv_;
    LineEdit lineedit_;
    RecordFiles files_;  // owns every open record file; close_all at the end of the run
    ErrMsg errmsg_;      // the message table
    ErrorLog errlog_;    // last_entry, errlogd_enabled
    FileServ fileserv_;  // name resolution, backup and erase, the error report
    AccessModule veldio_;
    AccessModule veltio_;
    GetParm getparm_;
    Veld veld_;
};

}  // namespace veld
