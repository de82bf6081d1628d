// The hashing byte source, over Nettle's SHA-256.
#include "catalogue/hashing_private.h"

#include <nettle/sha2.h>

namespace veld::catalogue {

// Hands each read on to the wrapped source and feeds the bytes that came back into one running
// SHA-256, which comes out as hex at the end.
struct HashingSource::Context {
    sha256_ctx sha;
};

HashingSource::HashingSource(savfile::ByteSource& source) : source_(source), context_(std::make_unique<Context>()) {
    sha256_init(&context_->sha);
}

HashingSource::~HashingSource() = default;

savfile::ReadResult HashingSource::read(std::span<std::uint8_t> buffer) {
    savfile::ReadResult r = source_.read(buffer);
    // A short read fills only the front of the buffer, so only r.count bytes count.
    if (r.count > 0) sha256_update(&context_->sha, r.count, buffer.data());
    return r;
}

std::string HashingSource::hex_digest() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    // Nettle resets the state here.
    sha256_digest(&context_->sha, SHA256_DIGEST_SIZE, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace veld::catalogue
