// The host's EBCDIC text decoder: savfile's TextDecoder over the C library's iconv.
#pragma once

#include <memory>

#include "savfile/text.h"

namespace veld {

// Converts by the CCSID table of savfile/text.h (converter_name, is_mixed); converters are
// opened once per CCSID and kept for the decoder's life. iconv is reached through the syscall
// table (host_syscalls.h), as every call of the platform is.
std::unique_ptr<savfile::TextDecoder> make_host_text_decoder();

}  // namespace veld
