#pragma once

#include <webkit2/webkit2.h>

// How the window and the engine draw. Without a GPU render node, GL is software rendering: its
// shaders compile on every user's first start (seconds before the first paint) and each frame
// costs more than painting without GL, so neither GTK nor the engine uses GL then.
namespace Rendering_Linux {

// Before GTK opens the display and the engine starts: both would load and probe software GL for
// nothing. GTK keeps its GL when the window itself draws with it (off-screen rendering).
// GDK_GL and WEBKIT_DISABLE_DMABUF_RENDERER as the user set them stay.
void prepareProcess(bool windowDrawsWithGl);

// The engine's compositing for `settings`.
void configure(WebKitSettings* settings);

}  // namespace Rendering_Linux
