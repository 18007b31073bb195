/*
 * Supplies the Linux answers to two path questions of Paths.
 */
#pragma once

#include "common/host/Paths.h"

namespace Helper {

class Paths_Linux : public Paths {
protected:
    std::string getModuleFilePath() override;
    std::string getAppDataFolder() override;
};

}  // namespace Helper
