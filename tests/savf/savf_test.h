// Helpers of the savf tests: EBCDIC names for hand-built save files (tests/view/view_test.h),
// and a run over the test platform.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "savf/savf.h"
#include "savfile/savfile.h"
#include "tests/support/test_platform.h"
#include "tests/view/view_test.h"

namespace veld::savf::test {

using view::test::ebcdic;
using view::test::HostText;
using view::test::text;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// One run of savf over the test platform (files in the current directory, usually a TempDir).
inline RunResult run_savf(veld::test::TestPlatform& platform, const std::vector<std::string>& arguments) {
    HostText host;
    std::vector<std::string_view> args(arguments.begin(), arguments.end());
    platform.host_out.clear();
    platform.host_err.clear();
    int status = run(platform, host.decoder, args);
    return {status, platform.host_out, platform.host_err};
}

// A path below DIR ("/" between its folders) as savf extract shows it on this host: with "\"
// where the host's names are Windows's.
inline std::string shown_path(veld::test::TestPlatform& platform, std::string path) {
    if (platform.host_names_are_windows()) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace veld::savf::test
