// A converter of EBCDIC runs (savfile's RunConverter) over the C library's iconv, for the tests that
// compare the built-in tables (codepages/) with this machine's iconv; no program converts with it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "savfile/text.h"

namespace veld::test {

// The name of the iconv converter of a CCSID of savfile's table: its code page's, "IBM" and
// the CCSID's number (at least 3 digits: 37 is "IBM037"), but for the CCSIDs that are another's
// code pages (5026 is IBM930's, 5035 IBM939's); none for a CCSID the table lacks.
std::optional<std::string> iconv_name(savfile::Ccsid ccsid);

// Converters are opened once per CCSID, on its first text, and kept for the converter's life;
// one that does not open is tried once. iconv is reached through the platform's system-call
// table (platform/posix/syscalls.h), as every call of the POSIX platform is, so a test can fail
// it by name.
std::unique_ptr<savfile::RunConverter> make_iconv_converter();

}  // namespace veld::test
