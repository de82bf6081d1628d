// The hashing byte source, over libcrypto's EVP digest interface.
#include "catalogue/hashing_private.h"

#include <openssl/evp.h>

#include <new>

namespace veld::catalogue {

struct HashingSource::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

HashingSource::HashingSource(savfile::ByteSource& source) : source_(source), context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

HashingSource::~HashingSource() = default;

savfile::ReadResult HashingSource::read(std::span<std::uint8_t> buffer) {
    savfile::ReadResult r = source_.read(buffer);
    if (r.count > 0) EVP_DigestUpdate(context_->md, buffer.data(), r.count);
    return r;
}

std::string HashingSource::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace veld::catalogue
