/*
 * pelta-epc: GS1 EPC tag data (Tag Data Standard binary encodings, EPC URIs, GS1 element strings
 * and GS1 Digital Link URIs), decoded and encoded without a reader.
 *
 * A library of its own (libpelta-epc, CMake target pelta::epc, pkg-config pelta-epc). It allocates
 * nothing, keeps no state and starts no thread: every function works on the caller's buffers only,
 * so any number of threads may call it at once.
 *
 * Results: 0 on success, PELTA_EPC_ISO_UII (1) when a PC word marks the UII as an ISO/IEC 15961
 * identifier (no EPC; the AFI and the raw UII are reported), a negative pelta_epc_status otherwise.
 * When an error structure is passed, it receives the code and a sentence naming what is wrong.
 */
#ifndef PELTA_EPC_H
#define PELTA_EPC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(PELTA_EPC_BUILDING)
#    define PELTA_EPC_API __declspec(dllexport)
#  else
#    define PELTA_EPC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PELTA_EPC_API __attribute__((visibility("default")))
#else
#  define PELTA_EPC_API
#endif

/* Result codes. */
typedef enum pelta_epc_status {
  PELTA_EPC_OK = 0,
  PELTA_EPC_ISO_UII = 1,          /* the toggle bit says ISO/IEC 15961: AFI and raw UII only */
  PELTA_EPC_E_ARGUMENT = -1,      /* a null pointer or an option out of range */
  PELTA_EPC_E_LENGTH = -2,        /* the input is too short, too long, or its length bits disagree */
  PELTA_EPC_E_HEADER = -3,        /* an unknown or unsupported EPC header */
  PELTA_EPC_E_PARTITION = -4,     /* partition value 7, or a company prefix length with no partition */
  PELTA_EPC_E_RANGE = -5,         /* a number larger than its field or its digits allow */
  PELTA_EPC_E_CHARACTER = -6,     /* a character outside the field's character set */
  PELTA_EPC_E_CHECK_DIGIT = -7,   /* a GS1 check digit that does not match */
  PELTA_EPC_E_SYNTAX = -8,        /* a URI, element string or Digital Link that does not parse */
  PELTA_EPC_E_ESCAPE = -9,        /* a malformed or disallowed %-escape */
  PELTA_EPC_E_PADDING = -10,      /* bits after the encoding, or after a string's end, are not zero */
  PELTA_EPC_E_NEEDS_PREFIX = -11  /* an element string or Digital Link given without the company prefix length */
} pelta_epc_status;

/* The schemes, in the order of their headers' documentation. */
typedef enum pelta_epc_scheme {
  PELTA_EPC_UNKNOWN = 0,
  PELTA_EPC_SGTIN_96, PELTA_EPC_SGTIN_198,
  PELTA_EPC_SSCC_96,
  PELTA_EPC_SGLN_96, PELTA_EPC_SGLN_195,
  PELTA_EPC_GRAI_96, PELTA_EPC_GRAI_170,
  PELTA_EPC_GIAI_96, PELTA_EPC_GIAI_202,
  PELTA_EPC_GSRN_96, PELTA_EPC_GSRNP_96,
  PELTA_EPC_GDTI_96, PELTA_EPC_GDTI_174,
  PELTA_EPC_CPI_96, PELTA_EPC_CPI_VAR,
  PELTA_EPC_SGCN_96,
  PELTA_EPC_ITIP_110, PELTA_EPC_ITIP_212,
  PELTA_EPC_GID_96,
  PELTA_EPC_USDOD_96,
  PELTA_EPC_ADI_VAR,
  PELTA_EPC_ISO_15961, /* not an EPC: the UII of an ISO/IEC 15961 data carrier */
  /* The '+' schemes of TDS 2.x. They carry the GS1 key whole, without the company prefix's
   * length, so they have no pure-identity or tag URI: their texts are the element string and the
   * Digital Link. Their +AIDC data (further AIs after the EPC) is decoded into ais[]. */
  PELTA_EPC_SGTIN_PLUS, PELTA_EPC_SSCC_PLUS, PELTA_EPC_GSRN_PLUS, PELTA_EPC_GSRNP_PLUS, PELTA_EPC_DSGTIN_PLUS,
  PELTA_EPC_SGLN_PLUS, PELTA_EPC_GRAI_PLUS, PELTA_EPC_GIAI_PLUS, PELTA_EPC_GDTI_PLUS, PELTA_EPC_CPI_PLUS,
  PELTA_EPC_SGCN_PLUS, PELTA_EPC_ITIP_PLUS
} pelta_epc_scheme;

/* Which texts a decode writes (fields, scheme and filter are always written). */
#define PELTA_EPC_WANT_URI 0x1u           /* pure-identity URI, urn:epc:id:... */
#define PELTA_EPC_WANT_TAG_URI 0x2u       /* tag URI, urn:epc:tag:... */
#define PELTA_EPC_WANT_ELEMENT 0x4u       /* GS1 element string, (01)...(21)... */
#define PELTA_EPC_WANT_DIGITAL_LINK 0x8u  /* https://id.gs1.org/... */
#define PELTA_EPC_WANT_HEX 0x10u          /* uii_hex (always written for an ISO UII or a failure) */
#define PELTA_EPC_WANT_ALL 0x1Fu

#define PELTA_EPC_MAX_BYTES 62    /* the longest UII a PC word can announce: 31 words */
#define PELTA_EPC_MAX_FIELDS 6
#define PELTA_EPC_VALUE_MAX 48    /* a field value with its terminating zero */
#define PELTA_EPC_TEXT_MAX 512    /* a URI, element string or Digital Link with its terminating zero */
#define PELTA_EPC_MAX_AIS 28      /* +AIDC data: the most AIs that fit a UII (each takes 15 bits or more) */
#define PELTA_EPC_AI_VALUE_MAX 91 /* an AI's value (at most 90 characters) with its terminating zero */

typedef struct pelta_epc_field {
  const char *name;                  /* static: "company_prefix", "item_reference", "serial", ... */
  char value[PELTA_EPC_VALUE_MAX];   /* the value as the element string carries it (not escaped) */
} pelta_epc_field;

/* One AI of the +AIDC data after a '+' EPC, as the element string carries it: "(10)ABC" is
 * ai "10", value "ABC". */
typedef struct pelta_epc_ai {
  char ai[5];                            /* 2 to 4 digits */
  char value[PELTA_EPC_AI_VALUE_MAX];    /* not escaped */
} pelta_epc_ai;

typedef struct pelta_epc_error {
  int code;            /* the pelta_epc_status returned */
  char message[200];   /* a sentence naming what is wrong; empty on success */
} pelta_epc_error;

/* A decoded EPC. Texts not asked for (see PELTA_EPC_WANT_*) are left as empty strings; texts that
 * a scheme does not have (no element string for GID, USDOD, ADI) are empty too. */
typedef struct pelta_epc_decoded {
  pelta_epc_scheme scheme;
  const char *scheme_name;     /* static: "sgtin-96", ..., "iso-15961" */
  unsigned bits;               /* the length of the encoding in bits */
  int filter;                  /* -1 when the scheme has no filter */
  int partition;               /* -1 when the scheme has no partition */
  unsigned field_count;
  pelta_epc_field fields[PELTA_EPC_MAX_FIELDS];
  /* From the PC word, when one was given (has_pc = 1). */
  int has_pc;
  uint16_t pc;
  unsigned umi, xi, toggle;
  int afi;                     /* the AFI when toggle is 1, else -1 */
  char uri[PELTA_EPC_TEXT_MAX];
  char tag_uri[PELTA_EPC_TEXT_MAX];
  char element_string[PELTA_EPC_TEXT_MAX];
  char digital_link[PELTA_EPC_TEXT_MAX];
  char uii_hex[2 * PELTA_EPC_MAX_BYTES + 1];  /* the raw UII: see PELTA_EPC_WANT_HEX */
  /* The +AIDC data of a '+' scheme whose +AIDC data toggle bit is 1, in the order of the UII; the
   * element string and the Digital Link hold these AIs too. */
  unsigned aidc;               /* the +AIDC data toggle bit of a '+' scheme, else 0 */
  unsigned ai_count;
  pelta_epc_ai ais[PELTA_EPC_MAX_AIS];
} pelta_epc_decoded;

/* Options of an encode. Zero-initialise, then set what is known. */
typedef struct pelta_epc_encode_options {
  int filter;                     /* 0..7 (USDOD 0..15, ADI 0..63); -1: from the tag URI, else 0 */
  unsigned bits;                  /* 96, 198, ...; 0: the shortest scheme that holds the value */
  unsigned company_prefix_digits; /* 6..12: needed for element strings and Digital Link URIs */
} pelta_epc_encode_options;

typedef struct pelta_epc_encoded {
  pelta_epc_scheme scheme;
  const char *scheme_name;
  unsigned bits;                     /* the encoding's own length */
  size_t length;                     /* bytes in epc: the encoding padded to whole 16-bit words */
  uint8_t epc[PELTA_EPC_MAX_BYTES];
  uint16_t pc;                       /* the PC word to write: the length in words, UMI/XI/T zero */
  char hex[2 * PELTA_EPC_MAX_BYTES + 1];
} pelta_epc_encoded;

/* Decodes a UII (the EPC bank from word 2 on) without its PC word: the header names the scheme;
 * bytes after the encoding up to a whole word must be zero. */
PELTA_EPC_API int pelta_epc_decode(const uint8_t *uii, size_t length, unsigned want, pelta_epc_decoded *out,
                                   pelta_epc_error *error);

/* Decodes with the PC word: its length bits must match the UII's length (length bytes = 2 x words),
 * and a toggle bit of 1 gives PELTA_EPC_ISO_UII with the AFI and the raw UII. */
PELTA_EPC_API int pelta_epc_decode_pc(uint16_t pc, const uint8_t *uii, size_t length, unsigned want,
                                      pelta_epc_decoded *out, pelta_epc_error *error);

/* Decodes a UII given as hex text (spaces, ':' and '-' between bytes are allowed). */
PELTA_EPC_API int pelta_epc_decode_hex(const char *hex, unsigned want, pelta_epc_decoded *out,
                                       pelta_epc_error *error);

/* Encodes a pure-identity URI, a tag URI, a GS1 element string or a GS1 Digital Link URI. */
PELTA_EPC_API int pelta_epc_encode(const char *text, const pelta_epc_encode_options *options,
                                   pelta_epc_encoded *out, pelta_epc_error *error);

/* Encodes a GS1 element string or GS1 Digital Link URI as a '+' scheme of TDS 2.x, with the filter
 * (0 to 7). scheme PELTA_EPC_UNKNOWN takes the '+' scheme of the primary key ((01) gives SGTIN+);
 * PELTA_EPC_DSGTIN_PLUS puts the first date AI of (11) (13) (15) (16) (17) (7006) (7007) in the
 * text into the prioritised date. AIs that the EPC does not carry become +AIDC data after it
 * (toggle bit 1). The company prefix's length is not needed. */
PELTA_EPC_API int pelta_epc_encode_plus(const char *text, pelta_epc_scheme scheme, int filter, pelta_epc_encoded *out,
                                        pelta_epc_error *error);

/* The identifier of a decoded EPC, the one EPCIS and the tools use: its pure-identity URI, or for a
 * '+' scheme (which has none) its GS1 Digital Link URI without the query and without the path
 * pairs whose AI is +AIDC data (a lot before the serial), so "https://id.gs1.org/01/.../21/...".
 * The decode must have been made with PELTA_EPC_WANT_URI, and for a '+' scheme with
 * PELTA_EPC_WANT_DIGITAL_LINK too. Writes at most size bytes with the terminating zero (a buffer of
 * PELTA_EPC_TEXT_MAX always holds it); on failure out is "" when size > 0. Returns PELTA_EPC_OK,
 * PELTA_EPC_ISO_UII (out "") for an ISO/IEC 15961 UII, which has no EPC identifier,
 * PELTA_EPC_E_ARGUMENT for a null pointer, a failed decode or a text not asked for, and
 * PELTA_EPC_E_LENGTH when the identifier does not fit in size. */
PELTA_EPC_API int pelta_epc_identifier(const pelta_epc_decoded *decoded, char *out, size_t size,
                                       pelta_epc_error *error);

/* The PC word for an EPC of this many bits: its length in words, everything else zero. */
PELTA_EPC_API uint16_t pelta_epc_pc_word(unsigned bits);

/* A static English name for a result code. */
PELTA_EPC_API const char *pelta_epc_strerror(int code);

/* The library's version, "0.2.0". */
PELTA_EPC_API const char *pelta_epc_version(void);

#ifdef __cplusplus
}
#endif

#endif /* PELTA_EPC_H */
