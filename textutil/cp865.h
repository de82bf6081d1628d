// Case rules of the PC code page 865, shared with the file-name matching of
// the platform.
#pragma once

namespace veld::cp865 {

// The character through the upper-case table of CHARCONV "U".
unsigned char to_upper(unsigned char c);
// The character through the lower-case table of CHARCONV "L".
unsigned char to_lower(unsigned char c);

}  // namespace veld::cp865
