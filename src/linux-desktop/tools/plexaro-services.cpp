// Prints the plugin classes the host is built with, one a line: what a config.xml feature may
// name as its "cef-package" value. The packaging command checks apps against it.

#include <iostream>

#include "common/bridge/PluginCreator.h"

int main() {
    for (const std::string& name : PluginCreator::registeredNames())
        std::cout << name << '\n';
    return 0;
}
