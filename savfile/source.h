// The byte source a save file is read from: sequential reads of large blocks.
//
// Contract, stated once:
// - read() fills the start of `buffer` with the next bytes of the file and returns how many it
//   gave: any count from 1 to buffer.size() while bytes remain, 0 at the end of the file.
//   A failed read returns an error text (the OS's words, without the file name); the reader
//   then stops and reports it, and does not read again.
// - The reader calls read() with buffers of at least 64 KiB, front to back, once over the
//   file; it never seeks. The command implements a source over the platform, tests over
//   memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace veld::savfile {

struct ReadResult {
    std::size_t count = 0;              // bytes placed at the start of the buffer; 0 at the end
    std::optional<std::string> error;   // set when the read failed
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
};

// A source over bytes held by the caller (tests, the fuzz target). `chunk` limits each read,
// so a test can show that the reader copes with short reads.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}

    ReadResult read(std::span<std::uint8_t> buffer) override {
        std::size_t n = bytes_.size() - position_;
        if (n > buffer.size()) n = buffer.size();
        if (n > chunk_) n = chunk_;
        if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
        position_ += n;
        return {n, std::nullopt};
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

}  // namespace veld::savfile
