// ERRMSG: the lookup in the error-message table.
#include "fileserv/errmsg.h"

namespace veld {

void ErrMsg::call(MessageRequest& request) {
    CallGuard guard{os_, active_, "ERRMSG"};
    if (request.function != 'G') {
        request.status = 'O';
        return;
    }
    table_.back().code = request.code;
    std::size_t row = 0;
    while (table_[row].code != request.code) ++row;
    request.message = table_[row].message;
    request.status = ' ';
}

}  // namespace veld
