#include "client_update_format.h"

#include <algorithm>

#include "client_parse.h"

namespace client {

namespace {
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kXmodemPad = 0x1A;
constexpr uint8_t kRawPad = 0xFF;
}  // namespace

std::string UpdateFormat::Name() const
{
    return kind == Kind::Xmodem1k ? "xmodem-1k" : "raw:" + std::to_string(rawBlock);
}

UpdateFormat ParseUpdateFormat(std::string_view text, std::string_view what)
{
    UpdateFormat f;
    if (text == "xmodem-1k") {
        return f;
    }
    f.kind = UpdateFormat::Kind::Raw;
    if (text == "raw") {
        return f;
    }
    if (text.substr(0, 4) == "raw:") {
        const auto n = ParseNumber(text.substr(4));
        if (n && *n >= 1 && *n <= kMaxRawBlock) {
            f.rawBlock = static_cast<uint32_t>(*n);
            return f;
        }
    }
    throw ParseError(std::string(what) + " is " + std::string(kUpdateFormats) + ", not '" + std::string(text) + "'");
}

uint16_t Crc16Xmodem(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::vector<uint8_t> UpdateBlock(const std::vector<uint8_t>& image, size_t index, const UpdateFormat& format)
{
    const size_t size = format.DataBytes();
    const size_t from = std::min(image.size(), index * size);
    const size_t to = std::min(image.size(), from + size);
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = image.begin() + static_cast<std::ptrdiff_t>(to);
    if (format.kind == UpdateFormat::Kind::Raw) {
        std::vector<uint8_t> block(first, last);
        block.resize(size, kRawPad);
        return block;
    }
    const auto number = static_cast<uint8_t>((index + 1) & 0xFF);
    std::vector<uint8_t> p{kStx, number, static_cast<uint8_t>(0xFF - number)};
    p.reserve(3 + size + 2);
    p.insert(p.end(), first, last);
    p.resize(3 + size, kXmodemPad);
    const uint16_t crc = Crc16Xmodem(p.data() + 3, size);
    p.push_back(static_cast<uint8_t>(crc >> 8));
    p.push_back(static_cast<uint8_t>(crc & 0xFF));
    return p;
}

std::string XmodemProblem(const uint8_t* packet, size_t n, uint8_t number)
{
    if (n != 1029) {
        return "a packet of " + std::to_string(n) + " bytes, not 1029";
    }
    if (packet[0] != kStx) {
        return "the packet does not begin with STX";
    }
    if (packet[1] != number || packet[2] != static_cast<uint8_t>(0xFF - number)) {
        return "block number " + std::to_string(packet[1]) + " where " + std::to_string(number) + " was due";
    }
    const uint16_t crc = Crc16Xmodem(packet + 3, 1024);
    if (packet[1027] != (crc >> 8) || packet[1028] != (crc & 0xFF)) {
        return "a CRC that does not match the data";
    }
    return {};
}

}  // namespace client
