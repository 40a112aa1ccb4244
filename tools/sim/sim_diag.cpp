// SJC calibration and the factory-test commands of the reader model.
#include "sim_model.h"

namespace sim {

bool Reader::HandleDiag(uint16_t, const Bytes&, uint64_t, std::vector<Chunk>&)
{
    return false;
}

bool Reader::DiagStreamFrame(Bytes&)
{
    return false;
}

}  // namespace sim
