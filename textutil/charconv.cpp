// CHARCONV: character conversion by a one-letter function code over the text
// and result areas the caller passes.
#include "textutil/charconv.h"

#include <cstdint>

#include "textutil/tables.h"

namespace veld {
namespace {

void through(const tables::Table& table, unsigned char* text, int count) {
    for (int i = 0; i < count; ++i) text[i] = table[text[i]];
}

}  // namespace

void CharConv::call_general(CharConvRequest& request, char* text, Le16* result) {
    CallGuard guard{os_, active_, "CHARCONV"};
    auto* chars = reinterpret_cast<unsigned char*>(text);

    int count = kCharConvMax;
    if (request.status == '.') {
        std::int16_t length = request.length.get_signed();
        if (length < 0 || length > kCharConvMax) {
            request.status = 'S';
            return;
        }
        if (length == 0) {
            // Nothing to convert, whatever the function asks.
            request.status = ' ';
            return;
        }
        count = length;
    }

    switch (request.function) {
    case 'X': through(tables::kEbcdicToPc, chars, count); break;  // one character: inline in charconv.h
    case 'A': through(tables::kPcToEbcdic, chars, count); break;
    case 'U': through(tables::kUpperCase, chars, count); break;
    case 'L': through(tables::kLowerCase, chars, count); break;
    case 'R': through(tables::kSearchKey, chars, count); break;
    case 'I':
        for (int i = 0; i < count; ++i) chars[i] = static_cast<unsigned char>(~chars[i]);
        break;
    case 'C':
        for (int i = 0; i < count; ++i) result[i].set(tables::kCollatingCode[chars[i]]);
        break;
    case 'N':
        for (int i = 0; i < count; ++i) chars[i] = tables::kCanonicalCharacter[result[i].lo];
        break;
    case 'V':
        for (int i = 0; i < count; ++i) result[i].set(chars[i]);
        break;
    case 'B':
        for (int i = 0; i < count; ++i) chars[i] = result[i].lo;
        break;
    // "D" and "E" handle one character and one word, whatever the count.
    case 'D': result[0].set(chars[0]); break;  // without the length flag: inline in charconv.h
    case 'E': chars[0] = result[0].lo; break;
    default:
        request.status = 'O';
        return;
    }
    request.status = ' ';
}

}  // namespace veld
