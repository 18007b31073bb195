#pragma once

#include <string_view>

// Whether the host runs in a virtual machine, the desktop's counterpart of an emulator.
namespace VirtualMachine {

// The processor's "hypervisor" flag in `cpuinfo` (/proc/cpuinfo), or firmware whose vendor or
// product names a hypervisor (for processors that have no such flag).
bool detected(std::string_view cpuinfo, std::string_view firmwareVendor,
              std::string_view firmwareProduct);

// `detected` for this machine.
bool thisMachine();

}  // namespace VirtualMachine
