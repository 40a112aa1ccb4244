// Multi-protocol RF parameters: one value byte under a selector byte.
#include "api/multi/rf_param.h"

#include "pelta.h"

PELTA_API Pelta_Multi_SetRFParam(int32_t handle, uint8_t selector, uint8_t value)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::SetRFParam(handle, selector, value);
}

PELTA_API Pelta_Multi_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::GetRFParam(handle, selector, value);
}
