// ISO security and link tests.
#include "api/air/security.h"

#include "api/commands.h"
#include "pelta.h"

int32_t pelta::cmd::ISO_Sparm(pelta::Link link, uint8_t* first, uint8_t* second)
{
    return pelta::Sparm(link, 0x0067, first, second);
}

PELTA_API Pelta_ISO_Sparm(int32_t handle, uint8_t* first, uint8_t* second)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_Sparm, first, second);
}

int32_t pelta::cmd::ISO_MSAuth(pelta::Link link)
{
    return pelta::MSAuth(link, 0x0068);
}

PELTA_API Pelta_ISO_MSAuth(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_MSAuth);
}

int32_t pelta::cmd::ISO_TestTrans(pelta::Link link, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::TestTrans(link, 0x006A, first, second, length, data, value, out);
}

PELTA_API Pelta_ISO_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                              const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_TestTrans, first, second, length, data, value, out);
}
