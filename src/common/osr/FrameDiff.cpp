/*
 * Finds the parts of an area whose pixels differ between two frames. changedRects clips the area
 * to the frame, walks it in bands and grows one box per band from the column range that
 * changedColumns gives for each row.
 */
#include "common/osr/FrameDiff.h"

#include <algorithm>
#include <cstring>

namespace FrameDiff {

namespace {

// The first and one past the last column in [left, right) where the rows differ; left == right
// when they are equal.
std::pair<int, int> changedColumns(const uint32_t* previous, const uint32_t* next, int left,
                                   int right) {
    if (std::memcmp(previous + left, next + left, size_t(right - left) * sizeof(uint32_t)) == 0)
        return {left, left};
    // The memcmp above found a difference, so both scans stop at a differing pixel without a
    // bounds check.
    while (previous[left] == next[left])
        ++left;
    while (previous[right - 1] == next[right - 1])
        --right;
    return {left, right};
}

}  // namespace

std::vector<ClientOSRenderer::Rect> changedRects(const uint32_t* previous, const uint32_t* next,
                                                 int width, int height, int stride,
                                                 const ClientOSRenderer::Rect& area) {
    const int left = std::max(area.x, 0), right = std::min(area.x + area.width, width);
    const int top = std::max(area.y, 0), bottom = std::min(area.y + area.height, height);
    std::vector<ClientOSRenderer::Rect> changed;
    // changedColumns needs a range that is not negative, as a negative width would become a huge
    // byte count in memcmp.
    if (left >= right)
        return changed;
    for (int bandTop = top; bandTop < bottom; bandTop += kBandHeight) {
        const int bandBottom = std::min(bandTop + kBandHeight, bottom);
        // The bounds start inside out, so an unchanged band fails the test below. Changes at
        // column 5 of row 2 and column 9 of row 4 give x 5, y 2, width 5, height 3.
        int first = right, last = left, firstRow = bandBottom, lastRow = bandTop;
        for (int y = bandTop; y < bandBottom; ++y) {
            const size_t row = size_t(y) * stride;
            const auto [from, to] = changedColumns(previous + row, next + row, left, right);
            if (from == to)
                continue;
            first = std::min(first, from);
            last = std::max(last, to);
            firstRow = std::min(firstRow, y);
            lastRow = y + 1;
        }
        if (first < last)
            changed.push_back({first, firstRow, last - first, lastRow - firstRow});
    }
    return changed;
}

}  // namespace FrameDiff
