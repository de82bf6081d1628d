// FILESERV: resolves logical file names into paths, backs up and erases
// files, and reports file errors to the error log.
//
// (The fileserv helper writes the whole contract here. Public API fixed:)
#pragma once

#include "fileserv/errlog.h"
#include "platform/fixed.h"
#include "platform/linkage.h"
#include "platform/platform.h"

namespace veld {

struct FileServRequest {
    char function = ' ';
    char result = ' ';
    Text<8> path_variable;
    Text<8> file_name;
    Text<3> extension;
    Text<30> suffix;
    Text<8> input_suffix;
    Text<8> output_suffix;
    char backup_flag = 'N';
    Text<80> resolved_path;
    Le16 attributes;
    Text<2> error_code;
    Text<8> caller_name;
};
static_assert(sizeof(FileServRequest) == 160);

class FileServ {
public:
    FileServ(Platform& os, ErrorLog& errlog);
    void call(FileServRequest& request);
};

}  // namespace veld
