// GETPARM: the command-line argument as a 120-character field.
#pragma once

#include "base/fixed.h"
#include "base/linkage.h"
#include "base/platform.h"
#include "textutil/lineedit.h"

namespace veld {

class GetParm {
public:
    GetParm(Platform& os, LineEdit& lineedit) : os_(os), lineedit_(lineedit) {}

    // Positions 1-80: the command tail's first 80 characters with their
    // leading blanks removed; 81-120 blank. All blank when there is no tail.
    void call(Text<120>& parameter);

private:
    Platform& os_;
    LineEdit& lineedit_;
    ActiveFlag active_;
    CommandTail tail_;
    LineEditRequest edit_;
};

}  // namespace veld
