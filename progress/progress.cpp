// The progress bar: the line's text, and when it is drawn and erased.
#include "progress/progress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace veld::progress {

namespace {

constexpr std::size_t kBarMost = 30;   // the bar's cells at most
constexpr std::size_t kBarLeast = 10;  // fewer would tell nothing: left out then
constexpr std::size_t kNameLeast = 8;  // a name cut shorter would tell nothing: left out then

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The last `keep` characters of the text behind "...", when it has more than `keep` + 3.
std::string cut_front(std::string_view text, std::size_t keep) {
    if (characters(text) <= keep) return std::string(text);
    keep = keep > 3 ? keep - 3 : 0;
    std::size_t at = text.size();
    for (std::size_t kept = 0; at > 0 && kept < keep;) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++kept;
    }
    return "..." + std::string(text.substr(at));
}

std::string first_characters(std::string_view text, std::size_t keep) {
    std::size_t at = 0;
    for (std::size_t kept = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ == keep) break;
    }
    return std::string(text.substr(0, at));
}

std::string duration_text(std::uint64_t seconds) {
    char text[32];
    const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                             static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    else std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    return text;
}

}  // namespace

std::string bytes_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.96 KiB would print as 1024.0 KiB: that is 1.0 MiB.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string line(std::string_view name, std::uint64_t done, std::optional<std::uint64_t> total,
                 std::uint64_t elapsed, int columns) {
    const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns) - 1 : 1;
    const double seconds = static_cast<double>(std::max<std::uint64_t>(elapsed, 1)) / 1000;
    const double rate = static_cast<double>(done) / seconds;
    // The figures, the least telling last: dropped from the end while they do not fit.
    std::vector<std::string> figures;
    std::uint64_t part = 0, whole = 1;
    if (total) {
        whole = std::max<std::uint64_t>(*total, 1);
        part = std::min(done, whole);  // a file that grew meanwhile: done
        figures.push_back(std::to_string(part * 100 / whole) + "%");
        figures.push_back(bytes_text(done) + " / " + bytes_text(*total));
    } else {
        figures.push_back(bytes_text(done));
    }
    figures.push_back(bytes_text(static_cast<std::uint64_t>(rate)) + "/s");
    if (total && rate > 0) {
        const double left = static_cast<double>(*total > done ? *total - done : 0) / rate;
        figures.push_back(duration_text(static_cast<std::uint64_t>(left + 0.999)) + " left");
    }
    std::string tail;
    for (;;) {
        tail.clear();
        for (const std::string& f : figures) tail += (tail.empty() ? "" : "  ") + f;
        if (characters(tail) <= width || figures.size() == 1) break;
        figures.pop_back();
    }
    // The name first, cut at its front when it must be, and then the bar in the room left,
    // between its least and most; where both do not fit, the name alone, and where even a cut
    // name does not, neither.
    const std::size_t room = width > characters(tail) ? width - characters(tail) : 0;
    constexpr std::size_t kBarSpace = kBarLeast + 3;  // "[", the cells, "] "
    const bool both = total && room >= kNameLeast + 2 + kBarSpace;
    std::string text;
    if (room >= kNameLeast + 2) {
        text = cut_front(name, room - 2 - (both ? kBarSpace : 0));
        text += "  ";
    }
    const std::size_t cells = both ? std::min(kBarMost, room - characters(text) - 3) : 0;
    if (cells > 0) {
        const std::size_t filled = static_cast<std::size_t>(part * cells / whole);
        text += '[';
        text.append(filled, '#');
        text.append(cells - filled, '.');
        text += "] ";
    }
    text += tail;
    // Too narrow even for the share done: cut, so that the line never wraps.
    if (characters(text) > width) text = first_characters(text, width);
    return text;
}

void Bar::begin(std::string_view name, std::optional<std::uint64_t> total) {
    erase();
    name_ = name;
    total_ = total;
    done_ = 0;
    started_ = platform_.steady_milliseconds();
    active_ = !broken_;
}

void Bar::tick() {
    const std::uint64_t now = platform_.steady_milliseconds();
    const std::uint64_t elapsed = now - started_;
    if (elapsed < kDelay) return;
    if (drawn_ > 0 && now - drawn_at_ < kInterval) return;
    const std::string text = line(name_, done_, total_, elapsed, columns_);
    const std::size_t length = characters(text);
    std::string out = "\r" + text;
    // Blanks over the end of a longer drawing before.
    if (length < drawn_) out.append(drawn_ - length, ' ');
    write(out);
    drawn_ = broken_ ? 0 : std::max<std::size_t>(length, 1);
    drawn_at_ = now;
}

void Bar::erase() {
    if (drawn_ == 0) return;
    std::string out = "\r";
    out.append(drawn_, ' ');
    out += '\r';
    drawn_ = 0;
    write(out);
}

void Bar::write(const std::string& text) {
    if (broken_) return;
    if (!platform_.write_host_stderr(text)) {
        broken_ = true;
        active_ = false;
    }
}

std::unique_ptr<Bar> make_bar(Platform& platform, bool quiet) {
    if (quiet) return nullptr;
    const HostTerminal terminal = platform.host_error_terminal();
    if (!terminal.is_terminal) return nullptr;
    return std::make_unique<Bar>(platform, terminal.columns > 0 ? terminal.columns : 80);
}

}  // namespace veld::progress
