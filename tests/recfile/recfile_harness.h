// One declared record file over the test platform in a fresh directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recfile/record_file.h"
#include "tests/support/test_platform.h"

namespace veld::test {

struct RecfileHarness {
    explicit RecfileHarness(std::size_t record_length = 40, bool optional = false)
        : buffer(record_length, ' '), file(files, buffer, optional) {}

    TempDir dir;
    TestPlatform os;
    RecordFiles files{os};
    std::vector<char> buffer;
    RecordFile file;

    std::string status() const {
        // The exception indication goes with every status.
        EXPECT_EQ(file.exception, file.file_status[0] != '0') << status_text();
        return status_text();
    }
    std::string status_text() const { return std::string(file.file_status.view()); }

    std::string open(std::string_view path, OpenMode mode) {
        file.path_field = path;
        files.open(file, mode);
        return status();
    }
    // Writes the record padded with blanks to the record length.
    std::string write(std::string_view record) {
        std::fill(buffer.begin(), buffer.end(), ' ');
        std::copy_n(record.data(), std::min(record.size(), buffer.size()), buffer.begin());
        files.write(file, static_cast<std::uint16_t>(buffer.size()));
        return status();
    }
    std::string rewrite(std::string_view record) {
        std::fill(buffer.begin(), buffer.end(), ' ');
        std::copy_n(record.data(), std::min(record.size(), buffer.size()), buffer.begin());
        files.rewrite(file, static_cast<std::uint16_t>(buffer.size()));
        return status();
    }
    std::string read() {
        files.read_next(file);
        return status();
    }
    std::string close() {
        files.close(file);
        return status();
    }
    std::string record() const { return std::string(buffer.begin(), buffer.end()); }
};

// A record of `length` characters: the text padded with blanks.
inline std::string padded(std::string_view text, std::size_t length) {
    std::string s(text.substr(0, std::min(text.size(), length)));
    s.resize(length, ' ');
    return s;
}

}  // namespace veld::test
