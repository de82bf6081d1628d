// veld NAME: lists the objects of the save file NAME.SAV into NAME.INF.
#include "access/access_module.h"
#include "fileserv/errlog.h"
#include "fileserv/fileserv.h"
#include "lister/getparm.h"
#include "lister/veld.h"
#include "platform/host_platform.h"
#include "recfile/record_file.h"

int main(int argc, char** argv) {
    veld::HostPlatform os{argc, argv};
    veld::RecordFiles files{os};
    veld::ErrorLog errlog{os};
    veld::FileServ fileserv{os, errlog};
    veld::AccessModule veldio{veld::kVeldio, os, fileserv, files};
    veld::AccessModule veltio{veld::kVeltio, os, fileserv, files};
    veld::GetParm getparm{os};
    os.end_process(static_cast<std::uint8_t>(veld::Veld{os, getparm, veldio, veltio, files}.run()));
}
