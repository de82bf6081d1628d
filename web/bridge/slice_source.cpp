// Reads of the page's file through the Worker's readSlice (a File.slice read by FileReaderSync).
#include "web/bridge/slice_source.h"

#include <emscripten.h>

#include <cstdlib>
#include <string>

// The next bytes of the file into [buffer, buffer + length): their count, 0 at the end, -1
// when the read failed (the words are then in Module.readError).
EM_JS(int, veld_read_slice, (std::uint8_t* buffer, int length), { return Module.readSlice(buffer, length); });
EM_JS(char*, veld_read_error, (), { return allocateUTF8(Module.readError || "the file could not be read"); });

namespace veld::web {

savfile::ReadResult SliceSource::read(std::span<std::uint8_t> buffer) {
    const int length = buffer.size() > (1u << 30) ? 1 << 30 : static_cast<int>(buffer.size());
    const int got = veld_read_slice(buffer.data(), length);
    if (got >= 0) return {static_cast<std::size_t>(got), std::nullopt};
    char* words = veld_read_error();
    std::string error(words);
    std::free(words);
    return {0, savfile::ReadError{savfile::ReadError::Kind::failed, std::move(error)}};
}

}  // namespace veld::web
