// LINEEDIT: edits one 80-character line by a one-letter function code.
#pragma once

#include "platform/fixed.h"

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

void LINEEDIT(LineEditRequest& request);

}  // namespace veld
