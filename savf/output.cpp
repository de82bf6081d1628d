// Standard output and error of a run, through the platform's host-file services.
#include "savf/output.h"

#include <algorithm>

namespace veld::savf {

namespace {
// A threshold, not a maximum: the text that crosses it is appended whole and written with the
// rest.
constexpr std::size_t kPiece = 64 * 1024;
}

void Output::out(std::string_view utf8) {
    if (failed_) return;
    pending_.append(utf8);
    if (pending_.size() >= kPiece) flush();
}

void Output::flush() {
    if (failed_ || pending_.empty()) return;
    // When standard output goes elsewhere, writing it does not disturb the bar, so the bar stays.
    if (bar_ && output_on_terminal_) bar_->erase();
    HostStatus s = platform_.write_host_stdout(pending_);
    // Cleared even when the write failed, so no text is tried twice.
    pending_.clear();
    if (!s) fail(s, "standard output");
}

void Output::error(std::string_view message) {
    std::string line = "savf: ";
    line += view::shown_host(message);
    line += '\n';
    write_error(line);
}

void Output::error_text(std::string_view text) {
    std::string lines;
    for (std::size_t start = 0; start < text.size();) {
        // Without a further line end, find() gives npos and min() turns it into the text's size.
        // For "a\nb" the pieces are "a" and "b", and `start` goes 0, 2, 4, which ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines += view::shown_host(text.substr(start, end - start));
        if (end < text.size()) lines += '\n';
        start = end + 1;
    }
    write_error(lines);
}

void Output::write_error(std::string_view text) {
    // If this flush fails, fail() has already reported it and the message is dropped.
    flush();
    if (failed_) return;
    if (bar_) bar_->erase();
    HostStatus s = platform_.write_host_stderr(text);
    if (!s) failed_ = true;  // nowhere left to say so
}

void Output::fail(const HostStatus& status, std::string_view stream) {
    failed_ = true;
    if (bar_) bar_->erase();
    std::string line = "savf: ";
    line += stream;
    line += ": ";
    line += view::shown_host(status.message);
    line += '\n';
    // Written directly, since write_error() would return at once with `failed_` set.
    platform_.write_host_stderr(line);
}

}  // namespace veld::savf
