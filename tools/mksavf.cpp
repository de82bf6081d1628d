// mksavf: writes a save file from a text description, or one of the big benchmark files.
//
// Usage:
//   mksavf -o OUT [DESCRIPTION]      description from the file, or standard input
//   mksavf OUT [DESCRIPTION]         the same; OUT "-" is standard output
//   mksavf --compare FILE [DESCRIPTION]
//                                    exit 0 when the description gives exactly FILE's bytes
//   mksavf --bench-realistic SIZE -o OUT   a few large entries and many small ones
//   mksavf --bench-small SIZE -o OUT       entries of 9 records only
//   mksavf --sparse SIZE -o OUT            big entry left as a hole, four entries after it
// SIZE: bytes, with an optional K, M, G suffix (1G = 1 GiB). Big files are streamed.
//
// Description: one item a line; blank lines and lines starting with # are ignored. Words are
// separated by blanks; "..." quotes blanks and "=", \" and \\ stand for " and \, and \xNN is
// one raw byte (EBCDIC, not translated). Names and texts are code page 865 or UTF-8, translated
// to EBCDIC (letters, digits, blank, . _ / $ # @ - , ( ) + * & % ' = : ; ? " < > !, and
// Æ Ø Å æ ø å at their code page 277 codes 7B 7C 5B C0 6A D0). Numbers are decimal or 0x hex,
// may be negative, and may end in K, M, G. Byte values are hex ("7FFFFFFF", "100*00" = 100
// zero bytes) or, quoted, EBCDIC text ("ABC").
//
//   format plain|realistic   realistic: trailers with record numbers, record 1 bytes 9-12
//                            the file's record count, entry headers with FFFFFFFFh at 1-4,
//                            blocks at 73-76, "L/D OBJECT DESCRIPTOR" at 151-171 and the
//                            compressed length at 373-376. Default plain (only the fields the
//                            lister reads; everything else zero).
//   seed N                   seed of the pseudo-random bytes (default 1)
//   header N                 number of header records (default 8; 0 and more allowed)
//   entry NAME [options]     one entry; options:
//       code=HHHH            the two code bytes (default 0000)
//       records=N            N records written, N as the count
//       emit=N               only the records written (default 9)
//       count=V              only the count at 205-208 (low 32 bits: -1, 0x7FFFFFFF, ...)
//       descriptor=TEXT      10 characters at 259-268 of the 9th record
//       compressed=N         header and N pseudo-random bytes; next entry at the next
//                            512-byte boundary of the payload stream
//       packed               (compressed) the next entry starts right after the bytes
//       fill=zero|pattern    content of the records after the header (default zero)
//       sparse               records from the 10th on left as a hole
//   nested NAME [options]    an entry (code 1390 unless given) holding the save file that the
//                            following lines describe, up to a line "end"
//   raw POS VALUE [record=N] bytes at position POS (1-528) of the last entry's first (Nth)
//                            record
//   patch OFFSET VALUE       bytes at a file offset (from 0)
//   append VALUE             bytes after the last record
//   truncate BYTES           the file cut at this size
// "key=value" works for the line keyword too: "truncate=1000".
//
// Example:
//   format realistic
//   entry QSRDSSPC.1 code=19DB descriptor=MYLIB
//   entry "BLÅBÆR" code=0A0B records=12
//   entry SHORT code=0201 count=3
//   entry LIAR code=0201 count=0x7FFFFFFF
//   raw 35 "\x13\x90"
//   truncate 10000
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bench_plans.h"
#include "tools/savefile_builder.h"
#include "tools/savefile_description.h"

namespace {

using namespace veld::savgen;

int usage() {
    std::cerr << "usage: mksavf -o OUT [DESCRIPTION] | mksavf OUT [DESCRIPTION]\n"
                 "       mksavf --compare FILE [DESCRIPTION]\n"
                 "       mksavf --bench-realistic SIZE -o OUT | --bench-small SIZE -o OUT | --sparse SIZE -o OUT\n";
    return 2;
}

std::string read_all(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return read_all(in);
}

SaveFileBuilder read_description(const std::string& path) {
    std::string text = path.empty() ? read_all(std::cin) : read_file(path);
    try {
        return parse_description(text);
    } catch (const DescriptionError& e) {
        throw std::runtime_error((path.empty() ? std::string("<stdin>") : path) + ": " + e.what());
    }
}

int run(const std::vector<std::string>& args) {
    std::string out, compare, bench;
    std::uint64_t bench_size = 0;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "-o") {
            out = value();
        } else if (a == "--compare") {
            compare = value();
        } else if (a == "--bench-realistic" || a == "--bench-small" || a == "--sparse") {
            bench = a;
            std::int64_t n = parse_number(value());
            if (n <= 0) throw std::invalid_argument(a + " needs a size above 0");
            bench_size = static_cast<std::uint64_t>(n);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            positional.push_back(a);
        }
    }

    if (!bench.empty()) {
        if (out.empty() || out == "-" || !positional.empty()) return usage();
        FileSink sink(out);
        if (bench == "--bench-realistic") write_bench_realistic(sink, bench_size);
        if (bench == "--bench-small") write_bench_small(sink, bench_size);
        if (bench == "--sparse") write_sparse(sink, bench_size);
        return 0;
    }

    if (!compare.empty()) {
        if (!out.empty() || positional.size() > 1) return usage();
        std::string made = read_description(positional.empty() ? "" : positional[0]).build();
        std::string have = read_file(compare);
        if (made == have) return 0;
        std::size_t at = 0;
        while (at < made.size() && at < have.size() && made[at] == have[at]) ++at;
        std::cerr << "mksavf: " << compare << " differs from the description at byte " << at << " (sizes "
                  << have.size() << " and " << made.size() << ")\n";
        return 1;
    }

    if (out.empty()) {
        if (positional.empty()) return usage();
        out = positional.front();
        positional.erase(positional.begin());
    }
    if (positional.size() > 1) return usage();
    SaveFileBuilder builder = read_description(positional.empty() ? "" : positional[0]);
    if (out == "-") {
        std::string bytes = builder.build();
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    builder.write_to(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "mksavf: " << e.what() << "\n";
        return 1;
    }
}
