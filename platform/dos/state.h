// The working state of the host platform, the same on every host; private to platform/.
#pragma once

#include <functional>
#include <string>

#include "platform/dos/handles.h"
#include "platform/dos/host_files.h"
#include "platform/dos/program.h"
#include "platform/host_platform.h"
#include "platform/native.h"

namespace veld {

struct HostPlatform::State {
    native::Charset charset;
    std::string tail;  // CP865, at most CommandTail::kMaxLength characters
    std::function<LocalTime()> clock = native::local_clock;
    dos::Handles handles;     // the DOS file services' open files
    dos::Programs programs;   // the programs called so far
    dos::HostFiles host_files;  // the host-file services' open files and folders
};

}  // namespace veld
