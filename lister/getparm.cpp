// GETPARM: fetches the command tail and left-justifies it.
#include "lister/getparm.h"

#include <algorithm>

namespace veld {

void GetParm::call(Text<120>& parameter) {
    CallGuard guard{os_, active_, "GETPARM"};
    os_.return_code = 0;
    os_.command_tail(tail_);

    // Characters beyond the 80th go before any blank is removed.
    std::size_t n = std::min<std::size_t>(tail_.length(), 80);
    edit_.line.assign(std::string_view(tail_.chars.data(), n));
    edit_.function = 'L';
    edit_.argument[0] = ' ';
    lineedit_.call(edit_);

    parameter.clear();
    if (tail_.length() > 0) std::copy_n(edit_.line.data(), 80, parameter.data());
}

}  // namespace veld
