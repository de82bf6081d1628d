// VELD: start-up, the walk over the save file, and the stop.
#include "lister/veld.h"

#include <algorithm>
#include <string_view>

namespace veld {

namespace {
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kDescriptorEntry = "QSRDSSPC.1";
}  // namespace

int Veld::run() {
    CallGuard guard{active_, "VELD"};
    os_.return_code = 0;

    getparm_.call(parameter_);
    if (parameter_.is_blank()) return stop();

    std::copy_n(parameter_.data(), kCharConvMax, conversion_text_);
    conversion_.function = 'U';
    conversion_.status = ' ';
    CHARCONV(conversion_, conversion_text_, conversion_result_);

    save_block_.file_name.assign(std::string_view(conversion_text_, 8));
    save_block_.function = 'I';
    veldio_.call(save_block_, save_record_);
    if (save_block_.status != ' ') {
        os_.write_stdout("Save file ", false);
        os_.write_stdout(save_block_.file_name.view(), false);
        os_.write_stdout(".sav, not found", true);
        // Another failure than a missing file may leave the return code 0;
        // a run that could not list anything still must not end with 0.
        file_error_ = true;
        return stop();
    }

    listing_block_.file_name = save_block_.file_name;
    listing_block_.function = 'O';
    veltio_.call(listing_block_, listing_line_.data());
    if (listing_block_.status == 'E') file_error_ = true;
    listing_line_.clear();

    walk();

    save_block_.function = 'C';
    veldio_.call(save_block_, save_record_);
    if (save_block_.status == 'E') file_error_ = true;
    listing_block_.function = 'C';
    veltio_.call(listing_block_, listing_line_.data());
    if (listing_block_.status == 'E') file_error_ = true;
    return stop();
}

bool Veld::get() {
    veldio_.call(save_block_, save_record_);
    if (save_block_.status == 'E') file_error_ = true;
    return save_block_.status == ' ';
}

void Veld::skip(std::int64_t n) {
    for (; n > 0; --n) {
        get();
        if (save_block_.status == '.') return;
    }
}

std::uint8_t Veld::byte_value(int position) {
    conversion_text_[0] = save_record_[position - 1];
    conversion_.function = 'D';
    CHARCONV(conversion_, conversion_text_, conversion_result_);
    return static_cast<std::uint8_t>(conversion_result_[0].get());
}

void Veld::translate(int first, int count) {
    for (int j = 0; j < count; ++j) {
        conversion_text_[0] = save_record_[first - 1 + j];
        conversion_.function = 'X';
        conversion_.status = '.';
        conversion_.length.set(1);
        CHARCONV(conversion_, conversion_text_, conversion_result_);
        char c = conversion_text_[0];
        name_work_[j] = static_cast<unsigned char>(c) <= 0x20 ? ' ' : c;
    }
}

void Veld::put_line() {
    listing_block_.function = 'P';
    veltio_.call(listing_block_, listing_line_.data());
    if (listing_block_.status == 'E') file_error_ = true;
    listing_line_.clear();
}

void Veld::walk() {
    save_block_.function = 'G';
    skip(8);  // the file header
    if (save_block_.status != ' ') return;

    while (get()) {
        record_count_ = 0;
        for (int position = 205; position <= 208; ++position)
            record_count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(record_count_) << 8 |
                                                      byte_value(position));

        for (int k = 0; k < 2; ++k) {
            std::uint8_t v = byte_value(35 + k);
            listing_line_[2 * k] = kHexDigits[v / 16];
            listing_line_[2 * k + 1] = kHexDigits[v % 16];
        }

        translate(5, 30);
        std::copy_n(name_work_.data(), 30, listing_line_.data() + 6);

        skip(8);  // up to the entry's 9th record
        name_work_.clear();
        translate(259, 10);
        std::string_view line = listing_line_.view();
        if (line.substr(6, 10) == kDescriptorEntry &&
            line.substr(16, 20).find_first_not_of(' ') == std::string_view::npos)
            std::copy_n(name_work_.data(), 10, listing_line_.data() + 26);

        put_line();

        skip(static_cast<std::int64_t>(record_count_) - 9);
        if (save_block_.status != ' ') return;
    }
}

int Veld::stop() {
    files_.close_all();
    int status = os_.return_code & 0xFF;
    if (status == 0 && file_error_) status = 1;
    return status;
}

}  // namespace veld
