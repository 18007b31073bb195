#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/host/Log.h"
#include "common/plugins/camera/ImageError.h"

struct RgbFrame;

struct ImageSize {
    uint64_t width = 0;
    uint64_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// What the retries of an encoding log before they lower the quality and before they drop it.
struct QualityLadder {
    const char* lowerQuality;
    const char* defaultParams;
};

// The image work of the camera, on libvips. Every target is written under a temporary name and
// renamed into place, so that a target may be its own source and a failed write leaves the old
// file as it was. Failures are `ImageError`s.
class ImageEditor {
public:
    // The requested size as the camera reads it: no enlargement when both sides are reached;
    // otherwise the smaller requested side is kept and the other follows the image's aspect.
    static ImageSize keptSize(ImageSize image, ImageSize requested);

    // The rectangle (fractions of the source's size) as JPEG; outside the source it is white.
    static std::error_code crop(const std::filesystem::path& source,
                                const std::filesystem::path& target, float x, float y, float width,
                                float height);
    // The source scaled to `keptSize` of the requested size, on white, as JPEG.
    static std::error_code resize(const std::filesystem::path& source,
                                  const std::filesystem::path& target, uint32_t width,
                                  uint32_t height);
    // The photo on white with the drawing (image bytes) over it, both scaled to the kept size
    // of the maximum size, as PNG.
    static std::error_code mergeDrawing(const std::filesystem::path& photo,
                                        const std::string& drawing,
                                        const std::filesystem::path& target, uint32_t maxWidth,
                                        uint32_t maxHeight);
    // Turns the image by 90 degrees, clockwise or not, and writes it back as PNG.
    static std::error_code rotate(const std::filesystem::path& path, bool clockwise);
    // A camera frame scaled to `size` (its own size when a side is 0) as JPEG at quality 85.
    static std::error_code savePhoto(const RgbFrame& frame, ImageSize size,
                                     const std::filesystem::path& target);

private:
    static Log::Logger& logger();
};
