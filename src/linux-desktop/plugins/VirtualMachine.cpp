/*
 * Decides whether the machine is virtual from three texts: the processor information and the
 * firmware's vendor and product names. `thisMachine` reads them from the system and passes them to
 * `detected`, where a single match is enough.
 */
#include "linux-desktop/plugins/VirtualMachine.h"

#include <fstream>
#include <sstream>
#include <string>

namespace VirtualMachine {

namespace {

bool hasHypervisorFlag(std::string_view cpuinfo) {
    std::istringstream lines{std::string(cpuinfo)};
    for (std::string line; std::getline(lines, line);) {
        // "flags" on x86, "Features" elsewhere.
        if (!line.starts_with("flags") && !line.starts_with("Features"))
            continue;
        // Without a colon `find` gives npos, and npos + 1 wraps to 0, so the whole line is
        // searched. Splitting into words makes the flag match as a whole word.
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;) {
            if (word == "hypervisor")
                return true;
        }
    }
    return false;
}

// Matches parts of the text and minds letter case: "VMware, Inc." matches through "VMware", while
// "vmware" would not.
bool namesHypervisor(std::string_view text) {
    static constexpr std::string_view kNames[] = {
        "QEMU",       "KVM",       "VMware", "VirtualBox",      "innotek",
        "Xen",        "Parallels", "Bochs",  "Virtual Machine", "Google Compute Engine",
        "Amazon EC2", "OpenStack"};
    for (const std::string_view name : kNames) {
        if (text.find(name) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string readText(const char* file) {
    // Files under /proc report no useful size, so the text is read up to its end. A file that
    // cannot be opened gives an empty text, which matches nothing.
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool detected(std::string_view cpuinfo, std::string_view firmwareVendor,
              std::string_view firmwareProduct) {
    return hasHypervisorFlag(cpuinfo) || namesHypervisor(firmwareVendor) ||
           namesHypervisor(firmwareProduct);
}

bool thisMachine() {
    return detected(readText("/proc/cpuinfo"), readText("/sys/class/dmi/id/sys_vendor"),
                    readText("/sys/class/dmi/id/product_name"));
}

}  // namespace VirtualMachine
