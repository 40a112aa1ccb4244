// Multi-protocol RF parameters: one value byte under a selector byte.
#include "api/air/rf_param.h"

#include "pelta.h"

// Offers the RF parameter helpers that the ISO calls also use under Multi names, holding the
// protocol object for the whole call and returning the helper's result unchanged.
PELTA_API Pelta_Multi_SetRFParam(int32_t handle, uint8_t selector, uint8_t value)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::SetRFParam(link, selector, value);
}

PELTA_API Pelta_Multi_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::GetRFParam(link, selector, value);
}
