// The Win32 calls of the Windows host platform, in one table that a test may change by name.
//
// Every call the platform makes to the operating system goes through `syscalls[]`: one entry a
// call, each a name and the function in use. A test replaces one by name to fail it with the
// error it chooses (set with SetLastError), and so reaches error paths that no platform above
// this one can (a failing read, seek, close, directory search or load):
//
//     win32::replace_syscall("SetFilePointerEx", +[](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) -> BOOL {
//         SetLastError(ERROR_NEGATIVE_SEEK);
//         return FALSE;
//     });
//     ... the platform call under test ...
//     win32::restore_syscalls();
//
// The replacement must have the signature listed below; one that does not, or an unknown name,
// is refused (false) and changes nothing. The table is process-wide and not locked: change it
// only while no other thread uses the platform.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <cstddef>
#include <string_view>
#include <typeinfo>

namespace veld::win32 {

// name, result, parameters
#define VELD_WIN32_SYSCALLS(X)                                                                     \
    X(CreateFileW, HANDLE, (LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE))   \
    X(ReadFile, BOOL, (HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED))                              \
    X(WriteFile, BOOL, (HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED))                            \
    X(SetFilePointerEx, BOOL, (HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD))                      \
    X(SetEndOfFile, BOOL, (HANDLE))                                                                \
    X(CloseHandle, BOOL, (HANDLE))                                                                 \
    X(GetFileInformationByHandle, BOOL, (HANDLE, LPBY_HANDLE_FILE_INFORMATION))                    \
    X(GetFileType, DWORD, (HANDLE))                                                                \
    X(GetFileAttributesW, DWORD, (LPCWSTR))                                                        \
    X(DeleteFileW, BOOL, (LPCWSTR))                                                                \
    X(MoveFileExW, BOOL, (LPCWSTR, LPCWSTR, DWORD))                                                \
    X(FindFirstFileExW, HANDLE, (LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD)) \
    X(FindNextFileW, BOOL, (HANDLE, LPWIN32_FIND_DATAW))                                           \
    X(FindClose, BOOL, (HANDLE))                                                                   \
    X(GetModuleFileNameW, DWORD, (HMODULE, LPWSTR, DWORD))                                         \
    X(LoadLibraryExW, HMODULE, (LPCWSTR, HANDLE, DWORD))                                           \
    X(GetProcAddress, FARPROC, (HMODULE, LPCSTR))                                                  \
    X(FreeLibrary, BOOL, (HMODULE))                                                                \
    X(GetSecurityInfo, DWORD, (HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*)) \
    X(OpenProcessToken, BOOL, (HANDLE, DWORD, PHANDLE))                                            \
    X(GetTokenInformation, BOOL, (HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD))         \
    X(LocalFree, HLOCAL, (HLOCAL))                                                                 \
    X(GetEnvironmentStringsW, LPWCH, ())                                                           \
    X(FreeEnvironmentStringsW, BOOL, (LPWCH))                                                      \
    X(GetEnvironmentVariableW, DWORD, (LPCWSTR, LPWSTR, DWORD))                                    \
    X(GetCommandLineW, LPWSTR, ())                                                                 \
    X(GetStdHandle, HANDLE, (DWORD))                                                               \
    X(GetConsoleMode, BOOL, (HANDLE, LPDWORD))                                                     \
    X(WriteConsoleW, BOOL, (HANDLE, const VOID*, DWORD, LPDWORD, LPVOID))                          \
    X(GetLocalTime, void, (LPSYSTEMTIME))                                                          \
    X(MultiByteToWideChar, int, (UINT, DWORD, LPCCH, int, LPWSTR, int))                            \
    X(WideCharToMultiByte, int, (UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL))             \
    X(malloc, void*, (std::size_t))                                                                \
    X(free, void, (void*))

using SyscallPtr = void (*)();

struct Syscall {
    const char* name;
    SyscallPtr current;
    SyscallPtr original;
    const std::type_info& type;  // of the function, for replace_syscall
};

enum class Call : std::size_t {
#define VELD_CALL_ID(name, result, params) name,
    VELD_WIN32_SYSCALLS(VELD_CALL_ID)
#undef VELD_CALL_ID
    count
};

extern Syscall syscalls[static_cast<std::size_t>(Call::count)];

// Replaces the call `name` (a name of the list above); nullptr restores the original.
bool replace_syscall(std::string_view name, SyscallPtr replacement, const std::type_info& type);
template <class F>
bool replace_syscall(std::string_view name, F* replacement) {
    return replace_syscall(name, reinterpret_cast<SyscallPtr>(replacement), typeid(F));
}
bool restore_syscall(std::string_view name);
void restore_syscalls();

// The platform's own way to make a call: sys::CloseHandle(h) calls the current entry.
namespace sys {
#define VELD_CALL_THROUGH(name, result, params)                                                 \
    template <class... Args>                                                                    \
    inline result name(Args... args) {                                                          \
        return reinterpret_cast<result(*) params>(syscalls[static_cast<std::size_t>(Call::name)] \
                                                      .current)(args...);                       \
    }
VELD_WIN32_SYSCALLS(VELD_CALL_THROUGH)
#undef VELD_CALL_THROUGH
}  // namespace sys

}  // namespace veld::win32
