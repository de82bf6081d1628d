// The three forms of a listing over a hand-built save file: the table, JSON and CSV, exactly.
#include <gtest/gtest.h>

#include "tests/view/view_test.h"
#include "view/view.h"

namespace veld::view {
namespace {

using savfile::DateTime;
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
              "\n");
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
    // in "…"; the member table is wider than its text column can give, which stops at 8.
    EXPECT_NE(l.out.find("PAYLIB   PAYROLL    *PGM    RPGLE      QPGMR  123456  Monthly\xE2\x80\xA6\n"),
              std::string::npos) << l.out;
    EXPECT_NE(l.out.find("PAYLIB   QRPGLESRC  *FILE   PF         QPGMR          Sources\n"), std::string::npos);
    EXPECT_NE(l.out.find("         PAYROLL  RPGLE        Payroll\xE2\x80\xA6  2023-01-02 03:04:05  2024-04-30 23:59:58\n"),
              std::string::npos) << l.out;
    for (std::size_t start = 0, end; (end = l.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(l.out.data() + start, end - start);
        if (line.find("Member") == std::string_view::npos && line.find("PAYROLL  RPGLE") == std::string_view::npos) {
            EXPECT_LE(display_width(line), 62u) << line;
        }
    }
}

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_width(c.text), c.width) << c.name;
        EXPECT_EQ(escape_controls(c.text), c.shown) << c.name;
    }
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
    file.path = "/QOpenSys/lib/libpegcommon.so";
    s.nested[0].save.objects.push_back(file);
    s.problems.push_back({savfile::Problem::Kind::entry, savfile::Problem::At::block, 9, "a problem", 0});
    s.nested[0].save.not_understood.push_back({savfile::Problem::Kind::other, savfile::Problem::At::file, 0, "unread", 0});
    s.notes.push_back({savfile::Problem::Kind::other, savfile::Problem::At::block, 30, "a note", 0});
    for (const savfile::SaveFile& save : {s, savfile::SaveFile{}}) {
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
}

// A stream file has no library: the table and CSV show its path as its name.
TEST(ViewTable, AStreamFileByItsPath) {
    savfile::SaveFile s;
    s.file_name = "ifs.savf";
    s.records = 40;
    savfile::Object file = object("", savfile::kStreamFileType);
    file.library = {};
    file.path = "/QOpenSys/lib/libpegcommon.so";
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
    // The shifted part escaped whole, never read as single-byte letters.
    EXPECT_EQ(own["objects"][0]["text"], "A\\x0E\\x45\\x41\\x0FB");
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
