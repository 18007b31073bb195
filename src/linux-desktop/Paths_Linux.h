/*
 * Declares the Linux overrides of two path lookups of `Paths`.
 */
#pragma once

#include "common/Paths.h"

namespace Helper {

class Paths_Linux : public Paths {
protected:
    std::string getModuleFilePath() override;
    std::string getAppDataFolder() override;
};

}  // namespace Helper
