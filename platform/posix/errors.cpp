// The errno tables: to DOS error numbers, and to the kinds of the host-file services.
#include "platform/posix/errors.h"

#include <cerrno>
#include <cstring>

namespace veld::posix {

namespace {

using dos::Op;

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
    {ENOSPC, Op::path, dos::kAccessDenied},  // a full directory
    {EDQUOT, Op::path, dos::kAccessDenied},
    {ENOSPC, std::nullopt, dos::kWriteFault},  // where it is not a short write
    {EDQUOT, std::nullopt, dos::kWriteFault},
    {EFBIG, std::nullopt, dos::kWriteFault},
    {EROFS, std::nullopt, dos::kWriteProtect},
    {ENOMEM, std::nullopt, dos::kNotEnoughMemory},
    {EBADF, std::nullopt, dos::kInvalidHandle},
    {EIO, Op::read, dos::kReadFault},
    {EIO, Op::write, dos::kWriteFault},
    {EIO, Op::close, dos::kWriteFault},
    {EWOULDBLOCK, Op::lock, dos::kSharingViolation},
    {EBUSY, std::nullopt, dos::kSharingViolation},
    {EINVAL, Op::seek, dos::kSeekError},
    {EOVERFLOW, Op::seek, dos::kSeekError},
    {EXDEV, std::nullopt, dos::kNotSameDevice},
};

struct HostErrnoRow {
    int err;
    HostError kind;
};

// The host-file services name fewer kinds; anything else is `other`, with its own words.
const HostErrnoRow kHostErrnoTable[] = {
    {ENOENT, HostError::not_found},      {EEXIST, HostError::exists},
    {EACCES, HostError::access_denied},  {EPERM, HostError::access_denied},
    {EROFS, HostError::access_denied},   {EISDIR, HostError::is_directory},
    {ENOTDIR, HostError::not_directory}, {ELOOP, HostError::link},
    {ENOSPC, HostError::no_space},       {EDQUOT, HostError::no_space},
    {EFBIG, HostError::no_space},        {EMFILE, HostError::too_many_files},
    {ENFILE, HostError::too_many_files}, {EPIPE, HostError::broken_pipe},
    {EBADF, HostError::bad_handle},      {EIO, HostError::io_error},
};

}  // namespace

DosError dos_error(int err, Op op) {
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err && (!row.op || *row.op == op)) return row.dos;
    return dos::kGeneralFailure;
}

std::span<const ErrnoRow> errno_table() { return kErrnoTable; }

HostStatus host_status_from_errno(int err) {
    for (const HostErrnoRow& row : kHostErrnoTable)
        if (row.err == err) return {row.kind, std::strerror(err)};
    return {HostError::other, std::strerror(err)};
}

}  // namespace veld::posix
