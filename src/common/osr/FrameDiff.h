#pragma once

#include <cstdint>
#include <vector>

#include "common/osr/ClientOSRenderer.h"

// What really changed between two frames of 32-bit pixels of the same size. An engine that redraws
// its whole view each frame reports all of it as damaged; comparing keeps the uploads to the
// parts that differ.
namespace FrameDiff {

// Rows are compared in bands of this height; a band's changed columns become one rectangle.
constexpr int kBandHeight = 16;

// The changed parts of `area` (clipped to the frames), one rectangle per band with a change, from
// the first changed column to the last. `stride` is in pixels.
std::vector<ClientOSRenderer::Rect> changedRects(const uint32_t* previous, const uint32_t* next,
                                                 int width, int height, int stride,
                                                 const ClientOSRenderer::Rect& area);

}  // namespace FrameDiff
