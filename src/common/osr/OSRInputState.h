#pragma once

#include <utility>

#include "common/osr/ClientOSRenderer.h"

// What an off-screen window remembers between input events: the last click for counting double
// clicks, whether the last press missed the pop-up, and a rotation by shift-drag.
class OSRInputState {
public:
    // How close in place (pixels either way) and time (milliseconds) a click must follow the
    // last one to count on.
    struct DoubleClickLimits {
        int distanceX;
        int distanceY;
        double time;
    };

    // A press of `button` (0 left, 1 middle, 2 right): the click count it makes.
    int onButtonDown(int button, int x, int y, double time, const DoubleClickLimits& limits);
    // A move or the pointer leaving far from the last click, or too late, forgets that click.
    void onMoveOrLeave(int x, int y, double time, const DoubleClickLimits& limits);
    int getClickCount() const { return clickCount; }

    void beginRotation(int x, int y);
    // The movement since the last position.
    std::pair<int, int> rotateTo(int x, int y);
    void endRotation() { rotating = false; }
    bool isRotating() const { return rotating; }

    // A point over the shown pop-up, moved to where the pop-up was asked to be (before it was
    // clamped into the view).
    static std::pair<int, int> toPopupPosition(const ClientOSRenderer& renderer, int x, int y);
    // A release over the pop-up after a press beside it, when the pop-up had to be moved to fit
    // (it now lies under the pointer that opened it), selects nothing.
    bool ignoresRelease(const ClientOSRenderer& renderer, int x, int y) const;

    bool pressedOutsidePopup = false;

private:
    bool isClickCancelled(int x, int y, double time, const DoubleClickLimits& limits) const;

    int lastClickX = 0;
    int lastClickY = 0;
    double lastClickTime = 0;
    int lastClickButton = 0;
    int clickCount = 0;
    bool rotating = false;
    int lastRotationX = 0;
    int lastRotationY = 0;
};
