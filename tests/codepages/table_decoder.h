// savfile's TextDecoder over the code pages' tables, with the rules of the iconv decoder
// (platform/host_text.cpp), so that tests can show the tables give its very bytes.
#pragma once

#include <memory>

#include "savfile/text.h"

namespace veld::codepages::test {

// Single-byte code pages: a byte without an entry, with an empty one or one of more than 4
// bytes, and SO and SI, are escaped. Mixed ones: runs split at SO and SI; in single-byte text
// a byte without an entry is escaped and an empty entry gives nothing; in a run each pair
// without an entry, and half a pair before a shift or at the end, is escaped; SI outside a run
// and SO inside one are escaped; a run the field's end cuts off without SI keeps what it holds.
std::unique_ptr<savfile::TextDecoder> make_table_decoder();

}  // namespace veld::codepages::test
