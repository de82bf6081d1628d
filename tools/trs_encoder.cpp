// Encoder of chunked 12-bit dictionary codes: a greedy longest match over the format's dictionary.
#include "tools/trs_encoder.h"

#include <algorithm>
#include <array>
#include <list>
#include <unordered_map>

#include "tools/savefile_stream.h"

namespace veld::savgen {

namespace {

constexpr char kChunkMark[] = "\xD3\xC4\x6D\xE3\xD9\xE2";  // "LD_TRS"
constexpr std::uint16_t kFirstNode = 258;
constexpr std::uint16_t kNodes = 4096;
constexpr unsigned char kBlank = 0x40;

// The dictionary of one chunk as the decoder keeps it, with a map from (parent, byte) to the
// node that stands for that string, so the longest match is a walk down from the first byte.
class Dictionary {
public:
    Dictionary() {
        for (std::uint16_t n = kFirstNode; n < kNodes; ++n) {
            parent_[n] = n == kFirstNode ? static_cast<std::uint16_t>(kBlank + 1) : static_cast<std::uint16_t>(n - 1);
            byte_[n] = kBlank;
            children_[key(parent_[n], kBlank)] = n;
            place_[n] = by_use_.insert(by_use_.end(), n);
        }
    }

    // The code for the longest string the data starts with, and its length; the dictionary is
    // then as the decoder leaves it after that code.
    std::pair<std::uint16_t, std::size_t> next(std::string_view data) {
        const auto head = static_cast<unsigned char>(data[0]);
        // Every string starts with the byte the waiting node was waiting for.
        if (waiting_ != 0) {
            byte_[waiting_] = head;
            children_.try_emplace(key(parent_[waiting_], head), waiting_);
            waiting_ = 0;
        }
        std::uint16_t code = static_cast<std::uint16_t>(head + 1);
        std::size_t length = 1;
        while (length < data.size()) {
            auto child = children_.find(key(code, static_cast<unsigned char>(data[length])));
            if (child == children_.end()) break;
            code = child->second;
            ++length;
        }
        const std::uint16_t reused = by_use_.back();
        if (code == reused) {  // a code never names the node it reuses: one byte less
            code = parent_[code];
            --length;
        }
        // The code's path to the front, the node nearest the root first and the code last,
        // then the reused node.
        by_use_.splice(by_use_.begin(), by_use_, place_[reused]);
        for (std::uint16_t n = code; n >= kFirstNode; n = parent_[n]) by_use_.splice(by_use_.begin(), by_use_, place_[n]);
        // The reused node (a leaf) leaves the map and waits for its last byte.
        auto old = children_.find(key(parent_[reused], byte_[reused]));
        if (old != children_.end() && old->second == reused) children_.erase(old);
        parent_[reused] = code;
        waiting_ = reused;
        return {code, length};
    }

private:
    static std::uint32_t key(std::uint16_t parent, unsigned char byte) { return std::uint32_t{parent} << 8 | byte; }

    std::array<std::uint16_t, kNodes> parent_{};
    std::array<unsigned char, kNodes> byte_{};
    std::unordered_map<std::uint32_t, std::uint16_t> children_;
    std::list<std::uint16_t> by_use_;  // most recently used first
    std::array<std::list<std::uint16_t>::iterator, kNodes> place_{};
    std::uint16_t waiting_ = 0;
};

}  // namespace

std::vector<std::uint16_t> trs_codes(std::string_view chunk) {
    std::vector<std::uint16_t> codes;
    Dictionary dictionary;
    for (std::size_t at = 0; at < chunk.size();) {
        auto [code, length] = dictionary.next(chunk.substr(at));
        codes.push_back(code);
        at += length;
    }
    codes.push_back(0);
    return codes;
}

std::string trs_chunk(std::uint32_t output_length, std::span<const std::uint16_t> codes) {
    std::string bits;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        const unsigned a = codes[i] & 0xFFFu;
        const unsigned b = i + 1 < codes.size() ? codes[i + 1] & 0xFFFu : 0;
        bits.push_back(static_cast<char>(a >> 4));
        bits.push_back(static_cast<char>((a & 0x0F) << 4 | b >> 8));
        if (i + 1 < codes.size()) bits.push_back(static_cast<char>(b & 0xFF));
    }
    const auto inner = static_cast<std::uint32_t>(12 + bits.size());
    std::string out(kChunkMark, 6);
    char field[4];
    auto be = [&](std::uint32_t v) {
        put_be32(field, v);
        out.append(field, 4);
    };
    be(output_length);
    be(inner);
    out.append("\x02\x00\x00\x80", 4);
    be(inner);
    be(output_length);
    return out + bits;
}

std::string encode_trs(std::string_view body) {
    std::string out;
    std::size_t at = 0;
    std::size_t length = kTrsFirstChunkLength;
    do {
        std::string_view piece = body.substr(at, std::min(length, body.size() - at));
        const std::vector<std::uint16_t> codes = trs_codes(piece);
        out += trs_chunk(static_cast<std::uint32_t>(piece.size()), codes);
        at += piece.size();
        length = kTrsChunkLength;
    } while (at < body.size());
    return out;
}

}  // namespace veld::savgen
