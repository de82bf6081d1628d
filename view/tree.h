// The tree of a save's members as `savf extract` writes it, for every front end that writes it
// (the command's folders, the web page's ZIP): names from the file made safe as path
// components, the names given out in one folder, where each member's file goes, and the text
// of a source member, line by line.
//
// Contract, stated once:
// - escape_name() turns a name (as decoded from EBCDIC, without its trailing blanks) into one
//   path component that stands for nothing but a file or folder of its own: never empty, never
//   "." or "..", no separator, no control character. A character that could not stand is
//   written as "%" and the two hex digits of each of its UTF-8 bytes (upper case): a control
//   character (00-1F, 7F, U+0080-U+009F), "/" and "\" (separators here or on Windows), "%"
//   (the escape itself), "~" (the clash suffix below), and a "." that starts the name (so
//   neither "." nor ".." nor a hidden file comes out). A byte of the save file that did not
//   decode is "%x" and its two hex digits, a form no character has. An empty name is "%".
// - With the Windows rules also: the characters Windows refuses (< > : " | ? *), a blank or "."
//   that ends the name, and the first character of a reserved device name (base/dos_name.h's
//   list: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1-COM9, LPT1-LPT9, alone or before a
//   "."; any case). savf extract takes them where it runs on Windows; the web page's ZIP always.
// - Escaping changes only what it must: a name made of letters, digits and the other
//   characters of object names ($ # @ _ and national letters) comes out as it went in, and
//   the escaped form tells the original back, so two names never meet in one component.
// - A Folder gives out the names of one folder: a second name that equals a first when case is
//   ignored gets the suffix "~2" (then "~3" ...) before its extension, so no two names given out
//   in one folder differ only in case, on any file system, and nothing written in one run is
//   written over by the same run. Case is ignored as NTFS ignores it, character by character
//   through one table of upper cases, for every character of the Basic Multilingual Plane (Greek,
//   Cyrillic, full-width Latin ... as well as Latin), on every host alike; the table
//   (upcase_table.cpp) is generated from the C library's upper cases, which fold a few more
//   characters than an older NTFS does (a suffix then where none was needed, never a clash).
// - Tree: DIR/LIBRARY/FILE/MEMBER.ext (the rules' separator between them: "\" for savf on
//   Windows); a saved save file's contents under DIR/LIBRARY/SAVEFILE/ (its library and name)
//   in the same layout, once for each level. Every component comes from escape_name() and the
//   Folder of its parent, so nothing lies outside DIR and no two names of one folder differ
//   only in case.
// - A source member's text: one line per record handed over (the active records, in order),
//   its text after the sequence number and date in UTF-8 in the CCSID given, trailing padding
//   removed (view's one trimming rule), "\n" after each; with the sequence numbers
//   "SSSS.SS YYMMDD " before the text. Bytes that do not convert stand as \xHH (a backslash of
//   the source stays one: the line is the source, not a reversible form) and are counted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/savfile.h"
#include "view/view.h"

namespace veld::view {

struct NameRules {
    bool windows = false;   // reserved device names, the characters Windows refuses, case as NTFS folds it
    char separator = '/';   // between the folders of a path the tree gives out ("\" for Windows users)
};

std::string escape_name(const savfile::DecodedText& name, const NameRules& rules = {});
// A name of the host's (a save file's own file name): its bytes as characters, a byte that is
// not UTF-8 kept as it is.
std::string escape_name(std::string_view utf8, const NameRules& rules = {});

// The extension of a member from its source type: the type in lower case, escaped; "txt" for a
// blank type.
std::string source_extension(const savfile::DecodedText& source_type, const NameRules& rules = {});

class Folder {
public:
    // The name of a folder in this one: the same escaped name always gives the same answer.
    std::string folder(const std::string& escaped);
    // The name of a new file: stem + "." + extension, with a suffix on the stem when it clashes.
    std::string file(const std::string& stem, const std::string& extension);
    // A new file whose name is stem + each of the suffixes (".bin", ".fields.json"): one stem
    // free for all of them.
    std::string stem_for(const std::string& stem, std::initializer_list<std::string_view> suffixes);

private:
    std::string free_stem(const std::string& stem, std::initializer_list<std::string_view> suffixes);
    std::map<std::string, std::string> folders_;  // escaped name -> name given
    std::set<std::string> taken_;                 // names given, folded to lower case
};

// The folder a save file's tree goes to by default: the last component of its path without
// its extension, escaped.
std::string default_directory(std::string_view save_file, const NameRules& rules);

// Where the files of each member go, below DIR. The front end makes each folder it is given
// (in order, outermost first) before it writes a file in it.
class Tree {
public:
    Tree(std::string directory, NameRules rules) : directory_(std::move(directory)), rules_(rules) {}

    const std::string& directory() const { return directory_; }
    const NameRules& rules() const { return rules_; }

    // The folders of a member's files, outermost first, DIR included: for each saved save file
    // it lies in (outermost first) its library and name, then the save's library and the file.
    // Names are converted, trimmed, as Texts gives them.
    struct Place {
        Decoded library, save_file;
    };
    std::vector<std::string> folders(std::span<const Place> nesting, const Decoded& library, const Decoded& file);
    // DIR/.../FILE/MEMBER.ext in the last folder folders() gave: ext from the source type.
    std::string source_file(const std::string& folder, const Decoded& member, const Decoded& source_type);
    // DIR/.../FILE/MEMBER: one stem free for MEMBER.bin and MEMBER.fields.json.
    std::string data_stem(const std::string& folder, const Decoded& member);
    // The same, and free for MEMBER.EXTENSION too (a member's table, "csv" or "json", written
    // instead of the two when its records are understood).
    std::string table_stem(const std::string& folder, const Decoded& member, std::string_view extension);

private:
    std::string directory_;
    NameRules rules_;
    std::map<std::string, Folder> folders_;  // by the path of the folder
};

// What the tree holds of a member-data entry: a source member's text (of a file whose record
// says source), a data member's records (only when data members are asked for; else it is
// left out), or nothing, with the reason: its file is not described before it, or no
// conversion for its text's CCSID (`forced` wins over the file's, as --ccsid does).
struct MemberPlan {
    enum class Kind : std::uint8_t { source, data, left_out, failed };
    Kind kind = Kind::failed;
    savfile::Ccsid ccsid = savfile::kDefaultCcsid;  // of a source member's text
    std::string why;                                // of a failed one
};
MemberPlan plan_member(const savfile::MemberEntry& entry, std::optional<savfile::Ccsid> forced, bool data);

// One line of a source member: the sequence number and date ("SSSS.SS YYMMDD ") and the text.
struct SourceLine {
    std::string_view prefix;
    std::string_view text;
};

class LineSink {
public:
    virtual void line(const SourceLine& line) = 0;
    // Whether the lines' prefixes are used (an empty prefix is given when not).
    virtual bool wants_prefix() const { return true; }

protected:
    ~LineSink() = default;
};

// The records of a source member to lines (savfile's MemberDecoder hands it the records).
class SourceLines final : public savfile::RecordSink {
public:
    SourceLines(savfile::TextDecoder& decoder, savfile::Ccsid ccsid, LineSink& sink)
        : decoder_(decoder), ccsid_(ccsid), mixed_(savfile::is_mixed(ccsid)), sink_(sink),
          prefixes_(sink.wants_prefix()) {}
    void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) override;

    // A record shorter than a source record's sequence number and date was met (and left out).
    bool too_short() const { return short_; }
    // Lines that hold bytes without a character in the CCSID.
    std::uint64_t undecodable() const { return undecodable_; }

private:
    savfile::TextDecoder& decoder_;
    savfile::Ccsid ccsid_;
    bool mixed_;
    LineSink& sink_;
    bool prefixes_;
    std::array<char, savfile::kSequencePrefix> prefix_{};
    std::string line_;
    savfile::DecodedText text_;
    bool short_ = false;
    std::uint64_t undecodable_ = 0;
};

// The bytes of a source member's file: each line and "\n", after its sequence number and date
// with `with_seq`.
class SourceFile final : public LineSink {
public:
    SourceFile(Sink& sink, bool with_seq) : sink_(sink), with_seq_(with_seq) {}
    void line(const SourceLine& line) override;
    bool wants_prefix() const override { return with_seq_; }

private:
    Sink& sink_;
    bool with_seq_;
};

}  // namespace veld::view
