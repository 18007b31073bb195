/*
 * Picks a user folder from the environment, asking the password database only when HOME gives
 * nothing.
 */
#include "linux-desktop/app/XdgDirectories.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace Helper {

std::filesystem::path xdgDirectory(const char* variable, const char* belowHome) {
    const char* configured = std::getenv(variable);
    // A relative value such as "data" is passed over as if the variable were unset.
    if (configured && configured[0] == '/')
        return configured;
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !home[0])
        return {};
    return std::filesystem::path(home) / belowHome;
}

}  // namespace Helper
