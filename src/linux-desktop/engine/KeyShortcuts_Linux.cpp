/*
 * Maps a GDK key press to one of the host's shortcuts without keeping state. windowsKeyCode() and
 * keyFlags() translate the key value and the modifier mask, and shortcutFor() matches the
 * resulting pair.
 */
#include "linux-desktop/engine/KeyShortcuts_Linux.h"

namespace {

constexpr unsigned kKeyF5 = 116, kKeyF11 = 122, kKeyI = 73, kKeyP = 80, kKeyR = 82;

}  // namespace

KeyShortcuts_Linux::Shortcut KeyShortcuts_Linux::shortcutFor(unsigned keyCode, unsigned flags) {
    const bool control = flags & Control, shift = flags & Shift;
    // The plain keys need no flag at all, Caps Lock included, whereas the combinations below test
    // only the flags they name.
    if (keyCode == kKeyF5 && flags == 0)
        return Shortcut::Reload;
    if (keyCode == kKeyF11 && flags == 0)
        return Shortcut::ToggleFullscreen;
    if (keyCode == kKeyP && control)
        return Shortcut::Print;
    if ((keyCode == kKeyR || keyCode == kKeyF5) && control)
        return Shortcut::ReloadIgnoringCache;
    if (keyCode == kKeyF5 && shift && !control)
        return Shortcut::ReloadIgnoringCache;
    if (keyCode == kKeyI && shift && control)
        return Shortcut::DevTools;
    return Shortcut::None;
}

unsigned KeyShortcuts_Linux::windowsKeyCode(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    // Both cases give the capital's code: r and R become 82, which is kKeyR.
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))
        return upper;
    // F5 lies four after F1, so it gives 112 + 4 = 116, which is kKeyF5.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return 112 + (keyval - GDK_KEY_F1);
    // Zero matches no shortcut.
    return 0;
}

unsigned KeyShortcuts_Linux::keyFlags(guint state) {
    unsigned flags = 0;
    if (state & GDK_LOCK_MASK)
        flags |= CapsLock;
    if (state & GDK_SHIFT_MASK)
        flags |= Shift;
    if (state & GDK_CONTROL_MASK)
        flags |= Control;
    if (state & GDK_MOD1_MASK)
        flags |= Alt;
    return flags;
}
