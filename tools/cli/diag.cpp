#include "console.h"
namespace console {
void AddDiagCommands(CLI::App&) {}
}
