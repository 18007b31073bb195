/*
 * Serves the page's requests for in-app windows and turns each window's callbacks into events for
 * the page. `execute` dispatches an action; `open` either hands the URL to the desktop or opens a
 * window that reports back to this object. The id of the latest call that opened a window is kept
 * in `callbackId`, and `sendEvent` sends every event to it. `client` and `callbackId` are shared
 * under `mutex`, which is held only to read or swap them, never during a call to a window or the
 * application.
 */
#include "common/plugins/inappbrowser/InAppBrowser.h"

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/ports/PlatformPorts.h"
#include "common/util/JsonText.h"
#include "common/util/TextUtil.h"

LOG_DEFINE_CLASS_LOGGER(InAppBrowser, "InAppBrowser")

static PluginCreatorImpl<InAppBrowser> creator("InAppBrowser");

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an absolute URL (RFC 3986: a letter, then letters, digits, "+", "-", "."),
// empty when there is none.
std::string schemeOf(const std::string& url) {
    // "mailto:a@b" gives "mailto" and "C:\a.txt" gives "C", while "/a:b" gives nothing, because it
    // does not start with a letter.
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !isAsciiLetter(url[0]))
        return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return url.substr(0, colon);
}

// Only web and mail addresses go to the desktop: other schemes could run local files or reach
// network shares.
bool isSystemUrl(const std::string& url) {
    // A URL without a scheme yields an empty text, which matches no entry and is refused.
    const std::string scheme = schemeOf(url);
    for (const char* allowed : {"http", "https", "mailto"}) {
        if (Helper::equalsIgnoringAsciiCase(scheme, allowed))
            return true;
    }
    return false;
}

}  // namespace

// The window is asked to close, but its closing reaches nobody: the plugin is gone by then.
InAppBrowser::~InAppBrowser() {
    close();
    if (client)
        client->detach();
}

// Returns false only for an unknown action. Unusable arguments still count as handled and are
// answered through the context; "close", "show" and "hide" do nothing when there is no window.
bool InAppBrowser::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "InAppBrowser requesting action " << action;
    const CordovaArgs arguments(args);
    if (action == "open") {
        open(arguments, callbackContext);
    } else if (action == "close") {
        close();
    } else if (action == "executeScript") {
        // The member pointer chooses the window's method; the checks and the answer are the same
        // for scripts and styles.
        inject(&BrowserWindow::executeScript, arguments, callbackContext);
    } else if (action == "insertCSS") {
        inject(&BrowserWindow::insertCSS, arguments, callbackContext);
    } else if (action == "show" || action == "hide") {
        showWindow(action == "show");
    } else {
        return false;
    }
    return true;
}

// The page learns of the window through its events only; the call itself answers nothing.
void InAppBrowser::open(const CordovaArgs& args, CallbackContext& callbackContext) {
    const std::optional<std::string> url = args.getString(0);
    const std::optional<std::string> target = args.optString(1, "");
    if (!url || !target) {
        callbackContext.error("InAppBrowser.open needs a URL text and an optional target text");
        return;
    }
    // Any other target, such as "_blank" or an empty text, opens a window.
    if (*target == "_system") {
        openInSystem(*url);
    } else {
        openInWindow(*url, callbackContext.getCallbackId());
    }
}

void InAppBrowser::openInSystem(const std::string& url) {
    LOG_FUNCTION();
    // A refusal or a failed launch is only logged; the page gets no answer.
    if (!isSystemUrl(url)) {
        LOG_WARNING(logger()) << "Refused to hand a URL of scheme '" << schemeOf(url)
                              << "' to the desktop";
        return;
    }
    if (const std::error_code error = Helper::launchDefaultForUri(url))
        LOG_WARNING(logger()) << "The desktop could not open the URL: " << error.message();
}

// The previous window stops reporting before the new call's id takes over, so none of its
// events can reach the new callback.
void InAppBrowser::openInWindow(const std::string& url, const std::string& openCallbackId) {
    std::shared_ptr<BrowserWindow> previous;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The move leaves `client` null, so until the new window is stored, `current` finds none
        // and an injection is answered with an error.
        previous = std::move(client);
        // Set before the window opens, so that even its first event carries the new id.
        callbackId = openCallbackId;
    }
    if (previous)
        previous->detach();
    // Called without the lock: an event raised on this thread while the window opens would go
    // through `sendEvent`, which takes the same mutex, and deadlock.
    std::shared_ptr<BrowserWindow> opened = application->openBrowserWindow(url, *this);
    std::lock_guard<std::mutex> guard(mutex);
    client = std::move(opened);
}

// Hands out a shared owner, so the window stays alive for the caller even if `openInWindow`
// replaces it meanwhile.
std::shared_ptr<BrowserWindow> InAppBrowser::current() {
    std::lock_guard<std::mutex> guard(mutex);
    return client;
}

void InAppBrowser::close() {
    if (const std::shared_ptr<BrowserWindow> window = current())
        window->close();
}

// The answer comes once the window's page has run the text: the script's value as JSON, or the
// style sheet added.
void InAppBrowser::inject(Injection injection, const CordovaArgs& args,
                          CallbackContext& callbackContext) {
    const std::optional<std::string> text = args.getString(0);
    const std::shared_ptr<BrowserWindow> window = current();
    if (!text) {
        callbackContext.error("InAppBrowser needs the text to inject");
        return;
    }
    if (!window) {
        callbackContext.error("No in-app window is open");
        return;
    }
    ((*window).*injection)(*text, [app = application, id = callbackContext.getCallbackId()](
                                      const BrowserWindow::ScriptResult& result) {
        // Built from the saved id, because the caller's context is only a reference and may be
        // gone when the script ends. The callback does not capture `this` either, so it can
        // outlive the plugin.
        CallbackContext answer(id, app);
        Json::Value value;
        // A failed run carries its message in `text`. Otherwise `text` must parse as JSON:
        // `{"a":1}` reaches the page as an object, and text that does not parse becomes an error.
        if (!result.ok)
            answer.error(result.text);
        else if (Helper::parseJson(result.text, value))
            answer.success(value);
        else
            answer.error("The script's value is no JSON value");
    });
}

void InAppBrowser::showWindow(bool visible) {
    const std::shared_ptr<BrowserWindow> window = current();
    if (window && visible)
        window->show();
    else if (window)
        window->hide();
}

void InAppBrowser::onAddressChange(const std::string& url) {
    // A default `Json::Value` is null and turns into an object with the first member assigned; the
    // other events rely on this too.
    Json::Value event;
    event["type"] = "loadstart";
    event["url"] = url;
    sendEvent(event);
}

void InAppBrowser::onLoadStop(const std::string& url) {
    Json::Value event;
    event["type"] = "loadstop";
    event["url"] = url;
    sendEvent(event);
}

void InAppBrowser::onLoadError(const std::string& url, int code, const std::string& message) {
    Json::Value event;
    event["type"] = "loaderror";
    event["url"] = url;
    event["code"] = code;
    event["message"] = message;
    sendEvent(event);
}

void InAppBrowser::onBeforeClose() {
    Json::Value event;
    event["type"] = "exit";
    sendEvent(event);
}

void InAppBrowser::sendEvent(const Json::Value& event) {
    auto result = std::make_shared<PluginResult>(PluginResult::Ok, event);
    // One callback receives all the events of a window; without this the first event would use it
    // up.
    result->setKeepCallback(true);
    std::string id;
    {
        // The id is copied so that the lock is free again before the application is called.
        std::lock_guard<std::mutex> guard(mutex);
        id = callbackId;
    }
    application->sendPluginResult(std::move(result), id);
}
