// Conversion between UTF-16 and CP865 with the system's code page 865 (no best-fit guesses), and
// between UTF-16 and WTF-8 for the host-file services.
#include "base/utf8.h"
#include "platform/win32/host.h"

namespace veld::win32 {

namespace {
constexpr UINT kCp865 = 865;
}

std::wstring to_wide(std::string_view cp865) {
    std::wstring wide;
    if (cp865.empty()) return wide;
    wide.resize(cp865.size());  // one UTF-16 unit a byte in a single-byte code page
    int n = sys::MultiByteToWideChar(kCp865, 0, cp865.data(), static_cast<int>(cp865.size()), wide.data(),
                                     static_cast<int>(wide.size()));
    if (n <= 0) {
        // No code page 865 on this system: ASCII passes, the rest cannot.
        for (std::size_t i = 0; i < cp865.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(cp865[i]);
            wide[i] = c < 0x80 ? c : L'?';
        }
        return wide;
    }
    wide.resize(static_cast<std::size_t>(n));
    return wide;
}

std::wstring from_utf8(std::string_view utf8) {
    std::wstring wide;
    if (utf8.empty()) return wide;
    wide.resize(utf8.size());  // never more UTF-16 units than bytes
    int n = sys::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                     static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

bool to_cp865(std::wstring_view wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    out.resize(wide.size());  // a surrogate pair becomes one or two "?", never more bytes
    BOOL defaulted = FALSE;
    int n = sys::WideCharToMultiByte(kCp865, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                     out.data(), static_cast<int>(out.size()), "?", &defaulted);
    if (n <= 0) {
        bool exact = true;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            bool ascii = wide[i] < 0x80;
            exact = exact && ascii;
            out[i] = ascii ? static_cast<char>(wide[i]) : '?';
        }
        return exact;
    }
    out.resize(static_cast<std::size_t>(n));
    return defaulted == FALSE;
}

}  // namespace veld::win32

namespace veld::win32 {

std::string to_wtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        // A lone surrogate falls into the three-byte form like any other code below 10000h.
        append_utf8(out, c);
    }
    return out;
}

std::optional<std::wstring> from_wtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > bytes.size()) return std::nullopt;
        std::uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (t & 0x3F);
        }
        // Overlong forms and code points past 10FFFFh are no WTF-8; surrogates are.
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return std::nullopt;
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += n;
    }
    return out;
}

}  // namespace veld::win32
