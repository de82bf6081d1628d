// SHA-256 of a save file over the very bytes the reader reads: a byte source that hashes what
// passes through it (Nettle's SHA-256 does the hashing).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "savfile/savfile.h"

namespace veld::catalogue {

class HashingSource final : public savfile::ByteSource {
public:
    explicit HashingSource(savfile::ByteSource& source);
    ~HashingSource() override;
    HashingSource(const HashingSource&) = delete;
    HashingSource& operator=(const HashingSource&) = delete;

    savfile::ReadResult read(std::span<std::uint8_t> buffer) override;
    // The hash of every byte read, in lower-case hex (64 digits); once.
    std::string hex_digest();

private:
    struct Context;
    savfile::ByteSource& source_;
    std::unique_ptr<Context> context_;
};

}  // namespace veld::catalogue
