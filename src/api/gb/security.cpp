// GB security and link tests.
#include "api/air/security.h"

#include "pelta.h"

// Like the other entries here, this one binds the caller's handle to the shared protocol object
// and leaves the exchange to a common helper; the GB side contributes only the command code.
PELTA_API Pelta_GB_Sparm(int32_t handle, uint8_t* first, uint8_t* second)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::Sparm(link, 0x0046, first, second);
}

PELTA_API Pelta_GB_MSAuth(int32_t handle)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::MSAuth(link, 0x0047);
}

// The arguments are passed on as given; no pointer or length is tested at this level.
PELTA_API Pelta_GB_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                             const uint8_t* data, uint16_t* value, uint8_t* out)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::TestTrans(link, 0x004A, first, second, length, data, value, out);
}
