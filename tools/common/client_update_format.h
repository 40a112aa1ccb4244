// The block format of a firmware transfer. It belongs to the reader's firmware: a reader that asks
// for the transfer with 'C' (the XMODEM-CRC receiver's start) takes XMODEM-1K packets; others take
// raw blocks of a fixed size. Spelled "xmodem-1k", "raw" (128 bytes) or "raw:N".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace client {

struct UpdateFormat {
    enum class Kind { Xmodem1k, Raw };
    Kind kind = Kind::Xmodem1k;
    uint32_t rawBlock = 128;  // raw: data bytes a block

    // Data bytes a block carries: 1024, or rawBlock.
    size_t DataBytes() const { return kind == Kind::Xmodem1k ? 1024 : rawBlock; }
    // Bytes a block takes on the wire: a 1029-byte packet, or rawBlock.
    size_t WireBytes() const { return kind == Kind::Xmodem1k ? 1029 : rawBlock; }
    std::string Name() const;  // "xmodem-1k" or "raw:N"
};

constexpr uint32_t kMaxRawBlock = 4096;
constexpr std::string_view kUpdateFormats = "xmodem-1k, raw (128-byte blocks) or raw:N (N from 1 to 4096)";

// "xmodem-1k", "raw" or "raw:N". Throws ParseError naming `what`.
UpdateFormat ParseUpdateFormat(std::string_view text, std::string_view what = "the update format");

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first.
uint16_t Crc16Xmodem(const uint8_t* p, size_t n);

// Block `index` (from 0) of `image` as it goes on the wire. XMODEM-1K: STX, the block number
// (from 1, modulo 256), its complement, 1024 data bytes padded with 0x1A, the CRC high byte first.
// Raw: the bytes padded with 0xFF to the block size.
std::vector<uint8_t> UpdateBlock(const std::vector<uint8_t>& image, size_t index, const UpdateFormat& format);

// Blocks that `bytes` of image take.
inline size_t UpdateBlocks(size_t bytes, const UpdateFormat& format)
{
    return (bytes + format.DataBytes() - 1) / format.DataBytes();
}

// Why `packet` is not XMODEM-1K block `number` (1 to 255, 0 after 255), or empty when it is one.
std::string XmodemProblem(const uint8_t* packet, size_t n, uint8_t number);

}  // namespace client
