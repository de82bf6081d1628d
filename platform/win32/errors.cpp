// The one table from Win32 error codes to DOS error numbers.
#include "platform/win32/errors.h"

#include <windows.h>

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

}  // namespace

DosError dos_error(std::uint32_t code, Op op) {
    for (const ErrorRow& row : kErrorTable)
        if (row.code == code && (!row.op || *row.op == op)) return row.dos;
    return dos::kGeneralFailure;
}

std::span<const ErrorRow> error_table() { return kErrorTable; }

}  // namespace veld::win32
