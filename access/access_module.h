// VELDIO and VELTIO: the record-file access modules, one design with two
// instances.
//
// Contract, stated once:
// - A caller drives an instance one request at a time with a
//   FileAccessRequest and a record area of the instance's record length
//   (528 bytes for VELDIO, the save file; 40 characters for VELTIO, the
//   listing). The function code picks the request:
//     "I" open for input: the name must exist (FILESERV "I").
//     "O" open for output (FILESERV "O"); when the name resolves to the path
//         the input file was opened under, update mode: the input file is
//         closed and the same file opened for input-output.
//     "X" open for extend when the file exists (FILESERV "M"), else create.
//     "G" read the next record into the record area (from the output file in
//         update mode, else from the input file).
//     "P" write the record area as the next record of the output file, or in
//         update mode rewrite the record last read.
//     "C" close both files, those that are open.
//     "E" close the output file, then erase the named file if it exists in
//         the current directory.
//     "B" have FILESERV back up the named file.
// - The outcome is the status only: " " done, "." end of file, "E" error,
//   "O" unknown function code. The record area changes only on a read that
//   delivered a record.
// - Every error is reported by the module itself, once, in the call where it
//   arose, through FILESERV "L" with the instance's module name: "FN" for a
//   name ("I", "O", "X") that is blank or starts below the blank, "WS" for
//   "G" or "P" in a state that does not allow them, "BK" for a failed backup,
//   or the file status of the failing open, read, write, rewrite or close.
//   When two steps of one call fail, the later one's code is reported. "I" of
//   a missing file and a failed erase answer "E" and report nothing. A file
//   that is gone by the time "I" opens it (found by FILESERV "I", then "92"
//   at the open) is a missing file: "E", nothing reported, no file open.
// - State per instance, for the whole run: (input state, output state,
//   update flag), starting at ("C", "C", "N"). A file whose open failed
//   still counts as open, and "C" leaves the update flag as it is; in both
//   cases "G" and "P" go on to the record-file layer, which answers them.
// - The shared return code is set to 0 on entry; when the call returns it
//   holds what the call's last FILESERV request left there (after "I" of a
//   missing file, the error of the failed existence query), or 0 when the
//   call made none (after "I" of a file gone before its open, the error of
//   that open). The record-file operations do not change it.
// - Nothing is allocated per call; one instance must not be entered while it
//   is active (CallGuard).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "fileserv/fileserv.h"
#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"
#include "recfile/record_file.h"

namespace veld {

struct FileAccessRequest {
    Text<4> reserved{std::string_view("\0\0\0\0", 4)};
    char function = ' ';
    char status = ' ';  // " " done, "." end of file, "E" error, "O" unknown function
    Text<8> file_name;
};
static_assert(sizeof(FileAccessRequest) == 14);

// What tells the two instances apart.
struct AccessInstance {
    const char* module_name;  // 8 characters, blank-padded
    const char* extension;    // 3 characters
    const char* suffix;       // format suffix
    std::uint16_t record_length;
};

inline constexpr std::uint16_t kSaveRecordLength = 528;
inline constexpr std::uint16_t kListingRecordLength = 40;
extern const AccessInstance kVeldio;  // the save file: "SAV", "[B]", 528
extern const AccessInstance kVeltio;  // the listing: "INF", "[N]", 40

class AccessModule {
public:
    AccessModule(const AccessInstance& instance, Platform& os, FileServ& fileserv, RecordFiles& files);
    // `record` holds one record of the instance's record length. A get, the request a caller
    // makes once per record, is made here, inline in the caller, with the steps of every call.
    [[gnu::always_inline]] void call(FileAccessRequest& block, char* record) {
        CallGuard guard{os_, active_, guard_name_};
        os_.return_code = 0;
        fileserv_return_code_ = 0;

        block.status = ' ';
        request_.error_code.clear();
        request_.file_name = block.file_name;
        function_ = block.function;

        if (function_ == 'G') get(block, record);
        else serve(block, record);

        // The one report of the call: the last error code set during it.
        if (error_code_set()) fileserv('L');
        // The record-file layer's services set the return code too; the caller
        // sees the one of the last FILESERV request.
        os_.return_code = fileserv_return_code_;
    }
    // Whether the last call reported an error through FILESERV "L" (an "E" without a report is
    // an "I" of a file not found).
    bool reported() const { return error_code_set(); }

private:
    // Room for the larger instance's records; each file uses the first
    // record_length bytes.
    static constexpr std::size_t kBufferSize = kSaveRecordLength;

    // One of the instance's two files and what the module keeps of it.
    struct Side {
        Side(RecordFiles& files, std::uint16_t record_length, bool optional)
            : file(files, std::span<char>(buffer.data(), record_length), optional) {}

        std::array<char, kBufferSize> buffer{};
        Text<2> status{"00"};  // the file status of its last operation
        // Input: "C" closed, "O" opened for input. Output: "C" closed, "O" by
        // request "O", "X" by request "X".
        char state = 'C';
        Text<80> path;
        RecordFile file;
    };

    void open_input(FileAccessRequest& block);
    void open_output(FileAccessRequest& block);
    void open_extend(FileAccessRequest& block);
    // Opens the output file under the output path and sets the output state.
    void open_output_file(FileAccessRequest& block, OpenMode mode, char state);
    // Every request but "G".
    void serve(FileAccessRequest& block, char* record);
    // Reads are the hot path of a listing run: kept in the caller.
    [[gnu::always_inline]] void get(FileAccessRequest& block, char* record) {
        Side* side = nullptr;
        if (update_flag_ == 'Y') {
            side = &output_;
        } else if (input_.state == 'O') {
            side = &input_;
        } else {
            fail(block, "WS");
            return;
        }
        // The record goes into the caller's record area straight from where the read found it,
        // only when the read gives "00": the area keeps what it held at the end of the file and
        // on errors.
        files_.read_next(side->file, record);
        side->status = side->file.file_status;
        // Every status of the end-of-file class counts as the end of the file.
        if (side->status[0] == '1') side->status = Text<2>{"10"};
        note_file_status(block, side->status);
    }
    void put(FileAccessRequest& block, const char* record);
    void erase(FileAccessRequest& block);
    void back_up(FileAccessRequest& block);

    // Closes the side's file when it is open and notes the outcome; the side
    // is left without a path either way.
    void close(Side& side, FileAccessRequest& block);
    // Closes the side's file when it is open; true when it was.
    bool close_file(Side& side);
    // Takes the file status the record-file layer left for the side and notes it.
    void take_status(Side& side, FileAccessRequest& block);
    // Sets status "E" and error code "FN" when the name fails.
    bool name_test(FileAccessRequest& block);
    // Marks the call as failed with `code`, which replaces an earlier code of the call.
    void fail(FileAccessRequest& block, std::string_view code);
    // Marks the call by a file status: "00" leaves it, "10" is the end of the file, any
    // other status fails the call with the status as its code.
    [[gnu::always_inline]] void note_file_status(FileAccessRequest& block, const Text<2>& file_status) {
        if (file_status[0] == '0' && file_status[1] == '0') return;
        if (file_status[0] == '1' && file_status[1] == '0') {
            if (block.status == ' ') block.status = '.';
            return;
        }
        fail(block, file_status.view());
    }
    void fileserv(char function);
    // Whether the call has an error code (its two characters are not both blank).
    bool error_code_set() const { return request_.error_code[0] != ' ' || request_.error_code[1] != ' '; }

    Platform& os_;
    FileServ& fileserv_;
    RecordFiles& files_;
    ActiveFlag active_;
    Text<8> module_name_;
    std::string_view guard_name_;  // the module name without its blanks
    std::uint16_t record_length_;

    char update_flag_ = 'N';
    char function_ = ' ';
    FileServRequest request_;  // its error_code is the error code of the call
    std::uint16_t fileserv_return_code_ = 0;  // what the call's last FILESERV request left

    Side input_;   // not optional: "I" wants a file that exists
    Side output_;
};

}  // namespace veld
