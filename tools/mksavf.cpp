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
//   mksavf --bench-members SIZE [--compress runs|lz|trs] -o OUT
//                                          source members of 2,000 records, compressed or not
//   mksavf --preset NAME [-o OUT]          a ready-made save file, or without -o its description
// SIZE: bytes, with an optional K, M, G suffix (1G = 1 GiB). Big files are streamed.
//
// The description format: mksavf --help (from the tables of the description reader).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/bench_plans.h"
#include "tools/presets.h"
#include "tools/savefile_builder.h"
#include "tools/savefile_description.h"

namespace {

using namespace veld::savgen;

constexpr const char* kUsage =
    "usage: mksavf -o OUT [DESCRIPTION] | mksavf OUT [DESCRIPTION]\n"
    "       mksavf --compare FILE [DESCRIPTION]\n"
    "       mksavf --bench-realistic SIZE -o OUT | --bench-small SIZE -o OUT | --sparse SIZE -o OUT\n"
    "       mksavf --bench-members SIZE [--compress runs|lz|trs] -o OUT\n"
    "       mksavf --preset NAME [-o OUT]      a ready-made save file; without -o its description\n"
    "       mksavf --help\n";

int usage() {
    std::cerr << kUsage;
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
    std::string out, compare, bench, preset, compress;
    std::uint64_t bench_size = 0;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--help") {
            std::cout << kUsage << "\nDescription format:\n\n" << description_reference() << "\nPresets:\n\n"
                      << presets_reference();
            return std::cout.flush() ? 0 : 1;
        }
        if (a == "-o") {
            out = value();
        } else if (a == "--preset") {
            preset = value();
        } else if (a == "--compare") {
            compare = value();
        } else if (a == "--compress") {
            compress = value();
            if (compress != "runs" && compress != "lz" && compress != "trs")
                throw std::invalid_argument("--compress is runs, lz or trs");
        } else if (a == "--bench-realistic" || a == "--bench-small" || a == "--sparse" || a == "--bench-members") {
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
        if (out.empty() || out == "-" || !positional.empty() || (!compress.empty() && bench != "--bench-members")) {
            return usage();
        }
        FileSink sink(out);
        if (bench == "--bench-realistic") write_bench_realistic(sink, bench_size);
        if (bench == "--bench-small") write_bench_small(sink, bench_size);
        if (bench == "--sparse") write_sparse(sink, bench_size);
        if (bench == "--bench-members") {
            std::optional<BodyEncoding> encoding;
            if (!compress.empty())
                encoding = compress == "lz"    ? BodyEncoding::chunked_lz
                           : compress == "trs" ? BodyEncoding::chunked_trs
                                               : BodyEncoding::runs;
            write_bench_members(sink, bench_size, encoding);
        }
        return 0;
    }

    if (!preset.empty()) {
        if (!positional.empty() || !compare.empty() || !compress.empty()) return usage();
        std::optional<std::string> text = preset_description(preset);
        if (!text) throw std::invalid_argument("no preset " + preset + " (mksavf --help lists them)");
        if (out.empty()) {
            std::cout << *text;
            return std::cout.flush() ? 0 : 1;
        }
        SaveFileBuilder builder = parse_description(*text);
        if (out == "-") {
            std::string bytes = builder.build();
            std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return std::cout.flush() ? 0 : 1;
        }
        builder.write_to(out);
        return 0;
    }

    if (!compress.empty()) return usage();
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
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // save files to standard output as they are, no CR before each LF
#endif
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "mksavf: " << e.what() << "\n";
        return 1;
    }
}
