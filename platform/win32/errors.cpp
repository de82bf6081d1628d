// The tables from Win32 error codes: to DOS error numbers, and to the kinds of the host-file
// services.
#include "platform/win32/errors.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "platform/win32/host.h"

namespace veld::win32 {

namespace {

using dos::Op;

// The Win32 codes below 89 are DOS's own numbers; those the platform interface promises pass
// through, the others are given the number that means the same to the layers above.
const ErrorRow kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, std::nullopt, dos::kFileNotFound},
    {ERROR_PATH_NOT_FOUND, std::nullopt, dos::kPathNotFound},
    {ERROR_INVALID_DRIVE, std::nullopt, dos::kPathNotFound},
    {ERROR_INVALID_NAME, std::nullopt, dos::kFileNotFound},
    {ERROR_BAD_PATHNAME, std::nullopt, dos::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, std::nullopt, dos::kPathNotFound},
    {ERROR_DIRECTORY, std::nullopt, dos::kPathNotFound},
    {ERROR_BAD_NETPATH, std::nullopt, dos::kPathNotFound},
    {ERROR_BAD_NET_NAME, std::nullopt, dos::kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, std::nullopt, dos::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, std::nullopt, dos::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, std::nullopt, dos::kAccessDenied},
    {ERROR_FILE_EXISTS, std::nullopt, dos::kAccessDenied},
    {ERROR_ALREADY_EXISTS, std::nullopt, dos::kAccessDenied},
    {ERROR_DIR_NOT_EMPTY, std::nullopt, dos::kAccessDenied},
    {ERROR_CANT_ACCESS_FILE, std::nullopt, dos::kAccessDenied},
    {ERROR_USER_MAPPED_FILE, std::nullopt, dos::kAccessDenied},
    {ERROR_DELETE_PENDING, std::nullopt, dos::kAccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, std::nullopt, dos::kAccessDenied},
    {ERROR_DISK_FULL, Op::path, dos::kAccessDenied},  // a full directory
    {ERROR_DISK_FULL, std::nullopt, dos::kWriteFault},  // where it is not a short write
    {ERROR_HANDLE_DISK_FULL, std::nullopt, dos::kWriteFault},
    {ERROR_WRITE_PROTECT, std::nullopt, dos::kWriteProtect},
    {ERROR_NOT_ENOUGH_MEMORY, std::nullopt, dos::kNotEnoughMemory},
    {ERROR_OUTOFMEMORY, std::nullopt, dos::kNotEnoughMemory},
    {ERROR_NO_SYSTEM_RESOURCES, std::nullopt, dos::kNotEnoughMemory},
    {ERROR_COMMITMENT_LIMIT, std::nullopt, dos::kNotEnoughMemory},
    {ERROR_INVALID_HANDLE, std::nullopt, dos::kInvalidHandle},
    {ERROR_BAD_FORMAT, std::nullopt, dos::kBadFormat},
    {ERROR_CRC, Op::read, dos::kReadFault},
    {ERROR_READ_FAULT, std::nullopt, dos::kReadFault},
    {ERROR_HANDLE_EOF, std::nullopt, dos::kReadFault},
    {ERROR_CRC, std::nullopt, dos::kWriteFault},
    {ERROR_WRITE_FAULT, std::nullopt, dos::kWriteFault},
    {ERROR_SEEK, std::nullopt, dos::kSeekError},
    {ERROR_NEGATIVE_SEEK, std::nullopt, dos::kSeekError},
    {ERROR_INVALID_PARAMETER, Op::seek, dos::kSeekError},
    {ERROR_SHARING_VIOLATION, std::nullopt, dos::kSharingViolation},
    {ERROR_LOCK_VIOLATION, std::nullopt, dos::kSharingViolation},
    {ERROR_NOT_SAME_DEVICE, std::nullopt, dos::kNotSameDevice},
    {ERROR_GEN_FAILURE, std::nullopt, dos::kGeneralFailure},
};

// The host-file services name fewer kinds; anything else is `other`, with its own words.
const HostErrorRow kHostErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, HostError::not_found},      {ERROR_PATH_NOT_FOUND, HostError::not_found},
    {ERROR_INVALID_DRIVE, HostError::not_found},       {ERROR_INVALID_NAME, HostError::not_found},
    {ERROR_BAD_PATHNAME, HostError::not_found},        {ERROR_BAD_NETPATH, HostError::not_found},
    {ERROR_BAD_NET_NAME, HostError::not_found},        {ERROR_FILENAME_EXCED_RANGE, HostError::not_found},
    {ERROR_FILE_EXISTS, HostError::exists},            {ERROR_ALREADY_EXISTS, HostError::exists},
    {ERROR_ACCESS_DENIED, HostError::access_denied},   {ERROR_WRITE_PROTECT, HostError::access_denied},
    {ERROR_SHARING_VIOLATION, HostError::access_denied}, {ERROR_LOCK_VIOLATION, HostError::access_denied},
    {ERROR_PRIVILEGE_NOT_HELD, HostError::access_denied}, {ERROR_DELETE_PENDING, HostError::access_denied},
    {ERROR_DIRECTORY, HostError::not_directory},       {ERROR_CANT_RESOLVE_FILENAME, HostError::link},
    {ERROR_DISK_FULL, HostError::no_space},            {ERROR_HANDLE_DISK_FULL, HostError::no_space},
    {ERROR_TOO_MANY_OPEN_FILES, HostError::too_many_files},
    {ERROR_BROKEN_PIPE, HostError::broken_pipe},       {ERROR_NO_DATA, HostError::broken_pipe},
    {ERROR_INVALID_HANDLE, HostError::bad_handle},
    {ERROR_CRC, HostError::io_error},                  {ERROR_READ_FAULT, HostError::io_error},
    {ERROR_WRITE_FAULT, HostError::io_error},          {ERROR_GEN_FAILURE, HostError::io_error},
    {ERROR_IO_DEVICE, HostError::io_error},
};

// The system's words for a code: FormatMessageW's, trimmed of the period and line end it
// ends with; the number when it has none.
std::string words(std::uint32_t code) {
    // Room for 512 UTF-16 units. A longer message makes FormatMessageW fail and return 0, which
    // ends in the numbered fallback below, not in a cut text.
    wchar_t buffer[512];
    // Some system messages hold inserts such as %1. No arguments are passed here, so
    // FORMAT_MESSAGE_IGNORE_INSERTS must stay: it leaves the inserts in the text as they stand.
    DWORD n = sys::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  static_cast<DWORD>(std::size(buffer)), nullptr);
    // The view is bounded by the returned count, not by a terminator, so after a failure (n is 0)
    // it is empty and the uninitialised buffer is never read.
    std::wstring_view text(buffer, n);
    // One unit goes per turn, in whatever order they stand: "Access is denied.\r\n" loses the line
    // feed, the carriage return and then the period. The empty test comes first because back() on
    // an empty view is undefined.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.remove_suffix(1);
    // Reached when the call failed and also when trimming left nothing; code 12345 without a
    // message gives "Windows error 12345".
    if (text.empty()) return "Windows error " + std::to_string(code);
    return to_wtf8(text);
}

}  // namespace

// Each code stands once in this table, so the order of its rows does not matter, unlike in
// dos_error. Zero has no row and would come back as `other`, so callers test for success before
// they ask.
HostStatus host_status(std::uint32_t code) {
    for (const HostErrorRow& row : kHostErrorTable)
        if (row.code == code) return {row.kind, words(code)};
    // ERROR_DIR_NOT_EMPTY, for one, has no row here: the kind says little, and the words carry the
    // cause.
    return {HostError::other, words(code)};
}

// The span views a static array, so it stays valid for the whole run and the caller frees nothing.
std::span<const HostErrorRow> host_error_table() { return kHostErrorTable; }

// The first fit wins, so a row for one operation must stand above the row of the same code for
// all. ERROR_DISK_FULL under Op::path gives kAccessDenied, while under Op::close it passes that
// row and gives kWriteFault; with the two swapped, the first answer could never be reached.
DosError dos_error(std::uint32_t code, Op op) {
    // An empty `op` fits every operation, and it is tested first because reading an empty optional
    // is undefined.
    for (const ErrorRow& row : kErrorTable)
        if (row.code == code && (!row.op || *row.op == op)) return row.dos;
    // A code can have a row and still end here: ERROR_INVALID_PARAMETER is listed for Op::seek
    // alone, so under Op::path it is a general failure. No row gives kOk, so even code 0 comes
    // back as an error.
    return dos::kGeneralFailure;
}

// ERROR_DISK_FULL and ERROR_CRC appear twice, so whoever searches these rows must compare the
// operation too and keep their order.
std::span<const ErrorRow> error_table() { return kErrorTable; }

}  // namespace veld::win32
