// VELDIO and VELTIO: requests on the input and output file of one instance.
#include "access/access_module.h"

#include <algorithm>

namespace veld {

const AccessInstance kVeldio{"VELDIO  ", "SAV", "[B]", kSaveRecordLength};
const AccessInstance kVeltio{"VELTIO  ", "INF", "[N]", kListingRecordLength};

AccessModule::AccessModule(const AccessInstance& instance, Platform& os, FileServ& fileserv,
                           RecordFiles& files)
    : os_(os),
      fileserv_(fileserv),
      files_(files),
      module_name_(instance.module_name),
      guard_name_(module_name_.trimmed()),
      record_length_(std::min<std::uint16_t>(instance.record_length, kBufferSize)),
      input_(files, record_length_, false),
      output_(files, record_length_, false) {
    request_.path_variable.clear();
    request_.extension.assign(instance.extension);
    request_.suffix.assign(instance.suffix);
    request_.input_suffix.assign("[T]");
    request_.output_suffix.assign("[T]");
    request_.backup_flag = 'N';
    request_.error_code.clear();
    request_.caller_name = module_name_;
}

void AccessModule::fail(FileAccessRequest& block, std::string_view code) {
    block.status = 'E';
    request_.error_code.assign(code);
}

void AccessModule::take_status(Side& side, FileAccessRequest& block) {
    side.status = side.file.file_status;
    note_file_status(block, side.status);
}

void AccessModule::serve(FileAccessRequest& block, char* record) {
    switch (function_) {
        case 'I': open_input(block); break;
        case 'O': open_output(block); break;
        case 'X': open_extend(block); break;
        case 'P': put(block, record); break;
        case 'C':
            close(input_, block);
            close(output_, block);
            break;
        case 'E': erase(block); break;
        case 'B': back_up(block); break;
        default: block.status = 'O'; break;
    }
}

void AccessModule::open_input(FileAccessRequest& block) {
    close(input_, block);
    if (!name_test(block)) return;

    fileserv('I');
    if (request_.result != ' ') {
        // No such file: the caller alone decides what to say.
        block.status = 'E';
        input_.path.clear();
        return;
    }
    input_.path = request_.resolved_path;
    input_.file.path_field = input_.path;
    files_.open(input_.file, OpenMode::input);
    if (input_.file.file_status == "92") {
        // Gone between the existence query and the open: not found, as if the query had said so.
        // An input file is never optional, so it cannot pass for an empty one.
        fileserv_return_code_ = os_.return_code;
        block.status = 'E';
        input_.path.clear();
        return;
    }
    input_.state = 'O';
    update_flag_ = 'N';
    take_status(input_, block);
}

void AccessModule::open_output(FileAccessRequest& block) {
    close(output_, block);
    if (!name_test(block)) return;

    fileserv('O');
    output_.path = request_.resolved_path;
    OpenMode mode = OpenMode::output;
    if (output_.path == input_.path) {
        // Update mode: the file read so far is opened again for input-output.
        // The input path is kept, so a further "O" of the name enters it
        // again; the outcome of the input's close is not noted.
        close_file(input_);
        update_flag_ = 'Y';
        mode = OpenMode::input_output;
    } else {
        // A caller that wants a backup asks for one with "B".
        request_.backup_flag = 'N';
        fileserv('B');
        update_flag_ = 'N';
    }
    open_output_file(block, mode, 'O');
}

void AccessModule::open_extend(FileAccessRequest& block) {
    close(output_, block);
    if (!name_test(block)) return;

    fileserv('M');
    output_.path = request_.resolved_path;
    update_flag_ = 'N';
    open_output_file(block, request_.result == ' ' ? OpenMode::extend : OpenMode::output, 'X');
}

// The output state is set also when the open failed: the file counts as open.
void AccessModule::open_output_file(FileAccessRequest& block, OpenMode mode, char state) {
    output_.file.path_field = output_.path;
    files_.open(output_.file, mode);
    output_.state = state;
    take_status(output_, block);
}

void AccessModule::put(FileAccessRequest& block, const char* record) {
    if (update_flag_ != 'Y' && output_.state == 'C') {
        fail(block, "WS");
        return;
    }
    std::copy_n(record, record_length_, output_.buffer.data());
    if (update_flag_ == 'Y') files_.rewrite(output_.file, record_length_);
    else files_.write(output_.file, record_length_);
    take_status(output_, block);
}

void AccessModule::erase(FileAccessRequest& block) {
    close(output_, block);
    fileserv('O');
    if (request_.result != ' ') return;  // nothing to erase here
    fileserv('E');
    if (request_.result != ' ') block.status = 'E';
}

void AccessModule::back_up(FileAccessRequest& block) {
    request_.backup_flag = 'Y';
    fileserv('B');
    request_.backup_flag = 'N';
    if (request_.result != ' ') fail(block, "BK");
}

bool AccessModule::close_file(Side& side) {
    if (side.state == 'C') return false;
    files_.close(side.file);
    side.status = side.file.file_status;
    side.state = 'C';
    return true;
}

void AccessModule::close(Side& side, FileAccessRequest& block) {
    if (close_file(side)) note_file_status(block, side.status);
    side.path.clear();
}

// The name passes when it is greater than eight blanks, byte by byte as
// unsigned values: its first character that is not a blank lies above the
// blank. Eight blanks and a name that starts with a control character or a
// binary zero fail.
bool AccessModule::name_test(FileAccessRequest& block) {
    for (std::size_t i = 0; i < block.file_name.size(); ++i) {
        unsigned char c = block.file_name.byte(i);
        if (c == ' ') continue;
        if (c > ' ') return true;
        break;
    }
    fail(block, "FN");
    return false;
}

void AccessModule::fileserv(char function) {
    request_.function = function;
    fileserv_.call(request_);
    fileserv_return_code_ = os_.return_code;
}

}  // namespace veld
