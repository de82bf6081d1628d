// Conversion between UTF-16 and CP865 with the system's code page 865; no best-fit guesses.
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
