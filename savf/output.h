// The two output streams of a run: standard output buffered in large pieces, standard error
// line by line, both through the platform, and the first failure of either.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "progress/progress.h"
#include "view/view.h"

namespace veld::savf {

class Output final : public view::Sink {
public:
    explicit Output(Platform& platform) : platform_(platform) {}
    ~Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Appends to standard output; written once a large piece has gathered, and by flush().
    void out(std::string_view utf8) override;
    // One message line on standard error ("savf: " and a line end are added); what standard
    // output holds so far is written first, so the two read in order on a terminal. The names
    // and texts in it are shown already (view::shown); whatever else it holds goes by the rule
    // of host strings (view::shown_host), so no control character and no byte that is not
    // UTF-8 reaches the terminal, and the message stays one line.
    void error(std::string_view message);
    // Text for standard error (the usage text of the command line): its lines as they stand,
    // but by the same rule within each line.
    void error_text(std::string_view text);
    void flush();

    // The progress bar of the run's reads (progress/progress.h), erased before every message
    // and, when standard output is the terminal too, before every write to it.
    void show_progress(std::unique_ptr<progress::Bar> bar, bool output_on_terminal) {
        bar_ = std::move(bar);
        output_on_terminal_ = output_on_terminal;
    }
    progress::Bar* progress() { return bar_.get(); }

    // An output could not be written: the run ends with status 3. Once it failed nothing
    // more is written.
    bool failed() const { return failed_; }

private:
    void write_error(std::string_view text);
    void fail(const HostStatus& status, std::string_view stream);

    Platform& platform_;
    std::string pending_;
    bool failed_ = false;
    std::unique_ptr<progress::Bar> bar_;
    bool output_on_terminal_ = false;
};

}  // namespace veld::savf
