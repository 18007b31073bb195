#pragma once

#include <cstdint>
#include <string>

// One browser (a web view and its page) as the engine-neutral host sees it.
class Browser {
public:
    virtual ~Browser() = default;

    virtual int32_t getIdentifier() const = 0;
    // Opened by a page of another browser rather than by the host.
    virtual bool isPopup() const = 0;
    // Rendered off screen rather than in a window of its own.
    virtual bool isWindowless() const { return false; }
    // Runs `code` in the main frame; UI thread only.
    virtual void executeJavaScript(const std::string& code) = 0;
    // Asks the page to close; the engine's close sequence follows when it agrees.
    virtual void closeBrowser() = 0;
};
