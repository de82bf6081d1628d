// The decoder over the tables' converter against the decoder over iconv: the same text and the same result for
// random bytes in every CCSID, random SO/SI-mixed text in every mixed one, and every text of
// the real save files (names, texts, source lines) in its own CCSID and in every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codepages/codepages.h"
#include "codepages/converter.h"
#include "tests/support/iconv_text.h"
#include "savfile/savfile.h"
#include "tests/savfile/decoded_notation.h"

namespace veld::codepages::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using savfile::TextResult;

std::string hex(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", b);
        s += h;
    }
    return s;
}

// The CCSIDs both decoders convert (every CCSID of savfile's table), and ones that stand for
// the default or that neither knows.
std::vector<savfile::Ccsid> compared_ccsids() {
    std::vector<savfile::Ccsid> ccsids = {0, 65535, 1234};
    for (const CodePage& page : all())
        if (savfile::known_ccsid(page.ccsid)) ccsids.push_back(page.ccsid);
    return ccsids;
}

class BothDecoders : public ::testing::Test {
protected:
    // Whether both decoders give the same text and result; the bytes, the texts and the
    // results when they do not.
    ::testing::AssertionResult same(const Bytes& bytes, savfile::Ccsid ccsid) {
        savfile::DecodedText from_tables(std::string_view("left over"));
        savfile::DecodedText from_iconv(std::string_view("left over"));
        const TextResult by_tables = tables_.decode(bytes, ccsid, from_tables);
        const TextResult by_iconv = iconv_.decode(bytes, ccsid, from_iconv);
        ++compared_;
        if (by_tables == by_iconv && from_tables == from_iconv) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "CCSID " << ccsid << ", bytes " << hex(bytes) << ": tables give \""
                                             << savfile::notation(from_tables) << "\" (" << static_cast<int>(by_tables)
                                             << "), iconv \"" << savfile::notation(from_iconv) << "\" ("
                                             << static_cast<int>(by_iconv) << ")";
    }

    TableConverter table_converter_;
    std::unique_ptr<savfile::RunConverter> iconv_converter_ = veld::test::make_iconv_converter();
    savfile::TextDecoder tables_{table_converter_};
    savfile::TextDecoder iconv_{*iconv_converter_};
    std::mt19937 random_{20260103};
    std::size_t compared_ = 0;
};

TEST_F(BothDecoders, AgreeOnRandomBytes) {
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    for (savfile::Ccsid ccsid : compared_ccsids()) {
        for (int n = 0; n < 5000; ++n) {
            Bytes field(static_cast<std::size_t>(length(random_)));
            for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(byte(random_));
            ASSERT_TRUE(same(field, ccsid));
        }
    }
}

// Text as a mixed CCSID holds it, and as it goes wrong: single-byte characters, runs of
// double-byte characters (and of pairs without one) between SO and SI, stray shifts, half
// pairs, and runs the field's end cuts off.
Bytes mixed_text(std::mt19937& random, const std::vector<std::uint16_t>& characters) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    auto not_a_shift = [&] {
        int b;
        do b = any(random);
        while (b == 0x0E || b == 0x0F);
        return static_cast<std::uint8_t>(b);
    };
    Bytes text;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 80)(random);
    while (text.size() < size) {
        const int what = percent(random);
        if (what < 45) {
            text.push_back(what < 30 ? static_cast<std::uint8_t>(0x40 + any(random) % 0xC0) : not_a_shift());
        } else if (what < 85) {
            text.push_back(0x0E);
            for (int k = std::uniform_int_distribution<int>(0, 8)(random); k > 0; --k) {
                if (percent(random) < 85) {
                    const std::uint16_t pair = characters[pick(random)];
                    text.push_back(static_cast<std::uint8_t>(pair >> 8));
                    text.push_back(static_cast<std::uint8_t>(pair));
                } else {
                    text.push_back(not_a_shift());
                    if (percent(random) < 80) text.push_back(not_a_shift());  // else half a pair
                }
            }
            if (percent(random) < 90) text.push_back(0x0F);
        } else {
            text.push_back(percent(random) < 50 ? 0x0E : 0x0F);  // a stray shift, or an empty run
        }
    }
    return text;
}

TEST_F(BothDecoders, AgreeOnMixedTextInEveryMixedCcsid) {
    for (savfile::Ccsid ccsid : compared_ccsids()) {
        const CodePage* page = find(ccsid);
        if (page == nullptr || !page->mixed) continue;
        std::vector<std::uint16_t> characters;
        for (int code = 0; code < 0x10000; ++code)
            if (page->double_byte(static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)))
                characters.push_back(static_cast<std::uint16_t>(code));
        ASSERT_FALSE(characters.empty()) << ccsid;
        for (int n = 0; n < 20000; ++n) ASSERT_TRUE(same(mixed_text(random_, characters), ccsid));
    }
}

struct Field {
    Bytes bytes;
    std::optional<savfile::Ccsid> ccsid;
};

void add(const savfile::Text& text, std::vector<Field>& fields) { fields.push_back({text.bytes, text.ccsid}); }
void add(const std::optional<savfile::Text>& text, std::vector<Field>& fields) {
    if (text) add(*text, fields);
}

// Every name and text the reader keeps, in the save and in the saved save files in it.
void add(const savfile::SaveFile& save, std::vector<Field>& fields) {
    for (const auto* text : {&save.machine_type, &save.machine_model, &save.library, &save.system_name,
                             &save.serial_number, &save.asp_device})
        add(*text, fields);
    for (const savfile::Object& object : save.objects) {
        add(object.library, fields);
        add(object.name, fields);
        for (const auto* text : {&object.attribute, &object.owner, &object.text, &object.created_release,
                                 &object.creator, &object.created_on_system, &object.record_format})
            add(*text, fields);
        for (const savfile::Member& member : object.members) {
            add(member.name, fields);
            add(member.source_type, fields);
            add(member.text, fields);
        }
        for (const savfile::Field& field : object.fields) add(field.name, fields);
    }
    for (const savfile::NestedSave& nested : save.nested) {
        add(nested.save_file, fields);
        add(nested.library, fields);
        add(nested.save, fields);
    }
}

// The text of every source record, with the CCSID of its file's text.
class SourceLines final : public savfile::MemberVisitor, private savfile::RecordSink {
public:
    explicit SourceLines(std::vector<Field>& fields) : fields_(fields) {}

    void member(const savfile::MemberEntry& entry, savfile::EntryBody& body) override {
        if (entry.object == nullptr || !entry.object->file_kind || !entry.object->file_kind->source) return;
        ccsid_ = savfile::source_text_ccsid(*entry.object, std::nullopt);
        savfile::MemberDecoder decoder(*this);
        savfile::decode_member(entry, body, decoder);
    }

private:
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        if (auto source = savfile::source_record(bytes)) fields_.push_back({Bytes(source->text.begin(), source->text.end()), ccsid_});
    }

    std::vector<Field>& fields_;
    savfile::Ccsid ccsid_ = savfile::kDefaultCcsid;
};

std::vector<std::filesystem::path> real_save_files() {
    const std::filesystem::path dir = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {dir, dir / "new"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".SAV") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(BothDecoders, AgreeOnEveryTextOfTheRealSaveFiles) {
    const std::vector<std::filesystem::path> files = real_save_files();
    if (files.empty()) GTEST_SKIP() << "no real save files in ../shared/real-savf";
    const std::vector<savfile::Ccsid> ccsids = compared_ccsids();
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<Field> fields;
        std::vector<Field> lines;
        SourceLines source_lines(lines);
        savfile::MemorySource source(bytes);
        add(savfile::read_save_file(source, file.filename().string(), {.members = &source_lines}), fields);
        ASSERT_FALSE(fields.empty()) << file;
        for (const Field& field : fields) {
            ASSERT_TRUE(same(field.bytes, savfile::text_ccsid(field.ccsid.value_or(0)))) << file;
            for (savfile::Ccsid ccsid : ccsids) ASSERT_TRUE(same(field.bytes, ccsid)) << file;
        }
        // Source lines in their file's CCSID, and in every mixed one.
        for (const Field& line : lines) {
            ASSERT_TRUE(same(line.bytes, *line.ccsid)) << file;
            for (savfile::Ccsid ccsid : ccsids) {
                if (savfile::is_mixed(ccsid)) {
                    ASSERT_TRUE(same(line.bytes, ccsid)) << file;
                }
            }
        }
        std::printf("%s: %zu texts, %zu source lines\n", file.filename().string().c_str(), fields.size(), lines.size());
    }
}

}  // namespace
}  // namespace veld::codepages::test
