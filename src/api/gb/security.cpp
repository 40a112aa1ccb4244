// GB security and link tests.
#include "api/air/security.h"

#include "api/commands.h"
#include "pelta.h"

int32_t pelta::cmd::GB_Sparm(pelta::Link link, uint8_t* first, uint8_t* second)
{
    return pelta::Sparm(link, 0x0046, first, second);
}

PELTA_API Pelta_GB_Sparm(int32_t handle, uint8_t* first, uint8_t* second)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_Sparm, first, second);
}

int32_t pelta::cmd::GB_MSAuth(pelta::Link link)
{
    return pelta::MSAuth(link, 0x0047);
}

PELTA_API Pelta_GB_MSAuth(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_MSAuth);
}

int32_t pelta::cmd::GB_TestTrans(pelta::Link link, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::TestTrans(link, 0x004A, first, second, length, data, value, out);
}

PELTA_API Pelta_GB_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                             const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_TestTrans, first, second, length, data, value, out);
}
