/*
 * Crops, scales, turns and overlays pictures with libvips and writes the results as JPEG or PNG.
 * An operation on files starts libvips, rejects unreadable input early, then builds a lazy image
 * pipeline inside `guarded`, which turns libvips exceptions into error codes. Pixels are mostly
 * computed when the encoder runs, so sources and buffers must stay valid until the write ends. The
 * write goes through `writeReplacing`; crop, resize and mergeDrawing reach it through a ladder of
 * retries, while rotate and savePhoto try once.
 */
#include "common/plugins/camera/ImageEditor.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "common/ports/CaptureSource.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;
using vips::VError;
using vips::VImage;

LOG_DEFINE_CLASS_LOGGER(ImageEditor, "ImageEditor")

namespace {

constexpr int kQuality = 85;
constexpr int kLowerQuality = 50;
constexpr uint64_t kLargestSide = INT_MAX;

// libvips lives for the whole process: it cannot be started again once shut down. Its operation
// cache is off, because it would hand back the old pixels of a file that has been rewritten.
// JPEG decoding, most of the work, runs on one thread whatever the count: two workers keep the
// memory of a call low on a machine with many cores, unless the user has chosen a count.
void startVips() {
    // Concurrent first callers wait here until the setup is done, so none of them uses a libvips
    // that is half started.
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("PlexaroDesktop") != 0)
            vips_error_exit("libvips did not start");
        vips_cache_set_max(0);
        if (!std::getenv("VIPS_CONCURRENCY"))
            vips_concurrency_set(2);
    });
}

// libvips also reads tables and matrices (CSV, Matlab) as images: only pictures are pictures here.
bool isPictureLoader(const char* loader) {
    for (const char* format : {"Jpeg", "Png", "Webp", "Gif", "Tiff", "Heif"}) {
        // libvips answers with a class name such as "VipsForeignLoadJpegFile", or null when no
        // loader fits. Testing just the beginning accepts the file and the buffer variant of a
        // format alike.
        if (loader && std::string_view(loader).starts_with(std::string("VipsForeignLoad") + format))
            return true;
    }
    return false;
}

// What keeps a source from loading, found before libvips tries.
std::error_code unreadable(const fs::path& source) {
    std::error_code error;
    // The order decides the error: a missing file or a folder gives FileNotFound, not an access
    // error, and the loader search, which has to open the file, comes last.
    if (!fs::is_regular_file(source, error))
        return ImageError::FileNotFound;
    if (::access(source.c_str(), R_OK) != 0)
        return ImageError::Win32Error;
    if (!isPictureLoader(vips_foreign_find_load(source.c_str())))
        return ImageError::UnknownImageFormat;
    return {};
}

bool writableFolder(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

std::optional<int> side(uint64_t length) {
    // keptSize can round a side down to 0: a 10000 x 10 image asked for 100 x 100 gives 100 x 0,
    // which ends here as no size.
    if (length == 0 || length > kLargestSide)
        return std::nullopt;
    return static_cast<int>(length);
}

// Truncated toward zero; nothing for a product no pixel count can hold.
std::optional<int> pixels(int length, float fraction) {
    const float product = static_cast<float>(length) * fraction;
    // Converting a float outside the range of int is undefined, so the range is tested first;
    // written as a negation, the test also rejects NaN. Excluding -2^31 itself lets crop negate
    // the result without overflow. In range, 333 * 0.5 = 166.5 gives 166.
    if (!(product > -0x1p31f && product < 0x1p31f))
        return std::nullopt;
    return static_cast<int>(product);
}

VImage onWhite(const VImage& image) {
    if (!image.has_alpha())
        return image;
    return image.flatten(VImage::option()->set("background", std::vector<double>{255.0}));
}

VImage asRgb(const VImage& image) {
    if (image.bands() >= 3)
        return image;
    // Grey, with or without alpha, becomes RGB with the alpha kept; images of three or more bands
    // pass unchanged.
    return image.colourspace(VIPS_INTERPRETATION_sRGB);
}

VImage scaledTo(const VImage& image, int width, int height) {
    // FORCE gives exactly the asked width and height, even if that changes the aspect. no_rotate
    // ignores the orientation tag, because the sizes come from the stored, unturned width and
    // height.
    return image.thumbnail_image(width, VImage::option()
                                            ->set("height", height)
                                            ->set("size", VIPS_SIZE_FORCE)
                                            ->set("no_rotate", true));
}

VImage thumbnailOf(const fs::path& source, int width, int height) {
    return VImage::thumbnail(source.c_str(), width,
                             VImage::option()
                                 ->set("height", height)
                                 ->set("size", VIPS_SIZE_FORCE)
                                 ->set("no_rotate", true));
}

// Writes with `encode` under a hidden name beside the target, then puts it in place whole.
std::error_code writeReplacing(const fs::path& target,
                               const std::function<void(const std::string&)>& encode) {
    if (!writableFolder(target))
        return ImageError::Win32Error;
    Helper::ReplacementFile replacement(target);
    if (replacement.open())
        return ImageError::Win32Error;
    // An exception from `encode` skips the commit, so a half-written picture never takes the
    // target's place.
    encode(replacement.hiddenPath().string());
    if (replacement.commit())
        return ImageError::Win32Error;
    return {};
}

using Encoder = std::function<void(const std::string& path, std::optional<int> quality)>;

Encoder jpegEncoder(const VImage& image) {
    return [image](const std::string& path, std::optional<int> quality) {
        // The options are built anew for each call because libvips deletes them after use; nullptr
        // leaves the encoder's defaults.
        image.jpegsave(path.c_str(), quality ? VImage::option()->set("Q", *quality) : nullptr);
    };
}

// The PNG encoder has no quality: each step of a ladder encodes the same way.
Encoder pngEncoder(const VImage& image) {
    return [image](const std::string& path, std::optional<int>) { image.pngsave(path.c_str()); };
}

// Runs the operation's libvips work and maps what it throws onto an error.
std::error_code guarded(const std::function<std::error_code()>& work) {
    try {
        return work();
    } catch (const VError&) {
        // libvips collects its messages in a shared buffer; clearing it keeps this failure's text
        // out of the next one.
        vips_error_clear();
        return ImageError::GenericError;
    } catch (const std::bad_alloc&) {
        return ImageError::OutOfMemory;
    }
}

}  // namespace

ImageSize ImageEditor::keptSize(ImageSize image, ImageSize requested) {
    if (requested.width >= image.width && requested.height >= image.height)
        return image;
    // Multiplying before dividing keeps the precision, and 64 bits hold the product of two
    // int-sized sides. 4000 x 3000 asked for 1000 x 600 gives 4000 * 600 / 3000 = 800 by 600. The
    // derived side may exceed the request: 4000 x 1000 asked for 800 x 600 gives 2400 x 600. Both
    // sides of an image that gets past the first test must be nonzero, as they are divisors.
    if (requested.height < requested.width)
        return {image.width * requested.height / image.height, requested.height};
    return {requested.width, requested.width * image.height / image.width};
}

namespace {

// Encodes at quality 85, then 50, then with the encoder's defaults; the last attempt counts.
std::error_code saveWithLadder(const fs::path& target, const Encoder& encode,
                               const QualityLadder& ladder, Log::Logger& logger) {
    const std::optional<int> qualities[] = {kQuality, kLowerQuality, std::nullopt};
    const char* retryTexts[] = {ladder.lowerQuality, ladder.defaultParams};
    for (int attempt = 0;; ++attempt) {
        try {
            // Just a VError leads to another attempt. An error code from the file handling returns
            // at once, since another quality would not help, and bad_alloc passes on to `guarded`.
            // The third failure returns before `retryTexts`, which has two entries, is indexed
            // again.
            return writeReplacing(
                target, [&](const std::string& path) { encode(path, qualities[attempt]); });
        } catch (const VError&) {
            vips_error_clear();
            if (attempt == 2)
                return ImageError::GenericError;
            LOG_TRACE(logger) << retryTexts[attempt];
        }
    }
}

}  // namespace

std::error_code ImageEditor::crop(const fs::path& source, const fs::path& target, float x, float y,
                                  float width, float height) {
    LOG_FUNCTION();
    startVips();
    if (const std::error_code error = unreadable(source))
        return error;
    return guarded([&]() -> std::error_code {
        const VImage image = VImage::new_from_file(
            source.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        const auto cropWidth = pixels(image.width(), width);
        const auto cropHeight = pixels(image.height(), height);
        const auto cropX = pixels(image.width(), x);
        const auto cropY = pixels(image.height(), y);
        if (!cropWidth || !cropHeight || !cropX || !cropY || *cropWidth <= 0 || *cropHeight <= 0)
            return ImageError::InvalidParameter;
        // embed places the image on a canvas of the crop's size, and a negative offset cuts off
        // its left or top. For 1000 x 800 with x 0.25, y 0.5 and sides 0.5, the image lies at
        // -250, -400 on a 500 x 400 canvas. With x -0.25 it lies at 250, leaving 250 white columns
        // on the left.
        const VImage cropped =
            onWhite(image).embed(-*cropX, -*cropY, *cropWidth, *cropHeight,
                                 VImage::option()
                                     ->set("extend", VIPS_EXTEND_BACKGROUND)
                                     ->set("background", std::vector<double>{255.0}));
        return saveWithLadder(
            target, jpegEncoder(cropped),
            {"Crop failed. Try to lower quality", "Crop failed. Try to use default params"},
            logger());
    });
}

std::error_code ImageEditor::resize(const fs::path& source, const fs::path& target, uint32_t width,
                                    uint32_t height) {
    LOG_FUNCTION();
    startVips();
    if (const std::error_code error = unreadable(source))
        return error;
    return guarded([&]() -> std::error_code {
        // Opened for its dimensions; no pixels are decoded through this image.
        const VImage header = VImage::new_from_file(source.c_str());
        const ImageSize size =
            keptSize({uint64_t(header.width()), uint64_t(header.height())}, {width, height});
        const auto newWidth = side(size.width);
        const auto newHeight = side(size.height);
        if (!newWidth || !newHeight)
            return ImageError::InvalidParameter;
        // Shrink-on-load: a JPEG is decoded at the smallest scale that still covers the size.
        const VImage resized = asRgb(onWhite(thumbnailOf(source, *newWidth, *newHeight)));
        return saveWithLadder(
            target, jpegEncoder(resized),
            {"Resize failed. Try to lower quality", "Resize failed. Try to use default params"},
            logger());
    });
}

std::error_code ImageEditor::mergeDrawing(const fs::path& photo, const std::string& drawing,
                                          const fs::path& target, uint32_t maxWidth,
                                          uint32_t maxHeight) {
    LOG_FUNCTION();
    startVips();
    if (!isPictureLoader(vips_foreign_find_load_buffer(drawing.data(), drawing.size())))
        return ImageError::UnknownImageFormat;
    if (const std::error_code error = unreadable(photo))
        return error;
    return guarded([&]() -> std::error_code {
        const VImage header = VImage::new_from_file(photo.c_str());
        const ImageSize photoSize{uint64_t(header.width()), uint64_t(header.height())};
        constexpr uint32_t kLargestMaximum = 100000;
        // A maximum above 100000 counts as the photo's own side. For a 4000 x 3000 photo, 200000 x
        // 1500 becomes 4000 x 1500, and the kept size is 2000 x 1500.
        const ImageSize maximum{maxWidth > kLargestMaximum ? photoSize.width : maxWidth,
                                maxHeight > kLargestMaximum ? photoSize.height : maxHeight};
        const ImageSize size = keptSize(photoSize, maximum);
        const auto width = side(size.width);
        const auto height = side(size.height);
        if (!width || !height)
            return ImageError::InvalidParameter;
        const VImage base = asRgb(onWhite(thumbnailOf(photo, *width, *height)));
        VImage overlay = asRgb(
            scaledTo(VImage::new_from_buffer(drawing.data(), drawing.size(), ""), *width, *height));
        // A drawing without transparency gets a fully opaque alpha band and so covers the whole
        // photo.
        if (!overlay.has_alpha())
            overlay = overlay.bandjoin_const({255.0});
        const VImage merged = onWhite(base.composite2(overlay, VIPS_BLEND_MODE_OVER));
        return saveWithLadder(target, pngEncoder(merged),
                              {"Merge drawing failed. Try to lower quality",
                               "Merge drawing failed. Try to use default params"},
                              logger());
    });
}

std::error_code ImageEditor::rotate(const fs::path& path, bool clockwise) {
    LOG_FUNCTION();
    startVips();
    if (const std::error_code error = unreadable(path))
        return error;
    return guarded([&]() -> std::error_code {
        const VImage image = VImage::new_from_file(path.c_str());
        const VImage turned = clockwise ? image.rot90() : image.rot270();
        // `turned` still reads from `path` while it is encoded, so the file may be replaced only
        // afterwards. The result is PNG whatever the file's extension, and the quality passed here
        // has no effect.
        return writeReplacing(
            path, [&](const std::string& temporary) { pngEncoder(turned)(temporary, kQuality); });
    });
}

std::error_code ImageEditor::savePhoto(const RgbFrame& frame, ImageSize size,
                                       const fs::path& target) {
    LOG_FUNCTION();
    startVips();
    // The rows must be packed, as libvips expects of memory images: 1920 pixels of 3 bytes need a
    // stride of exactly 5760.
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 ||
        (frame.bytesPerPixel != 3 && frame.bytesPerPixel != 4) ||
        frame.stride != size_t(frame.width) * size_t(frame.bytesPerPixel)) {
        return ImageError::InvalidParameter;
    }
    return guarded([&]() -> std::error_code {
        // libvips reads the frame's memory in place, so the pixels must stay valid and unchanged
        // until the write returns. The copy only relabels the image as sRGB.
        VImage image = VImage::new_from_memory(const_cast<uint8_t*>(frame.pixels),
                                               frame.stride * size_t(frame.height), frame.width,
                                               frame.height, frame.bytesPerPixel, VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        if (frame.bytesPerPixel == 4)
            image = image.extract_band(0, VImage::option()->set("n", 3));
        if (size.width >= 1 && size.height >= 1) {
            // The frame keeps its aspect: the longer side of the frame gets its requested length.
            const double aspect = double(frame.width) / double(frame.height);
            // A square frame counts as portrait and follows the requested height. When photoTaken
            // asks for 800 x 600 from a 1920 x 1080 frame, keptSize gives 1066 x 600; the width
            // 1066 then sets the height to 599.6, truncated to 599.
            const double width =
                frame.width <= frame.height ? double(size.height) * aspect : double(size.width);
            const double height =
                frame.width <= frame.height ? double(size.height) : double(size.width) / aspect;
            const auto newWidth = side(uint64_t(width));
            const auto newHeight = side(uint64_t(height));
            if (!newWidth || !newHeight)
                return ImageError::InvalidParameter;
            image = scaledTo(image, *newWidth, *newHeight);
        }
        return writeReplacing(
            target, [&](const std::string& temporary) { jpegEncoder(image)(temporary, kQuality); });
    });
}
