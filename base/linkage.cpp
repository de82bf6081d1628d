// Fatal errors of the call linkage.
#include "base/linkage.h"

#include <string>

#include "base/platform.h"

namespace veld {

void fatal_linkage_error(Platform& os, std::string_view module_name) {
    std::string message = "veld: fatal error: module ";
    message.append(module_name);
    message.append(" entered while still active\n");
    os.write_stderr(message);
    os.end_process(99);
}

}  // namespace veld
