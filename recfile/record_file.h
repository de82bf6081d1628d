// The record-file layer: lays records out on disk and answers every request
// with a two-character file status.
//
// (The recfile helper writes the whole contract here. Public API fixed:)
#pragma once

#include <cstdint>
#include <span>

#include "platform/fixed.h"
#include "platform/platform.h"

namespace veld {

enum class OpenMode : std::uint8_t { input, output, input_output, extend };

class RecordFiles;

// The declaration of one record file, made once for the whole run.
class RecordFile {
public:
    // Declares the file to the layer (close_all reaches it). The record
    // length is the size of the record buffer.
    RecordFile(RecordFiles& layer, std::span<char> record_buffer, bool optional);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    std::span<char> record_buffer;
    std::uint16_t record_length;
    Text<80> path_field;
    Text<2> file_status{"00"};
    bool optional;
    bool exception = false;  // raised with every status not beginning with "0"

private:
    friend class RecordFiles;
    // layer state: open state, format, positions, buffer, pending terminator,
    // last-read flag, link to the next declared file...
};

class RecordFiles final : public EndOfRun {
public:
    explicit RecordFiles(Platform& os);  // registers close_all as the end of run
    ~RecordFiles();

    void open(RecordFile& file, OpenMode mode);
    void read_next(RecordFile& file);
    void write(RecordFile& file, std::uint16_t length);
    void rewrite(RecordFile& file, std::uint16_t length);
    void close(RecordFile& file);
    void close_all();

    void at_end_of_run() override { close_all(); }
};

}  // namespace veld
