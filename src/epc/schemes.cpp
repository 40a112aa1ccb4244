// The scheme tables. Headers, partition tables, field widths and character sets are those of the
// GS1 EPC Tag Data Standard as its Tag Data Translation definition files give them.
#include "epc/schemes.h"

namespace pelta::epc {
namespace {

// Partition tables: company prefix bits and digits, then the second field's bits and digits (or,
// for the string fields, its most characters), for partition values 0 to 6.
constexpr PartitionRow kGtinTable[7] = {{40, 12, 4, 1},  {37, 11, 7, 2},  {34, 10, 10, 3}, {30, 9, 14, 4},
                                        {27, 8, 17, 5},  {24, 7, 20, 6},  {20, 6, 24, 7}};
constexpr PartitionRow kSsccTable[7] = {{40, 12, 18, 5}, {37, 11, 21, 6}, {34, 10, 24, 7}, {30, 9, 28, 8},
                                        {27, 8, 31, 9},  {24, 7, 34, 10}, {20, 6, 38, 11}};
constexpr PartitionRow kGlnTable[7] = {{40, 12, 1, 0},  {37, 11, 4, 1},  {34, 10, 7, 2}, {30, 9, 11, 3},
                                       {27, 8, 14, 4},  {24, 7, 17, 5},  {20, 6, 21, 6}};
constexpr PartitionRow kGraiTable[7] = {{40, 12, 4, 0},  {37, 11, 7, 1},  {34, 10, 10, 2}, {30, 9, 14, 3},
                                        {27, 8, 17, 4},  {24, 7, 20, 5},  {20, 6, 24, 6}};
constexpr PartitionRow kGiai96Table[7] = {{40, 12, 42, 13}, {37, 11, 45, 14}, {34, 10, 48, 15}, {30, 9, 52, 16},
                                          {27, 8, 55, 17},  {24, 7, 58, 18},  {20, 6, 62, 19}};
constexpr PartitionRow kGiai202Table[7] = {{40, 12, 148, 18}, {37, 11, 151, 19}, {34, 10, 154, 20},
                                           {30, 9, 158, 21},  {27, 8, 161, 22},  {24, 7, 164, 23},
                                           {20, 6, 168, 24}};
constexpr PartitionRow kCpi96Table[7] = {{40, 12, 11, 3}, {37, 11, 14, 4}, {34, 10, 17, 5}, {30, 9, 21, 6},
                                         {27, 8, 24, 7},  {24, 7, 27, 8},  {20, 6, 31, 9}};
// CPI-var: the reference's bits include its 000000 terminator.
constexpr PartitionRow kCpiVarTable[7] = {{40, 12, 114, 18}, {37, 11, 120, 19}, {34, 10, 126, 20},
                                          {30, 9, 132, 21},  {27, 8, 138, 22},  {24, 7, 144, 23},
                                          {20, 6, 150, 24}};

constexpr Step F3{Seg::filter, 3, 0, 0};
constexpr Step P{Seg::pair, 0, 0, 0};
constexpr Step E{Seg::end, 0, 0, 0};

constexpr Scheme kSchemes[] = {
    {PELTA_EPC_SGTIN_96, "sgtin-96", 0x30, 96, 96, Family::sgtin, kGtinTable, Ref::digits,
     {F3, P, {Seg::integer, 38, 0}, E, E, E}},
    {PELTA_EPC_SGTIN_198, "sgtin-198", 0x36, 198, 198, Family::sgtin, kGtinTable, Ref::digits,
     {F3, P, {Seg::str7, 140, 20}, E, E, E}},
    {PELTA_EPC_SSCC_96, "sscc-96", 0x31, 96, 96, Family::sscc, kSsccTable, Ref::digits,
     {F3, P, {Seg::reserved, 24, 0}, E, E, E}},
    {PELTA_EPC_SGLN_96, "sgln-96", 0x32, 96, 96, Family::sgln, kGlnTable, Ref::digits,
     {F3, P, {Seg::integer, 41, 0}, E, E, E}},
    {PELTA_EPC_SGLN_195, "sgln-195", 0x39, 195, 195, Family::sgln, kGlnTable, Ref::digits,
     {F3, P, {Seg::str7, 140, 20}, E, E, E}},
    {PELTA_EPC_GRAI_96, "grai-96", 0x33, 96, 96, Family::grai, kGraiTable, Ref::digits,
     {F3, P, {Seg::integer, 38, 0}, E, E, E}},
    {PELTA_EPC_GRAI_170, "grai-170", 0x37, 170, 170, Family::grai, kGraiTable, Ref::digits,
     {F3, P, {Seg::str7, 112, 16}, E, E, E}},
    {PELTA_EPC_GIAI_96, "giai-96", 0x34, 96, 96, Family::giai, kGiai96Table, Ref::integer, {F3, P, E, E, E, E}},
    {PELTA_EPC_GIAI_202, "giai-202", 0x38, 202, 202, Family::giai, kGiai202Table, Ref::str7, {F3, P, E, E, E, E}},
    {PELTA_EPC_GSRN_96, "gsrn-96", 0x2D, 96, 96, Family::gsrn, kSsccTable, Ref::digits,
     {F3, P, {Seg::reserved, 24, 0}, E, E, E}},
    {PELTA_EPC_GSRNP_96, "gsrnp-96", 0x2E, 96, 96, Family::gsrnp, kSsccTable, Ref::digits,
     {F3, P, {Seg::reserved, 24, 0}, E, E, E}},
    {PELTA_EPC_GDTI_96, "gdti-96", 0x2C, 96, 96, Family::gdti, kGlnTable, Ref::digits,
     {F3, P, {Seg::integer, 41, 0}, E, E, E}},
    {PELTA_EPC_GDTI_174, "gdti-174", 0x3E, 174, 174, Family::gdti, kGlnTable, Ref::digits,
     {F3, P, {Seg::str7, 119, 17}, E, E, E}},
    {PELTA_EPC_CPI_96, "cpi-96", 0x3C, 96, 96, Family::cpi, kCpi96Table, Ref::integer,
     {F3, P, {Seg::integer, 31, 0}, E, E, E}},
    {PELTA_EPC_CPI_VAR, "cpi-var", 0x3D, 0, 224, Family::cpi, kCpiVarTable, Ref::str6,
     {F3, P, {Seg::integer, 40, 12}, E, E, E}},
    {PELTA_EPC_SGCN_96, "sgcn-96", 0x3F, 96, 96, Family::sgcn, kGlnTable, Ref::digits,
     {F3, P, {Seg::numstr, 41, 12}, E, E, E}},
    {PELTA_EPC_ITIP_110, "itip-110", 0x40, 110, 110, Family::itip, kGtinTable, Ref::digits,
     {F3, P, {Seg::digits, 7, 2, 1}, {Seg::digits, 7, 2, 1}, {Seg::integer, 38, 0}, E}},
    {PELTA_EPC_ITIP_212, "itip-212", 0x41, 212, 212, Family::itip, kGtinTable, Ref::digits,
     {F3, P, {Seg::digits, 7, 2, 1}, {Seg::digits, 7, 2, 1}, {Seg::str7, 140, 20}, E}},
    {PELTA_EPC_GID_96, "gid-96", 0x35, 96, 96, Family::gid, nullptr, Ref::none,
     {{Seg::integer, 28, 0}, {Seg::integer, 24, 0}, {Seg::integer, 36, 0}, E, E, E}},
    {PELTA_EPC_USDOD_96, "usdod-96", 0x2F, 96, 96, Family::usdod, nullptr, Ref::none,
     {{Seg::filter, 4, 0}, {Seg::cage8, 48, 0}, {Seg::integer, 36, 0}, E, E, E}},
    {PELTA_EPC_ADI_VAR, "adi-var", 0x3B, 0, 434, Family::adi, nullptr, Ref::none,
     {{Seg::filter, 6, 0}, {Seg::cage6, 36, 0}, {Seg::adi_part, 0, 32}, {Seg::adi_serial, 0, 30}, E, E}},
};
constexpr unsigned kSchemeCount = sizeof kSchemes / sizeof kSchemes[0];

// The header byte's scheme, by table: headers 0x2C..0x41 are the ones defined.
struct HeaderIndex {
  const Scheme *by[256] = {};
  constexpr HeaderIndex() {
    for (const Scheme &s : kSchemes) by[s.header] = &s;
  }
};
constexpr HeaderIndex kByHeader;

struct FamilyInfo {
  const char *name;
  std::string_view id_prefix;  // "urn:epc:id:<name>:"
  const Scheme *schemes[2];
  unsigned scheme_count;
  const char *fields[PELTA_EPC_MAX_FIELDS];
  unsigned field_count;
};

constexpr const Scheme *S(pelta_epc_scheme id) {
  for (const Scheme &s : kSchemes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

constexpr FamilyInfo kFamilies[] = {
    {"sgtin", "urn:epc:id:sgtin:", {S(PELTA_EPC_SGTIN_96), S(PELTA_EPC_SGTIN_198)}, 2, {"company_prefix", "item_reference", "serial"}, 3},
    {"sscc", "urn:epc:id:sscc:", {S(PELTA_EPC_SSCC_96), nullptr}, 1, {"company_prefix", "serial_reference"}, 2},
    {"sgln", "urn:epc:id:sgln:", {S(PELTA_EPC_SGLN_96), S(PELTA_EPC_SGLN_195)}, 2,
     {"company_prefix", "location_reference", "extension"}, 3},
    {"grai", "urn:epc:id:grai:", {S(PELTA_EPC_GRAI_96), S(PELTA_EPC_GRAI_170)}, 2, {"company_prefix", "asset_type", "serial"}, 3},
    {"giai", "urn:epc:id:giai:", {S(PELTA_EPC_GIAI_96), S(PELTA_EPC_GIAI_202)}, 2, {"company_prefix", "asset_reference"}, 2},
    {"gsrn", "urn:epc:id:gsrn:", {S(PELTA_EPC_GSRN_96), nullptr}, 1, {"company_prefix", "service_reference"}, 2},
    {"gsrnp", "urn:epc:id:gsrnp:", {S(PELTA_EPC_GSRNP_96), nullptr}, 1, {"company_prefix", "service_reference"}, 2},
    {"gdti", "urn:epc:id:gdti:", {S(PELTA_EPC_GDTI_96), S(PELTA_EPC_GDTI_174)}, 2, {"company_prefix", "document_type", "serial"}, 3},
    {"cpi", "urn:epc:id:cpi:", {S(PELTA_EPC_CPI_96), S(PELTA_EPC_CPI_VAR)}, 2,
     {"company_prefix", "component_part_reference", "serial"}, 3},
    {"sgcn", "urn:epc:id:sgcn:", {S(PELTA_EPC_SGCN_96), nullptr}, 1, {"company_prefix", "coupon_reference", "serial"}, 3},
    {"itip", "urn:epc:id:itip:", {S(PELTA_EPC_ITIP_110), S(PELTA_EPC_ITIP_212)}, 2,
     {"company_prefix", "item_reference", "piece", "total", "serial"}, 5},
    {"gid", "urn:epc:id:gid:", {S(PELTA_EPC_GID_96), nullptr}, 1, {"manager", "object_class", "serial"}, 3},
    {"usdod", "urn:epc:id:usdod:", {S(PELTA_EPC_USDOD_96), nullptr}, 1, {"cage_dodaac", "serial"}, 2},
    {"adi", "urn:epc:id:adi:", {S(PELTA_EPC_ADI_VAR), nullptr}, 1, {"cage_dodaac", "part_number", "serial"}, 3},
};

}  // namespace

const Scheme *scheme_by_header(std::uint8_t header) { return kByHeader.by[header]; }

const Scheme *scheme_by_name(std::string_view name) {
  for (const Scheme &s : kSchemes) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

const Scheme *const *schemes_of(Family f, unsigned &n) {
  const FamilyInfo &info = kFamilies[static_cast<unsigned>(f)];
  n = info.scheme_count;
  return info.schemes;
}

const char *family_name(Family f) { return kFamilies[static_cast<unsigned>(f)].name; }

// The prefixes padded to kPrefixRoom bytes, so that they are copied in one piece of that size.
struct PaddedPrefixes {
  char text[sizeof kFamilies / sizeof kFamilies[0]][kPrefixRoom] = {};
  constexpr PaddedPrefixes() {
    for (std::size_t i = 0; i < sizeof kFamilies / sizeof kFamilies[0]; ++i) {
      for (std::size_t j = 0; j < kFamilies[i].id_prefix.size(); ++j) text[i][j] = kFamilies[i].id_prefix[j];
    }
  }
};
constexpr PaddedPrefixes kPadded;

std::string_view pure_prefix(Family f) {
  auto i = static_cast<unsigned>(f);
  return {kPadded.text[i], kFamilies[i].id_prefix.size()};
}

bool family_by_name(std::string_view name, Family &f) {
  for (unsigned i = 0; i < sizeof kFamilies / sizeof kFamilies[0]; ++i) {
    if (name == kFamilies[i].name) {
      f = static_cast<Family>(i);
      return true;
    }
  }
  return false;
}

const char *const *field_names(Family f, unsigned &n) {
  const FamilyInfo &info = kFamilies[static_cast<unsigned>(f)];
  n = info.field_count;
  return info.fields;
}

static_assert(kSchemeCount == 21, "every TDT-defined scheme has a row");

}  // namespace pelta::epc
