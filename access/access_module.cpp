// VELDIO and VELTIO: requests on the input and output file of one instance.
#include "access/access_module.h"

#include <algorithm>
#include <span>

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
      input_file_(files, std::span<char>(input_buffer_.data(), record_length_), true),
      output_file_(files, std::span<char>(output_buffer_.data(), record_length_), false) {
    request_.path_variable.clear();
    request_.extension.assign(instance.extension);
    request_.suffix.assign(instance.suffix);
    request_.input_suffix.assign("[T]");
    request_.output_suffix.assign("[T]");
    request_.backup_flag = 'N';
    request_.error_code.clear();
    request_.caller_name = module_name_;
}

// Never clears what an earlier step of the call set; a later error replaces
// the code of an earlier one.
void AccessModule::check(FileAccessRequest& block, const Text<2>& file_status) {
    if (file_status[0] == '0' && file_status[1] == '0') return;
    if (file_status[0] == '1' && file_status[1] == '0') {
        if (block.status == ' ') block.status = '.';
        return;
    }
    block.status = 'E';
    request_.error_code = file_status;
}

void AccessModule::get(FileAccessRequest& block, char* record) {
    RecordFile* file = nullptr;
    Text<2>* saved = nullptr;
    if (update_flag_ == 'Y') {
        file = &output_file_;
        saved = &output_status_;
    } else if (input_state_ == 'O') {
        file = &input_file_;
        saved = &input_status_;
    } else {
        block.status = 'E';
        request_.error_code.assign("WS");
        return;
    }
    files_.read_next(*file);
    *saved = file->file_status;
    if ((*saved)[0] == '1') saved->assign("10");
    check(block, *saved);
    if ((*saved)[0] == '0' && (*saved)[1] == '0') std::copy_n(file->record_buffer.data(), record_length_, record);
}

void AccessModule::call(FileAccessRequest& block, char* record) {
    CallGuard guard{os_, active_, guard_name_};
    os_.return_code = 0;
    fileserv_return_code_ = 0;

    block.status = ' ';
    request_.error_code.clear();
    request_.file_name = block.file_name;
    function_ = block.function;

    switch (function_) {
        case 'I': open_input(block); break;
        case 'O': open_output(block); break;
        case 'X': open_extend(block); break;
        case 'G': get(block, record); break;
        case 'P': put(block, record); break;
        case 'C':
            close_input(block);
            close_output(block);
            break;
        case 'E': erase(block); break;
        case 'B': back_up(block); break;
        default: block.status = 'O'; break;
    }

    // The one report of the call: the last error code set during it.
    if (!request_.error_code.is_blank()) fileserv('L');
    // The record-file layer's services set the return code too; the caller
    // sees the one of the last FILESERV request.
    os_.return_code = fileserv_return_code_;
}

void AccessModule::open_input(FileAccessRequest& block) {
    close_input(block);
    if (!name_test(block)) return;

    fileserv('I');
    if (request_.result != ' ') {
        // No such file: the caller alone decides what to say.
        block.status = 'E';
        input_path_.clear();
        return;
    }
    input_path_ = request_.resolved_path;
    input_file_.path_field = input_path_;
    files_.open(input_file_, OpenMode::input);
    input_status_ = input_file_.file_status;
    input_state_ = 'O';
    update_flag_ = 'N';
    check(block, input_status_);
}

void AccessModule::open_output(FileAccessRequest& block) {
    close_output(block);
    if (!name_test(block)) return;

    fileserv('O');
    output_path_ = request_.resolved_path;
    OpenMode mode = OpenMode::output;
    if (output_path_ == input_path_) {
        // Update mode: the file read so far is opened again for input-output.
        // The input path is kept, so a further "O" of the name enters it again.
        if (input_state_ == 'O') {
            files_.close(input_file_);
            input_status_ = input_file_.file_status;  // not checked
            input_state_ = 'C';
        }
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
    close_output(block);
    if (!name_test(block)) return;

    fileserv('M');
    output_path_ = request_.resolved_path;
    update_flag_ = 'N';
    open_output_file(block, request_.result == ' ' ? OpenMode::extend : OpenMode::output, 'X');
}

// The output state is set also when the open failed: the file counts as open.
void AccessModule::open_output_file(FileAccessRequest& block, OpenMode mode, char state) {
    output_file_.path_field = output_path_;
    files_.open(output_file_, mode);
    output_status_ = output_file_.file_status;
    output_state_ = state;
    check(block, output_status_);
}


void AccessModule::put(FileAccessRequest& block, const char* record) {
    if (update_flag_ != 'Y' && output_state_ != 'O' && output_state_ != 'X') {
        block.status = 'E';
        request_.error_code.assign("WS");
        return;
    }
    std::copy_n(record, record_length_, output_buffer_.data());
    if (update_flag_ == 'Y') files_.rewrite(output_file_, record_length_);
    else files_.write(output_file_, record_length_);
    output_status_ = output_file_.file_status;
    check(block, output_status_);
}

void AccessModule::erase(FileAccessRequest& block) {
    close_output(block);
    fileserv('O');
    if (request_.result != ' ') return;  // nothing to erase here
    fileserv('E');
    if (request_.result != ' ') block.status = 'E';
}

void AccessModule::back_up(FileAccessRequest& block) {
    request_.backup_flag = 'Y';
    fileserv('B');
    request_.backup_flag = 'N';
    if (request_.result != ' ') {
        block.status = 'E';
        request_.error_code.assign("BK");
    }
}

void AccessModule::close_input(FileAccessRequest& block) {
    if (input_state_ == 'O') {
        files_.close(input_file_);
        input_status_ = input_file_.file_status;
        input_state_ = 'C';
        check(block, input_status_);
    }
    input_path_.clear();
}

void AccessModule::close_output(FileAccessRequest& block) {
    if (output_state_ == 'O' || output_state_ == 'X') {
        files_.close(output_file_);
        output_status_ = output_file_.file_status;
        output_state_ = 'C';
        check(block, output_status_);
    }
    output_path_.clear();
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
    block.status = 'E';
    request_.error_code.assign("FN");
    return false;
}


void AccessModule::fileserv(char function) {
    request_.function = function;
    fileserv_.call(request_);
    fileserv_return_code_ = os_.return_code;
}

}  // namespace veld
