// Which parts of a redrawn view really changed, so that only those are uploaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/osr/FrameDiff.h"

namespace {

using Rect = ClientOSRenderer::Rect;

// The stride counts pixels, not bytes: pixel (x, y) sits at y * kStride + x, and columns 40 to 47
// of a row are padding.
constexpr int kWidth = 40, kHeight = 40, kStride = 48;  // rows padded past the view

// Bands split at row 16. The spots at rows 1 to 2 and row 10 share a band, so they merge into one
// box from x 2 to 33 and y 1 to 11, while the box over rows 12 to 19 comes back as two halves of
// four rows.
TEST(FrameDiffTest, ChangedPartsWithinTheDamageOneRectanglePerBand) {
    const std::vector<uint32_t> previous(size_t(kStride) * kHeight, 0xffffffff);
    const Rect whole{0, 0, kWidth, kHeight};
    const struct {
        const char* what;
        std::vector<Rect> painted;
        Rect damage;
        std::vector<Rect> changed;
    } cases[] = {
        {"nothing changed", {}, whole, {}},
        {"one pixel", {{7, 3, 1, 1}}, whole, {{7, 3, 1, 1}}},
        {"two spots in one band", {{2, 1, 2, 2}, {30, 10, 3, 1}}, whole, {{2, 1, 31, 10}}},
        {"a box across two bands", {{5, 12, 4, 8}}, whole, {{5, 12, 4, 4}, {5, 16, 4, 4}}},
        {"outside the damage", {{30, 30, 5, 5}}, {0, 0, 20, 20}, {}},
        {"cut at the damage", {{15, 2, 10, 2}}, {0, 0, 20, 20}, {{15, 2, 5, 2}}},
        {"damage past the view", {{38, 38, 2, 2}}, {30, 30, 50, 50}, {{38, 38, 2, 2}}},
        {"empty damage", {{1, 1, 1, 1}}, {1, 1, 0, 5}, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> next = previous;
        for (const Rect& rect : c.painted)
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x)
                    next[size_t(y) * kStride + x] = 0xffff0000;
        // What lies in the padding is no pixel of the view.
        next[kStride - 1] = 0;
        // Index 47 differs in each case, so even "nothing changed" fails if the comparison runs
        // over the stride instead of the width.
        EXPECT_EQ(FrameDiff::changedRects(previous.data(), next.data(), kWidth, kHeight, kStride,
                                          c.damage),
                  c.changed)
            << c.what;
    }
}

}  // namespace
