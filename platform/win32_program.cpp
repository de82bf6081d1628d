// The dynamic program call on Windows: NAME.DLL from the executable's folder or an absolute
// PATH folder, opened once, checked and loaded while nobody else may change it.
#include <array>
#include <new>

#include "base/cp865.h"
#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

namespace veld {

namespace sys = win32::sys;

using cp865::upper;
using win32::dos_component;
using win32::join;

namespace {

// The folder of the running executable.
std::wstring executable_folder() {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = sys::GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (n == 0) return {};
        if (n < file.size()) {
            file.resize(n);
            break;
        }
        file.resize(file.size() * 2);
    }
    std::size_t sep = file.find_last_of(L"\\/");
    return sep == std::wstring::npos ? std::wstring{} : file.substr(0, sep);
}

bool is_absolute(std::wstring_view dir) {
    if (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) return true;
    return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/');
}

// VELD_NO_INSTALLED_MODULE set (not empty) turns the installation's folder off: tests use it so
// that they never load an installed module.
bool installed_folder_off() {
    wchar_t first[2] = {};
    DWORD n = sys::GetEnvironmentVariableW(L"VELD_NO_INSTALLED_MODULE", first, 2);
    return n > 0;
}

// The folders searched, in order: the executable's own, then every absolute PATH entry.
std::vector<std::wstring> search_folders() {
    std::vector<std::wstring> dirs;
    if (!installed_folder_off())
        if (std::wstring own = executable_folder(); !own.empty()) dirs.push_back(std::move(own));
    // Windows looks the name up without regard to case, so "Path" is found too.
    DWORD size = sys::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return dirs;
    std::wstring path(size, L'\0');
    DWORD n = sys::GetEnvironmentVariableW(L"PATH", path.data(), size);
    if (n == 0 || n >= size) return dirs;
    path.resize(n);
    std::wstring_view rest = path;
    for (;;) {
        std::size_t semicolon = rest.find(L';');
        std::wstring_view dir = rest.substr(0, semicolon);
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        if (is_absolute(dir)) dirs.emplace_back(dir);
        if (semicolon == std::wstring_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    return dirs;
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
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
    s.valid = CreateWellKnownSid(type, nullptr, s.bytes.data(), &size) != FALSE;
    return s;
}

KnownSid trusted_installer() {
    // NT SERVICE\TrustedInstaller, which owns the system's own files.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    KnownSid s;
    PSID sid = nullptr;
    if (AllocateAndInitializeSid(&nt, 6, 80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464, 0, 0, &sid)) {
        s.valid = CopySid(static_cast<DWORD>(s.bytes.size()), s.bytes.data(), sid) != FALSE;
        FreeSid(sid);
    }
    return s;
}

// The user this process runs as.
KnownSid current_user() {
    KnownSid s;
    HANDLE token = nullptr;
    if (!sys::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return s;
    std::array<BYTE, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
    DWORD size = 0;
    if (sys::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
        s.valid = CopySid(static_cast<DWORD>(s.bytes.size()), s.bytes.data(), user->User.Sid) != FALSE;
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
            if (t.valid && EqualSid(sid, t.sid())) return true;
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
        if (!GetAce(dacl, i, &ace)) {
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

DosError HostPlatform::State::load(std::string_view name, Program*& program) {
    std::string upper_name = upper(name);
    for (auto& p : programs)
        if (p->name == upper_name) {
            program = p.get();
            return dos::kOk;
        }
    // A name that cannot be a DOS file name cannot be a program either, nor can a device.
    if (!dos_component(upper_name) || upper_name.find('.') != std::string::npos || win32::is_device_name(upper_name))
        return dos::kFileNotFound;
    std::string wanted = upper_name + ".DLL";
    for (const std::wstring& dir : search_folders()) {
        std::optional<std::wstring> host_name = match(dir, wanted);
        if (!host_name) continue;
        std::wstring file = join(dir, *host_name);
        // Opened once, shared for reading only: while it is open nobody can write, replace,
        // rename or delete it, so the file checked is the file loaded.
        HANDLE h = sys::CreateFileW(file.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) continue;  // gone meanwhile
            return dos::kBadFormat;  // open for writing elsewhere, or not ours to read
        }
        BY_HANDLE_FILE_INFORMATION info{};
        bool usable = sys::GetFileType(h) == FILE_TYPE_DISK && sys::GetFileInformationByHandle(h, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (!usable) {
            sys::CloseHandle(h);
            continue;  // a folder of that name is no program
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
        if (library == nullptr) {
            return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ? dos::kNotEnoughMemory
                                                                                : dos::kBadFormat;
        }
        FARPROC entry = sys::GetProcAddress(library, upper_name.c_str());
        if (entry == nullptr) {
            sys::FreeLibrary(library);
            return dos::kBadFormat;
        }
        auto loaded = std::make_unique<Program>();
        loaded->name = upper_name;
        loaded->library = library;
        loaded->entry = reinterpret_cast<int (*)(char*)>(reinterpret_cast<void*>(entry));
        program = loaded.get();
        programs.push_back(std::move(loaded));
        return dos::kOk;
    }
    return dos::kFileNotFound;
}

bool HostPlatform::do_call_program(std::string_view name, char* block, std::uint16_t& code) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() > 8) name = name.substr(0, 8);
    State::Program* program = nullptr;
    DosError e;
    try {
        e = state_->load(name, program);
    } catch (const std::bad_alloc&) {
        e = dos::kNotEnoughMemory;
    }
    if (e != dos::kOk) {
        code = e;
        return false;
    }
    if (program->active) {
        code = dos::kAccessDenied;
        return false;
    }
    struct Active {
        bool& flag;
        ~Active() { flag = false; }
    } active{program->active};
    program->active = true;
    code = static_cast<std::uint16_t>(program->entry(block));
    return true;
}

}  // namespace veld
