// The one table from host errno values to DOS error numbers.
#include "platform/host_errno.h"

#include <cerrno>
#include <optional>

namespace veld::host {

namespace {

constexpr DosError kNotSameDevice = 17;

// First row whose errno and operation fit; anything else is a general failure.
const ErrnoRow kErrnoTable[] = {
    {ENOENT, std::nullopt, dos::kFileNotFound},
    {ENOTDIR, std::nullopt, dos::kPathNotFound},
    {ENAMETOOLONG, std::nullopt, dos::kPathNotFound},
    {ELOOP, std::nullopt, dos::kPathNotFound},
    {EMFILE, std::nullopt, dos::kTooManyOpenFiles},
    {ENFILE, std::nullopt, dos::kTooManyOpenFiles},
    {EACCES, std::nullopt, dos::kAccessDenied},
    {EPERM, std::nullopt, dos::kAccessDenied},
    {EISDIR, std::nullopt, dos::kAccessDenied},
    {EEXIST, std::nullopt, dos::kAccessDenied},
    {ENOTEMPTY, std::nullopt, dos::kAccessDenied},
    {ETXTBSY, std::nullopt, dos::kAccessDenied},
    {ENOSPC, HostOp::path, dos::kAccessDenied},  // a full directory
    {EDQUOT, HostOp::path, dos::kAccessDenied},
    {ENOSPC, std::nullopt, dos::kWriteFault},  // where it is not a short write
    {EDQUOT, std::nullopt, dos::kWriteFault},
    {EFBIG, std::nullopt, dos::kWriteFault},
    {EROFS, std::nullopt, dos::kWriteProtect},
    {ENOMEM, std::nullopt, dos::kNotEnoughMemory},
    {EBADF, std::nullopt, dos::kInvalidHandle},
    {EIO, HostOp::read, dos::kReadFault},
    {EIO, HostOp::write, dos::kWriteFault},
    {EIO, HostOp::close, dos::kWriteFault},
    {EWOULDBLOCK, HostOp::lock, dos::kSharingViolation},
    {EBUSY, std::nullopt, dos::kSharingViolation},
    {EINVAL, HostOp::seek, dos::kSeekError},
    {EOVERFLOW, HostOp::seek, dos::kSeekError},
    {EXDEV, std::nullopt, kNotSameDevice},
};

}  // namespace

DosError dos_error_from_errno(int err, HostOp op) {
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err && (!row.op || *row.op == op)) return row.dos;
    return dos::kGeneralFailure;
}

std::span<const ErrnoRow> errno_table() { return kErrnoTable; }

}  // namespace veld::host
