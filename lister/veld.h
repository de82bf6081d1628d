// VELD: the lister. Reads NAME.SAV through VELDIO, writes one line per saved
// object to NAME.INF through VELTIO.
//
// The save file is read strictly in order, one 528-byte record per VELDIO
// "G": 8 header records, then object entries of whole records. An entry's
// first record gives its name (positions 5-34, EBCDIC), two code bytes
// (35-36) and its record count (205-208, big-endian); its 9th record holds a
// descriptor text (259-268) shown for the entry named "QSRDSSPC.1". The
// listing line is the code bytes in hexadecimal, two blanks and the name.
//
// Save files written with data compression store an entry in fewer bytes
// than its record count says. Such an entry is known by its header: FFFFFFFFh
// in positions 1-4, "L/D OBJECT DESCRIPTOR" (EBCDIC) in 151-171 and a
// non-zero compressed length in 373-376. It ends after its 512-byte header and
// its compressed bytes, counted in the stream of 512-byte record payloads
// (the 16-byte trailer of each record is not part of it); the next entry
// starts right there when an entry header stands there, else at the next
// record. An entry can so begin inside a record; its header is then put
// together from two records. Every other entry is walked by its record
// count, record by record; in saves of the older layout (an entry header whose
// target-release code, position 85, is below 40h: saves of 2003-2007) the
// record count at 205-208 is another number, and the entry takes 1 + the
// count of body blocks at 73-76 records instead; one of fewer than 9 records
// is read to its end and no further (the 9th record is the next entry's).
//
// The descriptor text: positions 259-268 of the 9th record are blank in the
// saves of current releases. There the descriptor's library section holds the
// library: at the space data offset that positions 30-32 of the 9th record
// give, counted from the start of that record (the 17th record, positions
// 3-12, for the offset 1000h seen). The walk reads that record anyway; the
// descriptor's line is written once it is read. A compressed descriptor entry
// shows the library of the first descriptor.
//
// Exit status (lister/exit_status.h): from the failure the run met, never from
// the shared return code, which after an error report holds the log module's
// own result. 0 after a normal run and when there is no argument; 2 after the
// not-found message when the save file is missing or was gone before its open;
// 1 when any other file error was met, logged or not (a save file that exists
// but cannot be opened gets the not-found message and 1), so that an
// incomplete listing is never reported as success and the error-log module
// changes only whether a line is logged. The listing is closed before the
// save file, so every error report of the run comes while the save file is
// held locked.
#pragma once

#include <cstdint>

#include "access/access_module.h"
#include "lister/getparm.h"
#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"
#include "recfile/record_file.h"
#include "textutil/charconv.h"

namespace veld {

// The part of each 528-byte save-file record that carries data.
inline constexpr int kPayloadLength = 512;

class Veld {
public:
    Veld(Platform& os, GetParm& getparm, CharConv& charconv, AccessModule& veldio, AccessModule& veltio,
         RecordFiles& files)
        : os_(os), getparm_(getparm), charconv_(charconv), veldio_(veldio), veltio_(veltio), files_(files) {}

    // The whole run; returns the exit status.
    int run();

private:
    // An access module answers "E" for a file error, which it has reported
    // itself; the run notes it. True for "E".
    [[gnu::always_inline]] inline bool noted_file_error(const FileAccessRequest& block);
    // Calls an access module and notes whether it answered "E".
    void call_and_note_error(AccessModule& module, FileAccessRequest& block, char* record);
    // Reads the next save-file record (VELDIO "G"); a failed read is noted.
    [[gnu::always_inline]] inline void read_record();
    // The walk is over once a save-file read did not deliver a record: the end
    // of the file, or a failed read, even when later reads succeed again.
    bool walk_over() const;
    // Reads the next save-file record; false once the walk is over.
    bool get();
    // Reads n records without looking at the status between them. Once the
    // file has reported its end every further read only reports it again,
    // so the remaining reads are left out; so are they after a failed read,
    // which ends the walk at its next status test.
    void skip(std::int64_t n);
    // The value of the byte at a position of the entry's first record.
    std::uint8_t byte_value(int position);
    // Translates positions of `source` into the work area.
    void translate(const char* source, int first, int count);
    void put_line();

    // How the walk goes over one entry, decided from its header.
    struct EntryFrame {
        // By its record count: the 9th record holds the descriptor text, and
        // the entry ends after as many records as the count says (at least 9).
        bool by_count;
        // Otherwise the entry ends this many payload bytes after the start
        // of the record in the record area.
        std::int64_t end;
    };

    // For each entry: frame it, build its line, put the line, skip the rest.
    void walk();
    // Finds the next entry's header; false once the walk is over.
    bool next_entry();
    // Reads the entry's record count and tells how the entry is walked: a
    // compressed entry and one begun inside a record by the stream of
    // payload bytes, every other entry by its record count.
    EntryFrame frame_entry();
    bool is_compressed(std::uint32_t& compressed_length);
    // The code bytes in hexadecimal and the name.
    void build_line();
    // Reads up to the entry's 9th record and shows its descriptor text on
    // the line of the descriptor entry; when that text is blank, the record
    // of the entry that holds the library (after the 9th, within the entry),
    // else 0.
    std::int64_t add_descriptor();
    // Reads up to that record and shows the library it holds on the line.
    void add_library(std::int64_t record);
    bool is_descriptor_line() const;
    bool older_layout();
    // Reads past the rest of the entry.
    void move_past_entry(const EntryFrame& frame);
    // Moves past an entry that ends `end` payload bytes after the start of
    // the record in the record area.
    void move_past(std::int64_t end);
    int stop();

    Platform& os_;
    GetParm& getparm_;
    CharConv& charconv_;
    AccessModule& veldio_;
    AccessModule& veltio_;
    RecordFiles& files_;
    ActiveFlag active_;

    Text<120> parameter_;
    FileAccessRequest save_block_;
    char save_record_[kSaveRecordLength] = {};
    FileAccessRequest listing_block_;
    Text<kListingRecordLength> listing_line_;
    Text<32> name_work_;
    CharConvRequest conversion_;
    char conversion_text_[kCharConvMax] = {};
    Le16 conversion_result_[kCharConvMax] = {};
    std::int32_t record_count_ = 0;
    // The entry's first record: the record area, or `header_` when the entry
    // begins inside a record.
    const char* entry_ = save_record_;
    // Where in the record it began (0: at its start).
    int entry_offset_ = 0;
    // Where the next entry may begin inside the record area; 0: at the next record.
    int next_offset_ = 0;
    char header_[kPayloadLength] = {};
    // The library shown on the first descriptor's line, for a compressed one after it.
    Text<10> first_library_;
    bool have_library_ = false;
    int library_position_ = 0;  // of the library in its record (from 1), once add_descriptor() found it
    bool file_error_ = false;  // an access module answered "E"
    bool save_not_found_ = false;  // "I" of the save file found none (missing, or gone before its open)
    // A save-file read answered "E". The walk ends at its next status test even when later
    // reads succeed again: a record that was not delivered would put the walk out of step.
    bool read_failed_ = false;
};

}  // namespace veld
