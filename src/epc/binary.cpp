// The binary encodings: fields out of the EPC bits and back, segment by segment from the scheme
// table. Every read is bounded by the input's length; every value is checked against its field.
#include "epc/bits.h"
#include "epc/schemes.h"

#include <bit>
#include <cstring>

namespace pelta::epc {
namespace {

class Writer {
 public:
  explicit Writer(std::uint8_t *out) : out_(out) {}
  unsigned pos() const { return pos_; }
  void put(unsigned n, std::uint64_t v) {
    for (unsigned i = n; i-- > 0;) {
      if ((v >> i) & 1u) out_[pos_ >> 3] = static_cast<std::uint8_t>(out_[pos_ >> 3] | (0x80u >> (pos_ & 7)));
      ++pos_;
    }
  }
  void skip(unsigned n) { pos_ += n; }

 private:
  std::uint8_t *out_;
  unsigned pos_ = 0;
};

// 6-bit character codes: values below 0x20 stand for 0x40..0x5F.
char from6(std::uint64_t v) { return static_cast<char>(v < 0x20 ? v + 0x40 : v); }
std::uint64_t to6(char c) { return static_cast<std::uint64_t>(c) & 0x3Fu; }

int too_short(const Error &err, const Scheme &s, unsigned need, unsigned have) {
  return err.fail(PELTA_EPC_E_LENGTH, "%s needs %u bits, the UII has %u", s.name, need, have);
}

const char *name_of(const Fields &f, unsigned i) {
  unsigned n = 0;
  const char *const *names = field_names(f.scheme->family, n);
  return i < n ? names[i] : "field";
}

int decode_chars7(Reader &r, const Scheme &s, unsigned bits, unsigned max_chars, Value &out, const char *what,
                  const Error &err) {
  unsigned end = r.pos() + bits;
  if (end > r.limit()) return too_short(err, s, end, r.limit());
  out.clear();
  while (out.n < max_chars && out.n < bits / 7) {
    char c = static_cast<char>(r.take(7));
    if (c == 0) break;
    if (!in_set82(c)) {
      return err.fail(PELTA_EPC_E_CHARACTER, "%s: %s at position %u is not in the GS1 AI encodable set 82", what,
                      CharName(c).s, out.n + 1u);
    }
    out.s[out.n++] = c;
  }
  if (out.n == 0) return err.fail(PELTA_EPC_E_RANGE, "%s is empty", what);
  if (!r.zeros_to(end)) {
    return err.fail(PELTA_EPC_E_PADDING, "%s: the bits after its %u characters are not zero", what, out.n);
  }
  return PELTA_EPC_OK;
}

// 6-bit characters ended by 000000: between min and max characters.
int decode_chars6(Reader &r, const Scheme &s, unsigned min_chars, unsigned max_chars, bool (*allowed)(char),
                  bool hash_first, Value &out, const char *what, const Error &err) {
  out.clear();
  for (;;) {
    if (!r.has(6)) return too_short(err, s, r.pos() + 6, r.limit());
    std::uint64_t v = r.take(6);
    if (v == 0) break;
    if (out.n == max_chars) {
      return err.fail(PELTA_EPC_E_RANGE, "%s has more than %u characters (no 000000 terminator)", what, max_chars);
    }
    char c = from6(v);
    if (!allowed(c) && !(hash_first && out.n == 0 && c == '#')) {
      return err.fail(PELTA_EPC_E_CHARACTER, "%s: %s at position %u is not allowed", what, CharName(c).s,
                      out.n + 1u);
    }
    out.s[out.n++] = c;
  }
  if (out.n < min_chars) return err.fail(PELTA_EPC_E_RANGE, "%s is empty", what);
  return PELTA_EPC_OK;
}

int decode_cage(Reader &r, const Scheme &s, unsigned width, Value &out, const Error &err) {
  unsigned need = r.pos() + 6 * width;
  if (need > r.limit()) return too_short(err, s, need, r.limit());
  out.clear();
  for (unsigned i = 0; i < 6; ++i) {
    std::uint64_t v = r.take(width);
    char c = width == 6 ? from6(v) : static_cast<char>(v);
    if (i == 0 && c == ' ') continue;  // a CAGE code of five characters is preceded by a space
    if (!in_cage_set(c)) {
      return err.fail(PELTA_EPC_E_CHARACTER, "cage_dodaac: %s is not a CAGE or DoDAAC character", CharName(c).s);
    }
    out.s[out.n++] = c;
  }
  return PELTA_EPC_OK;
}

}  // namespace

int decode_binary(const std::uint8_t *bytes, std::size_t length, Fields &f, unsigned &bits_used, const Error &err) {
  if (length == 0) return err.fail(PELTA_EPC_E_LENGTH, "the UII is empty");
  if (length > PELTA_EPC_MAX_BYTES) {
    return err.fail(PELTA_EPC_E_LENGTH, "the UII has %zu bytes, more than the %d a PC word can announce", length,
                    PELTA_EPC_MAX_BYTES);
  }
  const Scheme *s = scheme_by_header(bytes[0]);
  if (s == nullptr) {
    return err.fail(PELTA_EPC_E_HEADER, "header 0x%02X is not an EPC scheme this library knows", bytes[0]);
  }
  f.scheme = s;
  f.filter = -1;
  f.partition = -1;
  f.count = 0;
  f.strings = 0;
  unsigned name_count = 0;
  const char *const *names = field_names(s->family, name_count);
  auto name_of_field = [&](unsigned i) { return i < name_count ? names[i] : "field"; };
  Reader r(bytes, length);
  if (s->bits != 0 && s->bits > r.limit()) return too_short(err, *s, s->bits, r.limit());
  r.take(8);
  for (const Step &step : s->steps) {
    if (step.seg == Seg::end) break;
    int rc = PELTA_EPC_OK;
    switch (step.seg) {
      case Seg::filter:
        f.filter = static_cast<int>(r.take(step.bits));
        break;
      case Seg::pair: {
        if (!r.has(3)) return too_short(err, *s, r.pos() + 3, r.limit());
        unsigned p = static_cast<unsigned>(r.take(3));
        if (p > 6) return err.fail(PELTA_EPC_E_PARTITION, "%s: partition value %u is not defined (0 to 6)", s->name, p);
        f.partition = static_cast<int>(p);
        const PartitionRow &row = s->partitions[p];
        if (!r.has(row.cp_bits)) return too_short(err, *s, r.pos() + row.cp_bits, r.limit());
        std::uint64_t cp = r.take(row.cp_bits);
        if (cp >= kPow10[row.cp_digits]) {
          return err.fail(PELTA_EPC_E_RANGE, "company_prefix %llu does not fit the %u digits of partition %u",
                          static_cast<unsigned long long>(cp), row.cp_digits, p);
        }
        Value &cpv = f.v[f.count++];
        format_fixed(cp, row.cp_digits, cpv.s);
        cpv.n = row.cp_digits;
        Value &ref = f.v[f.count];
        const char *what = name_of_field(f.count);
        ++f.count;
        switch (s->ref) {
          case Ref::digits: {
            if (!r.has(row.ref_bits)) return too_short(err, *s, r.pos() + row.ref_bits, r.limit());
            std::uint64_t v = r.take(row.ref_bits);
            if (v >= kPow10[row.ref_digits]) {
              return err.fail(PELTA_EPC_E_RANGE, "%s %llu does not fit the %u digits of partition %u", what,
                              static_cast<unsigned long long>(v), row.ref_digits, p);
            }
            if (row.ref_digits != 0) format_fixed(v, row.ref_digits, ref.s);
            ref.n = row.ref_digits;
            break;
          }
          case Ref::integer: {
            if (!r.has(row.ref_bits)) return too_short(err, *s, r.pos() + row.ref_bits, r.limit());
            std::uint64_t v = r.take(row.ref_bits);
            if (v >= kPow10[row.ref_digits]) {
              return err.fail(PELTA_EPC_E_RANGE, "%s %llu has more than the %u digits of partition %u", what,
                              static_cast<unsigned long long>(v), row.ref_digits, p);
            }
            ref.n = static_cast<std::uint8_t>(format_uint(v, 0, ref.s));
            break;
          }
          case Ref::str7:
            f.strings |= 1u << (f.count - 1);
            rc = decode_chars7(r, *s, row.ref_bits, row.ref_digits, ref, what, err);
            break;
          case Ref::str6:
            f.strings |= 1u << (f.count - 1);
            rc = decode_chars6(r, *s, 1, row.ref_digits, in_set39, false, ref, what, err);
            break;
          case Ref::none:
            break;
        }
        break;
      }
      case Seg::integer:
      case Seg::digits:
      case Seg::numstr: {
        const char *what = name_of_field(f.count);
        if (!r.has(step.bits)) return too_short(err, *s, r.pos() + step.bits, r.limit());
        std::uint64_t v = r.take(step.bits);
        Value &out = f.v[f.count++];
        if (step.seg == Seg::numstr) {
          char tmp[24];
          std::size_t n = format_uint(v, 0, tmp);
          if (tmp[0] != '1' || n < 2 || n - 1 > step.digits) {
            return err.fail(PELTA_EPC_E_RANGE, "%s: %llu is not a numeric string of 1 to %u digits after a leading 1",
                            what, static_cast<unsigned long long>(v), step.digits);
          }
          out.assign(std::string_view(tmp + 1, n - 1));
        } else if (step.digits != 0 && v >= kPow10[step.digits]) {
          return err.fail(PELTA_EPC_E_RANGE, "%s %llu has more than %u digits", what,
                          static_cast<unsigned long long>(v), step.digits);
        } else if (step.seg == Seg::digits) {
          if (v < step.min) {
            return err.fail(PELTA_EPC_E_RANGE, "%s %llu is below its smallest value %u", what,
                            static_cast<unsigned long long>(v), step.min);
          }
          format_fixed(v, step.digits, out.s);
          out.n = step.digits;
        } else {
          out.n = static_cast<std::uint8_t>(format_uint(v, 0, out.s));
        }
        break;
      }
      case Seg::str7: {
        const char *what = name_of_field(f.count);
        f.strings |= 1u << f.count;
        rc = decode_chars7(r, *s, step.bits, step.digits, f.v[f.count++], what, err);
        break;
      }
      case Seg::reserved: {
        unsigned end = r.pos() + step.bits;
        if (end > r.limit()) return too_short(err, *s, end, r.limit());
        if (!r.zeros_to(end)) return err.fail(PELTA_EPC_E_PADDING, "%s: the %u reserved bits are not zero", s->name, step.bits);
        break;
      }
      case Seg::cage8:
      case Seg::cage6:
        rc = decode_cage(r, *s, step.seg == Seg::cage8 ? 8 : 6, f.v[f.count++], err);
        break;
      case Seg::adi_part:
        f.strings |= 1u << f.count;
        rc = decode_chars6(r, *s, 0, step.digits, in_adi_set, false, f.v[f.count++], "part_number", err);
        break;
      case Seg::adi_serial:
        f.strings |= 1u << f.count;
        rc = decode_chars6(r, *s, 1, step.digits, in_adi_set, true, f.v[f.count++], "serial", err);
        break;
      case Seg::end:
        break;
    }
    if (rc != PELTA_EPC_OK) return rc;
  }
  bits_used = r.pos();
  if (!r.zeros_to(r.limit())) {
    return err.fail(PELTA_EPC_E_PADDING, "%s: the bits after its %u-bit encoding are not zero", s->name, bits_used);
  }
  return PELTA_EPC_OK;
}

namespace {

int need_digits(const Value &v, const char *what, const Error &err) {
  if (v.n == 0) return err.fail(PELTA_EPC_E_SYNTAX, "%s is empty", what);
  for (unsigned i = 0; i < v.n; ++i) {
    if (v.s[i] < '0' || v.s[i] > '9') {
      return err.fail(PELTA_EPC_E_CHARACTER, "%s: %s at position %u where a digit is due", what,
                      CharName(v.s[i]).s, i + 1);
    }
  }
  return PELTA_EPC_OK;
}

// A decimal integer without leading zeros that fits bits (and max_digits when not 0).
int encode_integer(Writer &w, const Value &v, unsigned bits, unsigned max_digits, const char *what,
                   const Error &err) {
  if (int rc = need_digits(v, what, err); rc != PELTA_EPC_OK) return rc;
  if (v.n > 1 && v.s[0] == '0') {
    return err.fail(PELTA_EPC_E_SYNTAX, "%s '%.*s' has a leading zero, which this %u-bit integer field cannot keep", what,
                    static_cast<int>(v.n), v.s, bits);
  }
  std::uint64_t x = 0;
  if ((max_digits != 0 && v.n > max_digits) || !parse_uint(v.view(), x) || (bits < 64 && x >> bits != 0)) {
    if (max_digits != 0) {
      return err.fail(PELTA_EPC_E_RANGE, "%s '%.*s' is larger than %u bits and %u digits allow", what,
                      static_cast<int>(v.n), v.s, bits, max_digits);
    }
    return err.fail(PELTA_EPC_E_RANGE, "%s '%.*s' is larger than %u bits allow", what, static_cast<int>(v.n), v.s,
                    bits);
  }
  w.put(bits, x);
  return PELTA_EPC_OK;
}

int encode_fixed_digits(Writer &w, const Value &v, unsigned bits, unsigned digits, const char *what,
                        const Error &err) {
  if (v.n != digits) {
    if (digits == 0) return err.fail(PELTA_EPC_E_SYNTAX, "%s must be empty here, it has %u digits", what, v.n);
    if (int rc = need_digits(v, what, err); rc != PELTA_EPC_OK) return rc;
    return err.fail(PELTA_EPC_E_SYNTAX, "%s must have %u digits here, it has %u", what, digits, v.n);
  }
  if (digits == 0) {
    w.put(bits, 0);
    return PELTA_EPC_OK;
  }
  if (int rc = need_digits(v, what, err); rc != PELTA_EPC_OK) return rc;
  std::uint64_t x = 0;
  parse_uint(v.view(), x);
  w.put(bits, x);
  return PELTA_EPC_OK;
}

int encode_chars7(Writer &w, const Value &v, unsigned bits, unsigned max_chars, const char *what, const Error &err) {
  if (v.n == 0) return err.fail(PELTA_EPC_E_SYNTAX, "%s is empty", what);
  if (v.n > max_chars) {
    return err.fail(PELTA_EPC_E_RANGE, "%s has %u characters, at most %u fit", what, v.n, max_chars);
  }
  for (unsigned i = 0; i < v.n; ++i) {
    if (!in_set82(v.s[i])) {
      return err.fail(PELTA_EPC_E_CHARACTER, "%s: %s at position %u is not in the GS1 AI encodable set 82", what,
                      CharName(v.s[i]).s, i + 1);
    }
    w.put(7, static_cast<unsigned char>(v.s[i]));
  }
  w.skip(bits - 7u * v.n);
  return PELTA_EPC_OK;
}

int encode_chars6(Writer &w, const Value &v, unsigned min_chars, unsigned max_chars, bool (*allowed)(char),
                  bool hash_first, const char *what, const Error &err) {
  if (v.n < min_chars) return err.fail(PELTA_EPC_E_SYNTAX, "%s is empty", what);
  if (v.n > max_chars) return err.fail(PELTA_EPC_E_RANGE, "%s has %u characters, at most %u fit", what, v.n, max_chars);
  for (unsigned i = 0; i < v.n; ++i) {
    char c = v.s[i];
    if (!allowed(c) && !(hash_first && i == 0 && c == '#')) {
      return err.fail(PELTA_EPC_E_CHARACTER, "%s: %s at position %u is not allowed", what, CharName(c).s, i + 1);
    }
    w.put(6, to6(c));
  }
  w.put(6, 0);
  return PELTA_EPC_OK;
}

int encode_cage(Writer &w, const Value &v, unsigned width, const Error &err) {
  if (v.n != 5 && v.n != 6) {
    return err.fail(PELTA_EPC_E_SYNTAX, "cage_dodaac must be a CAGE code of 5 or a DoDAAC of 6 characters, it has %u",
                    v.n);
  }
  for (unsigned i = 0; i < v.n; ++i) {
    if (!in_cage_set(v.s[i])) {
      return err.fail(PELTA_EPC_E_CHARACTER, "cage_dodaac: %s is not a CAGE or DoDAAC character", CharName(v.s[i]).s);
    }
  }
  if (v.n == 5) w.put(width, width == 6 ? to6(' ') : static_cast<std::uint64_t>(' '));
  for (unsigned i = 0; i < v.n; ++i) w.put(width, width == 6 ? to6(v.s[i]) : static_cast<unsigned char>(v.s[i]));
  return PELTA_EPC_OK;
}

}  // namespace

int encode_binary(const Fields &f, std::uint8_t *out, unsigned &bits_used, const Error &err) {
  const Scheme &s = *f.scheme;
  Writer w(out);
  w.put(8, s.header);
  unsigned i = 0;
  for (const Step &step : s.steps) {
    if (step.seg == Seg::end) break;
    int rc = PELTA_EPC_OK;
    switch (step.seg) {
      case Seg::filter: {
        int max = (1 << step.bits) - 1;
        if (f.filter < 0 || f.filter > max) {
          return err.fail(PELTA_EPC_E_RANGE, "filter %d is out of range for %s (0 to %d)", f.filter, s.name, max);
        }
        w.put(step.bits, static_cast<std::uint64_t>(f.filter));
        break;
      }
      case Seg::pair: {
        const Value &cp = f.v[i];
        if (int r = need_digits(cp, "company_prefix", err); r != PELTA_EPC_OK) return r;
        unsigned p = 0;
        while (p < 7 && s.partitions[p].cp_digits != cp.n) ++p;
        if (p == 7) {
          return err.fail(PELTA_EPC_E_PARTITION, "a company_prefix of %u digits has no partition (6 to 12 digits)",
                          cp.n);
        }
        const PartitionRow &row = s.partitions[p];
        w.put(3, p);
        std::uint64_t x = 0;
        parse_uint(cp.view(), x);
        w.put(row.cp_bits, x);
        const Value &ref = f.v[i + 1];
        const char *what = name_of(f, i + 1);
        i += 2;
        switch (s.ref) {
          case Ref::digits:
            rc = encode_fixed_digits(w, ref, row.ref_bits, row.ref_digits, what, err);
            break;
          case Ref::integer:
            rc = encode_integer(w, ref, row.ref_bits, row.ref_digits, what, err);
            break;
          case Ref::str7:
            rc = encode_chars7(w, ref, row.ref_bits, row.ref_digits, what, err);
            break;
          case Ref::str6:
            rc = encode_chars6(w, ref, 1, row.ref_digits, in_set39, false, what, err);
            break;
          case Ref::none:
            break;
        }
        break;
      }
      case Seg::integer:
        rc = encode_integer(w, f.v[i], step.bits, step.digits, name_of(f, i), err);
        ++i;
        break;
      case Seg::digits: {
        const Value &v = f.v[i];
        const char *what = name_of(f, i);
        ++i;
        std::uint64_t x = 0;
        if (v.n == step.digits && parse_uint(v.view(), x) && x < step.min) {
          return err.fail(PELTA_EPC_E_RANGE, "%s %.*s is below its smallest value %u", what, static_cast<int>(v.n), v.s,
                          step.min);
        }
        rc = encode_fixed_digits(w, v, step.bits, step.digits, what, err);
        break;
      }
      case Seg::numstr: {
        const Value &v = f.v[i];
        const char *what = name_of(f, i);
        ++i;
        if (int r = need_digits(v, what, err); r != PELTA_EPC_OK) return r;
        if (v.n > step.digits) return err.fail(PELTA_EPC_E_RANGE, "%s has %u digits, at most %u fit", what, v.n, step.digits);
        std::uint64_t x = 0;
        parse_uint(v.view(), x);
        w.put(step.bits, kPow10[v.n] + x);  // the digits after a leading 1, so that their zeros stay
        break;
      }
      case Seg::str7:
        rc = encode_chars7(w, f.v[i], step.bits, step.digits, name_of(f, i), err);
        ++i;
        break;
      case Seg::reserved:
        w.skip(step.bits);
        break;
      case Seg::cage8:
      case Seg::cage6:
        rc = encode_cage(w, f.v[i++], step.seg == Seg::cage8 ? 8 : 6, err);
        break;
      case Seg::adi_part:
        rc = encode_chars6(w, f.v[i++], 0, step.digits, in_adi_set, false, "part_number", err);
        break;
      case Seg::adi_serial:
        rc = encode_chars6(w, f.v[i++], 1, step.digits, in_adi_set, true, "serial", err);
        break;
      case Seg::end:
        break;
    }
    if (rc != PELTA_EPC_OK) return rc;
  }
  bits_used = w.pos();
  return PELTA_EPC_OK;
}


}  // namespace pelta::epc
