#include "client_air.h"

namespace client {

namespace {

int32_t IsoLock(pelta_session* s, const uint8_t* pw, const uint8_t* b) { return pelta_iso_lock_tag(s, pw, b[0], b[1]); }
int32_t GbLock(pelta_session* s, const uint8_t* pw, const uint8_t* b) { return pelta_gb_lock_tag(s, pw, b[0], b[1], b[2]); }

}  // namespace

const Air kIso{"iso",
               pelta_iso_inventory_continue,
               pelta_iso_get_tag_uii,
               pelta_iso_get_tag_uiis,
               pelta_iso_inventory_stop,
               pelta_iso_read_tag,
               pelta_iso_get_read_tag_resp,
               pelta_iso_write_tag,
               IsoLock,
               pelta_iso_kill_tag,
               pelta_get_tag_resp,
               pelta_iso_save_setting,
               PELTA_CMD_ISO_WRITE,
               PELTA_CMD_ISO_LOCK,
               PELTA_CMD_ISO_KILL,
               2};
const Air kGb{"gb",
              pelta_gb_inventory_continue,
              pelta_gb_get_tag_uii,
              pelta_gb_get_tag_uiis,
              pelta_gb_inventory_stop,
              pelta_gb_read_tag,
              pelta_gb_get_read_tag_resp,
              pelta_gb_write_tag,
              GbLock,
              pelta_gb_kill_tag,
              pelta_get_tag_resp,
              pelta_gb_save_setting,
              PELTA_CMD_GB_WRITE,
              PELTA_CMD_GB_LOCK,
              PELTA_CMD_GB_KILL,
              3};

const Air* AirNamed(std::string_view name)
{
    if (name == "iso") {
        return &kIso;
    }
    if (name == "gb") {
        return &kGb;
    }
    return nullptr;
}

}  // namespace client
