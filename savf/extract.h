// savf extract: the members of a save file written as files, source members as UTF-8 text.
//
// Contract, stated once:
// - One pass over the save file through the reader's member hook; each selected member is
//   decoded as its entry streams by and written while it is decoded, so memory is one record,
//   one write buffer and the decoders' windows (plus the names given out so far), whatever the
//   size of the file or of a member. The save file is only read.
// - With `jobs` above 1, source members' records are converted and written on that many
//   threads while the walk goes on: the walk decodes each body (as every reader of the file
//   does) and hands it over through a queue of at most 1 MiB, opens each file and makes each
//   folder in member order, and at most `jobs` members lie between the first not yet said and
//   the walk. What a member says (its line, its messages, its JSON) is said in member order,
//   so the output is that of one thread, byte for byte. Data members are written by the walk.
//   With `to_stdout` the members run as with one job: their bytes reach standard output in
//   member order, one member after the other, from the walk.
// - Layout: DIR/LIBRARY/FILE/MEMBER.ext; a saved save file's contents under
//   DIR/LIBRARY/SAVEFILE/ (its library and name) in the same layout. Every component comes
//   from the tree's rules (view/tree.h), with the host's names (Windows's where the platform
//   says so). The folders are made as they are needed, DIR itself may exist (a link to a
//   folder included); every folder below DIR and every file is made through the held folder
//   above it (the platform's host folders), so nothing anyone does by path meanwhile leads a
//   file out of DIR.
// - A source member (of a file whose record says source) becomes MEMBER.ext, ext from its
//   source type: one line per active record, its text (after the sequence number and date)
//   in UTF-8 by source_text_ccsid(), trailing blanks removed, "\n" after each; with
//   `with_seq` the line starts "SSSS.SS YYMMDD ". Deleted records are left out, trailing
//   blank records kept. Bytes that do not convert are written as \xHH and noted.
// - With `all`, a data member becomes MEMBER.bin (the active records back to back, as stored)
//   and MEMBER.fields.json (the fields of the file's field list); without it data members are
//   counted and left out.
// - With `data`, a data member becomes MEMBER.csv or MEMBER.json instead (view/records.h):
//   the active records a row each, each field decoded by its type, the padding of character
//   fields left out unless `keep_blanks`. When its records are not laid out as its field list
//   says (savfile/record.h), it is written as with `all`, and a note says why; fields written
//   as hex and values that did not decode are noted once per field.
// - Each file is written under a temporary name in its folder and committed under its name
//   when complete; a file whose writing fails is removed, and the message says that nothing is
//   left under its name. A name already taken is not written unless `force`, which replaces a
//   regular file's directory entry (never what a hard or symbolic link reaches), and nothing
//   else: not a link, a folder or a FIFO, nor the save file itself; each refusal says what
//   stands there. Status (savf/status.h): ok, all selected members written; problems, a
//   member that could not be decoded (what and why on standard error, the others still
//   written; what was decoded before the fault is kept under its name, which is named as
//   incomplete), a file that is not a save file, a pattern that selects nothing; unreadable,
//   the save file cannot be read; not_written, a file or folder that could not be written
//   (named on standard error) or an output that failed. The highest wins.
// - What the reader found on its way is said after the members, as `savf list` says it
//   (view/view.h: problem_lines: damage, what it did not understand or read, notes), but for a
//   member's failure already said.
// - Each file gets the member's time (savf/extract.cpp: member_time): its last change, else its
//   creation, taken as local time of this machine (the save gives no zone); a file whose time
//   cannot be set is not kept, as a failed write.
// - With `to_stdout` (-p) nothing is made on disk: the selected members' bytes (a source
//   member's text; with `all` a data member's records as stored, with `data` its table) go to
//   standard output one after the other, in the order of the save, and nothing else does; the
//   fields' file beside records is left out. A file is then named in messages as "standard
//   output (LIB/FILE/MEMBER.ext)". The save file may be standard input ("-").
// - Patterns (patterns/patterns.h, read with Slash::either) select the members written, by the
//   names as `savf list` shows them: LIB/FILE(MEMBER) and FILE(MEMBER) members, LIB/OBJECT and
//   OBJECT the members of those files, and A/B also file A's member B, the form extract has
//   always taken. Without a pattern every member is selected.
// - Output: one line per member written (path, records, CCSID used) and a summary line; with
//   `json` one JSON document with the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "savf/output.h"
#include "savf/status.h"
#include "savfile/savfile.h"
#include "savfile/text.h"
#include "view/records.h"
#include "view/tree.h"

namespace veld::savf {

struct ExtractOptions {
    std::string file;                        // the save file, a host path
    std::optional<std::string> directory;    // -o; default: the file's name without extension
    std::optional<savfile::Ccsid> ccsid;     // --ccsid: wins over every CCSID the file gives
    bool with_seq = false;
    bool all = false;
    std::optional<view::TableFormat> data;   // --data: data members as tables (implies all)
    bool keep_blanks = false;                // --keep-blanks: character fields keep their padding
    bool formula_guard = true;               // false with --no-formula-guard (a table's CSV)
    bool force = false;
    bool json = false;
    bool to_stdout = false;                  // -p: the members' bytes to standard output
    std::vector<std::string> patterns;       // patterns/patterns.h, read with Slash::either
    std::uint64_t expansion = savfile::kExpansionLimit;  // --max-expansion
    unsigned jobs = 0;                       // -j: members written at once; 0 the platform's cores (1 with -p)
    view::NameRules rules;
};

ExitStatus extract(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& options);

}  // namespace veld::savf
