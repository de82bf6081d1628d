// savf converts through its built-in tables alone: with every iconv_open of the process failing
// (through the POSIX platform's system-call table) its outputs are the same bytes, and a run
// opens no iconv converter at all.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/syscalls.h"
#include "tests/savf/savf_test.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld::savf {
namespace {

using veld::test::TempDir;
using veld::test::TestPlatform;

int g_iconv_opens = 0;
iconv_t no_iconv(const char*, const char*) {
    ++g_iconv_opens;
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> files_below(const std::string& folder) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::is_directory(folder)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().lexically_relative(folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// What savf gives for a save file: the standard output and error and status of list, list
// --json, list --csv and check, and the tree and lines of extract --all.
std::vector<std::string> outputs(const std::string& save) {
    const std::string tree = "tree";
    std::filesystem::remove_all(tree);
    std::vector<std::string> all;
    TestPlatform platform;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", save}, {"list", "--json", save}, {"list", "--csv", save}, {"check", save},
          {"extract", "--all", save, "-o", tree}}) {
        test::RunResult r = test::run_savf(platform, arguments);
        all.push_back(std::to_string(r.status) + "\n" + r.out + "\n" + r.err);
    }
    for (const auto& [path, bytes] : files_below(tree)) all.push_back(path + "\n" + bytes);
    return all;
}

TEST(SavfText, TheBuiltInTablesServeAloneWhenEveryIconvOpenFails) {
    TempDir dir;
    std::vector<std::string> saves;
    for (const char* preset : {"library", "library-runs", "library-lz"}) {
        const std::string name = std::string(preset) + ".savf";
        TempDir::write_file(name, savgen::parse_description(*savgen::preset_description(preset)).build());
        saves.push_back(name);
    }
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    for (const std::filesystem::path& folder : {real, real / "new"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".SAV") saves.push_back(e.path().string());
    }
    for (const std::string& save : saves) {
        SCOPED_TRACE(save);
        const std::vector<std::string> with_iconv = outputs(save);
        g_iconv_opens = 0;
        ASSERT_TRUE(posix::replace_syscall("iconv_open", &no_iconv));
        const std::vector<std::string> without = outputs(save);
        const int opens = g_iconv_opens;
        posix::restore_syscalls();
        EXPECT_EQ(without, with_iconv);
        // Only the platform's own converters of the DOS services (code page 865) are asked
        // for, once for each platform made; savf's text never is.
        EXPECT_EQ(opens, 2);
    }
}

}  // namespace
}  // namespace veld::savf
