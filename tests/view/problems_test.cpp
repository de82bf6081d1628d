// The view's walk over problems with its labels, its one trimming rule of texts, and the JSON
// array written one save at a time.
#include <gtest/gtest.h>

#include "tests/savfile/decoded_notation.h"
#include "tests/view/view_test.h"
#include "view/view.h"

namespace veld::view {
namespace {

using savfile::Problem;
using test::text;

savfile::NestedSave nested(const char* library, const char* name, savfile::SaveFile save) {
    savfile::NestedSave n;
    n.library = text(library, 10);
    n.save_file = text(name, 10);
    n.save = std::move(save);
    return n;
}

// A save with problems of its own, a saved save file with one inside it and one more level, and
// a saved save file that holds no save: each line in the order of the saves, labelled by where
// it lies, and the problem it tells at hand.
TEST(ProblemLines, EverySaveInOrderLabelledByWhereItLies) {
    savfile::SaveFile deepest;
    deepest.problems = {{Problem::Kind::entry, Problem::At::block, 8, "the first entry is not a save descriptor", 0}};
    savfile::SaveFile inner;
    inner.problems = {{Problem::Kind::record_number, Problem::At::record, 3, "the trailer gives record number 7", 0}};
    inner.nested.push_back(nested("LIB2", "DEEP", deepest));
    savfile::SaveFile empty;
    empty.not_a_save_file = "no entry header at block 8";
    savfile::SaveFile outer;
    outer.problems = {{Problem::Kind::other, Problem::At::file, 0, "the file is empty", 0},
                      {Problem::Kind::other, Problem::At::file, 0, "21 more other problems", 21}};
    outer.nested.push_back(nested("LIB1", "ARCHIVE", inner));
    outer.nested.push_back(nested("LIB1", "EMPTY", empty));

    test::HostText host;
    Texts texts(host.decoder, std::nullopt);
    const std::vector<ProblemLine> lines = problem_lines(outer, texts);
    std::vector<std::string> shown;
    for (const ProblemLine& l : lines) shown.push_back(l.text);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "the file is empty",
                         "21 more other problems",
                         "saved save file LIB1/ARCHIVE: record 3: the trailer gives record number 7",
                         "saved save file LIB1/ARCHIVE: saved save file LIB2/DEEP: block 8: the first entry is not a "
                         "save descriptor",
                         "saved save file LIB1/EMPTY: not a save file: no entry header at block 8",
                     }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].problem, &outer.problems[1]);
    EXPECT_EQ(lines[3].problem, &outer.nested[0].save.nested[0].save.problems[0]);
    EXPECT_EQ(lines[4].problem, nullptr);
    EXPECT_TRUE(texts.take_notes().empty());
}

// The names in a line are in the shown form: a library named with the bytes of ESC [ 2 J, a
// name holding CR and LF and one with a byte that did not decode never reach a terminal as
// they are, and the line stays one line.
TEST(ProblemLines, NamesInTheLabelsAreShown) {
    savfile::SaveFile inner;
    inner.problems = {{Problem::Kind::record_number, Problem::At::record, 3, "the trailer gives record number 7", 0}};
    savfile::NestedSave n;
    n.library = savfile::Text{{0x27, 0xBA, 0xF2, 0xD1}, std::nullopt};  // ESC [ 2 J in CCSID 37
    n.save_file = savfile::Text{{0xC1, 0x0D, 0x25, 0xC2, 0x0E, 0xE0}, std::nullopt};  // A CR LF B SO backslash
    n.save = inner;
    savfile::SaveFile outer;
    outer.nested.push_back(n);

    test::HostText host;
    Texts texts(host.decoder, std::nullopt);
    const std::vector<ProblemLine> lines = problem_lines(outer, texts);
    ASSERT_EQ(lines.size(), 1u);
    // The name gives no CCSID and holds a shift-out: its shifted part is kept as bytes whole
    // (the backslash after SO too), and the note says why.
    EXPECT_EQ(lines[0].text,
              "saved save file \\u001B[2J/A\\u000D\\u000AB\\x0E\\xE0: record 3: the trailer gives record number 7");
    EXPECT_EQ(texts.take_notes(),
              (std::vector<std::string>{"saved save file name: double-byte text without a CCSID, and the save gives no "
                                        "mixed CCSID (--ccsid names one) (shown with \\xHH for the bytes)"}));
}

// Trailing blanks and NULs are padding, wherever the text comes from; a NUL or a blank inside
// the text is the text's.
TEST(Texts, TrailingBlanksAndNulsArePadding) {
    test::HostText host;
    Texts texts(host.decoder, std::nullopt);
    auto shown = [&](std::vector<std::uint8_t> bytes) {
        return texts.convert(savfile::Text{std::move(bytes), std::nullopt}, [] { return std::string("field"); });
    };
    EXPECT_EQ(shown({0xC1, 0x40, 0xC2, 0x40, 0x40}), Decoded(std::string_view("A B")));
    EXPECT_EQ(shown({0xC1, 0x00, 0xC2, 0x00, 0x40, 0x00}), Decoded(std::string_view("A\0B", 3)));
    EXPECT_EQ(shown({0x40, 0xC1}), Decoded(std::string_view(" A")));
    EXPECT_EQ(shown({0x00, 0x00, 0x40}), Decoded());
    EXPECT_TRUE(texts.take_notes().empty());
}

// The array written a save at a time is the array dumped whole.
TEST(JsonArray, IsTheWholeArrayDumpedWithAnIndentOfTwo) {
    using json = nlohmann::ordered_json;
    const json saves[] = {json{{"file", "a.savf"}, {"objects", json::array({json{{"name", "X"}}})}},
                          json{{"file", "b.savf"}, {"objects", json::array()}, {"text", "Bl\xC3\xA5"}}};
    for (std::size_t count = 0; count <= 2; ++count) {
        test::StringSink sink;
        JsonArray array(sink);
        json whole = json::array();
        for (std::size_t i = 0; i < count; ++i) {
            array.add(saves[i]);
            whole.push_back(saves[i]);
        }
        array.close();
        EXPECT_EQ(sink.text, whole.dump(2) + "\n") << count;
    }
}

}  // namespace
}  // namespace veld::view
