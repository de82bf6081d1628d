// A save file read through the platform's host-file services, as the reader's byte source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "savfile/source.h"

namespace veld::savf {

class HostSource final : public savfile::ByteSource {
public:
    // Opens the host path as given; ok() says whether it opened, error() why not.
    HostSource(Platform& platform, std::string_view path);
    ~HostSource() override;
    HostSource(const HostSource&) = delete;
    HostSource& operator=(const HostSource&) = delete;

    bool ok() const { return file_.has_value(); }
    const std::string& error() const { return error_; }

    savfile::ReadResult read(std::span<std::uint8_t> buffer) override;

private:
    Platform& platform_;
    std::optional<HostFile> file_;
    std::string error_;
};

}  // namespace veld::savf
