#pragma once

#include <functional>

#include <gtk/gtk.h>

// The capture window over the main window: the live preview on the left, a narrow toolbar on
// the right with take photo, settings and close, and the "Taking photo..." pop-up.
class CaptureWindow_Linux {
public:
    struct Commands {
        std::function<void()> takePhoto;
        std::function<void()> settings;
        std::function<void()> close;
    };

    CaptureWindow_Linux(GtkWindow* owner, Commands commands);
    ~CaptureWindow_Linux();
    CaptureWindow_Linux(const CaptureWindow_Linux&) = delete;
    CaptureWindow_Linux& operator=(const CaptureWindow_Linux&) = delete;

    GtkWindow* window() const { return GTK_WINDOW(captureWindow); }
    void present();
    // Shows `widget` (or black, when null) in the preview area.
    void setPreview(GtkWidget* widget);
    // The pop-up over the window, which takes no input while it shows.
    void showTakingPhoto();
    void hideTakingPhoto();

private:
    GtkWidget* createToolbar();
    GtkWidget* createPopup();

    Commands commands;
    GtkWidget* captureWindow = nullptr;
    GtkWidget* previewArea = nullptr;
    GtkWidget* popup = nullptr;
};
