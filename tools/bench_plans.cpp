// Benchmark plans: big save files streamed entry by entry (used by bench/run.sh through mksavf).
#include "tools/bench_plans.h"

#include <algorithm>
#include <stdexcept>
#include <string>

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

std::string numbered(const char* prefix, std::uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return prefix + digits;
}

Entry descriptor_entry(const char* library) {
    Entry e;
    e.name("QSRDSSPC.1").code(0x19, 0xDB).records(9).descriptor(library).fill(Fill::pattern);
    return e;
}

Entry small_entry(std::uint64_t i, std::uint64_t records) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    Entry e;
    e.name(numbered(kind.prefix, i)).code(kind.code[0], kind.code[1]).records(records).fill(Fill::pattern);
    return e;
}

// Runs a plan twice: once to count the file's records, once to write.
template <typename Plan>
void write_plan(Sink& sink, const Format& format, Plan plan) {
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
                Entry e = small_entry(i, large);
                e.name(numbered("BIGFILE", i)).code(0x19, 0x01);
                add(e);
                used += large;
                ++large_done;
                continue;
            }
            std::uint64_t records = 9 + (i * 7919) % 32;
            if (used + records > total) records = total - used;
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
        for (std::uint64_t i = 1, used = kHeaderRecords + 9; used + 9 <= total; ++i, used += 9) {
            add(small_entry(i, 9));
        }
    });
}

void write_sparse(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = size / kRecordLength;
    const std::uint64_t others = kHeaderRecords + 8 * 9;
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

}  // namespace veld::savgen
