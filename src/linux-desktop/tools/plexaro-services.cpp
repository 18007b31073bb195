// Prints the services the host is built with, one a line: the names a config.xml <feature> may
// have. The packaging command checks apps against it.

#include <iostream>

#include "common/bridge/PluginCreator.h"

int main() {
    for (const std::string& name : PluginCreator::registeredNames())
        std::cout << name << '\n';
    return 0;
}
