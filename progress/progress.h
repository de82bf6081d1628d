// A progress bar for work that reads a file front to back: one line on standard error, redrawn
// in place, for a person watching a terminal.
//
// Contract, stated once:
// - The bar is made only for a terminal (make_bar(): standard error is one and the user did not
//   ask for quiet); everything else leaves the output as it would be without it.
// - One piece of work at a time: begin() with the name shown and the total bytes, when known;
//   advance() with each read's count; end() when it is done. Nothing is drawn before the piece
//   has lasted kDelay, so short work shows nothing; then the line is redrawn at most every
//   kInterval, always from the start of the line ("\r"), padded with blanks over what the last
//   drawing left. Windows's console moves to the start of the line on "\r" too: no escape
//   sequence is written, so any terminal or console shows it.
// - The line (line()): the name, then with a total a bar, the share done, bytes of the total,
//   the rate and the time left; with no total (a pipe) the bytes and the rate only. It is cut
//   to one column less than the terminal's width, so that it never wraps.
// - erase() blanks the line when one is drawn and puts the cursor back at its start: the caller
//   calls it before writing anything else to standard error (or to standard output on the
//   same terminal), so a message never shares a line with the bar; end() and the destructor
//   erase too. The next advance() draws it again.
// - A failing write to standard error stops the bar for the rest of the run.
// - Cost: advance() adds and compares; the clock is read once a read, and only after the
//   first drawing is the line formatted again (at most every kInterval).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"

namespace veld::progress {

inline constexpr std::uint64_t kDelay = 1000;    // milliseconds of work before the first drawing
inline constexpr std::uint64_t kInterval = 250;  // milliseconds at least between two drawings

// The text of the bar, at most `columns` - 1 characters (characters, not bytes, of the name).
// `elapsed` is how long the piece has run (milliseconds), for the rate and the time left.
std::string line(std::string_view name, std::uint64_t done, std::optional<std::uint64_t> total,
                 std::uint64_t elapsed, int columns);

// Bytes as people read them: "512 B", "1.5 KiB", "128.0 MiB", "2.0 GiB".
std::string bytes_text(std::uint64_t bytes);

class Bar {
public:
    Bar(Platform& platform, int columns) : platform_(platform), columns_(columns) {}
    ~Bar() { erase(); }
    Bar(const Bar&) = delete;
    Bar& operator=(const Bar&) = delete;

    // A new piece of work: its name as it is to be shown, its size when known.
    void begin(std::string_view name, std::optional<std::uint64_t> total);
    void advance(std::uint64_t bytes) {
        done_ += bytes;
        if (active_) tick();
    }
    void end() {
        erase();
        active_ = false;
    }
    void erase();

private:
    void tick();
    void write(const std::string& text);

    Platform& platform_;
    int columns_;
    std::string name_;
    std::optional<std::uint64_t> total_;
    std::uint64_t done_ = 0;
    std::uint64_t started_ = 0;  // the clock at begin()
    std::uint64_t drawn_at_ = 0;
    std::size_t drawn_ = 0;      // characters on the line now (0: nothing drawn)
    bool active_ = false;
    bool broken_ = false;        // standard error could not be written
};

// A bar when standard error is a terminal and `quiet` is not asked for; otherwise none.
std::unique_ptr<Bar> make_bar(Platform& platform, bool quiet);

}  // namespace veld::progress
