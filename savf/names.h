// Names from a save file made safe as path components, and the names given out in one folder.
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
//   that ends the name, and the first character of a reserved device name (CON, PRN, AUX, NUL,
//   COM1-COM9, LPT1-LPT9, alone or before a "."; any case).
// - Escaping changes only what it must: a name made of letters, digits and the other
//   characters of object names ($ # @ _ and national letters) comes out as it went in, and
//   the escaped form tells the original back, so two names never meet in one component.
// - A Folder gives out the names of one folder: a second name that equals a first when case is
//   ignored (as on a file system that ignores case) gets the suffix "~2" (then "~3" ...)
//   before its extension, so no two names given out in one folder differ only in case, on any
//   file system, and nothing written in one run is written over by the same run.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "savfile/text.h"

namespace veld::savf {

struct NameRules {
    bool windows = false;  // reserved device names and the characters Windows refuses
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

}  // namespace veld::savf
