#pragma once

#include <functional>
#include <memory>
#include <string>

// What a browser window opened for a plugin reports to it, on the UI thread.
class BrowserWindowEvents {
public:
    virtual ~BrowserWindowEvents() = default;

    virtual void onAddressChange(const std::string& url) = 0;
    // The window's page has loaded, or could not be loaded (`code` and `message` the engine's).
    virtual void onLoadStop(const std::string& url) = 0;
    virtual void onLoadError(const std::string& url, int code, const std::string& message) = 0;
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

    // The JSON text of a script's value ("null" for none), or why there is none.
    struct ScriptResult {
        bool ok = false;
        std::string text;
    };
    using ScriptDone = std::function<void(const ScriptResult&)>;
    // Runs `code` in the window's page, as the page's own script, and hands over its value on
    // the UI thread. Any thread.
    virtual void executeScript(const std::string& code, ScriptDone done) = 0;
    // Adds a style sheet to the window's page; `done` as for a script. Any thread.
    virtual void insertCSS(const std::string& css, ScriptDone done) = 0;
    // Shows or hides the window, its page going on as it is. Any thread.
    virtual void show() = 0;
    virtual void hide() = 0;
};

// Opens `url` in a new window (asynchronously) that reports to `events` until detached. The
// platform provides it; without one nothing opens.
using BrowserWindowOpener =
    std::function<std::shared_ptr<BrowserWindow>(const std::string& url, BrowserWindowEvents&)>;
