#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "common/ports/InstalledPort.h"

class Application;

// The platform's dialog for picking one stored JPEG picture, owned by the main window.
class ImageFileChooser : public InstalledPort<ImageFileChooser> {
public:
    using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~ImageFileChooser() = default;
    // Shows the dialog; callable from any thread. `chosen` runs once, on the UI thread, with the
    // picture's path or with nothing when the user cancelled.
    virtual void choose(Application& application, Chosen chosen) = 0;
};
