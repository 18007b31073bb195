#pragma once

#include <functional>
#include <memory>
#include <string>

// What a browser window opened for a plugin reports to it, on the UI thread.
class BrowserWindowEvents {
public:
    virtual ~BrowserWindowEvents() = default;

    virtual void onAddressChange(const std::string& url) = 0;
    // The window is about to be destroyed.
    virtual void onBeforeClose() = 0;
};

// A top-level browser window of its own, beside the main one: its page shares nothing with
// the main browser and reaches no plugin.
class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;

    // The engine's close, so that the page's unload handlers still run; any thread.
    virtual void close() = 0;
    // Ends the reports: once it returns, no event reaches the former owner. Any thread.
    virtual void detach() = 0;
};

// Opens `url` in a new window (asynchronously) that reports to `events` until detached. The
// platform provides it; without one nothing opens.
using BrowserWindowOpener =
    std::function<std::shared_ptr<BrowserWindow>(const std::string& url, BrowserWindowEvents&)>;
