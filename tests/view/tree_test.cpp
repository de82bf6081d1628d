// The tree of the members: names escaped into path components, the clash suffix of a folder,
// the default folder, where each member's file goes, and the lines of a source member.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/savfile/decoded_notation.h"
#include "tests/view/view_test.h"
#include "view/tree.h"

namespace veld::view {
namespace {

TEST(TreeNames, EscapesWhatCouldActAsAPath) {
    struct Case {
        const char* name;
        const char* in;
        const char* linux_out;
        const char* windows_out;
    };
    // Escapes are the hex of UTF-8 bytes, so U+0085 gives %C2%85. The percent sign is escaped too,
    // which leaves a lone "%" free to stand for the empty name, and "~" is escaped because the
    // clash suffix uses it. For ".." one escaped dot is enough on Linux, while Windows rules also
    // escape the trailing one. A device name is broken by escaping its first letter, with its case
    // kept: C is 43h, l is 6Ch.
    const Case cases[] = {
        {"plain", "QRPGLESRC", "QRPGLESRC", "QRPGLESRC"},
        {"national", "BLÅBÆR$#@_", "BLÅBÆR$#@_", "BLÅBÆR$#@_"},
        {"empty", "", "%", "%"},
        {"dot", ".", "%2E", "%2E"},
        {"dot dot", "..", "%2E.", "%2E%2E"},
        {"hidden", ".PROFILE", "%2EPROFILE", "%2EPROFILE"},
        {"slash", "A/B", "A%2FB", "A%2FB"},
        {"backslash", "A\\..\\B", "A%5C..%5CB", "A%5C..%5CB"},
        {"control", "A\x01\x7F", "A%01%7F", "A%01%7F"},
        {"C1 control", "A\xC2\x85", "A%C2%85", "A%C2%85"},
        {"the escape", "50%", "50%25", "50%25"},
        {"the suffix", "A~2", "A%7E2", "A%7E2"},
        {"refused on Windows", "A<B>:\"|?*", "A<B>:\"|?*", "A%3CB%3E%3A%22%7C%3F%2A"},
        {"trailing dot", "A.", "A.", "A%2E"},
        {"trailing blank", "A ", "A ", "A%20"},
        {"device", "CON", "CON", "%43ON"},
        {"device any case", "lpt1", "lpt1", "%6Cpt1"},
        {"device with extension", "AUX.TXT", "AUX.TXT", "%41UX.TXT"},
        {"not a device", "COM10", "COM10", "COM10"},
        {"console input", "CONIN$", "CONIN$", "%43ONIN$"},
        {"console output, any case", "conout$.txt", "conout$.txt", "%63onout$.txt"},
        {"the clock", "CLOCK$", "CLOCK$", "%43LOCK$"},
        {"not the clock", "CLOCK", "CLOCK", "CLOCK"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_name(c.in), c.linux_out) << c.name;
        EXPECT_EQ(escape_name(c.in, NameRules{true}), c.windows_out) << c.name;
    }
    using savfile::decoded;
    // The type is put in lower case before it is escaped, so the hex digits stay upper case
    // ("a%2Fb") and the c of "con" becomes %63, not %43. An empty or blank type falls back to txt.
    EXPECT_EQ(source_extension(decoded("RPGLE")), "rpgle");
    EXPECT_EQ(source_extension(decoded("")), "txt");
    EXPECT_EQ(source_extension(decoded("   ")), "txt");
    EXPECT_EQ(source_extension(decoded("A/B")), "a%2Fb");
    EXPECT_EQ(source_extension(decoded("CON"), NameRules{true}), "%63on");
    EXPECT_EQ(source_extension(decoded("RPG", 0x0E, "LE")), "rpg%x0Ele");
}

// A byte of the save file that did not decode has a form of its own, "%x" and its hex digits,
// so a name with such a byte never meets a name of characters that read alike: the characters
// "A\x0E" and "A" with the byte 0Eh are two files.
TEST(TreeNames, AByteThatDidNotDecodeNeverMeetsCharacters) {
    using savfile::decoded;
    struct Case {
        const char* name;
        savfile::DecodedText in;
        const char* linux_out;
        const char* windows_out;
    };
    // An x is no hex digit, so "%x2F" for a byte can never equal "%2F" for a slash. The Windows
    // rules look at the whole name: a byte after CON makes it another name, but NUL before a dot
    // is still the device, and a dot followed by a byte is not trailing.
    const Case cases[] = {
        {"a byte", decoded("A", 0x0E), "A%x0E", "A%x0E"},
        {"characters that read as one", decoded("A\\x0E"), "A%5Cx0E", "A%5Cx0E"},
        {"a byte of a slash", decoded(0x2F), "%x2F", "%x2F"},
        {"a slash", decoded("/"), "%2F", "%2F"},
        {"a byte of a dot first", decoded(0x2E, "A"), "%x2EA", "%x2EA"},
        {"only bytes", decoded(0x00, 0xFF), "%x00%xFF", "%x00%xFF"},
        {"a device name with a byte is none", decoded("CON", 0x41), "CON%x41", "CON%x41"},
        {"a device before a byte and a dot", decoded("NUL.", 0x41), "NUL.%x41", "%4EUL.%x41"},
        {"a dot before a byte does not end the name", decoded("A.", 0x0E), "A.%x0E", "A.%x0E"},
    };
    // A set drops duplicates, so its size equals the number of cases only if no two inputs share
    // an escaped name. Each rule set is checked by itself.
    std::set<std::string> linux_names, windows_names;
    for (const Case& c : cases) {
        EXPECT_EQ(escape_name(c.in), c.linux_out) << c.name;
        EXPECT_EQ(escape_name(c.in, NameRules{true}), c.windows_out) << c.name;
        linux_names.insert(escape_name(c.in));
        windows_names.insert(escape_name(c.in, NameRules{true}));
    }
    EXPECT_EQ(linux_names.size(), std::size(cases));
    EXPECT_EQ(windows_names.size(), std::size(cases));
}

TEST(TreeNames, AFolderGivesNoTwoNamesThatDifferOnlyInCase) {
    // The folder remembers each name it gave, so the results below depend on the order of the
    // calls. It compares names with their extension, which is why HELLO.clle is free after
    // HELLO.rpgle.
    Folder f;
    EXPECT_EQ(f.file("HELLO", "rpgle"), "HELLO.rpgle");
    EXPECT_EQ(f.file("hello", "rpgle"), "hello~2.rpgle");
    EXPECT_EQ(f.file("HELLO", "rpgle"), "HELLO~3.rpgle");  // a second entry of the same member
    EXPECT_EQ(f.file("HELLO", "clle"), "HELLO.clle");
    EXPECT_EQ(f.file("BLÅ", "txt"), "BLÅ.txt");
    EXPECT_EQ(f.file("blå", "txt"), "blå~2.txt");
    // Unlike file(), folder() returns the same name when asked again in the same spelling, since
    // many members share a folder. Only another spelling takes a suffix.
    EXPECT_EQ(f.folder("QRPGLESRC"), "QRPGLESRC");
    EXPECT_EQ(f.folder("QRPGLESRC"), "QRPGLESRC");  // the same folder again
    EXPECT_EQ(f.folder("qrpglesrc"), "qrpglesrc~2");
    // A stem is given only if it is free with every extension listed, and all of those names are
    // then taken. So "data" with bin becomes data~2.bin, and that in turn pushes the stem "Data"
    // on to ~3.
    EXPECT_EQ(f.stem_for("DATA", {".bin", ".fields.json"}), "DATA");
    EXPECT_EQ(f.file("data", "bin"), "data~2.bin");
    EXPECT_EQ(f.stem_for("Data", {".bin", ".fields.json"}), "Data~3");
}

// Names that NTFS takes for one, beyond ASCII and Latin-1, get the suffix; names it keeps apart
// do not.
TEST(TreeNames, CaseIsIgnoredAsNtfsIgnoresItForEveryAlphabet) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* second_given;
    };
    const Case cases[] = {
        {"ASCII", "HELLO", "hello", "hello~2"},
        {"Latin-1", "BLÅBÆR", "blåbær", "blåbær~2"},
        {"Latin Extended", "ŁÓDŹ", "łódź", "łódź~2"},
        {"Greek", "ΑΘΗΝΑ", "αθηνα", "αθηνα~2"},
        {"Cyrillic", "МОСКВА", "москва", "москва~2"},
        {"full-width Latin", "ＡＢＣ", "ａｂｃ", "ａｂｃ~2"},
        {"Armenian", "ԱԲ", "աբ", "աբ~2"},
        {"dotless i is I's lower case", "I", "ı", "ı~2"},
        {"the sharp s has no upper case of its own", "SS", "ß", "ß"},
        {"kana have no case", "カナ", "かな", "かな"},
        {"a character beyond the BMP is itself", "\U00010400", "\U00010428", "\U00010428"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the names of one alphabet from affecting the next.
        Folder f;
        EXPECT_EQ(f.file(c.first, "txt"), std::string(c.first) + ".txt") << c.name;
        EXPECT_EQ(f.file(c.second, "txt"), std::string(c.second_given) + ".txt") << c.name;
    }
}

TEST(TreeNames, DefaultDirectory) {
    // The last path component loses its last extension only, and what remains is then escaped. A
    // dot at the very start begins no extension, so ".hidden" keeps its whole name.
    EXPECT_EQ(default_directory("release.savf", {}), "release");
    EXPECT_EQ(default_directory("../saves/NOXDB.SAV", {}), "NOXDB");
    EXPECT_EQ(default_directory("dir/archive.tar.savf", {}), "archive.tar");
    EXPECT_EQ(default_directory("noext", {}), "noext");
    EXPECT_EQ(default_directory("..", {}), "%2E");  // "." and an extension
    EXPECT_EQ(default_directory(".hidden", {}), "%2Ehidden");
    // Windows paths as users type them.
    const NameRules windows{true, '\\'};
    // With a backslash as separator, both kinds of slash and a drive prefix end the part that is
    // dropped. The device check comes after the extension is gone, so CON.savf gives CON and then
    // %43ON.
    EXPECT_EQ(default_directory("C:\\saves\\NOXDB.SAV", windows), "NOXDB");
    EXPECT_EQ(default_directory("C:release.savf", windows), "release");
    EXPECT_EQ(default_directory("\\\\server\\share\\x.savf", windows), "x");
    EXPECT_EQ(default_directory("saves/CON.savf", windows), "%43ON");
    EXPECT_EQ(default_directory("C:\\saves\\NOXDB.SAV", {}), "C:%5Csaves%5CNOXDB");  // one name on Linux
}

TEST(TreeLayout, SavedSaveFilesNestAndClashesTakeASuffix) {
    using savfile::decoded;
    // The naming rules and the separator are set apart: this tree follows Windows names but joins
    // its paths with a slash.
    Tree tree("OUT", NameRules{true});
    const std::vector<Tree::Place> none;
    const std::vector<Tree::Place> inner{{decoded("QGPL"), decoded("SAVF1")}};
    // Every folder on the way is listed after its parent, so a caller can create them in order. A
    // saved save file adds two levels, its library and its name, before the library of the member.
    EXPECT_EQ(tree.folders(none, decoded("MYLIB"), decoded("QRPGLESRC")),
              (std::vector<std::string>{"OUT", "OUT/MYLIB", "OUT/MYLIB/QRPGLESRC"}));
    EXPECT_EQ(tree.folders(inner, decoded("LIB2"), decoded("QCLSRC")),
              (std::vector<std::string>{"OUT", "OUT/QGPL", "OUT/QGPL/SAVF1", "OUT/QGPL/SAVF1/LIB2", "OUT/QGPL/SAVF1/LIB2/QCLSRC"}));
    const std::string folder = "OUT/MYLIB/QRPGLESRC";
    EXPECT_EQ(tree.source_file(folder, decoded("HELLO"), decoded("RPGLE")), "OUT/MYLIB/QRPGLESRC/HELLO.rpgle");
    EXPECT_EQ(tree.source_file(folder, decoded("hello"), decoded("RPGLE")), "OUT/MYLIB/QRPGLESRC/hello~2.rpgle");
    EXPECT_EQ(tree.source_file(folder, decoded("CON"), decoded("")), "OUT/MYLIB/QRPGLESRC/%43ON.txt");  // Windows rules
    // Clashes are tracked per folder path and by whole file name: HELLO.rpgle does not stand in
    // the way of HELLO.bin. The stem comes back without an extension.
    EXPECT_EQ(tree.data_stem(folder, decoded("HELLO")), "OUT/MYLIB/QRPGLESRC/HELLO");  // no .bin there yet
    EXPECT_EQ(tree.data_stem(folder, decoded("hello")), "OUT/MYLIB/QRPGLESRC/hello~2");
    // The suffix applies to library folders too, and the slash in a file name is escaped, so it
    // adds no level to the path.
    EXPECT_EQ(tree.folders(none, decoded("mylib"), decoded("x/y")).back(), "OUT/mylib~2/x%2Fy");

    // The root is used as given: its colon and backslash are not escaped, as they would be in a
    // member's name.
    Tree windows("C:\\out", NameRules{true, '\\'});
    EXPECT_EQ(windows.folders(none, decoded("MYLIB"), decoded("QRPGLESRC")).back(), "C:\\out\\MYLIB\\QRPGLESRC");
    EXPECT_EQ(windows.source_file("C:\\out\\MYLIB\\QRPGLESRC", decoded("HELLO"), decoded("RPGLE")),
              "C:\\out\\MYLIB\\QRPGLESRC\\HELLO.rpgle");
}

// Records of a source file in CCSID 37: sequence number, date, text.
std::vector<std::uint8_t> source_record(const char* seq, const char* date, std::string_view text, std::size_t width) {
    std::vector<std::uint8_t> r = test::ebcdic(std::string(seq) + date);
    std::vector<std::uint8_t> t = test::ebcdic(text);
    r.insert(r.end(), t.begin(), t.end());
    // The 12 is six bytes of sequence number and six of date, so both strings must have that
    // length. The text is filled with EBCDIC blanks (40h) to the width, and a longer one would be
    // cut.
    r.resize(12 + width, 0x40);
    return r;
}

TEST(SourceText, LinesAsTheFileHoldsThemWithOrWithoutSequenceNumbers) {
    test::HostText host;
    for (bool with_seq : {false, true}) {
        test::StringSink kept;
        // SourceLines decodes each record and passes the line on to SourceFile, which alone
        // decides whether the sequence number and date are written.
        SourceFile file(kept, with_seq);
        SourceLines lines(host.decoder, 37, file);
        lines.record(1, source_record("000100", "240501", "DSPLY 'HELLO';", 80));
        // An empty text still gives a line, so the line count of the member is kept.
        lines.record(2, source_record("000200", "240502", "", 80));
        std::vector<std::uint8_t> padded = source_record("000300", "000000", "X", 80);
        padded.back() = 0x00;  // a NUL of a field never filled is padding too
        lines.record(3, padded);
        const std::uint8_t cut[] = {0xF0, 0xF1};
        lines.record(4, cut);  // shorter than the sequence number and date: left out
        lines.record(5, source_record("000400", "240503", "\x0E", 10));
        // The flag stays set although a good record followed the short one. The short record does
        // not count as undecodable; the one counted is record 5.
        EXPECT_TRUE(lines.too_short());
        EXPECT_EQ(lines.undecodable(), 1u);
        // Five records give four lines, with no blank line for the one left out. The sequence
        // number gets a point before its last two digits, 000100 becoming 0001.00, and the blank
        // after the date stays even when the text is empty.
        EXPECT_EQ(kept.text, with_seq ? "0001.00 240501 DSPLY 'HELLO';\n0002.00 240502 \n0003.00 000000 X\n"
                                        "0004.00 240503 \\x0E\n"
                                      : "DSPLY 'HELLO';\n\nX\n\\x0E\n")
            << with_seq;
    }
}

}  // namespace
}  // namespace veld::view
