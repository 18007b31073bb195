/*
 * Turns pointer events into click counts, drag movements and pop-up positions. Presses and moves
 * share one remembered click, which either can replace or forget, and rotateTo measures from the
 * point that beginRotation or its own last call stored. The pop-up methods work from the
 * renderer's shown and asked rectangles.
 */
#include "common/osr/OSRInputState.h"

#include <cstdlib>

bool OSRInputState::isClickCancelled(int x, int y, double time,
                                     const DoubleClickLimits& limits) const {
    return std::abs(x - lastClickX) > limits.distanceX ||
           std::abs(y - lastClickY) > limits.distanceY || time - lastClickTime > limits.time;
}

int OSRInputState::onButtonDown(int button, int x, int y, double time,
                                const DoubleClickLimits& limits) {
    // The zero count covers a forgotten click, whose zeroed position could otherwise match a press
    // near the origin.
    if (isClickCancelled(x, y, time, limits) || button != lastClickButton || clickCount == 0) {
        // The place stays that of a run's first click while the time moves on below, so a third
        // click is measured in place against the first and in time against the second.
        lastClickX = x;
        lastClickY = y;
        clickCount = 1;
    } else {
        ++clickCount;
    }
    lastClickButton = button;
    lastClickTime = time;
    return clickCount;
}

void OSRInputState::onMoveOrLeave(int x, int y, double time, const DoubleClickLimits& limits) {
    if (!isClickCancelled(x, y, time, limits))
        return;
    lastClickX = lastClickY = 0;
    lastClickTime = 0;
    clickCount = 0;
}

void OSRInputState::beginRotation(int x, int y) {
    rotating = true;
    lastRotationX = x;
    lastRotationY = y;
}

std::pair<int, int> OSRInputState::rotateTo(int x, int y) {
    const std::pair<int, int> movement{x - lastRotationX, y - lastRotationY};
    lastRotationX = x;
    lastRotationY = y;
    return movement;
}

std::pair<int, int> OSRInputState::toPopupPosition(const ClientOSRenderer& renderer, int x, int y) {
    const ClientOSRenderer::Rect& shown = renderer.getPopupRect();
    if (!shown.contains(x, y))
        return {x, y};
    const ClientOSRenderer::Rect& asked = renderer.getOriginalPopupRect();
    // With a pop-up asked for at x 700 but shown at 600, a point at 650 becomes 750.
    return {x + asked.x - shown.x, y + asked.y - shown.y};
}

bool OSRInputState::ignoresRelease(const ClientOSRenderer& renderer, int x, int y) const {
    const ClientOSRenderer::Rect& shown = renderer.getPopupRect();
    const ClientOSRenderer::Rect& asked = renderer.getOriginalPopupRect();
    const bool moved = shown.x != asked.x || shown.y != asked.y;
    return pressedOutsidePopup && shown.contains(x, y) && moved;
}
