// The save file of the page as the reader's byte source: each read is a slice of the browser's
// File, read synchronously in the Worker (web/src/worker.js: readSlice), so the file is never
// held whole.
#pragma once

#include "savfile/savfile.h"

namespace veld::web {

class SliceSource final : public savfile::ByteSource {
public:
    savfile::ReadResult read(std::span<std::uint8_t> buffer) override;
};

}  // namespace veld::web
