// Called programs on Windows: the executable's folder, and NAME.DLL opened once, checked and
// loaded while nobody else may change it.
#include <array>

#include "platform/win32/host.h"

namespace veld::win32 {

namespace {

bool is_absolute(std::wstring_view dir) {
    if (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) return true;
    return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/');
}

bool under_wine() {
    HMODULE ntdll = sys::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && sys::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A SID built from its parts, owned here.
struct KnownSid {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> bytes{};
    bool valid = false;
    PSID sid() { return valid ? bytes.data() : nullptr; }
};

KnownSid well_known(WELL_KNOWN_SID_TYPE type) {
    KnownSid s;
    DWORD size = static_cast<DWORD>(s.bytes.size());
    s.valid = sys::CreateWellKnownSid(type, nullptr, s.bytes.data(), &size) != FALSE;
    return s;
}

KnownSid trusted_installer() {
    // NT SERVICE\TrustedInstaller, which owns the system's own files.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    KnownSid s;
    PSID sid = nullptr;
    if (sys::AllocateAndInitializeSid(&nt, 6, 80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464, 0, 0,
                                      &sid)) {
        s.valid = sys::CopySid(static_cast<DWORD>(s.bytes.size()), s.bytes.data(), sid) != FALSE;
        sys::FreeSid(sid);
    }
    return s;
}

// The user this process runs as.
KnownSid current_user() {
    KnownSid s;
    HANDLE token = nullptr;
    if (!sys::OpenProcessToken(sys::GetCurrentProcess(), TOKEN_QUERY, &token)) return s;
    std::array<BYTE, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
    DWORD size = 0;
    if (sys::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
        s.valid = sys::CopySid(static_cast<DWORD>(s.bytes.size()), s.bytes.data(), user->User.Sid) != FALSE;
    }
    sys::CloseHandle(token);
    return s;
}

// Whether only this user, the administrators, SYSTEM and TrustedInstaller can change the open
// file: its owner is one of them, and its ACL grants no one else a right to write to it, to
// change its ACL or owner, or to delete it. A file without an ACL is open to everyone.
bool only_trusted_can_change(HANDLE file) {
    std::array<KnownSid, 4> trusted = {current_user(), well_known(WinBuiltinAdministratorsSid),
                                       well_known(WinLocalSystemSid), trusted_installer()};
    auto is_trusted = [&](PSID sid) {
        for (KnownSid& t : trusted)
            if (t.valid && sys::EqualSid(sid, t.sid())) return true;
        return false;
    };
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sys::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                             nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
    bool ok = owner != nullptr && is_trusted(owner) && dacl != nullptr;
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!sys::GetAce(dacl, i, &ace)) {
            ok = false;
            break;
        }
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what is made inside, not this file
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kChanges) != 0 && !is_trusted(&allowed->SidStart)) ok = false;
    }
    sys::LocalFree(descriptor);
    return ok;
}

}  // namespace

std::optional<Path> installed_module_folder() {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = sys::GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (n == 0) return std::nullopt;
        if (n < file.size()) {
            file.resize(n);
            break;
        }
        file.resize(file.size() * 2);
    }
    std::size_t sep = file.find_last_of(L"\\/");
    if (sep == std::wstring::npos || sep == 0) return std::nullopt;
    return file.substr(0, sep);
}

std::optional<PathView> search_folder(PathView entry) {
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    if (!is_absolute(entry)) return std::nullopt;
    return entry;
}

std::optional<DosError> load_program(const Path& file, const std::string& entry_name, Module& module,
                                     dos::ProgramEntry& entry) {
    // Opened once, shared for reading only: while it is open nobody can write, replace, rename or
    // delete it, so the file checked is the file loaded.
    HANDLE h = sys::CreateFileW(file.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;  // gone meanwhile
        return dos::kBadFormat;  // open for writing elsewhere, or not ours to read
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool usable = sys::GetFileType(h) == FILE_TYPE_DISK && sys::GetFileInformationByHandle(h, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!usable) {
        sys::CloseHandle(h);
        return std::nullopt;  // a folder of that name is no program
    }
    // Wine maps its files' ACLs from the Unix modes only roughly; there the check is left out.
    if (!under_wine() && !only_trusted_can_change(h)) {
        sys::CloseHandle(h);
        return dos::kBadFormat;
    }
    HMODULE library =
        sys::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD code = library == nullptr ? GetLastError() : ERROR_SUCCESS;
    sys::CloseHandle(h);
    if (library == nullptr)
        return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ? dos::kNotEnoughMemory : dos::kBadFormat;
    FARPROC symbol = sys::GetProcAddress(library, entry_name.c_str());
    if (symbol == nullptr) {
        sys::FreeLibrary(library);
        return dos::kBadFormat;
    }
    module.library = library;
    entry = reinterpret_cast<dos::ProgramEntry>(reinterpret_cast<void*>(symbol));
    return dos::kOk;
}

void unload(Module& module) {
    if (module.library != nullptr) sys::FreeLibrary(module.library);
    module.library = nullptr;
}

}  // namespace veld::win32
