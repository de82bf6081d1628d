// A save file read through the platform's host-file services, as the reader's byte source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "progress/progress.h"
#include "savfile/savfile.h"

namespace veld::savf {

// The file name that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

class HostSource final : public savfile::ByteSource {
public:
    // Opens the host path as given, standard input for "-" (read once, front to back, as every
    // file is read); ok() says whether it opened, error() why not. A failed open or read is a
    // savfile::ReadError of the kind the platform's error says. With a progress bar, the file is
    // its piece of work: every byte read counts, those of the saves nested in it too, of the
    // file's size when the platform tells it.
    HostSource(Platform& platform, std::string_view path, progress::Bar* bar = nullptr);
    ~HostSource() override;
    HostSource(const HostSource&) = delete;
    HostSource& operator=(const HostSource&) = delete;

    bool ok() const { return file_.has_value(); }
    const savfile::ReadError& error() const { return error_; }

    savfile::ReadResult read(std::span<std::uint8_t> buffer) override;

private:
    Platform& platform_;
    std::optional<HostFile> file_;
    savfile::ReadError error_;
    progress::Bar* bar_;
};

}  // namespace veld::savf
