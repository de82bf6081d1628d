// Benchmark plans: big save files streamed entry by entry (used by bench/run.sh through mksavf).
#include "tools/bench_plans.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/body_encoders.h"
#include "tools/save_structures.h"
#include "tools/savefile_stream.h"

namespace veld::savgen {

namespace {

// Object kinds for generated names: a name prefix and the two code bytes.
struct Kind {
    const char* prefix;
    std::uint8_t code[2];
};
constexpr Kind kKinds[] = {
    {"PGM", {0x02, 0x01}}, {"FILE", {0x19, 0x01}}, {"DTAARA", {0x19, 0x02}}, {"SRVPGM", {0x02, 0x03}},
    {"MODULE", {0x02, 0x02}}, {"USRSPC", {0x19, 0x34}}, {"BLÅBÆR", {0x0A, 0x0B}}, {"SØK", {0x19, 0x0C}},
};

// Pads the number with zeros to six digits, so PGM and 42 give PGM000042; a longer number is kept
// whole.
std::string numbered(const char* prefix, std::uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return prefix + digits;
}

// Takes 9 records, a size the plans below add to their running totals by hand, so a change here
// has to be carried into those sums.
Entry descriptor_entry(const char* library) {
    Entry e;
    e.name("QSRDSSPC.1").code(0x19, 0xDB).records(9).descriptor(library).fill(Fill::pattern);
    return e;
}

// The number picks the kind by its remainder modulo the table's length: 1 gives FILE, and 8 wraps
// round to PGM.
Entry small_entry(std::uint64_t i, std::uint64_t records) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    Entry e;
    e.name(numbered(kind.prefix, i)).code(kind.code[0], kind.code[1]).records(records).fill(Fill::pattern);
    return e;
}

// Runs a plan twice: once to count the file's records, once to write.
template <typename Plan>
void write_plan(Sink& sink, const Format& format, Plan plan) {
    // The writer takes the record total in its constructor, before the first entry, so the plan
    // has to run once just for counting. Both runs must add the same entries, which is why a plan
    // keeps its counters inside its own body, where they start afresh on each run.
    RecordCounter counter(format);
    plan([&](const Entry& e) { counter.add(e); });
    SaveFileWriter writer(sink, format, counter.records());
    plan([&](const Entry& e) { writer.add(e); });
    writer.finish();
}

}  // namespace

void write_bench_realistic(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    // Works in whole records, rounding the size down. The lower bound leaves room for the header
    // and the 9-record descriptor, so used never starts above total.
    const std::uint64_t total = std::max<std::uint64_t>(size / kRecordLength, kHeaderRecords + 9);
    const std::uint64_t large = std::max<std::uint64_t>(total / 8, 10);
    write_plan(sink, format, [&](auto add) {
        std::uint64_t used = kHeaderRecords;
        add(descriptor_entry("BENCHLIB"));
        used += 9;
        int large_done = 0;
        for (std::uint64_t i = 1;; ++i) {
            // The large entries start near 1/10, 3/10, 5/10 and 7/10 of the file.
            if (large_done < 4 && used >= total * (2 * large_done + 1) / 10 && used + large <= total) {
                // With a total of 8,000 records each large entry has 1,000, and they fall due once
                // used reaches 800, 2,400, 4,000 and 5,600. A large entry uses up a number i like
                // a small one.
                Entry e = small_entry(i, large);
                e.name(numbered("BIGFILE", i)).code(0x19, 0x01);
                add(e);
                used += large;
                ++large_done;
                continue;
            }
            // Gives 9 to 40 records in a repeatable spread: i = 1, 2, 3 give 24, 39, 22. Nothing
            // random will do here, because the counting run and the writing run have to agree.
            std::uint64_t records = 9 + (i * 7919) % 32;
            // The last entry is cut to what is left; used never passes total, so the subtraction
            // cannot wrap.
            if (used + records > total) records = total - used;
            // Fewer than 9 records left, or none, ends the plan; this is the loop's only exit.
            if (records < 9) break;
            add(small_entry(i, records));
            used += records;
        }
    });
}

void write_bench_small(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = std::max<std::uint64_t>(size / kRecordLength, kHeaderRecords + 9);
    write_plan(sink, format, [&](auto add) {
        add(descriptor_entry("BENCHLIB"));
        // Stops when another 9 records would not fit, leaving up to 8 records of the target
        // unused.
        for (std::uint64_t i = 1, used = kHeaderRecords + 9; used + 9 <= total; ++i, used += 9) {
            add(small_entry(i, 9));
        }
    });
}

void write_sparse(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = size / kRecordLength;
    // Besides the header, the eight entries around the big one at 9 records each: the descriptor,
    // three before, three after and the last.
    const std::uint64_t others = kHeaderRecords + 8 * 9;
    // Has to come before the big entry is sized, as the unsigned total - others would wrap for a
    // small size.
    if (total < others + 10) throw std::invalid_argument("sparse file too small for its big entry");
    write_plan(sink, format, [&](auto add) {
        add(descriptor_entry("SPARSELIB"));
        for (std::uint64_t i = 1; i <= 3; ++i) add(small_entry(i, 9).name(numbered("BEFORE", i)));
        Entry huge;
        huge.name("HUGE").code(0x19, 0x01).records(total - others).sparse().fill(Fill::pattern);
        add(huge);
        for (std::uint64_t i = 1; i <= 3; ++i) add(small_entry(i, 9).name(numbered("AFTER", i)));
        add(small_entry(4, 9).name("LAST"));
    });
}

void write_bench_members(Sink& sink, std::uint64_t size, std::optional<BodyEncoding> compression) {
    constexpr std::size_t kVariants = 8;
    constexpr std::uint16_t kSourceRecord = 112;
    constexpr std::uint32_t kLines = 2000;
    Format format;
    format.realistic = true;
    // Set before the descriptors are built, since both read *format.save.
    format.save = SaveHeader{parse_timestamp("2024-05-01T10:20:30"), "42A", "8286", 0x46};

    ObjectDesc file;
    file.name = to_ebcdic("QRPGLESRC");
    file.type[0] = 0x19;
    file.type[1] = 0x01;
    file.owner = to_ebcdic("QPGMR");
    file.attribute = to_ebcdic("PF");
    file.text = to_ebcdic("Benchmark sources");
    file.file = true;
    file.file_flags = 0xC800;
    file.fields = source_fields(kSourceRecord, 37);

    // The member entries' bodies (encoded when compressed) and their sizes as if uncompressed.
    struct Variant {
        std::string body;
        std::uint64_t records;
    };
    std::vector<Variant> variants;
    for (std::size_t v = 0; v < kVariants; ++v) {
        MemberDesc m;
        for (std::uint32_t line = 0; line < kLines; ++line) {
            std::string text = "     C                   EVAL      TOTAL" + std::to_string(v) + " = TOTAL + " +
                               std::to_string((line * 7919 + v * 104729) % 100000) + std::string(line % 23, ' ') +
                               "// line " + std::to_string(line + 1);
            m.slots.push_back({kSlotUsed, source_record((line + 1) * 100, "240501", to_ebcdic(text), kSourceRecord)});
        }
        std::string body = member_body(file, m);
        // Taken before the body is encoded, because a compressed entry still declares its
        // uncompressed record count; a body of two and a half payloads counts as 3.
        const std::uint64_t records = 1 + body.size() / kPayloadLength;
        if (compression) body = encode_body(body, *compression);
        variants.push_back({std::move(body), records});
    }
    auto member_name = [](std::uint64_t i) { return to_ebcdic(numbered("MBR", i)); };
    auto member_entry = [&](std::uint64_t i) {
        // The same remainder indexes sized below; if the two differed, the size search would count
        // other bodies than those written.
        const Variant& v = variants[i % kVariants];
        Entry e;
        e.name_ebcdic(to_ebcdic("QRPGLESRC ") + member_name(i)).code(0x0B, 0x90);
        if (compression) {
            e.compressed_data(v.body).count(static_cast<std::int64_t>(v.records)).packed();
        } else {
            e.data(v.body);
        }
        return e;
    };

    LibraryDesc programs;
    programs.name = to_ebcdic("BENCHLIB");
    programs.system = to_ebcdic("BENCHSYS");
    ObjectDesc program;
    program.name = to_ebcdic("MAIN");
    program.type[0] = 0x02;
    program.type[1] = 0x01;
    program.owner = to_ebcdic("QPGMR");
    program.attribute = to_ebcdic("RPGLE");
    programs.objects.push_back(program);
    // Keeps the library's name and system but drops the program, so the second descriptor lists
    // only the source file.
    LibraryDesc sources = programs;
    sources.objects.clear();

    Entry first, main_program;
    first.name("QSRDSSPC.1").code(0x19, 0xDB).data(descriptor_body(programs, *format.save));
    main_program.name("MAIN").code(0x02, 0x01).records(9);
    auto second = [&](std::uint64_t members) {
        // Starts again from the file without members, so repeated calls with other counts do not
        // pile members up.
        sources.objects.assign(1, file);
        for (std::uint64_t i = 1; i <= members; ++i) {
            MemberDesc m;
            m.name = member_name(i);
            m.source_type = to_ebcdic("RPGLE");
            m.current_records = kLines;
            m.deleted_records = 0;
            sources.objects.front().members.push_back(std::move(m));
        }
        Entry e;
        e.name("QSRDSSPC.1").code(0x19, 0xDB).data(descriptor_body(sources, *format.save));
        return e;
    };
    std::vector<Entry> sized;  // one entry of each variant: their names do not change their size
    for (std::uint64_t i = 0; i < kVariants; ++i) sized.push_back(member_entry(i));
    // Counts the same entries in the same order as the final plan, but reuses the eight prepared
    // ones, since the search may call this several times.
    auto records_for = [&](std::uint64_t members, const Entry& descriptor) {
        RecordCounter counter(format);
        counter.add(first);
        counter.add(main_program);
        counter.add(descriptor);
        for (std::uint64_t i = 1; i <= members; ++i) counter.add(sized[i % kVariants]);
        return counter.records();
    };
    // The most members that fit: a first guess from the sizes, then down until the file fits.
    const std::uint64_t limit = size / kRecordLength;
    std::uint64_t average = 0;
    for (const Entry& e : sized) average += e.payload_size();
    average = average / kVariants + 0xD0 + 32;
    // Estimated bytes per member: the mean payload plus a fixed allowance. The search below can
    // only lower the count, so the guess gets one extra member.
    std::uint64_t members = limit * kPayloadLength / average + 1;
    // The descriptor lists every member, so its own size depends on the count and it is rebuilt
    // whenever the count drops. At zero members the search stops whether or not the file fits.
    Entry descriptor = second(members);
    while (members > 0 && records_for(members, descriptor) > limit) descriptor = second(--members);

    write_plan(sink, format, [&](auto add) {
        add(first);
        add(main_program);
        add(descriptor);
        // Each member entry is built only when it is added, in the order and with the names the
        // descriptor lists.
        for (std::uint64_t i = 1; i <= members; ++i) add(member_entry(i));
    });
}

}  // namespace veld::savgen
