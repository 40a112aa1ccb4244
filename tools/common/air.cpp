#include "client_air.h"

namespace client {

namespace {

int32_t IsoLock(int32_t h, const uint8_t* pw, const uint8_t* b) { return Pelta_ISO_LockTag(h, pw, b[0], b[1]); }
int32_t GbLock(int32_t h, const uint8_t* pw, const uint8_t* b) { return Pelta_GB_LockTag(h, pw, b[0], b[1], b[2]); }

}  // namespace

const Air kIso{"iso",
               Pelta_ISO_InventoryContinue,
               Pelta_ISO_GetTagUii,
               Pelta_ISO_InventoryStop,
               Pelta_ISO_ReadTag,
               Pelta_ISO_GetReadTagResp,
               Pelta_ISO_WriteTag,
               IsoLock,
               Pelta_ISO_KillTag,
               Pelta_ISO_GetTagResp,
               Pelta_ISO_SaveSetting,
               PELTA_CMD_ISO_WRITE,
               PELTA_CMD_ISO_LOCK,
               PELTA_CMD_ISO_KILL,
               2};
const Air kGb{"gb",
              Pelta_GB_InventoryContinue,
              Pelta_GB_GetTagUii,
              Pelta_GB_InventoryStop,
              Pelta_GB_ReadTag,
              Pelta_GB_GetReadTagResp,
              Pelta_GB_WriteTag,
              GbLock,
              Pelta_GB_KillTag,
              Pelta_GB_GetTagResp,
              Pelta_GB_SaveSetting,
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
