// FILESERV: resolves logical file names into paths, backs up and erases
// files, and reports file errors to the error log.
//
// FILESERV(request) sets the return code to 0 and `result` to " ", then acts
// on `function` (compared exactly; lower case is unknown):
//
//   "I"  search along the list, resolve with `input_suffix`; a suffix of
//        exactly "[N]" becomes "[T]"
//   "M"  search along the list, resolve with `output_suffix`
//   "O"  search the current directory only, resolve with `output_suffix`
//   "F"  query the list's first directory only (the current directory when
//        the list is empty), resolve with `output_suffix`, keeping that
//        directory even when the file is not there
//   "B"  back the file up in the current directory (below)
//   "E"  erase the file found by the search of "I" (below)
//   "L"  report `error_code` of module `caller_name` to the error log
//   else `result` "O", nothing else touched, return code 0
//
// `result`: " " done or found, "N" not found, "A" access denied ("E" only),
// "O" unknown function code.
//
// Search-path list: the value of the environment variable named by
// `path_variable` without its trailing blanks (none when it is all blank; an
// unset variable gives an empty list), cut at its first control character
// and after 256 characters. Entries are separated by ";"; blanks inside an
// entry are squeezed out, characters after the 29th are dropped, and "\" is
// added unless the entry already ends in one, so C: means C:\. An empty entry
// stands for the current directory.
//
// Search: the current directory is queried first unless the list has an
// explicit empty entry (it begins with ";" or holds ";;"), in which case the
// current directory is queried where that entry stands; then the entries in
// order, until the file is found. The query names the plain file (directory,
// name, extension) and asks for its attributes; a directory counts as found.
// Found: `attributes` gets the attribute word, return code 0. Not found:
// `result` "N", `attributes` unchanged, return code the DOS error of the last
// query (2 file not found, 3 path not found, ...).
//
// Path composition: directory prefix, `file_name` up to its first blank, "."
// and `extension` up to its first blank (nothing when the extension is blank
// or "." and blanks), the suffix up to its first blank; cut at 80 characters.
// `resolved_path` gets the path with the suffix in use (`suffix` when not
// blank, else the function's input or output suffix), blank-padded; "I", "M"
// and "O" give a path in the current directory when the file was not found.
//
// "B": nothing unless `backup_flag` is "Y" and the environment variable BACKUP
// is neither exactly "NO" nor exactly "no". Then, in the current directory
// only, NAME.BAK is deleted (its outcome ignored) and NAME.EXT renamed to
// NAME.BAK; the return code is the rename's outcome (2 when the file is
// missing, 5 when a read-only old backup still holds the name). `result`
// stays " ". A file whose extension is already BAK under the platform's case
// rule (CP865 upper case, so "bak" and "BáK" too) is left alone (return code
// 0): deleting the old backup would destroy the very file to be kept.
//
// "E": searches like "I" (`result` "N" when not found, nothing deleted) and
// deletes the plain file where the query succeeded; a delete refused with
// DOS error 5 gives `result` "A", any other failure leaves " " with the error
// in the return code. `resolved_path` is not changed by "B" or "E".
//
// "L": looks the code up in ERRMSG and puts, through ERRLOG "P", the entry
// `caller_name`, blank, the 40-character message, " STATUS=", `error_code`.
// `result` stays " "; the return code is what the ERRLOGD call left (0 when
// it is not called, 2, 5, 8 or 11 when the call failed).
//
// FILESERV keeps nothing from one call to the next that changes what it does.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "fileserv/errlog.h"
#include "fileserv/errmsg.h"
#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"

namespace veld {

struct FileServRequest {
    char function = ' ';
    char result = ' ';
    Text<8> path_variable;
    Text<8> file_name;
    Text<3> extension;
    Text<30> suffix;
    Text<8> input_suffix;
    Text<8> output_suffix;
    char backup_flag = 'N';
    Text<80> resolved_path;
    Le16 attributes;
    Text<2> error_code;
    Text<8> caller_name;
};
static_assert(sizeof(FileServRequest) == 160);

class FileServ {
public:
    FileServ(Platform& os, ErrMsg& errmsg, ErrorLog& errlog);
    void call(FileServRequest& request);

private:
    static constexpr std::size_t kListLength = 256;
    static constexpr std::size_t kPrefixLength = 30;  // 29 characters and "\"
    static constexpr std::size_t kPathLength = 80;

    // A path being built: at most its capacity, further characters dropped.
    template <std::size_t N>
    struct Path {
        std::array<char, N> chars{};
        std::size_t length = 0;

        void clear() { length = 0; }
        void append(std::string_view piece);
        std::string_view view() const { return {chars.data(), length}; }
    };

    void fetch_list(const FileServRequest& request);
    // Directory prefix, name, extension and suffix, each up to its first blank.
    void compose(Path<kPathLength>& path, const FileServRequest& request, const Text<3>& extension,
                 const Text<30>& suffix) const;
    void query(FileServRequest& request);
    void take_entry(FileServRequest& request);
    void search(FileServRequest& request);
    void resolve(FileServRequest& request);
    void backup(FileServRequest& request);
    void erase(FileServRequest& request);
    void report(FileServRequest& request);

    Platform& os_;
    ErrMsg& errmsg_;
    ErrorLog& errlog_;
    ActiveFlag active_;

    // Working values of one call.
    Text<kListLength> list_;       // the search-path list, blank after its end
    std::size_t position_ = 0;     // list position counter, 1-based
    Path<kPrefixLength> prefix_;   // directory prefix; empty = current directory
    Path<kPathLength> path_;       // the composed path, the name the platform gets
    Path<kPathLength> backup_path_;  // "B": the backup name, held for the rename
    bool found_ = false;           // the last query succeeded

    // The blocks of the error report.
    MessageRequest message_;
    ErrorLogRequest log_request_;
};

}  // namespace veld
