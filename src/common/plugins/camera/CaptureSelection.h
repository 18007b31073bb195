#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the user chose in the capture settings, kept for the rest of the process, and the rules
// that pick a camera and a format from it.
class CaptureSelection {
public:
    struct Texts {
        std::string camera;
        std::string microphone;
        std::string encoder;
        std::string resolution;
    };
    // The name under which a chosen text is kept in the user's settings, and the text.
    using Change = std::pair<const char*, std::string>;

    static CaptureSelection& instance();

    Texts current() const;
    // Keeps every text that differs from the kept one; returns what changed.
    std::vector<Change> store(const Texts& chosen);

    // A camera format as the dialog shows it and the selection matches it.
    static std::string formatText(int width, int height, int framesPerSecond,
                                  const std::string& subtype);
    // The entry equal to `selected`; the first when none is.
    static size_t indexOfName(const std::vector<std::string>& names, const std::string& selected);
    // The first format text that `selected` begins with; the first when none is.
    static size_t indexOfFormat(const std::vector<std::string>& formats,
                                const std::string& selected);

private:
    mutable std::mutex mutex;
    Texts texts;
};
