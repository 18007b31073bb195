/*
 * Drives the InAppBrowser plugin through the bridge, with fake windows and a fake desktop launcher
 * standing in for the platform. A call enters through exec, which returns the deliveries it
 * caused, and what a window reports later is collected by delivered. The fixture keeps each window
 * the plugin opens, so a test can play the user's or the page's part and then check which callback
 * was answered. An open call either makes a window or, with the target "_system", hands the URL to
 * the launcher.
 */
#include <gtest/gtest.h>

#include "common/bridge/PluginManager.h"
#include "common/plugins/inappbrowser/InAppBrowser.h"
#include "common/ports/PlatformPorts.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// A window that reports while attached, as the platform's does.
struct FakeWindow : BrowserWindow {
    // The window holds a bare pointer to its listener, so it must be detached before that listener
    // goes away.
    FakeWindow(std::string url, BrowserWindowEvents& events)
        : url(std::move(url)), events(&events) {}
    // Only counts the request. The window's end is reported separately by destroyed(), so a test
    // decides if and when it happens.
    void close() override { ++closes; }
    void detach() override { events = nullptr; }
    // Keeps the completion instead of running it, so a test can show that the call stays
    // unanswered until the page is done. The "script " and "style " prefixes let one list hold
    // both kinds in order.
    void executeScript(const std::string& code, ScriptDone done) override {
        injected.emplace_back("script " + code, std::move(done));
    }
    void insertCSS(const std::string& css, ScriptDone done) override {
        injected.emplace_back("style " + css, std::move(done));
    }
    void show() override { shown.push_back(true); }
    void hide() override { shown.push_back(false); }
    void navigate(const std::string& to) {
        if (events)
            events->onAddressChange(to);
    }
    void destroyed() {
        if (events)
            events->onBeforeClose();
    }

    std::string url;
    BrowserWindowEvents* events;
    int closes = 0;
    std::vector<std::pair<std::string, ScriptDone>> injected;
    std::vector<bool> shown;
};

// Records what would have gone to the desktop's default programs.
struct RecordingLauncher : Helper::DesktopLauncher {
    // Records the URL before returning the preset result, so a failed launch still counts as an
    // attempt. A default-constructed error code means success.
    std::error_code launchDefaultForUri(const std::string& url) const override {
        launched.push_back(url);
        return failure;
    }
    // Mutable because the overridden method is const yet has to record.
    mutable std::vector<std::string> launched;
    std::error_code failure;
};

class InAppBrowserTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the launcher and the application
    // already exist here. The opener keeps its own reference to each window, which lets a test
    // inspect one after the plugin has let go of it.
    InAppBrowserTest() {
        PlatformPorts ports;
        ports.launcher = launcher;
        installPlatformPorts(std::move(ports));
        test.app().setBrowserWindowOpener(
            [this](const std::string& url, BrowserWindowEvents& events) {
                windows.push_back(std::make_shared<FakeWindow>(url, events));
                return windows.back();
            });
    }

    std::vector<Delivery> exec(const std::string& action, const std::string& id,
                               const std::string& args) {
        return parseDeliveries(test.exec("InAppBrowser", action, id, args));
    }
    // Clears the client first, so that only scripts caused by the given events are parsed and not
    // answers to earlier calls.
    std::vector<Delivery> delivered(const std::function<void()>& events) {
        test.client().clear();
        events();
        return parseDeliveries(test.client().scripts());
    }

    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    TestApplication test{widgetWith({"InAppBrowser"})};
    std::vector<std::shared_ptr<FakeWindow>> windows;
};

Json::Value json(const std::string& text) {
    Json::Value value;
    Helper::parseJson(text, value);
    return value;
}

Json::Value loadstart(const std::string& url) {
    Json::Value event;
    event["type"] = "loadstart";
    event["url"] = url;
    return event;
}

}  // namespace

// Opening itself answers nothing. The callback id IAB1 is used for each later event instead, and
// it has to be kept alive even by "exit", because the same loop checks keepCallback on all three.
TEST_F(InAppBrowserTest, EventsKeepTheCallbackOfTheOpenCallThatMadeTheWindow) {
    EXPECT_TRUE(
        exec("open", "IAB1", R"(["https://example.org/help", "_blank", "location=yes"])").empty());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->url, "https://example.org/help");

    const auto events = delivered([&] {
        windows[0]->navigate("https://example.org/help");
        windows[0]->navigate("https://example.org/map");
        windows[0]->destroyed();
    });
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].message, loadstart("https://example.org/help"));
    EXPECT_EQ(events[1].message, loadstart("https://example.org/map"));
    EXPECT_EQ(events[2].message["type"], "exit");
    for (const Delivery& event : events) {
        EXPECT_EQ(event.callbackId, "IAB1");
        EXPECT_EQ(event.status, 1);
        EXPECT_TRUE(event.keepCallback);
    }
}

// The second open does not close the first window, it only cuts it off: two events from window 0
// and one from window 1 give a single delivery, under IAB2.
TEST_F(InAppBrowserTest, ASecondOpenMovesTheEventsAndSilencesTheFirstWindow) {
    exec("open", "IAB1", R"(["https://a.example/"])");
    exec("open", "IAB2", R"(["https://b.example/", ""])");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->closes, 0);

    const auto events = delivered([&] {
        windows[0]->navigate("https://a.example/next");
        windows[0]->destroyed();
        windows[1]->navigate("https://b.example/");
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].callbackId, "IAB2");
    EXPECT_EQ(events[0].message, loadstart("https://b.example/"));

    // Close reaches the current window alone, so the first one still counts no closes.
    EXPECT_TRUE(exec("close", "IAB3", "[]").empty());
    EXPECT_EQ(windows[0]->closes, 0);
    EXPECT_EQ(windows[1]->closes, 1);
}

// Known actions without a window are silently ignored, whereas an action the plugin does not know
// is answered with status 7.
TEST_F(InAppBrowserTest, CloseWithoutAWindowAnswersNothingAndUnknownActionsAreInvalid) {
    for (const char* action : {"close", "show", "hide"})
        EXPECT_TRUE(exec(action, "IAB1", "[]").empty()) << action;
    const auto unknown = exec("loadAfterBeforeload", "IAB2", "[]");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].status, 7);
}

// A failed load carries its code and message besides the URL, and it too keeps the callback, since
// further events may follow.
TEST_F(InAppBrowserTest, LoadsAreReportedWithTheirErrors) {
    exec("open", "IAB1", R"(["https://a.example/"])");
    const auto events = delivered([&] {
        windows[0]->events->onLoadStop("https://a.example/");
        windows[0]->events->onLoadError("https://b.example/", 2, "Name not resolved");
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, json(R"({"type": "loadstop", "url": "https://a.example/"})"));
    EXPECT_EQ(events[1].message, json(R"({"type": "loaderror", "url": "https://b.example/",
                                          "code": 2, "message": "Name not resolved"})"));
    EXPECT_TRUE(events[1].keepCallback);
}

// Scripts and styles reach the window's page; each call is answered once the page has run it.
TEST_F(InAppBrowserTest, InjectionsAnswerWithWhatThePageGave) {
    // With no window there is no page to wait for, so the error comes back at once.
    for (const char* action : {"executeScript", "insertCSS"}) {
        const auto answer = exec(action, "IAB0", R"(["x"])");
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].message, "No in-app window is open");
    }
    exec("open", "IAB1", R"(["https://a.example/"])");
    EXPECT_TRUE(exec("executeScript", "IAB2", R"(["document.title"])").empty());
    EXPECT_TRUE(exec("insertCSS", "IAB3", R"(["body { color: red }"])").empty());
    EXPECT_TRUE(exec("executeScript", "IAB4", R"(["throw 1"])").empty());
    // Code that is not a string is refused immediately and never reaches the window, which is why
    // only three injections are recorded below.
    EXPECT_FALSE(exec("executeScript", "IAB5", "[7]")[0].success);
    exec("hide", "IAB6", "[]");
    exec("show", "IAB7", "[]");
    FakeWindow& window = *windows[0];
    ASSERT_EQ(window.injected.size(), 3u);
    EXPECT_EQ(window.injected[0].first, "script document.title");
    EXPECT_EQ(window.injected[1].first, "style body { color: red }");
    EXPECT_EQ(window.shown, (std::vector<bool>{false, true}));

    // On success the page's result is JSON text and arrives parsed, so the object can be compared
    // member by member. On failure the text is no JSON and is passed on as the plain message.
    const auto answers = delivered([&] {
        window.injected[0].second({true, R"({"title":"Help","n":[1]})"});
        window.injected[1].second({true, "null"});
        window.injected[2].second({false, "Exception: 1"});
    });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].callbackId, "IAB2");
    EXPECT_EQ(answers[0].message, json(R"({"title": "Help", "n": [1]})"));
    EXPECT_TRUE(answers[1].success);
    EXPECT_EQ(answers[2].message, "Exception: 1");
    EXPECT_FALSE(answers[2].success);
}

// Covers a missing URL, a URL or target of the wrong type, an object in place of the array, and
// text that does not parse. Each must give exactly one error and open no window.
TEST_F(InAppBrowserTest, MalformedArgumentsAreAnsweredWithAnError) {
    for (const char* args :
         {"[]", "[42]", "[null]", R"(["https://a.example/", 3])", "{}", "not json"}) {
        const auto answer = exec("open", "IAB1", args);
        ASSERT_EQ(answer.size(), 1u) << args;
        EXPECT_FALSE(answer[0].success) << args;
    }
    EXPECT_TRUE(windows.empty());
}

TEST_F(InAppBrowserTest, SystemTargetHandsOnlyWebAndMailUrlsToTheDesktopAndAnswersNothing) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/", true},
        {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"ftp://example.org/", false},
        {"x-scheme-handler:http", false},
        {"http", false},
        {":http://example.org/", false},
        {"ht tp://example.org/", false},
        {"/http://example.org/", false},
        {"/usr/bin/xterm", false},
        {"data:text/html,http:", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (const auto& [url, allowed] : cases) {
        // Built with the JSON library so that each URL is quoted properly, whatever characters it
        // has.
        Json::Value args(Json::arrayValue);
        args.append(url);
        args.append("_system");
        EXPECT_TRUE(exec("open", "IAB1", Helper::writeCompactJson(args)).empty()) << url;
        if (allowed)
            expected.push_back(url);
    }
    // Comparing whole lists also checks the order, that nothing is launched twice and that "HTTPS"
    // is passed on unchanged.
    EXPECT_EQ(launcher->launched, expected);
    EXPECT_TRUE(windows.empty());
}

// The launch was attempted once, and its error is not reported to the page.
TEST_F(InAppBrowserTest, ADesktopThatCannotOpenTheUrlLeavesTheCallUnanswered) {
    launcher->failure = std::make_error_code(std::errc::operation_not_supported);
    EXPECT_TRUE(exec("open", "IAB1", R"(["https://example.org/", "_system"])").empty());
    EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST_F(InAppBrowserTest, DestroyingThePluginClosesItsWindowAndNoLateEventFollows) {
    exec("open", "IAB1", R"(["https://a.example/"])");
    ASSERT_EQ(windows.size(), 1u);
    const auto& manager = test.app().getPluginManager();
    // Initialising the manager again drops the plugin. After two rounds the window must have been
    // closed exactly once and detached, since a late event would otherwise reach a listener that
    // no longer exists.
    manager->init();
    manager->init();
    EXPECT_EQ(windows[0]->closes, 1);
    EXPECT_EQ(windows[0]->events, nullptr);
}
