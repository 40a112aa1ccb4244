#include "console.h"
namespace console {
void AddUpdateCommand(CLI::App&) {}
}
