#pragma once

#include <gtk/gtk.h>

// The "Capture Settings" dialog: camera, microphone, resolution and video encoder. In photo
// mode the microphone and the encoder are shown but cannot be changed.
class CaptureSettingsDialog_Linux {
public:
    // Runs the dialog over `owner`; true when the user changed the selection.
    static bool run(GtkWindow* owner);
};
