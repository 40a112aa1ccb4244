// The session functions for each air interface, ISO 18000-6C and GB/T 29768, so that a tool
// picks one table and makes the same calls for either.
#pragma once

#include <cstdint>
#include <string_view>

#include "pelta.h"
#include "pelta/session.h"

namespace client {

struct Air {
    const char* name;  // "iso" or "gb"
    int32_t (*start)(pelta_session* s, uint8_t option, uint32_t parameter);
    int32_t (*collect)(pelta_session* s, TagUiiRecord* record, uint16_t limit_ms);
    // Every report already waiting, up to max, after waiting up to limit_ms for the first.
    int32_t (*collect_many)(pelta_session* s, TagUiiRecord* records, uint32_t max, uint32_t* count,
                            uint16_t limit_ms);
    int32_t (*stop)(pelta_session* s, uint16_t limit_ms);
    int32_t (*read)(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                    uint8_t count);
    int32_t (*read_resp)(pelta_session* s, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t limit_ms);
    int32_t (*write)(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                     uint8_t count, const uint8_t* data);
    // `bytes` holds lock_bytes lock bytes (two for ISO, three for GB).
    int32_t (*lock)(pelta_session* s, const uint8_t* password, const uint8_t* bytes);
    int32_t (*kill)(pelta_session* s, const uint8_t* password);
    int32_t (*tag_resp)(pelta_session* s, uint16_t code, TagRespRecord* record, uint16_t limit_ms);
    int32_t (*save)(pelta_session* s);
    uint16_t write_code, lock_code, kill_code;  // the reply codes that tag_resp collects
    unsigned lock_bytes;
};

extern const Air kIso;
extern const Air kGb;

// "iso" or "gb"; nullptr for another name.
const Air* AirNamed(std::string_view name);
inline const Air& AirOf(bool gb) { return gb ? kGb : kIso; }

}  // namespace client
