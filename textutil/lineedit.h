// LINEEDIT: edits one 80-character line by a one-letter function code.
#pragma once

#include "base/fixed.h"
#include "base/linkage.h"

namespace veld {

struct LineEditRequest {
    Text<4> reserved;
    char function = ' ';
    char status = ' ';  // " " done, "O" refused
    Le16 number;        // position, width or count in; the function's result out
    Text<80> line;
    Text<80> argument;
};
static_assert(sizeof(LineEditRequest) == 168);

class Platform;

// LINEEDIT. It keeps no data between calls but its re-entry flag, and does not touch the
// shared return code; the platform is only where a fatal linkage error ends the run.
class LineEdit {
public:
    explicit LineEdit(Platform& os) : os_(os) {}

    void call(LineEditRequest& request);

private:
    Platform& os_;
    ActiveFlag active_;
};

}  // namespace veld
