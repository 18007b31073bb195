#pragma once

#include "common/ports/ImageFileChooser.h"

// The desktop's own file dialog (a portal where there is one) over the main window, showing
// JPEG pictures only.
class ImageFileChooser_Linux : public ImageFileChooser {
public:
    void choose(Application& application, Chosen chosen) override;
};
