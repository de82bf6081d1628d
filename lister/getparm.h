// GETPARM: the command-line argument as a 120-character field.
#pragma once

#include "platform/fixed.h"
#include "platform/linkage.h"
#include "platform/platform.h"
#include "textutil/lineedit.h"

namespace veld {

class GetParm {
public:
    explicit GetParm(Platform& os) : os_(os) {}

    // Positions 1-80: the command tail's first 80 characters with their
    // leading blanks removed; 81-120 blank. All blank when there is no tail.
    void call(Text<120>& parameter);

private:
    Platform& os_;
    ActiveFlag active_;
    CommandTail tail_;
    LineEditRequest edit_;
};

}  // namespace veld
