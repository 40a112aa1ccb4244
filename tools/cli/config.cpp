#include "console.h"
namespace console {
void AddConfigCommands(CLI::App&) {}
}
