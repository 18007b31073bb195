#include "linux-desktop/ports/LinuxPorts.h"

// Tests of code that runs on the Linux ports get them installed before main, as the host's entry
// point does.
namespace {
const bool installed = (installLinuxPorts(), true);
}  // namespace
