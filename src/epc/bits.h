// Bit-level reading of a UII: big-endian fields of up to 64 bits, never past the input's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelta::epc {

inline std::uint64_t big_endian(std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap64(w);
  } else {
    return w;
  }
}

class Reader {
 public:
  Reader(const std::uint8_t *bytes, std::size_t length)
      : bytes_(bytes), length_(length), limit_(static_cast<unsigned>(length * 8)) {}
  unsigned pos() const { return pos_; }
  unsigned limit() const { return limit_; }
  bool has(unsigned n) const { return pos_ + n <= limit_; }
  // n <= 64 bits, big-endian; the caller has checked has(n). Reads straight from the input where
  // eight bytes remain, else byte by byte with zeros past its end: never past the input.
  std::uint64_t take(unsigned n) {
    if (n > 56) {
      std::uint64_t hi = take(n - 32);
      return (hi << 32) | take(32);
    }
    if (n == 0) return 0;
    std::size_t at = pos_ >> 3;
    std::uint64_t w = 0;
    if (at + 8 <= length_) {
      std::memcpy(&w, bytes_ + at, 8);
      w = big_endian(w);
    } else if (length_ >= 8) {
      // The input's last eight bytes, moved up so that byte at leads; zeros come in behind.
      std::memcpy(&w, bytes_ + length_ - 8, 8);
      w = big_endian(w) << (8 * (at + 8 - length_));
    } else {
      for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < length_ ? bytes_[at + i] : 0u);
    }
    std::uint64_t v = (w << (pos_ & 7)) >> (64 - n);
    pos_ += n;
    return v;
  }
  // True when the bits from here to end (end <= limit) are all zero; moves to end.
  bool zeros_to(unsigned end) {
    while (pos_ < end) {
      unsigned n = end - pos_ > 56 ? 56 : end - pos_;
      if (take(n) != 0) return false;
    }
    return true;
  }

 private:
  const std::uint8_t *bytes_;
  std::size_t length_;
  unsigned limit_;
  unsigned pos_ = 0;
};

}  // namespace pelta::epc
