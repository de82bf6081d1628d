// Helpers of the savf tests: EBCDIC names for hand-built save files (tests/view/view_test.h),
// and a run over the test platform.
#pragma once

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
// Paths come out as on Linux ("/" between folders) so that one expectation holds on every host;
// a test that sets the host's names itself (set_windows_names) sees them as savf writes them.
inline RunResult run_savf(veld::test::TestPlatform& platform, const std::vector<std::string>& arguments) {
    HostText host;
    std::vector<std::string_view> args(arguments.begin(), arguments.end());
    platform.host_out.clear();
    platform.host_err.clear();
    int status = run(platform, host.decoder, args);
    RunResult r{status, platform.host_out, platform.host_err};
    if (platform.host_names_are_windows() && !platform.windows_names_set()) {
        for (std::string* text : {&r.out, &r.err}) {
            std::string generic;
            for (std::size_t i = 0; i < text->size(); ++i) {
                if ((*text)[i] != '\\') {
                    generic += (*text)[i];
                    continue;
                }
                if (i + 1 < text->size() && (*text)[i + 1] == '\\') ++i;  // as JSON writes it
                generic += '/';
            }
            *text = std::move(generic);
        }
    }
    return r;
}

}  // namespace veld::savf::test
