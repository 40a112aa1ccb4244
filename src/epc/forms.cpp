#include "epc/forms.h"

#include <cstring>

namespace pelta::epc {
namespace {

constexpr std::string_view kIdPrefix = "urn:epc:id:";
constexpr std::string_view kTagPrefix = "urn:epc:tag:";
constexpr std::string_view kDlHost = "https://id.gs1.org";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

// A GS1 key: digits assembled from parts, the check digit appended.
struct Key {
  char s[PELTA_EPC_VALUE_MAX + 4];
  std::size_t n = 0;
  void add(std::string_view v) {
    if (!v.empty() && n + v.size() < sizeof s) {
      std::memcpy(s + n, v.data(), v.size());
      n += v.size();
    }
  }
  void add_check() {
    char c = check_digit(std::string_view(s, n));
    add(std::string_view(&c, 1));
  }
  std::string_view view() const { return {s, n}; }
};

// The key of a family whose key carries a check digit: GTIN, SSCC (the first digit of the
// second field leads), GLN, GRAI, GDTI, GCN, GSRN (company prefix first).
Key check_key(const Fields &f) {
  Key k;
  const Value &cp = f.v[0];
  const Value &ref = f.v[1];
  switch (f.scheme->family) {
    case Family::sgtin:
    case Family::itip:
    case Family::sscc:
      k.add(ref.view().substr(0, 1));
      k.add(cp.view());
      k.add(ref.view().substr(ref.n > 0 ? 1 : 0));
      break;
    default:
      k.add(cp.view());
      k.add(ref.view());
      break;
  }
  k.add_check();
  return k;
}

// One AI and its value, written as element string or as Digital Link path.
struct AiWriter {
  Text *es;
  Text *dl;
  void ai(const char *code, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (es != nullptr) {
      es->put('(');
      es->put(code);
      es->put(')');
      es->put(a);
      es->put(b);
      es->put(c);
    }
    if (dl != nullptr) {
      dl->put('/');
      dl->put(code);
      dl->put('/');
      dl->put_dl_escaped(a);
      dl->put_dl_escaped(b);
      dl->put_dl_escaped(c);
    }
  }
};

void write_keys(const Fields &f, AiWriter &w) {
  const Value *v = f.v;
  switch (f.scheme->family) {
    case Family::sgtin:
      w.ai("01", check_key(f).view());
      w.ai("21", v[2].view());
      break;
    case Family::itip:
      w.ai("8006", check_key(f).view(), v[2].view(), v[3].view());
      w.ai("21", v[4].view());
      break;
    case Family::sscc:
      w.ai("00", check_key(f).view());
      break;
    case Family::sgln:
      w.ai("414", check_key(f).view());
      if (v[2].view() != "0") w.ai("254", v[2].view());  // extension 0: the GLN alone
      break;
    case Family::grai:
      w.ai("8003", "0", check_key(f).view(), v[2].view());
      break;
    case Family::giai:
      w.ai("8004", v[0].view(), v[1].view());
      break;
    case Family::gsrn:
      w.ai("8018", check_key(f).view());
      break;
    case Family::gsrnp:
      w.ai("8017", check_key(f).view());
      break;
    case Family::gdti:
      w.ai("253", check_key(f).view(), v[2].view());
      break;
    case Family::cpi:
      w.ai("8010", v[0].view(), v[1].view());
      w.ai("8011", v[2].view());
      break;
    case Family::sgcn:
      w.ai("255", check_key(f).view(), v[2].view());
      break;
    case Family::gid:
    case Family::usdod:
    case Family::adi:
      break;
  }
}

bool has_gs1_key(Family fam) { return fam != Family::gid && fam != Family::usdod && fam != Family::adi; }

void write_fields(Text &t, const Fields &f) {
  for (unsigned i = 0; i < f.count; ++i) {
    if (i > 0) t.put('.');
    if (f.strings & (1u << i)) {
      t.put_escaped(f.v[i].view());
    } else {
      t.put_piece<sizeof f.v[i].s>(f.v[i].s, f.v[i].n);
    }
  }
}

int too_long(const Error &err, const char *what) {
  return err.fail(PELTA_EPC_E_RANGE, "the %s does not fit its %d-byte buffer", what, PELTA_EPC_TEXT_MAX);
}

}  // namespace

int write_texts(const Fields &f, unsigned want, pelta_epc_decoded &out, const Error &err) {
  out.uri[0] = out.tag_uri[0] = out.element_string[0] = out.digital_link[0] = '\0';
  if (want & PELTA_EPC_WANT_URI) {
    Text t(out.uri, sizeof out.uri);
    std::string_view prefix = pure_prefix(f.scheme->family);
    t.put_piece<kPrefixRoom>(prefix.data(), prefix.size());
    write_fields(t, f);
    if (!t.finish()) return too_long(err, "pure-identity URI");
  }
  if (want & PELTA_EPC_WANT_TAG_URI) {
    Text t(out.tag_uri, sizeof out.tag_uri);
    t.put(kTagPrefix);
    t.put(f.scheme->name);
    t.put(':');
    if (f.filter >= 0) {
      t.put_uint(static_cast<unsigned>(f.filter));
      t.put('.');
    }
    write_fields(t, f);
    if (!t.finish()) return too_long(err, "tag URI");
  }
  if (has_gs1_key(f.scheme->family) && (want & (PELTA_EPC_WANT_ELEMENT | PELTA_EPC_WANT_DIGITAL_LINK))) {
    Text es(out.element_string, sizeof out.element_string);
    Text dl(out.digital_link, sizeof out.digital_link);
    dl.put(kDlHost);
    AiWriter w{(want & PELTA_EPC_WANT_ELEMENT) ? &es : nullptr, (want & PELTA_EPC_WANT_DIGITAL_LINK) ? &dl : nullptr};
    write_keys(f, w);
    if (w.es != nullptr && !es.finish()) return too_long(err, "element string");
    if (w.dl != nullptr && !dl.finish()) return too_long(err, "Digital Link URI");
  }
  return PELTA_EPC_OK;
}

namespace {

// Splits the URI body into the family's fields: all but the last end at a '.', the last takes the
// rest (a string serial may hold dots).
int split_fields(std::string_view body, Family fam, Fields &f, const char *form, const Error &err) {
  unsigned n = 0;
  const char *const *names = field_names(fam, n);
  f.count = 0;
  for (unsigned i = 0; i < n; ++i) {
    std::string_view part;
    if (i + 1 < n) {
      std::size_t dot = body.find('.');
      if (dot == std::string_view::npos) {
        return err.fail(PELTA_EPC_E_SYNTAX, "the %s of %s has %u parts where %u are due (%s is missing)", form,
                        family_name(fam), i + 1, n, names[i + 1]);
      }
      part = body.substr(0, dot);
      body.remove_prefix(dot + 1);
    } else {
      part = body;
    }
    if (int rc = unescape(part, f.v[i], names[i], err); rc != PELTA_EPC_OK) return rc;
    ++f.count;
  }
  return PELTA_EPC_OK;
}

// The scheme name between the URI's prefix and the next ':', in lower case; false when there is
// no ':' or the name is longer than any scheme's.
struct SchemeName {
  char s[16] = {};
  std::string_view shown;  // as written, for the error sentence (at most 20 characters)
  std::string_view rest;   // after the ':'
  bool ok = false;
  explicit SchemeName(std::string_view after_prefix) {
    std::size_t colon = after_prefix.find(':');
    if (colon == std::string_view::npos) return;
    shown = after_prefix.substr(0, colon < 20 ? colon : 20);
    rest = after_prefix.substr(colon + 1);
    if (colon >= sizeof s) return;
    for (std::size_t i = 0; i < colon; ++i) {
      char c = after_prefix[i];
      s[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    ok = true;
  }
};

// The name of a TDS 2.x '+' scheme: sgtin+, sscc+, ..., dsgtin+.
bool is_plus_scheme(const SchemeName &n) {
  static constexpr std::string_view kPlus[] = {"sgtin+", "sscc+", "sgln+", "grai+", "giai+",  "gsrn+",
                                               "gsrnp+", "gdti+", "cpi+",  "sgcn+", "itip+", "dsgtin+"};
  if (!n.ok) return false;
  std::string_view name(n.s);
  for (std::string_view p : kPlus) {
    if (name == p) return true;
  }
  return false;
}

int unknown_scheme(const Error &err, const char *prefix, const SchemeName &n, bool tag = false) {
  if (n.shown.data() == nullptr) return err.fail(PELTA_EPC_E_SYNTAX, "the URI names no scheme after %s", prefix);
  if (tag && is_plus_scheme(n)) {
    // The '+' schemes of TDS 2.x (sgtin+, dsgtin+, ...) define no tag URI, only the binary form.
    return err.fail(PELTA_EPC_E_HEADER, "%s%.*s names a '+' scheme of TDS 2.x, which has no tag URI: encode its "
                    "element string or Digital Link as a '+' scheme", prefix, static_cast<int>(n.shown.size()), n.shown.data());
  }
  return err.fail(PELTA_EPC_E_HEADER, "%s%.*s is not an EPC scheme this library knows", prefix,
                  static_cast<int>(n.shown.size()), n.shown.data());
}

int parse_pure(std::string_view text, Parsed &out, const Error &err) {
  SchemeName n(text.substr(kIdPrefix.size()));
  if (!n.ok || !family_by_name(n.s, out.family)) return unknown_scheme(err, "urn:epc:id:", n);
  return split_fields(n.rest, out.family, out.fields, "URI", err);
}

int parse_tag(std::string_view text, Parsed &out, const Error &err) {
  SchemeName n(text.substr(kTagPrefix.size()));
  out.scheme = n.ok ? scheme_by_name(n.s) : nullptr;
  if (out.scheme == nullptr) return unknown_scheme(err, "urn:epc:tag:", n, true);
  out.family = out.scheme->family;
  std::string_view body = n.rest;
  if (out.scheme->steps[0].seg == Seg::filter) {
    std::size_t dot = body.find('.');
    std::uint64_t filter = 0;
    if (dot == std::string_view::npos || !parse_uint(body.substr(0, dot), filter) || filter > 63) {
      return err.fail(PELTA_EPC_E_SYNTAX, "the tag URI of %s begins with no filter value", out.scheme->name);
    }
    out.filter = static_cast<int>(filter);
    body.remove_prefix(dot + 1);
  }
  return split_fields(body, out.family, out.fields, "tag URI", err);
}

struct Ai {
  std::string_view code;
  Value value;
};

constexpr const char *kPrimaryAis[] = {"01", "00", "414", "8003", "8004", "8018", "8017", "253", "8010", "255", "8006"};

bool is_primary(std::string_view code) {
  for (const char *p : kPrimaryAis) {
    if (code == p) return true;
  }
  return false;
}

int check_key_digits(std::string_view key, std::size_t length, const char *what, const Error &err) {
  if (key.size() < length) {
    return err.fail(PELTA_EPC_E_SYNTAX, "the %s has %zu digits where %zu are due", what, key.size(), length);
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (key[i] < '0' || key[i] > '9') {
      return err.fail(PELTA_EPC_E_CHARACTER, "the %s has %s at position %zu where a digit is due", what,
                      CharName(key[i]).s, i + 1);
    }
  }
  char c = check_digit(key.substr(0, length - 1));
  if (c != key[length - 1]) {
    return err.fail(PELTA_EPC_E_CHECK_DIGIT, "the %s %.*s has check digit %c where %c is due", what,
                    static_cast<int>(length), key.data(), key[length - 1], c);
  }
  return PELTA_EPC_OK;
}

// The fields of the family from its AIs, the company prefix taking cp digits.
int fields_from_ais(const Ai *ais, unsigned n, unsigned cp, Parsed &out, const Error &err) {
  if (n == 0) return err.fail(PELTA_EPC_E_SYNTAX, "no GS1 Application Identifier found");
  const Ai &key = ais[0];
  if (!is_primary(key.code)) {
    return err.fail(PELTA_EPC_E_SYNTAX, "AI (%.*s) is not a key that an EPC carries", static_cast<int>(key.code.size()),
                    key.code.data());
  }
  if (cp < 6 || cp > 12) {
    return err.fail(PELTA_EPC_E_NEEDS_PREFIX, "the GS1 Company Prefix length (6 to 12 digits) is needed to split AI (%.*s)",
                    static_cast<int>(key.code.size()), key.code.data());
  }
  const Ai *qualifier = nullptr;
  const char *wanted = nullptr;
  std::string_view kc = key.code;
  if (kc == "01" || kc == "8006") wanted = "21";
  else if (kc == "414") wanted = "254";
  else if (kc == "8010") wanted = "8011";
  for (unsigned i = 1; i < n; ++i) {
    if (wanted != nullptr && ais[i].code == wanted && qualifier == nullptr) {
      qualifier = &ais[i];
    } else {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (%.*s) has no place in an EPC after AI (%.*s)",
                      static_cast<int>(ais[i].code.size()), ais[i].code.data(), static_cast<int>(kc.size()), kc.data());
    }
  }
  std::string_view v = key.value.view();
  Fields &f = out.fields;
  auto set = [&](unsigned i, std::string_view a, std::string_view b = {}) {
    f.v[i].assign(a);
    if (!b.empty()) std::memcpy(f.v[i].s + f.v[i].n, b.data(), b.size());
    f.v[i].n = static_cast<std::uint8_t>(f.v[i].n + b.size());
  };
  auto need_qualifier = [&](const char *what) -> int {
    if (qualifier == nullptr || qualifier->value.n == 0) {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (%s) %s is missing: the EPC needs it", wanted, what);
    }
    return PELTA_EPC_OK;
  };
  int rc = PELTA_EPC_OK;
  if (kc == "01" || kc == "8006") {
    out.family = kc == "01" ? Family::sgtin : Family::itip;
    std::size_t len = kc == "01" ? 14 : 18;
    if (v.size() != len) return err.fail(PELTA_EPC_E_SYNTAX, "AI (%.*s) has %zu digits where %zu are due", static_cast<int>(kc.size()), kc.data(), v.size(), len);
    if ((rc = check_key_digits(v, 14, "GTIN", err)) != PELTA_EPC_OK) return rc;
    if (len == 18 && !all_digits(v.substr(14))) return err.fail(PELTA_EPC_E_CHARACTER, "the piece and total of AI (8006) must be digits");
    if ((rc = need_qualifier("serial")) != PELTA_EPC_OK) return rc;
    set(0, v.substr(1, cp));
    set(1, v.substr(0, 1), v.substr(1 + cp, 12 - cp));
    if (out.family == Family::sgtin) {
      set(2, qualifier->value.view());
      f.count = 3;
    } else {
      set(2, v.substr(14, 2));
      set(3, v.substr(16, 2));
      set(4, qualifier->value.view());
      f.count = 5;
    }
  } else if (kc == "00") {
    out.family = Family::sscc;
    if (v.size() != 18) return err.fail(PELTA_EPC_E_SYNTAX, "AI (00) has %zu digits where 18 are due", v.size());
    if ((rc = check_key_digits(v, 18, "SSCC", err)) != PELTA_EPC_OK) return rc;
    set(0, v.substr(1, cp));
    set(1, v.substr(0, 1), v.substr(1 + cp, 16 - cp));
    f.count = 2;
  } else if (kc == "414") {
    out.family = Family::sgln;
    if (v.size() != 13) return err.fail(PELTA_EPC_E_SYNTAX, "AI (414) has %zu digits where 13 are due", v.size());
    if ((rc = check_key_digits(v, 13, "GLN", err)) != PELTA_EPC_OK) return rc;
    set(0, v.substr(0, cp));
    set(1, v.substr(cp, 12 - cp));
    set(2, qualifier != nullptr ? qualifier->value.view() : std::string_view("0"));
    f.count = 3;
  } else if (kc == "8003") {
    out.family = Family::grai;
    if (v.size() < 15 || v[0] != '0') {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (8003) must be 0, a 13-digit GRAI and a serial (the EPC needs the serial)");
    }
    if ((rc = check_key_digits(v.substr(1), 13, "GRAI", err)) != PELTA_EPC_OK) return rc;
    set(0, v.substr(1, cp));
    set(1, v.substr(1 + cp, 12 - cp));
    set(2, v.substr(14));
    f.count = 3;
  } else if (kc == "8004") {
    out.family = Family::giai;
    if (v.size() <= cp || !all_digits(v.substr(0, cp))) {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (8004) must start with the %u-digit company prefix and go on", cp);
    }
    set(0, v.substr(0, cp));
    set(1, v.substr(cp));
    f.count = 2;
  } else if (kc == "8018" || kc == "8017") {
    out.family = kc == "8018" ? Family::gsrn : Family::gsrnp;
    if (v.size() != 18) return err.fail(PELTA_EPC_E_SYNTAX, "AI (%.*s) has %zu digits where 18 are due", static_cast<int>(kc.size()), kc.data(), v.size());
    if ((rc = check_key_digits(v, 18, kc == "8018" ? "GSRN" : "GSRNP", err)) != PELTA_EPC_OK) return rc;
    set(0, v.substr(0, cp));
    set(1, v.substr(cp, 17 - cp));
    f.count = 2;
  } else if (kc == "253" || kc == "255") {
    out.family = kc == "253" ? Family::gdti : Family::sgcn;
    if (v.size() < 14) {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (%.*s) must be a 13-digit key and a serial (the EPC needs the serial)",
                      static_cast<int>(kc.size()), kc.data());
    }
    if ((rc = check_key_digits(v, 13, kc == "253" ? "GDTI" : "GCN", err)) != PELTA_EPC_OK) return rc;
    set(0, v.substr(0, cp));
    set(1, v.substr(cp, 12 - cp));
    set(2, v.substr(13));
    f.count = 3;
  } else {  // 8010
    out.family = Family::cpi;
    if (v.size() <= cp || !all_digits(v.substr(0, cp))) {
      return err.fail(PELTA_EPC_E_SYNTAX, "AI (8010) must start with the %u-digit company prefix and go on", cp);
    }
    if ((rc = need_qualifier("serial")) != PELTA_EPC_OK) return rc;
    set(0, v.substr(0, cp));
    set(1, v.substr(cp));
    set(2, qualifier->value.view());
    f.count = 3;
  }
  return PELTA_EPC_OK;
}

int parse_element_string(std::string_view text, unsigned cp, Parsed &out, const Error &err) {
  Ai ais[4];
  unsigned n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '(') return err.fail(PELTA_EPC_E_SYNTAX, "the element string has %s at offset %zu where '(' is due", CharName(text[i]).s, i);
    std::size_t close = text.find(')', i);
    if (close == std::string_view::npos) return err.fail(PELTA_EPC_E_SYNTAX, "the element string's AI at offset %zu has no ')'", i);
    std::string_view code = text.substr(i + 1, close - i - 1);
    if (code.size() < 2 || code.size() > 4 || !all_digits(code)) {
      return err.fail(PELTA_EPC_E_SYNTAX, "'(%.*s)' is not an Application Identifier", static_cast<int>(code.size() > 8 ? 8 : code.size()), code.data());
    }
    std::size_t end = ai_value_end(text, close + 1);
    if (n == 4) return err.fail(PELTA_EPC_E_SYNTAX, "the element string holds more AIs than an EPC can carry");
    ais[n].code = code;
    std::string_view value = text.substr(close + 1, end - close - 1);
    if (!ais[n].value.assign(value)) return err.fail(PELTA_EPC_E_RANGE, "the value of AI (%.*s) is too long", static_cast<int>(code.size()), code.data());
    ++n;
    i = end;
  }
  return fields_from_ais(ais, n, cp, out, err);
}

int parse_digital_link(std::string_view text, unsigned cp, Parsed &out, const Error &err) {
  std::size_t scheme_end = text.find("://");
  std::string_view rest = text.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return err.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI has no host or no path");
  std::string_view path = rest.substr(slash);
  std::size_t stop = path.find_first_of("?#");
  if (stop != std::string_view::npos) path = path.substr(0, stop);
  // Segments: an optional prefix, then the primary key and its qualifiers as AI/value pairs.
  std::string_view segs[24];
  unsigned n = 0;
  while (!path.empty()) {
    path.remove_prefix(1);
    std::size_t next = path.find('/');
    if (n == 24) return err.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI has too many path segments");
    segs[n++] = path.substr(0, next);
    path = next == std::string_view::npos ? std::string_view() : path.substr(next);
  }
  unsigned start = 0;
  while (start < n && !is_primary(segs[start])) ++start;
  if (start == n) return err.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI holds no GS1 key that an EPC carries");
  if ((n - start) % 2 != 0) return err.fail(PELTA_EPC_E_SYNTAX, "AI %.*s of the Digital Link URI has no value", static_cast<int>(segs[n - 1].size() > 8 ? 8 : segs[n - 1].size()), segs[n - 1].data());
  Ai ais[4];
  unsigned count = 0;
  for (unsigned i = start; i < n; i += 2) {
    if (count == 4) return err.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI holds more AIs than an EPC can carry");
    if (!all_digits(segs[i]) || segs[i].size() < 2 || segs[i].size() > 4) {
      return err.fail(PELTA_EPC_E_SYNTAX, "'%.*s' in the Digital Link path is not an Application Identifier", static_cast<int>(segs[i].size() > 8 ? 8 : segs[i].size()), segs[i].data());
    }
    ais[count].code = segs[i];
    if (int rc = dl_unescape(segs[i + 1], ais[count].value, "Digital Link value", err); rc != PELTA_EPC_OK) return rc;
    ++count;
  }
  return fields_from_ais(ais, count, cp, out, err);
}

}  // namespace

int parse_text(std::string_view text, unsigned company_prefix_digits, Parsed &out, const Error &err) {
  out = Parsed{};
  if (starts_with_nocase(text, kIdPrefix)) return parse_pure(text, out, err);
  if (starts_with_nocase(text, kTagPrefix)) return parse_tag(text, out, err);
  if (!text.empty() && text[0] == '(') return parse_element_string(text, company_prefix_digits, out, err);
  if (starts_with_nocase(text, "https://") || starts_with_nocase(text, "http://")) {
    return parse_digital_link(text, company_prefix_digits, out, err);
  }
  return err.fail(PELTA_EPC_E_SYNTAX,
                  "not an EPC URI (urn:epc:id:..., urn:epc:tag:...), element string ((01)...) or Digital Link (https://...)");
}

}  // namespace pelta::epc
