// The three forms of a listing over a hand-built save file: the table, JSON and CSV, exactly.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/savfile/decoded_notation.h"
#include "tests/view/view_test.h"
#include "view/view.h"

namespace veld::view {
namespace {

using savfile::DateTime;
using savfile::decoded;
using test::text;

savfile::Object object(const char* name, std::uint16_t type) {
    savfile::Object o;
    o.library = text("PAYLIB", 30);
    o.name = text(name, 30);
    o.type = type;
    return o;
}

// A save of three objects: a program, a source file with two members, and an object of a
// type without a name; with a saved save file inside, under its *FILE object.
savfile::SaveFile payroll() {
    savfile::SaveFile s;
    s.file_name = "payroll.savf";
    s.size = 40 * 528;
    s.records = 40;
    s.written = DateTime{2024, 5, 1, 13, 5, 10, 0};
    s.header_records = 40;
    s.machine_type = text("8286");
    s.machine_model = text("42A ");
    s.target_release = savfile::Release{0x45};
    s.release_saved_on = savfile::Release{0x46};
    s.release_sublevel = 0;
    s.save_command = savfile::SaveCommand{0x02};
    s.library = text("PAYLIB", 30);
    s.saved_at = DateTime{2024, 5, 1, 13, 4, 59, 123456};
    s.system_name = text("SYS1", 8);
    s.serial_number = text("21F3D8B", 9);
    s.object_count = 4;
    s.compression = {savfile::BodyFormat::chunked_lz};

    savfile::Object pgm = object("PAYROLL", 0x0201);
    pgm.attribute = text("RPGLE", 10);
    pgm.owner = text("QPGMR", 30);
    pgm.size = 123456;
    pgm.text = text("Monthly payroll, \"final\"", 50);
    pgm.created = DateTime{2023, 12, 24, 9, 0, 0, std::nullopt};
    pgm.created_release = text("V7R4M0");
    pgm.creator = text("JONES", 10);
    pgm.created_on_system = text("SYS1", 8);
    s.objects.push_back(pgm);

    savfile::Object src = object("QRPGLESRC", 0x1901);
    src.attribute = text("PF", 10);
    src.owner = text("QPGMR", 30);
    src.text = text("Sources", 50);
    src.file_kind = savfile::FileKind{false, true, false};
    savfile::Member m1;
    m1.name = text("PAYROLL", 10);
    m1.source_type = text("RPGLE", 10);
    m1.text = text("Payroll main", 50, 37);
    m1.created = DateTime{2023, 1, 2, 3, 4, 5, std::nullopt};
    m1.changed = DateTime{2024, 4, 30, 23, 59, 58, std::nullopt};
    m1.records_current = 120;
    m1.records_deleted = 3;
    savfile::Member m2;
    m2.name = text("TAXES", 10);
    src.members = {m1, m2};
    s.objects.push_back(src);

    savfile::Object odd = object("ODD", 0x7F7F);
    odd.descriptor = 1;
    s.objects.push_back(odd);

    savfile::Object box = object("BACKUP", 0x1901);
    box.attribute = text("SAVF", 10);
    s.objects.push_back(box);

    savfile::NestedSave n;
    n.save_file = text("BACKUP", 10);
    n.library = text("PAYLIB", 10);
    n.block = 96;
    n.object = 3;
    n.save.file_name = "payroll.savf";
    n.save.records = 12;
    n.save.size = 12 * 528;
    n.save.library = text("OLDLIB", 30);
    n.save.save_command = savfile::SaveCommand{0x09};
    n.save.target_release = savfile::Release{0x38};
    savfile::Object inner = object("OLDPGM", 0x0201);
    inner.library = text("OLDLIB", 30);
    n.save.objects.push_back(inner);
    s.nested.push_back(n);
    return s;
}

struct Listed {
    std::string out;
    std::string notes;
};

template <class Write>
Listed listed(Write&& write, std::optional<savfile::Ccsid> ccsid = std::nullopt) {
    test::HostText host;
    Texts texts(host.decoder, ccsid);
    test::StringSink output;
    write(texts, output);
    Listed l{output.text, ""};
    for (const std::string& n : texts.take_notes()) l.notes += n + "\n";
    return l;
}

TEST(ViewTable, HeaderBlockTableMembersAndNestedSave) {
    Listed l = listed([](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_table(payroll(), context, output);
    });
    EXPECT_EQ(l.out,
              "File:             payroll.savf\n"
              "Records:          40\n"
              "Save command:     SAVLIB\n"
              "Library:          PAYLIB\n"
              "Saved at:         2024-05-01 13:04:59\n"
              "Release saved on: V7R4M0\n"
              "Target release:   V7R3M0\n"
              "System name:      SYS1\n"
              "Serial number:    21F3D8B\n"
              "Machine:          8286-42A\n"
              "Compressed:       yes: chunked LZ\n"
              "Objects:          4\n"
              "\n"
              "Library  Object     Type    Attribute  Owner    Size  Text\n"
              "PAYLIB   PAYROLL    *PGM    RPGLE      QPGMR  123456  Monthly payroll, \"final\"\n"
              "PAYLIB   QRPGLESRC  *FILE   PF         QPGMR          Sources\n"
              "         Member   Source type  Text          Created              Changed\n"
              "         PAYROLL  RPGLE        Payroll main  2023-01-02 03:04:05  2024-04-30 23:59:58\n"
              "         TAXES\n"
              "PAYLIB   ODD        0x7F7F\n"
              "PAYLIB   BACKUP     *FILE   SAVF\n"
              "\n"
              "    Saved save file:  PAYLIB/BACKUP\n"
              "    Records:          12\n"
              "    Save command:     0x09\n"
              "    Library:          OLDLIB\n"
              "    Saved at:         -\n"
              "    Release saved on: -\n"
              "    Target release:   0x38\n"
              "    System name:      -\n"
              "    Serial number:    -\n"
              "    Machine:          -\n"
              "    Compressed:       no\n"
              "    Objects:          -\n"
              "\n"
              "    Library  Object  Type  Attribute  Owner  Size  Text\n"
              "    OLDLIB   OLDPGM  *PGM\n"
              "\n"
              "Total: 5 objects (2 *FILE, 2 *PGM, 1 0x7F7F), 2 members, 123456 bytes (4 objects give no size)\n");
    EXPECT_EQ(l.notes, "");
}

TEST(ViewTable, NoMembersLeavesThemOut) {
    Listed l = listed([](Texts& texts, Sink& output) {
        ListContext context{texts, false, 0};
        write_table(payroll(), context, output);
    });
    EXPECT_EQ(l.out.find("Member"), std::string::npos);
    EXPECT_NE(l.out.find("QRPGLESRC"), std::string::npos);
}

TEST(ViewTable, OnATerminalTheTextColumnGivesWay) {
    Listed l = listed([](Texts& texts, Sink& output) {
        ListContext context{texts, true, 62};
        write_table(payroll(), context, output);
    });
    // The object table is 77 columns wide, so its text column loses 15 and a cut text ends
    // in "..." (3 columns on every terminal); the member table is wider than its text column
    // can give, which stops at 8.
    EXPECT_NE(l.out.find("PAYLIB   PAYROLL    *PGM    RPGLE      QPGMR  123456  Month...\n"), std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("PAYLIB   QRPGLESRC  *FILE   PF         QPGMR          Sources\n"), std::string::npos);
    EXPECT_NE(l.out.find("         PAYROLL  RPGLE        Payro...  2023-01-02 03:04:05  2024-04-30 23:59:58\n"),
              std::string::npos) << l.out;
    for (std::size_t start = 0, end; (end = l.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(l.out.data() + start, end - start);
        if (line.find("Member") == std::string_view::npos && line.find("PAYROLL  RPGLE") == std::string_view::npos) {
            EXPECT_LE(display_width(line), 62u) << line;
        }
    }
}

// Characters as a text's and as a host string's shown form have them, and the columns each
// takes on a terminal.
TEST(ViewTable, DisplayWidthAndControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t width;
        std::string shown;
    } cases[] = {
        {"ascii", "PAYROLL", 7, "PAYROLL"},
        {"latin letters take one column", "Bl\xC3\xA5" "b\xC3\xA6r", 6, "Bl\xC3\xA5" "b\xC3\xA6r"},
        {"katakana take two", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", 6, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
        {"a combining mark takes none", "e\xCC\x81", 1, "e\xCC\x81"},
        {"escape and bell are shown, not sent", "A\x1B[2JB\x07", 7, "A\\u001B[2JB\\u0007"},
        {"C1 controls too", "A\xC2\x85" "B", 3, "A\\u0085B"},
        {"CR and LF", "A\r\nB", 4, "A\\u000D\\u000AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_width(c.text), c.width) << c.name;
        EXPECT_EQ(shown(Decoded(c.text)), c.shown) << c.name;
        EXPECT_EQ(shown_host(c.text), c.shown) << c.name;
    }
}

// The shown form read back, as a reader of the table or a message would: \\ a backslash, \xHH
// a byte that did not decode, \u00HH a control character.
Decoded unshown(std::string_view s) {
    Decoded text;
    std::string run;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, 2) == "\\\\") {
            run += '\\';
            i += 2;
        } else if (s.substr(i, 2) == "\\x") {
            text.append(run);
            run.clear();
            text.append_byte(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
            i += 4;
        } else if (s.substr(i, 4) == "\\u00") {
            const int c = std::stoi(std::string(s.substr(i + 4, 2)), nullptr, 16);
            if (c >= 0x80) run += {static_cast<char>(0xC2), static_cast<char>(c)};
            else run += static_cast<char>(c);
            i += 6;
        } else {
            run += s[i++];
        }
    }
    text.append(run);
    return text;
}

// One form for every text and name the table and the messages show: a byte that did not decode
// as \xHH, a backslash of the text doubled, a control character as \u00HH. Texts that read
// alike in another form (a byte 0Eh, the characters "\x0E", the character U+000E) are shown
// each its own way, and each form reads back as its text.
TEST(ViewShown, NoTwoTextsAreShownAlike) {
    struct Case {
        const char* name;
        Decoded text;
        const char* shown;
    };
    const Case cases[] = {
        {"a byte that did not decode", decoded("A", 0x0E), "A\\x0E"},
        {"characters that read as a byte", decoded("A\\x0E"), "A\\\\x0E"},
        {"a control character", decoded("A\x0E"), "A\\u000E"},
        {"characters that read as a control", decoded("A\\u000E"), "A\\\\u000E"},
        {"a backslash of its own", decoded("C:\\TEMP"), "C:\\\\TEMP"},
        {"an escape sequence", decoded("\x1B[2J"), "\\u001B[2J"},
        {"a line end", decoded("A\r\nB"), "A\\u000D\\u000AB"},
        {"a C1 control", decoded("A\xC2\x9B" "B"), "A\\u009BB"},
        {"bytes only", decoded(0x00, 0x5C, 0xFF), "\\x00\\x5C\\xFF"},
        {"national letters as they are", decoded("Bl\xC3\xA5" "b\xC3\xA6r"), "Bl\xC3\xA5" "b\xC3\xA6r"},
    };
    std::set<std::string> forms;
    for (const Case& c : cases) {
        const std::string s = shown(c.text);
        EXPECT_EQ(s, c.shown) << c.name;
        EXPECT_EQ(unshown(s), c.text) << c.name;
        forms.insert(s);
    }
    EXPECT_EQ(forms.size(), std::size(cases));
}

// A host string (a path as typed) keeps its backslashes, so a Windows path keeps its look; its
// control characters and the bytes that are not UTF-8 are shown as in texts.
TEST(ViewShown, AHostStringKeepsItsBackslashes) {
    struct Case {
        const char* name;
        std::string in;
        const char* shown;
    };
    const Case cases[] = {
        {"a Windows path", "C:\\saves\\a.savf", "C:\\saves\\a.savf"},
        {"a byte that is not UTF-8", "caf\xE9.savf", "caf\\xE9.savf"},
        {"an overlong slash", "a\xC0\xAF" "b", "a\\xC0\\xAFb"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"cut short", "A\xE3\x83", "A\\xE3\\x83"},
        {"escape and line end", "a\x1B[2J\nb", "a\\u001B[2J\\u000Ab"},
        {"UTF-8 as it is", "bl\xC3\xA5.savf", "bl\xC3\xA5.savf"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_host(c.in), c.shown) << c.name;
}

// A text of two million characters: the table shows its first 317 and "...", terminal or not,
// and its lines stay as short; JSON and CSV keep it whole.
TEST(ViewTable, ALongTextIsCutInTheTableAndWholeInJsonAndCsv) {
    savfile::SaveFile s = payroll();
    std::string letters;
    for (int i = 0; i < 200000; ++i) letters += "ABCDEFGHIJ";
    s.objects[0].text = text(letters);
    s.objects[1].members[0].text = savfile::Text{std::vector<std::uint8_t>(100000, 0x0E), std::nullopt};
    for (std::size_t width : {std::size_t{0}, std::size_t{100}}) {
        Listed l = listed([&s, width](Texts& texts, Sink& output) {
            ListContext context{texts, true, width};
            write_table(s, context, output);
        });
        const std::string row = "PAYLIB   PAYROLL    *PGM    RPGLE      QPGMR  123456  ";
        const std::size_t at = l.out.find(row);
        ASSERT_NE(at, std::string::npos) << width;
        const std::string cell = l.out.substr(at + row.size(), l.out.find('\n', at) - at - row.size());
        if (width == 0) {
            EXPECT_EQ(cell, letters.substr(0, kLongestCell - 3) + "...");
        } else {
            EXPECT_EQ(cell, letters.substr(0, 100 - row.size() - 3) + "...");
        }
        for (std::size_t start = 0, end; (end = l.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, kLongestCell + 200) << width;  // no line holds a whole long text
    }
    Listed json = listed([&s](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(s, context).dump());
    });
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(j["objects"][0]["text"], letters);
    EXPECT_EQ(j["objects"][1]["members"][0]["undecodable"]["text"].get<std::string>().size(), 400000u);
    Listed csv = listed([&s](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_csv(s, context, output);
    });
    EXPECT_NE(csv.out.find("," + letters + ","), std::string::npos);
}

TEST(ViewJson, EveryFieldAndNullWhereTheFileGivesNone) {
    Listed l = listed([](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(payroll(), context).dump(2));
    });
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(l.out);
    EXPECT_EQ(j["file"], "payroll.savf");
    EXPECT_EQ(j["records"], 40);
    EXPECT_EQ(j["written"], "2024-05-01T13:05:10.000000");
    EXPECT_EQ(j["saved_at"], "2024-05-01T13:04:59.123456");
    EXPECT_EQ(j["target_release"], (nlohmann::ordered_json{{"code", "45"}, {"name", "V7R3M0"}}));
    EXPECT_EQ(j["save_command"], (nlohmann::ordered_json{{"code", "02"}, {"name", "SAVLIB"}}));
    EXPECT_EQ(j["machine_model"], "42A");
    EXPECT_EQ(j["asp_device"], nullptr);
    EXPECT_EQ(j["compression"], nlohmann::ordered_json::array({"chunked_lz"}));
    const auto& pgm = j["objects"][0];
    EXPECT_EQ(pgm.dump(), "{\"library\":\"PAYLIB\",\"name\":\"PAYROLL\",\"path\":null,\"type\":\"*PGM\",\"type_code\":\"0201\","
                          "\"attribute\":\"RPGLE\",\"owner\":\"QPGMR\",\"size\":123456,"
                          "\"text\":\"Monthly payroll, \\\"final\\\"\",\"created\":\"2023-12-24T09:00:00\","
                          "\"created_release\":\"V7R4M0\",\"creator\":\"JONES\",\"created_on_system\":\"SYS1\","
                          "\"file_kind\":null,\"descriptor\":0,\"members\":[]}");
    const auto& members = j["objects"][1]["members"];
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].dump(), "{\"name\":\"PAYROLL\",\"source_type\":\"RPGLE\",\"text\":\"Payroll main\","
                                 "\"text_ccsid\":37,\"created\":\"2023-01-02T03:04:05\","
                                 "\"changed\":\"2024-04-30T23:59:58\",\"records_current\":120,\"records_deleted\":3}");
    EXPECT_EQ(members[1].dump(), "{\"name\":\"TAXES\",\"source_type\":null,\"text\":null,\"text_ccsid\":null,"
                                 "\"created\":null,\"changed\":null,\"records_current\":null,\"records_deleted\":null}");
    EXPECT_EQ(j["objects"][1]["file_kind"], (nlohmann::ordered_json{{"logical", false}, {"source", true}, {"keyed", false}}));
    EXPECT_EQ(j["objects"][2]["type"], nullptr);
    EXPECT_EQ(j["objects"][2]["type_code"], "7F7F");
    EXPECT_EQ(j["objects"][2]["descriptor"], 1);
    const auto& nested = j["nested"][0];
    EXPECT_EQ(nested["save_file"], "BACKUP");
    EXPECT_EQ(nested["library"], "PAYLIB");
    EXPECT_EQ(nested["block"], 96);
    EXPECT_EQ(nested["object"], 3);
    EXPECT_EQ(nested["save"]["file"], nullptr);
    EXPECT_EQ(nested["save"]["save_command"], (nlohmann::ordered_json{{"code", "09"}, {"name", nullptr}}));
    EXPECT_EQ(nested["save"]["target_release"], (nlohmann::ordered_json{{"code", "38"}, {"name", nullptr}}));
    EXPECT_EQ(nested["save"]["objects"][0]["name"], "OLDPGM");
}

// A save written an object at a time gives the bytes of the whole element dumped, with its
// stream files, its saved save file and its findings of each sort.
TEST(ViewJson, WrittenAnObjectAtATimeAsTheWholeDocument) {
    savfile::SaveFile s = payroll();
    savfile::Object file = object("", savfile::kStreamFileType);
    file.library = {};
    file.path = savfile::DecodedText("/QOpenSys/lib/libpegcommon.so");
    s.nested[0].save.objects.push_back(file);
    s.problems.push_back({savfile::Problem::Kind::entry, savfile::Problem::At::block, 9, "a problem", 0});
    s.nested[0].save.not_understood.push_back({savfile::Problem::Kind::other, savfile::Problem::At::file, 0, "unread", 0});
    s.notes.push_back({savfile::Problem::Kind::other, savfile::Problem::At::block, 30, "a note", 0});
    // The same with a text that did not decode at every level, so that "undecodable" ends the
    // save, the saved save file, an object (the stream file's path) and a member.
    savfile::SaveFile odd = s;
    const savfile::Text held{{0xC1, 0x0F}, std::nullopt};  // A, then SI: no character in CCSID 37
    odd.library = held;
    odd.nested[0].save_file = held;
    odd.nested[0].save.objects[1].path = decoded("/QOpenSys/lib/a", 0xD8, 0x00);
    odd.objects[1].members[1].text = held;
    for (const savfile::SaveFile& save : {s, odd, savfile::SaveFile{}}) {
        Listed whole = listed([&](Texts& texts, Sink& output) {
            ListContext context{texts, true, 0};
            JsonArray array(output);
            array.add(save_json(save, context));
            array.close();
        });
        Listed streamed = listed([&](Texts& texts, Sink& output) {
            ListContext context{texts, true, 0};
            JsonArray array(output);
            array.add(save, context);
            array.close();
        });
        EXPECT_EQ(streamed.out, whole.out);
        EXPECT_EQ(streamed.notes, whole.notes);
    }
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(s, context).dump());
    }).out);
    const auto& stream_file = j["nested"][0]["save"]["objects"][1];
    EXPECT_EQ(stream_file["library"], "");
    EXPECT_EQ(stream_file["name"], "libpegcommon.so");
    EXPECT_EQ(stream_file["path"], "/QOpenSys/lib/libpegcommon.so");
    EXPECT_EQ(stream_file["type"], "*STMF");
    EXPECT_EQ(j["problems"][0]["message"], "a problem");
    EXPECT_EQ(j["notes"][0], (nlohmann::ordered_json{{"at", "block"}, {"number", 30}, {"message", "a note"}}));
    EXPECT_EQ(j["nested"][0]["save"]["not_understood"][0]["message"], "unread");
    EXPECT_EQ(j["nested"][0]["save"]["not_understood"][0]["number"], nullptr);

    const nlohmann::ordered_json o = nlohmann::ordered_json::parse(listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(odd, context).dump());
    }).out);
    using J = nlohmann::ordered_json;
    EXPECT_EQ(o.back(), (J{{"library", "A\\x0F"}}));
    EXPECT_EQ(std::prev(o.end()).key(), "undecodable");
    EXPECT_EQ(std::prev(o["nested"][0].end()).key(), "undecodable");
    EXPECT_EQ(o["nested"][0].back(), (J{{"save_file", "A\\x0F"}}));
    const auto& odd_file = o["nested"][0]["save"]["objects"][1];
    EXPECT_EQ(odd_file["path"], "/QOpenSys/lib/a\uFFFD\uFFFD");
    EXPECT_EQ(odd_file["name"], "a\uFFFD\uFFFD");
    EXPECT_EQ(odd_file.back(), (J{{"name", "a\\xD8\\x00"}, {"path", "/QOpenSys/lib/a\\xD8\\x00"}}));
    EXPECT_EQ(o["objects"][1]["members"][1].back(), (J{{"text", "A\\x0F"}}));
    EXPECT_FALSE(o["objects"][1].contains("undecodable"));
}

// The rows of a listing as "LIB/OBJECT" and "LIB/FILE(MEMBER)", read back from each form.
std::vector<std::string> table_rows(const std::string& table) {
    std::vector<std::string> rows;
    std::string object;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "PAYLIB" || first == "OLDLIB") rows.push_back(object = first + "/" + second);
        else if (line.starts_with("         ") && !first.empty() && first != "Member" && !first.ends_with(':'))
            rows.push_back(object + "(" + first + ")");
    }
    return rows;
}

std::vector<std::string> csv_rows(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line.substr(0, line.size() - 1));  // without the CR
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        f.resize(15);
        rows.push_back(f[3] + "/" + f[4] + (f[2] == "member" ? "(" + f[13] + ")" : ""));
    }
    return rows;
}

void json_rows(const nlohmann::ordered_json& save, std::vector<std::string>& rows) {
    for (const auto& o : save["objects"]) {
        const std::string object = o["library"].get<std::string>() + "/" + o["name"].get<std::string>();
        rows.push_back(object);
        if (o.contains("members"))
            for (const auto& m : o["members"]) rows.push_back(object + "(" + m["name"].get<std::string>() + ")");
    }
    for (const auto& n : save["nested"]) json_rows(n["save"], rows);
}

// One selection for the table, JSON and CSV: patterns by the names as shown, any case; types
// as the table shows them; a file shown for its members, a saved save file's object for
// what is selected in it, all of what it holds when it is selected itself.
TEST(ViewFilter, TheTableJsonAndCsvShowTheSameRows) {
    struct Case {
        const char* name;
        std::vector<const char*> patterns;
        std::vector<std::string> types;
        std::vector<std::string> rows;
        std::vector<bool> matched;
        std::string totals;
    } cases[] = {
        {"an object, any case", {"payroll"}, {}, {"PAYLIB/PAYROLL"}, {true},
         "Total: 1 object (1 *PGM), 0 members, 123456 bytes"},
        {"an object with its members", {"paylib/q*"}, {}, {"PAYLIB/QRPGLESRC", "PAYLIB/QRPGLESRC(PAYROLL)", "PAYLIB/QRPGLESRC(TAXES)"},
         {true}, "Total: 1 object (1 *FILE), 2 members, 0 bytes (1 object gives no size)"},
        {"a member under its file", {"QRPGLESRC(tax*)"}, {}, {"PAYLIB/QRPGLESRC", "PAYLIB/QRPGLESRC(TAXES)"}, {true},
         "Total: 1 object (1 *FILE), 1 member, 0 bytes (1 object gives no size)"},
        {"inside a saved save file", {"OLD*/*"}, {}, {"PAYLIB/BACKUP", "OLDLIB/OLDPGM"}, {true},
         "Total: 2 objects (1 *FILE, 1 *PGM), 0 members, 0 bytes (2 objects give no size)"},
        {"a saved save file whole", {"backup"}, {}, {"PAYLIB/BACKUP", "OLDLIB/OLDPGM"}, {true},
         "Total: 2 objects (1 *FILE, 1 *PGM), 0 members, 0 bytes (2 objects give no size)"},
        {"a type at every level", {}, {"pgm"}, {"PAYLIB/PAYROLL", "PAYLIB/BACKUP", "OLDLIB/OLDPGM"}, {},
         "Total: 3 objects (1 *FILE, 2 *PGM), 0 members, 123456 bytes (2 objects give no size)"},
        {"a type by its code", {}, {"0x7f7f"}, {"PAYLIB/ODD"}, {},
         "Total: 1 object (1 0x7F7F), 0 members, 0 bytes (1 object gives no size)"},
        {"patterns within the types", {"*(*)", "P*"}, {"*FILE"},
         {"PAYLIB/QRPGLESRC", "PAYLIB/QRPGLESRC(PAYROLL)", "PAYLIB/QRPGLESRC(TAXES)"}, {true, false},
         "Total: 1 object (1 *FILE), 2 members, 0 bytes (1 object gives no size)"},
        {"nothing", {"NONE", "QRPGLESRC(NONE)"}, {}, {}, {false, false}, "Total: 0 objects, 0 members, 0 bytes"},
    };
    const savfile::SaveFile save = payroll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter filter;
        for (const char* p : c.patterns) filter.patterns.push_back(*patterns::parse(p).pattern);
        filter.types = c.types;
        auto in = [&](auto&& write) {
            return listed([&](Texts& texts, Sink& output) {
                ListContext context{texts, true, 0, true, &filter};
                write(context, output);
            });
        };
        const Listed table = in([&](ListContext& context, Sink& output) { write_table(save, context, output); });
        EXPECT_EQ(table_rows(table.out), c.rows) << table.out;
        EXPECT_EQ(table.out.substr(table.out.rfind("Total:")), c.totals + "\n");
        EXPECT_EQ(filter.matched, c.matched);
        EXPECT_EQ(filter.selected, !c.rows.empty());
        const Listed csv = in([&](ListContext& context, Sink& output) {
            write_csv_header(output);
            write_csv(save, context, output);
        });
        EXPECT_EQ(csv_rows(csv.out), c.rows) << csv.out;
        const Listed streamed = in([&](ListContext& context, Sink& output) {
            JsonArray array(output);
            array.add(save, context);
            array.close();
        });
        std::vector<std::string> rows;
        json_rows(nlohmann::ordered_json::parse(streamed.out)[0], rows);
        EXPECT_EQ(rows, c.rows);
        const Listed whole = in([&](ListContext& context, Sink& output) {
            JsonArray array(output);
            array.add(save_json(save, context));
            array.close();
        });
        EXPECT_EQ(whole.out, streamed.out);
    }
}

// The totals line counts what the table shows, names each type once and says how many objects
// give no size; with --no-members it counts no members; on a terminal it is broken between
// its parts, the lines after the first under its first part's end.
TEST(ViewTable, TheTotalsLine) {
    auto totals = [](bool members, std::size_t width) {
        const std::string out = listed([&](Texts& texts, Sink& output) {
            ListContext context{texts, members, width};
            write_table(payroll(), context, output);
        }).out;
        return out.substr(out.rfind("Total:"));
    };
    EXPECT_EQ(totals(false, 0), "Total: 5 objects (2 *FILE, 2 *PGM, 1 0x7F7F), 123456 bytes (4 objects give no size)\n");
    EXPECT_EQ(totals(true, 40),
              "Total: 5 objects (2 *FILE, 2 *PGM,\n"
              "       1 0x7F7F), 2 members,\n"
              "       123456 bytes\n"
              "       (4 objects give no size)\n");
    // An empty save file has no table, and so no totals.
    savfile::SaveFile empty;
    empty.file_name = "empty.savf";
    const std::string out = listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_table(empty, context, output);
    }).out;
    EXPECT_EQ(out, "File:             empty.savf\nRecords:          0\n");
}

// A stream file has no library: the table and CSV show its path as its name.
TEST(ViewTable, AStreamFileByItsPath) {
    savfile::SaveFile s;
    s.file_name = "ifs.savf";
    s.records = 40;
    savfile::Object file = object("", savfile::kStreamFileType);
    file.library = {};
    file.path = savfile::DecodedText("/QOpenSys/lib/libpegcommon.so");
    s.objects.push_back(file);
    Listed table = listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_table(s, context, output);
    });
    EXPECT_NE(table.out.find("\nLibrary  Object                         Type   Attribute  Owner  Size  Text\n"
                             "         /QOpenSys/lib/libpegcommon.so  *STMF\n"),
              std::string::npos)
        << table.out;
    Listed csv = listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_csv(s, context, output);
    });
    EXPECT_EQ(csv.out, "ifs.savf,,object,,/QOpenSys/lib/libpegcommon.so,*STMF,1E01,,,,,,,,\r\n");

    // A path is shown like any name: a byte that did not decode as \xHH, a backslash as \\, a
    // control character as \u00HH; in the CSV too, and its label in the notes.
    s.objects[0].path = decoded("/QOpenSys/-\\\x1B", 0xD8, 0x00);
    s.objects[0].text = savfile::Text{{0xC1, 0x0F}, std::nullopt};
    const std::string path = "/QOpenSys/-\\\\\\u001B\\xD8\\x00";
    table = listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_table(s, context, output);
    });
    EXPECT_NE(table.out.find("\n         " + path + "  *STMF"), std::string::npos) << table.out;
    EXPECT_EQ(table.notes, "object " + path + " text: not decodable in CCSID 37 (shown with \\xHH for the bytes)\n");
    csv = listed([&](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_csv(s, context, output);
    });
    EXPECT_EQ(csv.out.substr(0, csv.out.find(",*STMF")), "ifs.savf,,object,," + path);
}

TEST(ViewCsv, OneRowPerObjectAndMemberQuotedAsRfc4180) {
    Listed l = listed([](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        write_csv_header(output);
        write_csv(payroll(), context, output);
    });
    EXPECT_EQ(l.out,
              "file,save,kind,library,object,type,type_code,attribute,owner,size,text,created,changed,member,source_type\r\n"
              "payroll.savf,,object,PAYLIB,PAYROLL,*PGM,0201,RPGLE,QPGMR,123456,\"Monthly payroll, \"\"final\"\"\","
              "2023-12-24T09:00:00,,,\r\n"
              "payroll.savf,,object,PAYLIB,QRPGLESRC,*FILE,1901,PF,QPGMR,,Sources,,,,\r\n"
              "payroll.savf,,member,PAYLIB,QRPGLESRC,*FILE,1901,,,,Payroll main,2023-01-02T03:04:05,"
              "2024-04-30T23:59:58,PAYROLL,RPGLE\r\n"
              "payroll.savf,,member,PAYLIB,QRPGLESRC,*FILE,1901,,,,,,,TAXES,\r\n"
              "payroll.savf,,object,PAYLIB,ODD,,7F7F,,,,,,,,\r\n"
              "payroll.savf,,object,PAYLIB,BACKUP,*FILE,1901,SAVF,,,,,,,\r\n"
              "payroll.savf,PAYLIB/BACKUP,object,OLDLIB,OLDPGM,*PGM,0201,,,,,,,,\r\n");
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// JSON that every parser takes: a path that is not UTF-8 has U+FFFD for its stray byte and its
// bytes in hexadecimal beside it; a name with a byte that did not decode has U+FFFD for it, and
// its shown form under "undecodable", so two names that differ only there stay apart.
TEST(ViewJson, TextsAndPathsAreValidUtf8AndTellTheirBytes) {
    savfile::SaveFile s = payroll();
    s.file_name = "caf\xE9.savf";
    s.objects[0].name = savfile::Text{test::ebcdic("A") + std::vector<std::uint8_t>{0x0E}, std::nullopt};
    s.objects[2].name = savfile::Text{test::ebcdic("A") + std::vector<std::uint8_t>{0x0F}, std::nullopt};
    s.objects[3].name = savfile::Text{test::ebcdic("A") + std::vector<std::uint8_t>{0xE0} + test::ebcdic("x0E"),
                                      std::nullopt};  // E0h is "\" in CCSID 37
    s.nested[0].library = savfile::Text{{0x27, 0xBA, 0xF2, 0xD1}, std::nullopt};  // ESC [ 2 J
    Listed l = listed([&s](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(s, context).dump());  // throws on text that is not UTF-8
    });
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(l.out);
    auto it = j.begin();
    EXPECT_EQ(it.key(), "file");
    EXPECT_EQ(*it, "caf\uFFFD.savf");
    ++it;
    EXPECT_EQ(it.key(), "file_bytes");
    EXPECT_EQ(*it, "636166E92E73617666");
    EXPECT_EQ(j["objects"][0]["name"], "A\uFFFD");
    EXPECT_EQ(j["objects"][0]["undecodable"], (nlohmann::ordered_json{{"name", "A\\x0E"}}));
    EXPECT_EQ(j["objects"][2]["name"], "A\uFFFD");
    EXPECT_EQ(j["objects"][2]["undecodable"], (nlohmann::ordered_json{{"name", "A\\x0F"}}));
    EXPECT_EQ(j["objects"][3]["name"], "A\\x0E");
    EXPECT_FALSE(j["objects"][3].contains("undecodable"));
    EXPECT_EQ(j["nested"][0]["library"], "\x1B[2J");  // a control, as JSON writes it: \u001b
    EXPECT_FALSE(j["nested"][0]["save"].contains("file_bytes"));

    s.file_name = "blå.savf";
    Listed valid = listed([&s](Texts& texts, Sink& output) {
        ListContext context{texts, true, 0};
        output.out(save_json(s, context).dump());
    });
    EXPECT_FALSE(nlohmann::ordered_json::parse(valid.out).contains("file_bytes"));
}

// Every CSV field is valid UTF-8 in the shown form, so no control character stands in one (a
// NUL, ESC, TAB or line end of a text is \u00HH), and a field a spreadsheet would take as a
// formula gets a ' in front (a ' of the text's own too, so that one ' less is the text);
// without the guard the field is the shown text as it is.
TEST(ViewCsv, FieldsAreShownAndFormulasGuarded) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> text;  // EBCDIC (CCSID 37)
        const char* guarded;
        const char* raw;
    };
    using B = std::vector<std::uint8_t>;
    const Case cases[] = {
        {"plain", test::ebcdic("A-B"), "A-B", "A-B"},
        {"a formula", test::ebcdic("=1+1"), "'=1+1", "=1+1"},
        {"a plus", test::ebcdic("+A"), "'+A", "+A"},
        {"a minus", test::ebcdic("-2"), "'-2", "-2"},
        {"an at", test::ebcdic("@SUM(A1)"), "'@SUM(A1)", "@SUM(A1)"},
        {"a quote of its own", test::ebcdic("'A"), "''A", "'A"},
        {"a tab first", B{0x05} + test::ebcdic("=A"), "\\u0009=A", "\\u0009=A"},
        {"a CR first", B{0x0D} + test::ebcdic("=A"), "\\u000D=A", "\\u000D=A"},
        {"NUL and ESC", test::ebcdic("A") + B{0x00, 0x27} + test::ebcdic("B"), "A\\u0000\\u001BB",
         "A\\u0000\\u001BB"},
        {"a line end", test::ebcdic("A") + B{0x25} + test::ebcdic("B"), "A\\u000AB", "A\\u000AB"},
        {"a comma", test::ebcdic("=A,B"), "\"'=A,B\"", "\"=A,B\""},
        {"a byte that did not decode", test::ebcdic("A") + B{0x0E}, "A\\x0E", "A\\x0E"},
    };
    for (bool guard : {true, false}) {
        for (const Case& c : cases) {
            savfile::SaveFile s;
            s.file_name = guard ? "-caf\xE9.savf" : "b.savf";
            savfile::Object o = object("PGM", 0x0201);
            o.text = savfile::Text{c.text, std::nullopt};
            s.objects.push_back(o);
            Listed l = listed([&s, guard](Texts& texts, Sink& output) {
                ListContext context{texts, true, 0, guard};
                write_csv(s, context, output);
            });
            const std::string file = guard ? "'-caf\\xE9.savf" : "b.savf";
            EXPECT_EQ(l.out, file + ",,object,PAYLIB,PGM,*PGM,0201,,,," + (guard ? c.guarded : c.raw) + ",,,,\r\n")
                << c.name << (guard ? "" : " (raw)");
        }
    }
}

TEST(ViewTexts, CcsidRuleAndUndecodableTextReported) {
    // A member text in CCSID 277 (# in 37 is Æ in 277), an object text holding SO/SI without a
    // CCSID in a save that offers no mixed one, and --ccsid overriding both.
    savfile::SaveFile s = payroll();
    s.objects[1].members[0].text = savfile::Text{{0xC1, 0x7B, 0xC2}, 277};
    s.objects[0].text = savfile::Text{{0xC1, 0x0E, 0x45, 0x41, 0x0F, 0xC2}, std::nullopt};
    s.objects[0].owner = savfile::Text{{0xC1, 0x7B}, savfile::kNoCcsid};
    ASSERT_EQ(savfile::mixed_text_ccsid(s), std::nullopt);
    auto json_of = [&s](std::optional<savfile::Ccsid> ccsid) {
        Listed l = listed([&s](Texts& texts, Sink& output) {
            ListContext context{texts, true, 0};
            output.out(save_json(s, context).dump());
        }, ccsid);
        return std::pair{nlohmann::ordered_json::parse(l.out), l.notes};
    };
    auto [own, own_notes] = json_of(std::nullopt);
    EXPECT_EQ(own["objects"][1]["members"][0]["text"], "A\xC3\x86" "B");
    EXPECT_EQ(own["objects"][0]["owner"], "A#");  // 65535: no CCSID, so 37
    // The shifted part kept as bytes whole, never read as single-byte letters. JSON: each of
    // those bytes is U+FFFD in the text, which stays valid UTF-8, and the text as shown (the
    // bytes as \xHH) is under "undecodable", the object's last field.
    EXPECT_EQ(own["objects"][0]["text"], "A\uFFFD\uFFFD\uFFFD\uFFFDB");
    EXPECT_EQ(own["objects"][0].back(), (nlohmann::ordered_json{{"text", "A\\x0E\\x45\\x41\\x0FB"}}));
    EXPECT_FALSE(own["objects"][1]["members"][0].contains("undecodable"));
    EXPECT_FALSE(own.contains("undecodable"));
    EXPECT_EQ(own_notes, "object PAYLIB/PAYROLL text: double-byte text without a CCSID, and the save gives no mixed "
                         "CCSID (--ccsid names one) (shown with \\xHH for the bytes)\n");

    auto [forced, forced_notes] = json_of(37);
    EXPECT_EQ(forced["objects"][1]["members"][0]["text"], "A#B");
}

// A text without a CCSID that holds double-byte text takes the mixed CCSID the save offers:
// that of most member texts, else of the source files' text field; --ccsid still wins. One
// note a save says which.
TEST(ViewTexts, DoubleByteTextWithoutACcsidTakesTheSavesMixedCcsid) {
    const savfile::Text japanese{{0xC1, 0x0E, 0x43, 0xBC, 0x43, 0xBD, 0x0F, 0xC2}, std::nullopt};  // A, wa n, B
    struct Case {
        const char* name;
        std::optional<savfile::MixedCcsid> offered;
        std::optional<savfile::Ccsid> forced;
        const char* text;
        const char* note;
    } cases[] = {
        {"member texts", savfile::MixedCcsid{1399, true}, std::nullopt, "A\xE3\x83\xAF\xE3\x83\xB3" "B",
         "texts that give no CCSID but hold double-byte text are converted with CCSID 1399, the mixed CCSID most of "
         "its member texts give\n"},
        {"source fields", savfile::MixedCcsid{5026, false}, std::nullopt, "A\xE3\x83\xAF\xE3\x83\xB3" "B",
         "texts that give no CCSID but hold double-byte text are converted with CCSID 5026, the mixed CCSID of its "
         "source files' text\n"},
        {"--ccsid wins", savfile::MixedCcsid{1399, true}, 930, "A\xE3\x83\xAF\xE3\x83\xB3" "B",
         "texts that give no CCSID but hold double-byte text are converted with --ccsid 930\n"},
    };
    for (const Case& c : cases) {
        savfile::SaveFile s = payroll();
        s.objects[0].text = japanese;
        s.objects[2].text = japanese;  // noted once for the save
        Listed l = listed([&](Texts& texts, Sink& output) {
            texts.use_mixed(c.offered);
            ListContext context{texts, true, 0};
            output.out(save_json(s, context).dump());
        }, c.forced);
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(l.out);
        EXPECT_EQ(j["objects"][0]["text"], c.text) << c.name;
        EXPECT_EQ(j["objects"][2]["text"], c.text) << c.name;
        EXPECT_EQ(l.notes, c.note) << c.name;
    }
}

}  // namespace
}  // namespace veld::view
