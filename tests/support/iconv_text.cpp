// The iconv converter of runs: one iconv converter per CCSID, put in its single- or double-byte
// state for each run.
#include "tests/support/iconv_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/syscalls.h"

namespace veld::test {

namespace sys = posix::sys;

using savfile::Ccsid;
using savfile::Width;

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
constexpr char kShiftOut = 0x0E;

class IconvConverter final : public savfile::RunConverter {
public:
    IconvConverter() = default;
    ~IconvConverter() override {
        for (const Opened& o : opened_)
            if (o.cd != kNotOpen) sys::iconv_close(o.cd);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool converts(Ccsid ccsid) override { return open(ccsid) != kNotOpen; }

    std::size_t convert(Ccsid ccsid, Width width, std::span<const std::uint8_t> run, std::string& utf8) override {
        const iconv_t cd = open(ccsid);
        if (cd == kNotOpen || run.empty()) return 0;
        char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(run.data()));
        std::size_t in_left = run.size();
        start(cd, width);
        while (in_left > 0) {
            char buffer[512];
            char* to = buffer;
            std::size_t to_left = sizeof buffer;
            const std::size_t r = sys::iconv(cd, &in, &in_left, &to, &to_left);
            utf8.append(buffer, static_cast<std::size_t>(to - buffer));
            // EILSEQ, or EINVAL for a character cut short: the caller has the unit.
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) break;
        }
        return run.size() - in_left;
    }

private:
    struct Opened {
        Ccsid ccsid;
        iconv_t cd;  // kNotOpen: tried, iconv could not open it
    };

    // The converter of the CCSID, opened on first use. Only CCSIDs of the table are opened,
    // so the list stays as small as the table.
    iconv_t open(Ccsid ccsid) {
        for (const Opened& o : opened_)
            if (o.ccsid == ccsid) return o.cd;
        const std::optional<std::string> name = iconv_name(ccsid);
        if (!name) return kNotOpen;
        opened_.push_back({ccsid, sys::iconv_open("UTF-8", name->c_str())});
        return opened_.back().cd;
    }

    // The converter in its initial state, then in double-byte mode for a double-byte run.
    static void start(iconv_t cd, Width width) {
        sys::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (width == Width::single) return;
        char shift = kShiftOut;
        char* in = &shift;
        std::size_t in_left = 1;
        char buffer[16];
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        sys::iconv(cd, &in, &in_left, &to, &to_left);
    }

    std::vector<Opened> opened_;
};

}  // namespace

std::optional<std::string> iconv_name(Ccsid ccsid) {
    if (!savfile::known_ccsid(ccsid)) return std::nullopt;
    const Ccsid page = ccsid == 5026 ? 930 : ccsid == 5035 ? 939 : ccsid;
    char name[16];
    std::snprintf(name, sizeof name, "IBM%03u", static_cast<unsigned>(page));
    return std::string(name);
}

std::unique_ptr<savfile::RunConverter> make_iconv_converter() { return std::make_unique<IconvConverter>(); }

}  // namespace veld::test
