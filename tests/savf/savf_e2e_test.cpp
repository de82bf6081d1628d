// The built savf, run as a user runs it: the three kinds of damage a transfer causes, a full
// disk on standard output, what is no regular file, many files in one run, and extract on
// several threads saying and writing what it does on one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld {
namespace {

using test::TempDir;

// VELD_SOURCE_DIR has to be a string literal set by the build. The folder lies beside the source
// tree and may be absent, so the tests that use it either skip or run with the generated saves
// alone.
std::string real_dir() { return std::string(VELD_SOURCE_DIR) + "/../shared/real-savf"; }

test::ProcessResult savf(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::built_program("savf/savf")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run_process(argv);
}

// The damage of a transfer, done to a sound file.
std::string truncated(std::string bytes) {
    // 1000 is no multiple of 528, so the cut also ends inside a record: 188 records are 99264
    // bytes, and the 98264 left are 186 records and 56 bytes. The input must hold at least 1000
    // bytes, or the unsigned subtraction wraps and resize throws.
    bytes.resize(bytes.size() - 1000);
    return bytes;
}
std::string text_mode(const std::string& bytes) {
    // An ASCII text transfer: LF becomes CR LF, and blanks before a line end are dropped.
    std::string out;
    for (char c : bytes) {
        // Blanks are taken back from what was already written, since they are known to end a line
        // only once the LF arrives. The loop stops at the LF of the line before, so "ab  \ncd"
        // becomes "ab\r\ncd" and an empty line stays empty.
        if (c == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            // Each LF makes the text a byte longer and each dropped blank a byte shorter, so every
            // later record moves away from its multiple of 528.
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
std::string flipped_trailer(std::string bytes) {
    // Record 21 starts at offset 528 * 20 = 10560, counting records from one, and its number 21
    // (0x15) then reads as 20 (0x14). The size stays as it was, so the size test cannot catch
    // this. The index is not checked: the input must be longer than 11075 bytes.
    bytes[528 * 20 + 515] ^= 0x01;  // the low byte of record 21's number
    return bytes;
}

TEST(SavfProgram, TheThreeKindsOfTransferDamageAreCaught) {
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir();
    struct Case {
        const char* name;
        // A plain function pointer taking its string by value. text_mode takes a const reference,
        // so it has another type and goes in through a lambda without captures.
        std::string (*damage)(std::string);
    } cases[] = {
        {"truncated.savf", truncated},
        {"text-mode.savf", [](std::string b) { return text_mode(b); }},
        {"flipped.savf", flipped_trailer},
    };
    for (const char* real : {"SAVRST74.SAV", "NOXDB.SAV"}) {
        std::string sound = TempDir::read_file(real_dir() + "/" + real);
        for (const Case& c : cases) {
            TempDir dir;
            std::string damaged = c.damage(sound);
            // Damage that changed nothing, such as text mode on bytes without an LF, would leave a
            // sound file, and the status expected below would then say nothing about the damage.
            ASSERT_NE(damaged, sound) << c.name;
            TempDir::write_file(c.name, damaged);
            test::ProcessResult r = savf({"check", c.name});
            EXPECT_EQ(r.exit_status, 1) << real << " " << c.name << "\n" << r.out << r.err;
            // rfind with position 0 can match only at the start, so this asks whether the output
            // begins with the name, without searching the rest.
            EXPECT_EQ(r.out.rfind(std::string(c.name) + ": ", 0), 0u) << r.out;
            EXPECT_EQ(r.out.find(": ok\n"), std::string::npos) << r.out;
            EXPECT_EQ(TempDir::read_file(c.name), damaged);  // the save file is never written
        }
    }
}

// A generated library save (mksavf --preset), with lines added to its description.
std::string preset(const char* name, const std::string& more = "") {
    // The preset's text is dereferenced unchecked, so the name must be one that preset_description
    // knows. The added lines follow the whole preset and need their own line ends.
    return savgen::parse_description(*savgen::preset_description(name) + more).build();
}

TEST(SavfProgram, ListsAGeneratedLibrarySave) {
    TempDir dir;
    TempDir::write_file("demolib.savf", preset("library"));
    test::ProcessResult r = savf({"demolib.savf"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "File:             demolib.savf\n"
              "Records:          188\n"
              "Save command:     SAVLIB\n"
              "Library:          DEMOLIB\n"
              "Saved at:         2024-05-01 10:20:30\n"
              "Release saved on: V7R4M0\n"
              "Target release:   V7R4M0\n"
              "System name:      DEMOSYS\n"
              "Serial number:    10C4DAT\n"
              "Machine:          8286-42A\n"
              "Compressed:       no\n"
              "Objects:          5\n"
              "\n"
              "Library  Object     Type   Attribute  Owner     Size  Text\n"
              "DEMOLIB  DEMOLIB    *LIB   PROD       QSECOFR      0  Demonstration library\n"
              "DEMOLIB  HELLO      *PGM   RPGLE      QPGMR    57344  Says hello\n"
              "DEMOLIB  ARCHIVE    *FILE  SAVF       QSECOFR         Saved objects\n"
              "\n"
              "    Saved save file:  DEMOLIB/ARCHIVE\n"
              "    Records:          35\n"
              "    Save command:     SAVOBJ\n"
              "    Library:          OLDLIB\n"
              "    Saved at:         2024-04-01 08:00:00\n"
              "    Release saved on: V7R3M0\n"
              "    Target release:   V7R3M0\n"
              "    System name:      DEMOSYS\n"
              "    Serial number:    10C4DAT\n"
              "    Machine:          -\n"
              "    Compressed:       no\n"
              "    Objects:          1\n"
              "\n"
              "    Library  Object  Type  Attribute  Owner  Size  Text\n"
              "    OLDLIB   OLDPGM  *PGM  CLLE       QPGMR     0  An older program\n"
              "\n"
              "DEMOLIB  QRPGLESRC  *FILE  PF         QSECOFR         RPG sources\n"
              "         Member    Source type  Text             Created              Changed\n"
              "         HELLO     RPGLE        Hello program    2024-03-01 09:00:00  2024-04-30 17:45:00\n"
              "         GREET     RPGLE        Hilser p\xC3\xA5 dansk  2024-05-01 10:20:30  2024-05-01 10:20:30\n"
              "DEMOLIB  CUSTOMER   *FILE  PF         QSECOFR         Customers\n"
              "         Member    Source type  Text             Created              Changed\n"
              "         CUSTOMER               Customers        2024-05-01 10:20:30  2024-05-01 10:20:30\n"
              "\n"
              "Total: 6 objects (3 *FILE, 1 *LIB, 2 *PGM), 3 members, 57344 bytes (3 objects give no size)\n");

    // Read as CCSID 37, the member text saved in 277 comes out with 37's character there.
    test::ProcessResult forced = savf({"list", "--ccsid", "37", "demolib.savf"});
    // The byte 0xD0 is å in CCSID 277 and } in CCSID 37, so this one character shows that the
    // option overrides the CCSID stored with the file.
    EXPECT_NE(forced.out.find("Hilser p} dansk"), std::string::npos) << forced.out;
}

// The two cuts fail at different depths. 31680 bytes are exactly 60 records, so the size test
// passes and the loss shows only when the save inside ARCHIVE is read; 50000 bytes are 94 records
// and 368 bytes, refused at once. The flipped trailer inverts the low byte of 30 (0x1E), which
// gives 0xE1, the 225 in the message.
TEST(SavfProgram, ChecksGeneratedSavesWholeAndDamaged) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        // Without the "demo.savf: " in front, which the loop adds. Later lines of the output are
        // not compared, because one kind of damage may lead to further findings.
        std::string first_line;
    } cases[] = {
        {"library", preset("library"), 0, "ok"},
        {"control-byte runs", preset("library-runs"), 0, "ok"},
        {"chunked LZ", preset("library-lz"), 0, "ok"},
        {"chunked dictionary codes", preset("library-trs"), 0, "ok"},
        {"a flipped trailer byte", preset("library", "trailer 30 flip=4\n"), 1,
         "record 30: the trailer gives record number 225"},
        {"a record number out of order", preset("library", "trailer 40 number=7\n"), 1,
         "record 40: the trailer gives record number 7"},
        {"cut at a record boundary", preset("library", "truncate 31680\n"), 1,
         "block 53: saved save file ARCHIVE/DEMOLIB   01: no save found inside it"},
        {"cut inside a record", preset("library", "truncate 50000\n"), 1,
         "not a save file: size is not a multiple of 528"},
        {"text-mode transfer", text_mode(preset("library")), 1, "not a save file: size is not a multiple of 528"},
        {"a truncated compressed body", [] {
             std::string d = *savgen::preset_description("library-lz");
             // Changes the first compress=lz of the description, which the expected message shows
             // to be HELLO's. The 11 is the length of "compress=lz"; if the preset lost that text,
             // find would give npos and replace would throw.
             d.replace(d.find("compress=lz"), 11, "compress=lz fault=truncated");
             return savgen::parse_description(d).build();
         }(), 1, "block 29: compressed entry HELLO: truncated compressed data at byte 82 of its body (4827 bytes decoded, 11776 expected)"},
    };
    for (const Case& c : cases) {
        // Each case gets a folder of its own, so the same file name can be used for all of them.
        TempDir dir;
        TempDir::write_file("demo.savf", c.bytes);
        test::ProcessResult r = savf({"check", "demo.savf"});
        EXPECT_EQ(r.exit_status, c.status) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "demo.savf: " + c.first_line) << c.name << "\n" << r.out;
        // For check the findings are its result, so they go to standard output, and standard error
        // stays empty even when the status is 1.
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(SavfProgram, AFullDiskOnStandardOutputGivesStatus3) {
    TempDir dir;
    TempDir::write_file("short.bin", std::string(1000, 'x'));
    // /dev/full fails each write with "No space left on device". The shell is there for the
    // redirection alone: the program's path comes in as $0, so it needs no quoting in the script,
    // and exec makes the status seen here the program's own.
    test::ProcessResult r = test::run_process(
        {"/bin/sh", "-c", "exec \"$0\" list --json short.bin >/dev/full", test::built_program("savf/savf")});
    // The file is bad as well, since 1000 bytes are no whole records, but the failed output
    // decides the status. Both messages must still come out on standard error.
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, "savf: short.bin: not a save file: size is not a multiple of 528\n"
                     "savf: standard output: No space left on device\n");
}

TEST(SavfProgram, WhatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    std::filesystem::create_directory("folder");
    // If the FIFO could not be made, the program would report a missing file instead, and the test
    // would not reach the case it is for.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // Under timeout: a FIFO without a writer or /dev/zero that were opened and read would hang.
    test::ProcessResult r = test::run_process(
        {"/bin/sh", "-c", "exec timeout 60 \"$0\" list folder pipe /dev/zero", test::built_program("savf/savf")});
    // timeout passes on the program's status when it ends by itself and gives 124 when it has to
    // stop it, so a 2 also proves that nothing hung. All three arguments are reported: the first
    // refusal does not end the run.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "savf: folder: Is a directory\n"
                     "savf: pipe: not a regular file\n"
                     "savf: /dev/zero: not a regular file\n");
}

// The folder being written swapped for a link to a folder elsewhere, again and again (a bounded
// loop) while the real program writes a thousand members: none lands where the link points.
TEST(SavfProgram, AFolderSwappedForALinkDuringARunSendsNothingThere) {
    TempDir dir;
    std::string description = "format realistic\nsave\nlibrary L\nobject QRPGLESRC type=*FILE attribute=PF source\n";
    // The members are many to keep the program writing long enough for the other thread to swap
    // the folder in the middle of the run.
    for (int i = 0; i < 1000; ++i)
        description += "member QRPGLESRC M" + std::to_string(1000 + i) + " srctype=RPGLE\nline \"x\"\n";
    TempDir::write_file("many.savf", savgen::parse_description(description).build());
    std::filesystem::create_directory("outside");
    // The link needs an absolute target. A relative one is resolved from the folder the link is
    // in, so "outside" would mean out/L/outside.
    const std::filesystem::path outside = std::filesystem::absolute("outside");
    std::atomic<bool> done{false};
    // No atomic is needed: the swapper alone changes it while running, and the test reads it after
    // join.
    int swaps = 0;
    std::thread swapper([&] {
        for (int i = 0; i < 200000 && !done; ++i) {
            std::error_code ec;
            // symlink_status does not follow links, so a link already in place is not taken for a
            // folder. The loop then goes round without acting until a real folder stands there,
            // which also covers the time before the program has made it.
            if (!std::filesystem::is_directory(std::filesystem::symlink_status("out/L/QRPGLESRC", ec))) continue;
            // The loop index in the new name keeps each folder moved away apart from the earlier
            // ones. A rename that fails just leads to another try.
            std::filesystem::rename("out/L/QRPGLESRC", "moved" + std::to_string(i), ec);
            if (ec) continue;
            std::filesystem::create_directory_symlink(outside, "out/L/QRPGLESRC", ec);
            ++swaps;
        }
    });
    test::ProcessResult r = savf({"extract", "many.savf", "-o", "out"});
    // Set before join, or the thread would run on until its 200000 rounds are used up. The results
    // are looked at after join, when nothing changes the folders any more.
    done = true;
    swapper.join();
    // Whether the program meets a swap as an error depends on timing, so both statuses are
    // accepted.
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 3) << r.exit_status << r.err;
    // Shows that the race took place; without a single swap the empty folder below would prove
    // nothing.
    EXPECT_GT(swaps, 0);
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << r.out;
}

// Every file below a folder, by its path below it, with its bytes.
std::map<std::string, std::string> files_below(const std::string& folder) {
    std::map<std::string, std::string> files;
    // The iterator throws when the folder does not exist, so a run that wrote no tree fails loudly
    // here. It gives entries in no fixed order, and the sorted map makes two trees comparable.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).generic_string()] = TempDir::read_file(entry.path().string());
    return files;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the text just put in, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, as an empty one matches
    // everywhere and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A save piped in (more than a pipe holds at once) reads as the same file given by name: "-",
// and /dev/stdin, which names the pipe already open.
TEST(SavfProgram, StandardInputReadsAsTheFileByName) {
    TempDir dir;
    // 188 records of 528 bytes are 99264 bytes, more than the 65536 a Linux pipe holds by default,
    // so the program has to read while the test is still writing.
    const std::string save = preset("library");
    TempDir::write_file("demolib.savf", save);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // FILE is "demolib.savf", given as `as` through the pipe
        const char* as;
        // Needed for CSV, where a text starting with - gets an apostrophe in front so that a
        // spreadsheet does not read it as a formula. Messages on standard error are not guarded,
        // so they are compared with the plain name.
        const char* shown = nullptr;  // how the output names it, when not as given
    } cases[] = {
        {"list", {"list", "demolib.savf"}, "-"},
        {"list by default", {"demolib.savf"}, "-"},
        {"list --json", {"list", "--json", "demolib.savf"}, "-"},
        {"list --csv, its name guarded as every text", {"list", "--csv", "demolib.savf"}, "-", "'-"},
        {"check --strict", {"check", "--strict", "demolib.savf"}, "-"},
        {"check, /dev/stdin", {"check", "demolib.savf"}, "/dev/stdin"},
        {"list, /dev/stdin", {"list", "demolib.savf"}, "/dev/stdin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run by name gives the expected status and output, so these cases hold for whatever
        // list and check print.
        test::ProcessResult named = savf(c.arguments);
        std::vector<std::string> piped = c.arguments;
        // Replaces whole arguments equal to the name and must come before the program's path is
        // put in front.
        std::replace(piped.begin(), piped.end(), std::string("demolib.savf"), std::string(c.as));
        piped.insert(piped.begin(), test::built_program("savf/savf"));
        test::ProcessResult r = test::run_process_with_input(piped, save);
        EXPECT_EQ(r.exit_status, named.exit_status) << r.err;
        EXPECT_EQ(r.out, replaced(named.out, "demolib.savf", c.shown ? c.shown : c.as));
        EXPECT_EQ(r.err, replaced(named.err, "demolib.savf", c.as));
    }

    // extract - -o DIR writes the tree the named file writes.
    ASSERT_EQ(savf({"extract", "demolib.savf", "-o", "named", "--all"}).exit_status, 0);
    test::ProcessResult r =
        test::run_process_with_input({test::built_program("savf/savf"), "extract", "-", "-o", "piped", "--all"}, save);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Picks the last line: the search starts at size - 2 to step over the final line end, and + 1
    // moves behind the line end found. With a single line rfind gives npos, which + 1 turns into
    // 0, the start.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "3 members written to piped (2 source, 1 data)\n");
    EXPECT_EQ(files_below("piped"), files_below("named"));
}

// -p: the selected members' bytes, as extract would write them, on standard output and nowhere
// else; from a named file and from standard input.
TEST(SavfProgram, ExtractToStandardOutputWritesNothingToDisk) {
    TempDir dir;
    const std::string save = preset("library");
    TempDir::write_file("demolib.savf", save);
    // The two extractions to disk supply the expected bytes, so -p is measured against what
    // extract writes. They must run before the list of names is taken below.
    ASSERT_EQ(savf({"extract", "demolib.savf", "-o", "all", "--all"}).exit_status, 0);
    ASSERT_EQ(savf({"extract", "demolib.savf", "-o", "csv", "--data", "csv"}).exit_status, 0);
    const std::string hello = TempDir::read_file("all/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    const std::string greet = TempDir::read_file("all/DEMOLIB/QRPGLESRC/GREET.rpgle");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {"one member", {"-p", "qrpglesrc/hello"}, hello},
        {"--stdout, every source member in the save's order", {"--stdout"}, hello + greet},
        {"a data member's records with --all, not its fields", {"--all", "-p", "CUSTOMER/*"},
         TempDir::read_file("all/DEMOLIB/CUSTOMER/CUSTOMER.bin")},
        {"a data member as a table", {"--data", "csv", "-p", "CUSTOMER/CUSTOMER"},
         TempDir::read_file("csv/DEMOLIB/CUSTOMER/CUSTOMER.csv")},
    };
    const std::vector<std::string> before = TempDir::names(".");
    for (const Case& c : cases) {
        for (const char* from : {"demolib.savf", "-"}) {
            SCOPED_TRACE(std::string(c.name) + ", from " + from);
            std::vector<std::string> argv{test::built_program("savf/savf"), "extract", from};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            // The save is piped in even when the file is named, so both rounds differ in the
            // argument alone.
            test::ProcessResult r = test::run_process_with_input(argv, save);
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // Compared whole, so a summary or a path line mixed into the members' bytes would
            // fail.
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(TempDir::names("."), before);
        }
    }
}

// What standard input and -p do not go with: each a usage error that makes nothing, "-o -"
// among them (no folder named "-").
TEST(SavfProgram, StandardInputAndOutputUsageErrors) {
    TempDir dir;
    TempDir::write_file("demolib.savf", preset("library"));
    struct Case {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{"extract", "demolib.savf", "-o", "-"}, "savf: -o: - is no folder; -p (--stdout) writes the members to standard output\n"},
        {{"extract", "-"}, "savf: FILE: a save file from standard input (-) needs -o DIR, or -p for standard output\n"},
        {{"list", "-", "demolib.savf", "-"}, "savf: FILE: - (standard input) can be given once\n"},
        {{"check", "-", "-"}, "savf: FILE: - (standard input) can be given once\n"},
        {{"extract", "demolib.savf", "-p", "-o", "out"}, "savf: -o excludes --stdout\n"},
        {{"extract", "demolib.savf", "-p", "--json"}, "savf: --stdout excludes --json\n"},
        {{"extract", "demolib.savf", "-p", "--force"}, "savf: --stdout excludes --force\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> argv{test::built_program("savf/savf")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Standard input is empty, so a program that wrongly read it would find its end and not
        // wait.
        test::ProcessResult r = test::run_process_with_input(argv, "");
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.err) + "Run 'savf --help' for more information.\n");
        // The save is the only name left: neither a folder "-" nor "out" was made, so the
        // arguments are refused before anything is created.
        EXPECT_EQ(TempDir::names("."), std::vector<std::string>{"demolib.savf"});
    }
}

// Each file extracted gets its member's last change, or its creation when the member was never
// changed, read as local time where savf runs: the same save in three zones, one with daylight
// saving time, seen by stat.
TEST(SavfProgram, ExtractedFilesKeepTheirMembersTimesAsLocalTime) {
    TempDir dir;
    // GREET made on 2 January 2023 and never changed: its row's change time is blank.
    std::string description = *savgen::preset_description("library");
    const std::string greet = "member QRPGLESRC GREET srctype=RPGLE";
    // Replaces the start of GREET's line, leaving whatever follows it on the line. If the preset
    // no longer had this text, find would give npos and replace would throw.
    description.replace(description.find(greet), greet.size(),
                        greet + " created=2023-01-02T03:04:05 changed=2023-06-07T08:09:10");
    std::string save = savgen::parse_description(description).build();
    const std::string changed = "\xF1\xF2\xF3\xF0\xF6\xF0\xF7\xF0\xF8\xF0\xF9\xF1\xF0";  // 1230607080910
    // The first and last places are the same when the digits occur once, so the change below
    // cannot hit other data. If they did not occur at all, both would be npos and the replace
    // would throw.
    ASSERT_EQ(save.find(changed), save.rfind(changed));
    // 0x40 is the EBCDIC blank. The 13 digits are a century digit (1 for 20xx), then 230607 and
    // 080910; 13 blanks take their place, so no offset in the save moves.
    save.replace(save.find(changed), changed.size(), std::string(changed.size(), '\x40'));
    TempDir::write_file("demolib.savf", save);
    const std::string listed = savf({"list", "demolib.savf"}).out;
    // The line ends right after the creation time, which shows that the program reads the blanks
    // as no change at all before the file times are tested.
    ASSERT_NE(listed.find("GREET     RPGLE        Hilser p\xC3\xA5 dansk  2023-01-02 03:04:05\n"), std::string::npos) << listed;

    auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        // timegm reads the fields as UTC, whatever zone the test itself runs in; mktime would mix
        // that zone into the expected times.
        return static_cast<std::int64_t>(timegm(&t));
    };
    const std::int64_t hello = utc(2024, 4, 30, 17, 45, 0);     // changed (the preset's)
    const std::int64_t created = utc(2023, 1, 2, 3, 4, 5);      // GREET: never changed
    const std::int64_t saved = utc(2024, 5, 1, 10, 20, 30);     // CUSTOMER: the save's time
    struct Zone {
        const char* tz;
        // In a TZ string the sign is the other way round: XST-3 lies three hours east of UTC, so
        // its offset here is +3 hours. The third zone spells out its rules, daylight saving from
        // the second Sunday in March to the first in November, and so needs no zone database.
        std::int64_t summer, winter;  // seconds east of UTC in May, in January
    } zones[] = {{"UTC0", 0, 0}, {"XST-3", 3 * 3600, 3 * 3600}, {"EST5EDT,M3.2.0,M11.1.0", -4 * 3600, -5 * 3600}};
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        // Both trees are removed so that every zone starts without files, and no time left by the
        // zone before can be taken for this one's.
        std::filesystem::remove_all("out");
        std::filesystem::remove_all("tables");
        test::ProcessResult r = test::run_process(
            {test::built_program("savf/savf"), "extract", "demolib.savf", "-o", "out", "--all"}, {std::string("TZ=") + z.tz});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        r = test::run_process({test::built_program("savf/savf"), "extract", "demolib.savf", "-o", "tables", "--data", "csv"},
                              {std::string("TZ=") + z.tz});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // Local time less the offset gives UTC: HELLO's 17:45 at four hours west is 21:45 UTC.
        // GREET falls back to its creation in January and so takes the winter offset, although the
        // program runs with one TZ for all files; the other times lie in late April and May.
        const std::pair<const char*, std::int64_t> expected[] = {
            {"out/DEMOLIB/QRPGLESRC/HELLO.rpgle", hello - z.summer},
            {"out/DEMOLIB/QRPGLESRC/GREET.rpgle", created - z.winter},
            {"out/DEMOLIB/CUSTOMER/CUSTOMER.bin", saved - z.summer},
            {"out/DEMOLIB/CUSTOMER/CUSTOMER.fields.json", saved - z.summer},
            {"tables/DEMOLIB/CUSTOMER/CUSTOMER.csv", saved - z.summer},
            {"tables/DEMOLIB/QRPGLESRC/HELLO.rpgle", hello - z.summer},
        };
        for (const auto& [path, seconds] : expected) {
            struct stat st {};
            ASSERT_EQ(stat(path, &st), 0) << path;
            EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime), seconds) << path;
        }
    }
}

// One pattern syntax for list and extract: a member under its file, types, the totals of what
// is shown; extract writes the members the same pattern selects.
TEST(SavfProgram, ListAndExtractSelectByTheSamePatterns) {
    TempDir dir;
    TempDir::write_file("demolib.savf", preset("library"));
    // The header describes the whole save and stays the same under a pattern: 188 records and 5
    // objects, while the total line counts just what is shown.
    const std::string header =
        "File:             demolib.savf\n"
        "Records:          188\n"
        "Save command:     SAVLIB\n"
        "Library:          DEMOLIB\n"
        "Saved at:         2024-05-01 10:20:30\n"
        "Release saved on: V7R4M0\n"
        "Target release:   V7R4M0\n"
        "System name:      DEMOSYS\n"
        "Serial number:    10C4DAT\n"
        "Machine:          8286-42A\n"
        "Compressed:       no\n"
        "Objects:          5\n"
        "\n";
    test::ProcessResult r = savf({"list", "demolib.savf", "demolib/qrpglesrc(HEL*)"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header +
                         "Library  Object     Type   Attribute  Owner    Size  Text\n"
                         "DEMOLIB  QRPGLESRC  *FILE  PF         QSECOFR        RPG sources\n"
                         "         Member  Source type  Text           Created              Changed\n"
                         "         HELLO   RPGLE        Hello program  2024-03-01 09:00:00  2024-04-30 17:45:00\n"
                         "\n"
                         "Total: 1 object (1 *FILE), 1 member, 0 bytes (1 object gives no size)\n");
    // The second program is OLDPGM inside ARCHIVE, and ARCHIVE is listed too although it is a
    // *FILE, because it holds a match. That gives 3 objects, one of them without a size.
    r = savf({"list", "--type", "*PGM,*SRVPGM", "demolib.savf", "--no-members"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind("\n\n")), "\n\nTotal: 3 objects (1 *FILE, 2 *PGM), 57344 bytes (1 object gives no size)\n");
    r = savf({"list", "demolib.savf", "NOSUCH*"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "savf: demolib.savf: no object or member matches NOSUCH*\n");

    r = savf({"extract", "demolib.savf", "-o", "out", "demolib/qrpglesrc(HEL*)"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "out/DEMOLIB/QRPGLESRC/HELLO.rpgle  5 records  CCSID 277\n"
                     "1 member written to out (1 source, 0 data)\n");
    r = savf({"extract", "demolib.savf", "-o", "out2", "NOSUCH*"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "savf: demolib.savf: no member matches NOSUCH*\n");
    // The summary is printed even when nothing matched, with status 1 and the reason on standard
    // error.
    EXPECT_EQ(r.out, "0 members written to out2 (0 source, 0 data)\n");
}

TEST(SavfProgram, ManyFilesInOneRun) {
    TempDir dir;
    TempDir::write_file("notes.txt", "not a save file\n");
    std::vector<std::string> files{"notes.txt", "missing.savf"};
    bool real = std::filesystem::is_directory(real_dir());
    // The sound file comes last, so its listing shows that the two failures before it did not end
    // the run.
    if (real) files.push_back(real_dir() + "/SAVRST74.SAV");
    std::vector<std::string> arguments = files;
    test::ProcessResult r = savf(arguments);
    EXPECT_EQ(r.exit_status, 2);  // unreadable wins over not a save file
    EXPECT_EQ(r.err, "savf: notes.txt: not a save file: size is not a multiple of 528\n"
                     "savf: missing.savf: No such file or directory\n");
    if (real) {
        EXPECT_EQ(r.out.rfind("File:             " + real_dir() + "/SAVRST74.SAV\n", 0), 0u) << r.out;
    }

    // The same finding that list puts on standard error is check's result and comes on standard
    // output, without the program's name in front.
    test::ProcessResult check = savf({"check", "notes.txt"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.out, "notes.txt: not a save file: size is not a multiple of 528\n");
    EXPECT_EQ(check.err, "");
}

// Every file under `root`, relative, with its bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    // A folder that was not made counts as an empty tree; the iterator would throw on it.
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            out[e.path().lexically_relative(root).generic_string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return out;
}

// The modification time of every file under `root`, relative, in nanoseconds.
std::map<std::string, std::int64_t> times_under(const std::filesystem::path& root) {
    std::map<std::string, std::int64_t> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        // A file whose stat fails is left out, which shows as a difference between two maps.
        // Seconds times 1'000'000'000 for present dates are about 1.7e18, well inside 64 bits.
        if (e.is_regular_file() && stat(e.path().c_str(), &st) == 0)
            out[e.path().lexically_relative(root).generic_string()] =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return out;
}

// Members written on 4 and 16 threads give the tree, the files' times, the messages, the
// summary and the JSON of one thread, byte for byte, and -p the same standard output: members
// of two files and a data file, a damaged member among them, a member in the way, a file cut
// short, patterns of both forms, and the real files.
TEST(SavfProgram, ExtractOnSeveralThreadsSaysAndWritesWhatItDoesOnOne) {
    TempDir dir;
    std::string members;
    for (int m = 0; m < 24; ++m) {
        // The three storage forms take turns, so each file holds all of them: M0 is plain, M1 is
        // LZ, M2 is runs. M7 is LZ, so its fault=truncated has compressed data to cut.
        const char* format = m % 3 == 0 ? "" : m % 3 == 1 ? " compress=lz" : " compress=runs";
        const std::string file = m < 12 ? "QRPGLESRC" : "QCLSRC";
        members += "member " + file + " M" + std::to_string(m) + " srctype=RPGLE" + format;
        // A time of its own: each file must get its member's.
        members += " created=2023-01-02T03:04:05 changed=2023-06-07T08:" + std::to_string(10 + m) + ":09";
        if (m == 7) members += " fault=truncated";
        members += "\n";
        // The lengths go through 1, 151, 301, 451 and 601 lines, so the members take unequal time
        // and threads are likely to finish them out of order.
        for (int l = 0; l < (m % 5) * 150 + 1; ++l)
            members += "line \"member " + std::to_string(m) + " line " + std::to_string(l) + " \xC3\xA6\xC3\xB8\xC3\xA5\"\n";
    }
    const std::string description = "format realistic\nsave\nlibrary L\n"
                                    "object QRPGLESRC type=*FILE attribute=PF source ccsid=277\n"
                                    "object QCLSRC type=*FILE attribute=PF source\n" +
                                    members;
    TempDir::write_file("many.savf", savgen::parse_description(description).build());
    std::string cut = savgen::parse_description(description).build();
    // Cuts 40 whole records, so the size stays a multiple of 528 and the program goes on to read
    // the members instead of refusing the file by its size.
    cut.resize(cut.size() - 40 * 528);
    TempDir::write_file("cut.savf", cut);
    TempDir::write_file("lib.savf", savgen::parse_description(*savgen::preset_description("library-lz")).build());

    struct Case {
        std::string file;
        std::vector<std::string> options;
    };
    std::vector<Case> cases = {
        {"many.savf", {}},
        {"many.savf", {"--json"}},
        {"many.savf", {"--with-seq", "QCLSRC/*", "*/M1?"}},
        {"many.savf", {"L/QRPGLESRC(M1*)", "qclsrc(m2?)"}},
        {"many.savf", {"-p"}},
        {"many.savf", {"-p", "--with-seq", "L/QCLSRC(M1*)", "QRPGLESRC/M2"}},
        {"cut.savf", {}},
        {"cut.savf", {"-p"}},
        {"lib.savf", {"--all"}},
        {"lib.savf", {"--data", "csv", "--json"}},
        {"lib.savf", {"--data", "csv", "-p"}},
    };
    if (std::filesystem::is_directory(real_dir()))
        for (const auto& folder : {std::filesystem::path(real_dir()), std::filesystem::path(real_dir()) / "new"}) {
            if (!std::filesystem::is_directory(folder)) continue;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().extension() == ".SAV") cases.push_back({e.path().string(), {"--all"}});
        }
    for (const Case& c : cases) {
        std::string options;
        for (const std::string& o : c.options) options += " " + o;
        SCOPED_TRACE(c.file + options);
        // -p and -o exclude each other, so the folder is given only when this is false.
        const bool to_stdout = std::find(c.options.begin(), c.options.end(), "-p") != c.options.end();
        std::optional<test::ProcessResult> first;
        std::map<std::string, std::string> first_tree;
        std::map<std::string, std::int64_t> first_times;
        // "1" must stay first: its run is kept as the reference for the others.
        for (const char* jobs : {"1", "4", "16"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            std::filesystem::remove_all("out");
            // A file of the user's in the way of one member: refused, said in its turn.
            std::filesystem::create_directories("out/L/QRPGLESRC");
            TempDir::write_file("out/L/QRPGLESRC/M4.rpgle", "mine\n");
            std::vector<std::string> argv{test::built_program("savf/savf"), "extract", c.file, "-j", jobs};
            if (!to_stdout) argv.insert(argv.end(), {"-o", "out"});
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            // The zone is fixed so that the file times can be compared with known numbers below.
            test::ProcessResult r = test::run_process(argv, {"TZ=UTC0"});
            std::map<std::string, std::string> tree = files_under("out");
            std::map<std::string, std::int64_t> times = times_under("out");
            EXPECT_EQ(tree["L/QRPGLESRC/M4.rpgle"], "mine\n");
            // The test writes this file again in each round, so its time differs between rounds
            // although its bytes do not.
            times.erase("L/QRPGLESRC/M4.rpgle");  // the user's, made anew each round
            if (to_stdout) {
                EXPECT_EQ(tree.size(), 1u);  // -p writes nothing
            }
            if (!first) {
                first = r;
                first_tree = tree;
                first_times = times;
                continue;
            }
            EXPECT_EQ(r.exit_status, first->exit_status);
            EXPECT_EQ(r.out, first->out);
            EXPECT_EQ(r.err, first->err);
            EXPECT_EQ(tree, first_tree);
            EXPECT_EQ(times, first_times);
        }
        // Equal but empty outputs would satisfy the comparisons above without showing anything.
        EXPECT_NE(first->out, "");
        // Member m changed at minute 10 + m, so M1 has 08:11:09 on 7 June 2023. That day starts at
        // 1686096000, and 29469 seconds later is 1686125469, read as UTC and given in nanoseconds.
        if (c.file == "many.savf" && c.options.empty()) {
            // The members' own times: M1 changed at 08:11:09, M12 at 08:22:09.
            EXPECT_EQ(first_times["L/QRPGLESRC/M1.rpgle"], 1686125469'000'000'000);
            EXPECT_EQ(first_times["L/QCLSRC/M12.rpgle"], 1686126129'000'000'000);
        }
    }
    // What the cases show: the damaged member, the member in the way and the cut file are said.
    test::ProcessResult many = savf({"extract", "many.savf", "-o", "again", "-j", "4"});
    // Nothing stands in the way in this new folder, so M4 is written here, and of the 24 members
    // just the damaged M7 is missing, which gives 23 and status 1.
    EXPECT_EQ(many.exit_status, 1);
    EXPECT_NE(many.err.find("savf: many.savf: member QRPGLESRC/M7 (block "), std::string::npos) << many.err;
    EXPECT_NE(many.out.find("23 members written to again (23 source, 0 data), 1 member not written\n"), std::string::npos)
        << many.out;
}

// list and check of several files read on several threads say what they say on one, in the
// order of the files given: sound, damaged, missing, not a save file, and the real files.
TEST(SavfProgram, ListAndCheckOfSeveralFilesOnSeveralThreadsKeepTheirOrder) {
    TempDir dir;
    const std::string lz = savgen::parse_description(*savgen::preset_description("library-lz")).build();
    TempDir::write_file("lz.savf", lz);
    TempDir::write_file("cut.savf", truncated(lz));
    TempDir::write_file("flipped.savf", flipped_trailer(savgen::parse_description(*savgen::preset_description("library")).build()));
    TempDir::write_file("notes.txt", "not a save file\n");
    // The bad files stand between the sound ones, and lz.savf comes twice, so a result that is out
    // of its turn, or dropped as a repeat, changes the output.
    std::vector<std::string> files{"cut.savf", "lz.savf", "missing.savf", "notes.txt", "flipped.savf", "lz.savf"};
    if (std::filesystem::is_directory(real_dir()))
        for (const auto& e : std::filesystem::directory_iterator(real_dir()))
            if (e.path().extension() == ".SAV") files.push_back(e.path().string());
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--json"}, {"list", "--csv"}, {"check"}, {"check", "--strict", "--release", "V7R3M0"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.back());
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), files.begin(), files.end());
        // The number of threads must be the last argument, because the loop below replaces just
        // that one.
        arguments.insert(arguments.end(), {"-j", "1"});
        const test::ProcessResult one = savf(arguments);
        // The missing file's 2 wins over the 1 that the damaged files would give, under list as
        // under check.
        EXPECT_EQ(one.exit_status, 2);  // the missing file
        EXPECT_NE(one.err.find("savf: missing.savf: "), std::string::npos) << one.err;
        for (const char* jobs : {"3", "16"}) {
            arguments.back() = jobs;
            const test::ProcessResult many = savf(arguments);
            EXPECT_EQ(many.exit_status, one.exit_status) << jobs;
            EXPECT_EQ(many.out, one.out) << jobs;
            EXPECT_EQ(many.err, one.err) << jobs;
        }
    }
}

}  // namespace
}  // namespace veld
