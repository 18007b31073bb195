#pragma once

#include <gdk/gdk.h>

// The host's keyboard table, read from raw key-downs outside editable fields.
class KeyShortcuts_Linux {
public:
    // Modifier flags of a key event, as the table reads them.
    enum KeyFlag : unsigned { CapsLock = 1, Shift = 2, Control = 4, Alt = 8 };
    enum class Shortcut { None, Reload, ToggleFullscreen, Print, ReloadIgnoringCache, DevTools };

    // `keyCode` is the Windows virtual key code the table is written in.
    static Shortcut shortcutFor(unsigned keyCode, unsigned flags);
    static unsigned windowsKeyCode(guint keyval);
    static unsigned keyFlags(guint state);
};
