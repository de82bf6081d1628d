// VELD: start-up, the walk over the save file, and the stop.
#include "lister/veld.h"

#include <algorithm>
#include <string_view>

#include "lister/exit_status.h"

namespace veld {

namespace {
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kDescriptorEntry = "QSRDSSPC.1";
constexpr std::string_view kEntryMarker = "\xFF\xFF\xFF\xFF";
// Target-release codes below this are saves of the older layout.
constexpr std::uint8_t kNewerLayout = 0x40;
// "L/D OBJECT DESCRIPTOR" in EBCDIC.
constexpr std::string_view kObjectDescriptor =
    "\xD3\x61\xC4\x40\xD6\xC2\xD1\xC5\xC3\xE3\x40\xC4\xC5\xE2\xC3\xD9\xC9\xD7\xE3\xD6\xD9";
}  // namespace

int Veld::run() {
    CallGuard guard{os_, active_, "VELD"};
    os_.return_code = 0;

    getparm_.call(parameter_);
    if (parameter_.is_blank()) return stop();

    std::copy_n(parameter_.data(), kCharConvMax, conversion_text_);
    conversion_.function = 'U';
    conversion_.status = ' ';
    charconv_.call(conversion_, conversion_text_, conversion_result_);

    save_block_.file_name.assign(std::string_view(conversion_text_, 8));
    save_block_.function = 'I';
    call_and_note_error(veldio_, save_block_, save_record_);
    if (save_block_.status != ' ') {
        os_.write_stdout("Save file ", false);
        os_.write_stdout(save_block_.file_name.view(), false);
        os_.write_stdout(".sav, not found", true);
        // Missing, or gone before its open: VELDIO reported nothing. A save file that exists
        // but cannot be opened was reported, and is a file error.
        save_not_found_ = !veldio_.reported();
        file_error_ = true;
        return stop();
    }

    listing_block_.file_name = save_block_.file_name;
    listing_block_.function = 'O';
    call_and_note_error(veltio_, listing_block_, listing_line_.data());
    listing_line_.clear();

    walk();

    // The listing closes first: while the save file is open it is held locked, so an error
    // report of the listing's close cannot be stored in the save file (a log that is it).
    listing_block_.function = 'C';
    call_and_note_error(veltio_, listing_block_, listing_line_.data());
    save_block_.function = 'C';
    call_and_note_error(veldio_, save_block_, save_record_);
    return stop();
}

bool Veld::noted_file_error(const FileAccessRequest& block) {
    if (block.status != 'E') return false;
    file_error_ = true;
    return true;
}

void Veld::call_and_note_error(AccessModule& module, FileAccessRequest& block, char* record) {
    module.call(block, record);
    noted_file_error(block);
}

void Veld::read_record() {
    veldio_.call(save_block_, save_record_);
    if (noted_file_error(save_block_)) read_failed_ = true;
}

bool Veld::walk_over() const { return save_block_.status != ' ' || read_failed_; }

bool Veld::get() {
    read_record();
    return !walk_over();
}

void Veld::skip(std::int64_t n) {
    // Nearly every read of a run is made here. read_record() is inlined, so VELDIO is called
    // from this loop itself: on hosts that refill the return-stack buffer whenever the kernel
    // returns, every call level between this loop and the read costs a mispredicted return
    // per record.
    for (; n > 0; --n) {
        read_record();
        // The end of the file, or a failed read: the walk ends at its next
        // status test, and reads of a failing file would only fail again,
        // each reported, for as many records as the count claims.
        if (save_block_.status != ' ') return;
    }
}

std::uint8_t Veld::byte_value(int position) {
    conversion_text_[0] = entry_[position - 1];
    conversion_.function = 'D';
    charconv_.call(conversion_, conversion_text_, conversion_result_);
    return static_cast<std::uint8_t>(conversion_result_[0].get());
}

void Veld::translate(const char* source, int first, int count) {
    CharConv& charconv = charconv_;  // held, not reloaded after each character stored
    for (int j = 0; j < count; ++j) {
        conversion_text_[0] = source[first - 1 + j];
        conversion_.function = 'X';
        conversion_.status = '.';
        conversion_.length.set(1);
        charconv.call(conversion_, conversion_text_, conversion_result_);
        char c = conversion_text_[0];
        name_work_[j] = static_cast<unsigned char>(c) <= 0x20 ? ' ' : c;
    }
}

void Veld::put_line() {
    listing_block_.function = 'P';
    call_and_note_error(veltio_, listing_block_, listing_line_.data());
    listing_line_.clear();
}

bool Veld::next_entry() {
    if (next_offset_ == 0) {
        if (!get()) return false;
        entry_ = save_record_;
        entry_offset_ = 0;
        return true;
    }
    // The previous entry ended inside the record: what follows it there and
    // the start of the next record make a header, if it is one.
    int rest = kPayloadLength - next_offset_;
    std::copy_n(save_record_ + next_offset_, rest, header_);
    if (!get()) return false;
    std::copy_n(save_record_, next_offset_, header_ + rest);
    if (std::string_view(header_, 4) == kEntryMarker) {
        entry_ = header_;
        entry_offset_ = next_offset_;
    } else {
        entry_ = save_record_;
        entry_offset_ = 0;
    }
    next_offset_ = 0;
    return true;
}

bool Veld::is_compressed(std::uint32_t& compressed_length) {
    if (std::string_view(entry_, 4) != kEntryMarker ||
        std::string_view(entry_ + 150, kObjectDescriptor.size()) != kObjectDescriptor)
        return false;
    compressed_length = 0;
    for (int position = 373; position <= 376; ++position)
        compressed_length = compressed_length << 8 | byte_value(position);
    return compressed_length != 0;
}

void Veld::move_past(std::int64_t end) {
    std::int64_t records = end / kPayloadLength;
    next_offset_ = static_cast<int>(end % kPayloadLength);
    skip(next_offset_ == 0 ? records - 1 : records);
}

bool Veld::older_layout() {
    if (std::string_view(entry_, 4) != kEntryMarker ||
        std::string_view(entry_ + 150, kObjectDescriptor.size()) != kObjectDescriptor)
        return false;
    const std::uint8_t target = byte_value(85);
    return target != 0 && target < kNewerLayout;
}

Veld::EntryFrame Veld::frame_entry() {
    record_count_ = 0;
    for (int position = 205; position <= 208; ++position)
        record_count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(record_count_) << 8 |
                                                  byte_value(position));
    if (entry_offset_ == 0 && older_layout()) {
        std::int32_t body = 0;
        for (int position = 73; position <= 76; ++position)
            body = static_cast<std::int32_t>(static_cast<std::uint32_t>(body) << 8 | byte_value(position));
        record_count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(body) + 1);
        // Such an entry may be shorter than 9 records (a command takes 4): it is read to its
        // end and no further, with no descriptor text.
        if (record_count_ > 0 && record_count_ < 9)
            return {false, static_cast<std::int64_t>(record_count_) * kPayloadLength};
    }

    std::uint32_t compressed_length = 0;
    if (is_compressed(compressed_length)) {
        // The header ends at the start of the record after it, or inside
        // the record area when the entry began inside a record.
        std::int64_t header_end = entry_offset_ == 0 ? kPayloadLength : entry_offset_;
        return {false, header_end + compressed_length};
    }
    if (entry_offset_ != 0) {
        // Not compressed, yet begun inside a record: it takes its records'
        // worth of the stream, at least 9, and shows no descriptor.
        std::int64_t records = std::max<std::int64_t>(record_count_, 9);
        return {false, (records - 1) * kPayloadLength + entry_offset_};
    }
    return {true, 0};
}

void Veld::build_line() {
    for (int k = 0; k < 2; ++k) {
        std::uint8_t v = byte_value(35 + k);
        listing_line_[2 * k] = kHexDigits[v / 16];
        listing_line_[2 * k + 1] = kHexDigits[v % 16];
    }
    translate(entry_, 5, 30);
    std::copy_n(name_work_.data(), 30, listing_line_.data() + 6);
}

bool Veld::is_descriptor_line() const {
    std::string_view line = listing_line_.view();
    return line.substr(6, 10) == kDescriptorEntry && line.substr(16, 20).find_first_not_of(' ') == std::string_view::npos;
}

std::int64_t Veld::add_descriptor() {
    skip(8);  // up to the entry's 9th record
    name_work_.clear();
    translate(save_record_, 259, 10);
    if (!is_descriptor_line()) return 0;
    std::copy_n(name_work_.data(), 10, listing_line_.data() + 26);
    if (std::string_view(name_work_.data(), 10).find_first_not_of(' ') != std::string_view::npos) {
        std::copy_n(name_work_.data(), 10, first_library_.data());
        have_library_ = true;
        return 0;
    }
    // The space header's data offset, positions 30-32 of this record; the library lies 2
    // bytes into the data, and must lie in one record of the entry after this one.
    std::int64_t offset = 0;
    for (int position = 30; position <= 32; ++position) {
        conversion_text_[0] = save_record_[position - 1];
        conversion_.function = 'D';
        charconv_.call(conversion_, conversion_text_, conversion_result_);
        offset = offset << 8 | conversion_result_[0].get();
    }
    const std::int64_t record = 9 + offset / kPayloadLength;
    if (record <= 9 || record > record_count_ || offset % kPayloadLength + 12 > kPayloadLength) return 0;
    library_position_ = static_cast<int>(offset % kPayloadLength) + 3;
    return record;
}

void Veld::add_library(std::int64_t record) {
    skip(record - 9);
    if (save_block_.status != ' ') return;  // the entry ends early: the line as it is
    name_work_.clear();
    translate(save_record_, library_position_, 10);
    std::copy_n(name_work_.data(), 10, listing_line_.data() + 26);
    if (!have_library_) {
        std::copy_n(name_work_.data(), 10, first_library_.data());
        have_library_ = true;
    }
}

void Veld::move_past_entry(const EntryFrame& frame) {
    if (frame.by_count) skip(static_cast<std::int64_t>(record_count_) - 9);
    else move_past(frame.end);
}

void Veld::walk() {
    save_block_.function = 'G';
    skip(8);  // the file header
    if (walk_over()) return;

    while (next_entry()) {
        const EntryFrame frame = frame_entry();
        build_line();
        std::int64_t library_record = 0;
        if (frame.by_count) library_record = add_descriptor();
        else if (have_library_ && is_descriptor_line()) std::copy_n(first_library_.data(), 10, listing_line_.data() + 26);
        if (library_record > 0) {
            // The same reads as by the count alone: up to the library's record, then the rest.
            add_library(library_record);
            put_line();
            skip(static_cast<std::int64_t>(record_count_) - library_record);
        } else {
            put_line();
            move_past_entry(frame);
        }
        if (walk_over()) return;
    }
}

int Veld::stop() {
    files_.close_all();
    // From the failure met, not from the shared return code: after an error report that holds
    // the log module's own result (or 2 when there is no module), which says nothing of the run.
    if (save_not_found_) return kExitNotFound;
    return file_error_ ? kExitFileError : kExitDone;
}

}  // namespace veld
