#pragma once

#include <vector>

#include "common/plugins/camera/CaptureSelection.h"

// The capture selection as the user's defaults: a key file in the user's config folder. The
// host only writes it; each start begins with an empty selection.
class CaptureDefaults_Linux {
public:
    static void write(const std::vector<CaptureSelection::Change>& changes);
};
