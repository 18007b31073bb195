#pragma once

#include <filesystem>

namespace Helper {

// A user folder of the XDG base directory rules: `variable` when it holds an absolute path, else
// `belowHome` in the user's home folder ($HOME, else the password database). Empty when there is
// no home folder either. Read at every call, so that a changed environment is heeded.
std::filesystem::path xdgDirectory(const char* variable, const char* belowHome);

}  // namespace Helper
