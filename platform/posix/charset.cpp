// Conversion between UTF-8 and CP865 with iconv; what has no form on the other side becomes "?".
#include <cerrno>

#include "platform/posix/host.h"

namespace veld::posix {

namespace {

// The length of the valid UTF-8 sequence at p, or 1 for a byte that starts none.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t n) {
    unsigned char b = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 1;
    for (std::size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 1;
    return len;
}

}  // namespace

Converter::Converter(const char* to, const char* from, bool utf8_input)
    : cd_(sys::iconv_open(to, from)), utf8_input_(utf8_input) {}

Converter::~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) sys::iconv_close(cd_);
}

bool Converter::convert(std::string_view in, std::string& out) const {
    out.clear();
    bool exact = true;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
        // No converter (no gconv modules): ASCII passes, the rest cannot.
        for (char c : in) {
            bool ascii = static_cast<unsigned char>(c) < 0x80;
            exact = exact && ascii;
            out.push_back(ascii ? c : '?');
        }
        return exact;
    }
    sys::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char buffer[512];
    while (il > 0) {
        char* op = buffer;
        std::size_t ol = sizeof buffer;
        std::size_t r = sys::iconv(cd_, &ip, &il, &op, &ol);
        out.append(buffer, static_cast<std::size_t>(op - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: an unconvertible character or a bad byte.
            exact = false;
            out.push_back('?');
            std::size_t skip =
                utf8_input_ ? utf8_sequence_length(reinterpret_cast<unsigned char*>(ip), il) : 1;
            ip += skip;
            il -= skip;
        } else if (r > 0) {
            exact = false;  // an irreversible conversion was made
        }
    }
    return exact;
}

Path Charset::to_host(std::string_view cp865) const {
    Path utf8;
    to_utf8_.convert(cp865, utf8);
    return utf8;
}

}  // namespace veld::posix
