// General reader commands of the reader model.
#include "sim_model.h"

namespace sim {

bool Reader::HandleGeneral(uint16_t, const Bytes&, uint64_t, std::vector<Chunk>&)
{
    return false;
}

}  // namespace sim
