/*
 * Keeps the user's capture choices for the process under a mutex and matches chosen texts against
 * lists of names and formats. Storing reports just the choices that changed, while the lookups
 * work on their arguments alone and need no lock.
 */
#include "common/plugins/camera/CaptureSelection.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// The settings dialog reads at most 80 characters of each list.
constexpr size_t kLongestText = 80;

}  // namespace

CaptureSelection& CaptureSelection::instance() {
    static CaptureSelection selection;
    return selection;
}

CaptureSelection::Texts CaptureSelection::current() const {
    std::lock_guard<std::mutex> guard(mutex);
    return texts;
}

std::vector<CaptureSelection::Change> CaptureSelection::store(const Texts& chosen) {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Change> changes;
    const auto keep = [&changes](std::string& kept, const std::string& text, const char* name) {
        // The cut comes before the comparison: a text of 100 characters, kept as its first 80,
        // would otherwise count as changed at each store.
        const std::string cut = text.substr(0, kLongestText);
        if (cut != kept) {
            kept = cut;
            changes.emplace_back(name, cut);
        }
    };
    keep(texts.camera, chosen.camera, "DefaultVideoCaptureDevice");
    keep(texts.microphone, chosen.microphone, "DefaultAudioCaptureDevice");
    keep(texts.encoder, chosen.encoder, "DefaultVideoEncoder");
    keep(texts.resolution, chosen.resolution, "DefaultPhotoResolution");
    return changes;
}

std::string CaptureSelection::formatText(int width, int height, int framesPerSecond,
                                         const std::string& subtype) {
    std::array<char, 128> text{};
    // For example 1280, 720, 30 and NV12 give "1280 x 720 @ 30 fps NV12".
    std::snprintf(text.data(), text.size(), "%d x %d @ %d fps %s", width, height, framesPerSecond,
                  subtype.c_str());
    return text.data();
}

size_t CaptureSelection::indexOfName(const std::vector<std::string>& names,
                                     const std::string& selected) {
    const auto found = std::find(names.begin(), names.end(), selected);
    // An empty list also gives 0, so the caller must check the list before indexing with the
    // result.
    return found == names.end() ? 0 : size_t(found - names.begin());
}

size_t CaptureSelection::indexOfFormat(const std::vector<std::string>& formats,
                                       const std::string& selected) {
    const auto found = std::find_if(formats.begin(), formats.end(), [&](const std::string& text) {
        // Searching backwards from position 0 can match only at the start, so `selected` may carry
        // more text after the format.
        return selected.rfind(text, 0) == 0;
    });
    return found == formats.end() ? 0 : size_t(found - formats.begin());
}
