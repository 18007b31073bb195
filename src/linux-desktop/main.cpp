/*
 * Starts the log in the data directory before anything is logged, then records the first argument,
 * or an empty text without one.
 */
#include <iostream>
#include <memory>

#include "common/Log.h"
#include "linux-desktop/Paths_Linux.h"

LOG_DEFINE_MODULE_LOGGER(mainLogger, "Main_Static")

int main(int argc, char** argv) {
    auto paths = std::make_shared<Helper::Paths_Linux>();
    Log::initialize(paths->getDataDir());
    LOG_FUNCTION();
    LOG_TRACE(mainLogger()) << "App started with command line param: " << (argc > 1 ? argv[1] : "");
    return 0;
}
