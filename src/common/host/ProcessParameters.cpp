/*
 * Defines the process-wide start values with their defaults.
 */
#include "common/host/ProcessParameters.h"

namespace ProcessParameters {

std::optional<std::string> launchParameter;
int remoteDebuggingPort = 0;
bool developmentMode = false;

}  // namespace ProcessParameters
