// The Win32 calls of the Windows host, in the one table that a test may change by name
// (platform/dos/syscall_table.h says how; a replacement sets its error with SetLastError):
//
//     win32::replace_syscall("SetFilePointerEx", +[](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) -> BOOL {
//         SetLastError(ERROR_NEGATIVE_SEEK);
//         return FALSE;
//     });
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <cstddef>
#include <string_view>
#include <typeinfo>

#include "platform/dos/syscall_table.h"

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
    X(GetFileInformationByHandleEx, BOOL, (HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD))      \
    X(NtCreateFile, NTSTATUS, (PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG)) \
    X(NtSetInformationFile, NTSTATUS, (HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS)) \
    X(RtlNtStatusToDosError, ULONG, (NTSTATUS))                                                    \
    X(CreateDirectoryW, BOOL, (LPCWSTR, LPSECURITY_ATTRIBUTES))                                    \
    X(GetFullPathNameW, DWORD, (LPCWSTR, DWORD, LPWSTR, LPWSTR*))                                  \
    X(GetConsoleScreenBufferInfo, BOOL, (HANDLE, PCONSOLE_SCREEN_BUFFER_INFO))                     \
    X(GetCurrentProcessId, DWORD, ())                                                              \
    X(FormatMessageW, DWORD, (DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list*))              \
    X(GetFileAttributesW, DWORD, (LPCWSTR))                                                        \
    X(DeleteFileW, BOOL, (LPCWSTR))                                                                \
    X(MoveFileExW, BOOL, (LPCWSTR, LPCWSTR, DWORD))                                                \
    X(FindFirstFileExW, HANDLE, (LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD)) \
    X(FindNextFileW, BOOL, (HANDLE, LPWIN32_FIND_DATAW))                                           \
    X(FindClose, BOOL, (HANDLE))                                                                   \
    X(GetModuleFileNameW, DWORD, (HMODULE, LPWSTR, DWORD))                                         \
    X(GetModuleHandleW, HMODULE, (LPCWSTR))                                                        \
    X(LoadLibraryExW, HMODULE, (LPCWSTR, HANDLE, DWORD))                                           \
    X(GetProcAddress, FARPROC, (HMODULE, LPCSTR))                                                  \
    X(FreeLibrary, BOOL, (HMODULE))                                                                \
    X(GetSecurityInfo, DWORD, (HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*)) \
    X(GetAce, BOOL, (PACL, DWORD, LPVOID*))                                                        \
    X(CreateWellKnownSid, BOOL, (WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD*))                         \
    X(AllocateAndInitializeSid, BOOL, (PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, PSID*)) \
    X(CopySid, BOOL, (DWORD, PSID, PSID))                                                          \
    X(EqualSid, BOOL, (PSID, PSID))                                                                \
    X(FreeSid, PVOID, (PSID))                                                                      \
    X(GetCurrentProcess, HANDLE, ())                                                               \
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
    X(TzSpecificLocalTimeToSystemTime, BOOL, (const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, LPSYSTEMTIME)) \
    X(SystemTimeToFileTime, BOOL, (const SYSTEMTIME*, LPFILETIME))                                 \
    X(SetFileTime, BOOL, (HANDLE, const FILETIME*, const FILETIME*, const FILETIME*))              \
    X(DuplicateHandle, BOOL, (HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD))               \
    X(GetTickCount64, ULONGLONG, ())                                                               \
    X(MultiByteToWideChar, int, (UINT, DWORD, LPCCH, int, LPWSTR, int))                            \
    X(WideCharToMultiByte, int, (UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL))             \
    X(malloc, void*, (std::size_t))                                                                \
    X(free, void, (void*))                                                                         \
    X(exit, void, (int))

// Expanded inside veld::win32 because the platform sources reach these calls as win32::sys, so a
// call needs a row in the list before it can be written sys::Name. Each row keeps its parameter
// types in parentheses so that their commas do not split the macro argument. GetLastError has no
// row: callers read it directly after a failed call, which is why a replacement must leave its
// code there. For example, a WriteFile replacement that sets ERROR_DISK_FULL and returns FALSE
// makes do_write_file return kOk with a short count, while a malloc replacement returning null
// makes do_allocate return kNotEnoughMemory.
VELD_SYSCALL_TABLE(VELD_WIN32_SYSCALLS)

}  // namespace veld::win32
