// What the off-screen window makes of the user's clicks, drags and pop-up presses.
#include <gtest/gtest.h>

#include "common/osr/OSRInputState.h"

namespace {

const OSRInputState::DoubleClickLimits kLimits{2, 2, 500};

// Each press is measured from the one before it, and the limits are inclusive. The third comes 800
// after the first but 400 after the second, so it counts 3; 11301 is 501 after 10800 and starts
// over; the last is exactly 2, 2 and 500 away and counts 2.
TEST(OSRInputStateTest, ClickCountsWithinTheDoubleClickPlaceAndTime) {
    const struct {
        const char* what;
        int button, x, y;
        double time;
        int count;
    } presses[] = {
        {"first click", 0, 100, 100, 10000, 1},
        {"close by, in time", 0, 102, 99, 10400, 2},
        {"third", 0, 101, 101, 10800, 3},
        {"too late", 0, 101, 101, 11301, 1},
        {"too far", 0, 104, 101, 11500, 1},
        {"another button", 2, 104, 101, 11600, 1},
        {"back to the first button", 0, 104, 101, 11700, 1},
        {"exactly at the limits", 0, 106, 103, 12200, 2},
    };
    OSRInputState input;
    for (const auto& press : presses) {
        EXPECT_EQ(input.onButtonDown(press.button, press.x, press.y, press.time, kLimits),
                  press.count)
            << press.what;
    }
}

TEST(OSRInputStateTest, MovingAwayForgetsTheLastClick) {
    OSRInputState input;
    input.onButtonDown(0, 50, 50, 1000, kLimits);
    input.onMoveOrLeave(51, 50, 1100, kLimits);
    EXPECT_EQ(input.onButtonDown(0, 50, 50, 1200, kLimits), 2) << "a move nearby keeps it";

    // Ten pixels from the click is past the limit of 2, so the next press starts at 1 although it
    // is in place and in time.
    input.onMoveOrLeave(60, 50, 1300, kLimits);
    EXPECT_EQ(input.getClickCount(), 0);
    EXPECT_EQ(input.onButtonDown(0, 50, 50, 1350, kLimits), 1);
}

// Each call moves the reference point: from (15, 18) to (15, 30) gives (0, 12), not (5, 10) from
// the start.
TEST(OSRInputStateTest, RotationReportsTheMovementSinceTheLastPosition) {
    OSRInputState input;
    input.beginRotation(10, 20);
    EXPECT_TRUE(input.isRotating());
    EXPECT_EQ(input.rotateTo(15, 18), std::make_pair(5, -2));
    EXPECT_EQ(input.rotateTo(15, 30), std::make_pair(0, 12));
    input.endRotation();
    EXPECT_FALSE(input.isRotating());
}

}  // namespace
