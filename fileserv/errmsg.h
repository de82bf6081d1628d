// ERRMSG: the error-message table.
#pragma once

#include "platform/fixed.h"

namespace veld {

struct MessageRequest {
    char function = ' ';  // "G"
    char status = ' ';    // " " done, "O" unknown function
    Text<2> code;
    Text<40> message;
};
static_assert(sizeof(MessageRequest) == 44);

class ErrMsg {
public:
    void call(MessageRequest& request);
};

}  // namespace veld
