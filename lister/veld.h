// VELD: the lister. Reads NAME.SAV through VELDIO, writes one line per saved
// object to NAME.INF through VELTIO.
//
// The save file is read strictly in order, one 528-byte record per VELDIO
// "G": 8 header records, then object entries of whole records. An entry's
// first record gives its name (positions 5-34, EBCDIC), two code bytes
// (35-36) and its record count (205-208, big-endian); its 9th record holds a
// descriptor text (259-268) shown for the entry named "QSRDSSPC.1". The
// listing line is the code bytes in hexadecimal, two blanks and the name.
//
// Exit status: the low byte of the shared return code at the stop; 0 after a
// normal run and when there is no argument; after the not-found message the
// error of the failed search (2 for a missing file). A run in which a file
// error was reported, and which would otherwise end with 0, ends with 1, so
// that an incomplete listing is never reported as success.
#pragma once

#include <cstdint>

#include "access/access_module.h"
#include "lister/getparm.h"
#include "platform/fixed.h"
#include "platform/linkage.h"
#include "platform/platform.h"
#include "recfile/record_file.h"
#include "textutil/charconv.h"

namespace veld {

class Veld {
public:
    Veld(Platform& os, GetParm& getparm, AccessModule& veldio, AccessModule& veltio, RecordFiles& files)
        : os_(os), getparm_(getparm), veldio_(veldio), veltio_(veltio), files_(files) {}

    // The whole run; returns the exit status.
    int run();

private:
    // Reads the next save-file record; false once the status is not blank.
    bool get();
    // Reads n records without looking at the status between them. Once the
    // file has reported its end every further read only reports it again,
    // so the remaining reads are left out.
    void skip(std::int64_t n);
    std::uint8_t byte_value(int position);
    void translate(int first, int count);  // record positions into the work area
    void put_line();
    void walk();
    int stop();

    Platform& os_;
    GetParm& getparm_;
    AccessModule& veldio_;
    AccessModule& veltio_;
    RecordFiles& files_;
    ActiveFlag active_;

    Text<120> parameter_;
    FileAccessRequest save_block_;
    char save_record_[kSaveRecordLength] = {};
    FileAccessRequest listing_block_;
    Text<kListingRecordLength> listing_line_;
    Text<32> name_work_;
    CharConvRequest conversion_;
    char conversion_text_[kCharConvMax] = {};
    Le16 conversion_result_[kCharConvMax] = {};
    std::int32_t record_count_ = 0;
    bool file_error_ = false;  // an access module answered "E"
};

}  // namespace veld
