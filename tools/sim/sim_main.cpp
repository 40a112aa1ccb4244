// pelta-sim: plays the reader module on a pseudo-terminal or a loopback TCP port.
#include "sim_model.h"

int main()
{
    return 0;
}
