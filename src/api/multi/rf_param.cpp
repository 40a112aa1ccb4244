// Multi-protocol RF parameters: one value byte under a selector byte.
#include "api/air/rf_param.h"

#include "api/commands.h"
#include "pelta.h"

int32_t pelta::cmd::Multi_SetRFParam(pelta::Link link, uint8_t selector, uint8_t value)
{
    return pelta::SetRFParam(link, selector, value);
}

PELTA_API Pelta_Multi_SetRFParam(int32_t handle, uint8_t selector, uint8_t value)
{
    return pelta::OnDefault(handle, pelta::cmd::Multi_SetRFParam, selector, value);
}

int32_t pelta::cmd::Multi_GetRFParam(pelta::Link link, uint8_t selector, uint8_t* value)
{
    return pelta::GetRFParam(link, selector, value);
}

PELTA_API Pelta_Multi_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value)
{
    return pelta::OnDefault(handle, pelta::cmd::Multi_GetRFParam, selector, value);
}
