// VELDIO and VELTIO: the record-file access modules, one design with two
// instances.
//
// (The access helper writes the whole contract here. Public API fixed:)
#pragma once

#include "fileserv/fileserv.h"
#include "platform/fixed.h"
#include "platform/platform.h"
#include "recfile/record_file.h"

namespace veld {

struct FileAccessRequest {
    Text<4> reserved{std::string_view("\0\0\0\0", 4)};
    char function = ' ';
    char status = ' ';  // " " done, "." end of file, "E" error, "O" unknown function
    Text<8> file_name;
};
static_assert(sizeof(FileAccessRequest) == 14);

// What tells the two instances apart.
struct AccessInstance {
    const char* module_name;  // 8 characters, blank-padded
    const char* extension;    // 3 characters
    const char* suffix;       // format suffix
    std::uint16_t record_length;
};

inline constexpr std::uint16_t kSaveRecordLength = 528;
inline constexpr std::uint16_t kListingRecordLength = 40;
extern const AccessInstance kVeldio;  // the save file: "SAV", "[B]", 528
extern const AccessInstance kVeltio;  // the listing: "INF", "[N]", 40

class AccessModule {
public:
    AccessModule(const AccessInstance& instance, Platform& os, FileServ& fileserv, RecordFiles& files);
    // `record` holds one record of the instance's record length.
    void call(FileAccessRequest& block, char* record);
};

}  // namespace veld
