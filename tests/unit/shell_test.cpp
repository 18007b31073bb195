// The engine-neutral shell: browser bookkeeping, scripts, the context menu, the key table and
// the command line.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>

#include <gtest/gtest.h>

#include "common/host/Browser.h"
#include "common/host/Client.h"
#include "linux-desktop/app/CommandLine.h"
#include "linux-desktop/engine/Client_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/engine/KeyShortcuts_Linux.h"
#include "linux-desktop/messages/AppDocument.h"
#include "support/TestSupport.h"

namespace {

class FakeBrowser : public Browser {
public:
    FakeBrowser(int32_t id, bool popup) : id(id), popup(popup) {}
    int32_t getIdentifier() const override { return id; }
    bool isPopup() const override { return popup; }
    void executeJavaScript(std::string code) override { scripts.push_back(std::move(code)); }
    void closeBrowser() override { ++closeRequests; }

    int32_t id;
    bool popup;
    std::vector<std::string> scripts;
    int closeRequests = 0;
};

// A client whose UI thread work waits until `drain`, as it would for a busy main loop.
class QueuingClient : public Client {
public:
    void runOnUiThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void createBrowser(const std::string&) override {}
    void drain() {
        for (auto& task : tasks)
            task();
        tasks.clear();
    }
    using Client::doClose;
    using Client::onAfterCreated;
    using Client::onBeforeClose;

    std::vector<std::function<void()>> tasks;
    int quits = 0;

protected:
    void quitMessageLoop() override { ++quits; }
};

TEST(Client, ScriptsBeforeTheMainBrowserAreDroppedLaterOnesRunOnTheUiThread) {
    QueuingClient client;
    client.executeScript("early();");
    EXPECT_TRUE(client.tasks.empty());

    auto main = std::make_shared<FakeBrowser>(1, false);
    client.onAfterCreated(main);
    client.executeScript("late();");
    EXPECT_TRUE(main->scripts.empty());
    client.drain();
    EXPECT_EQ(main->scripts, std::vector<std::string>{"late();"});
}

// A script on its way holds no reference: the browser, and its web view, go with the UI thread's
// close, never with the bridge thread that sent the script.
TEST(Client, AScriptOnItsWayKeepsNoBrowserAlive) {
    QueuingClient client;
    auto main = std::make_shared<FakeBrowser>(1, false);
    const std::weak_ptr<FakeBrowser> watched = main;
    client.onAfterCreated(main);
    client.executeScript("late();");
    client.doClose(*main);
    client.onBeforeClose(*main);
    main.reset();
    EXPECT_TRUE(watched.expired());
    client.drain();
}

TEST(Client, LoopEndsOnlyWhenThePopUpHasClosedToo) {
    QueuingClient client;
    auto main = std::make_shared<FakeBrowser>(1, false);
    auto popup = std::make_shared<FakeBrowser>(2, true);
    client.onAfterCreated(main);
    client.onAfterCreated(popup);

    EXPECT_TRUE(client.closeAllBrowsers());
    EXPECT_EQ(main->closeRequests + popup->closeRequests, 2);
    client.doClose(*main);
    EXPECT_TRUE(client.isClosing());
    client.onBeforeClose(*main);
    EXPECT_EQ(client.getBrowser(), nullptr);
    EXPECT_EQ(client.quits, 0);
    client.onBeforeClose(*popup);
    EXPECT_EQ(client.quits, 1);
    EXPECT_FALSE(client.closeAllBrowsers());
}

TEST(Client, ContextMenuOfAPlainAreaDisappears) {
    using Item = Client::MenuItem;
    std::vector<Item> plain{{Client::MenuBack, false, nullptr},
                            {Client::MenuForward, false, nullptr},
                            {Client::MenuOther, true, nullptr},
                            {Client::MenuReload, false, nullptr}};
    Client::trimContextMenu(plain);
    EXPECT_TRUE(plain.empty());

    std::vector<Item> text{{Client::MenuOther, false, nullptr},
                           {Client::MenuOther, true, nullptr},
                           {Client::MenuStopLoad, false, nullptr}};
    Client::trimContextMenu(text);
    EXPECT_EQ(text.size(), 2u);
}

TEST(KeyShortcuts_Linux, ShortcutTable) {
    using S = KeyShortcuts_Linux::Shortcut;
    constexpr unsigned F5 = 116, F11 = 122, P = 80, R = 82, I = 73;
    constexpr unsigned caps = KeyShortcuts_Linux::CapsLock, shift = KeyShortcuts_Linux::Shift,
                       ctrl = KeyShortcuts_Linux::Control, alt = KeyShortcuts_Linux::Alt;
    const struct {
        unsigned key, flags;
        S expected;
    } cases[] = {
        {F5, 0, S::Reload},
        {F5, caps, S::None},
        {F11, 0, S::ToggleFullscreen},
        {F11, alt, S::None},
        {P, ctrl | shift, S::Print},
        {R, ctrl, S::ReloadIgnoringCache},
        {F5, ctrl, S::ReloadIgnoringCache},
        {F5, shift, S::ReloadIgnoringCache},
        {I, ctrl | shift, S::DevTools},
        {I, ctrl, S::None},
        {R, 0, S::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyShortcuts_Linux::shortcutFor(c.key, c.flags), c.expected)
            << "key " << c.key << " flags " << c.flags;
    }
}

// The documents that may use the bridge, and the addresses the engine may load, whatever their
// address makes of dots, links, hosts or look-alike folders; what the extension is handed reads
// back the same. Files of the readable folder load but are no app document.
TEST(AppDocument, OnlyFilesInsideTheAppsFoldersAndTheStartServerCount) {
    testing_support::TempDir dir;
    for (const char* folder : {"www/sub", "www2", "data", "outside"})
        std::filesystem::create_directories(dir / folder);
    for (const char* file : {"www/index.html", "www/sub/frame.html", "www2/index.html",
                             "data/page.html", "outside/page.html", "secret.html"})
        std::ofstream(dir / file) << "<p>";
    std::filesystem::create_symlink(dir / "outside" / "page.html", dir / "www" / "link.html");
    std::filesystem::create_directory_symlink(dir / "www", dir / "alias");
    const std::string root = "file://" + dir.path().string();
    struct Case {
        std::string uri;
        bool app;
        bool loadable;
    } cases[] = {
        {root + "/www/index.html", true, true},
        {root + "/www/sub/frame.html?x=1#top", true, true},
        {root + "/alias/index.html", true, true},
        {root + "/data/page.html", false, true},
        {"FILE://localhost" + dir.path().string() + "/www/index.html", true, true},
        {root + "/www2/index.html", false, false},
        {root + "/www/link.html", false, false},
        {root + "/www/%2e%2e/secret.html", false, false},
        {root + "/www/missing.html", false, false},
        {root + "/secret.html", false, false},
        {root + "/www", false, false},
        {"file://otherhost" + dir.path().string() + "/www/index.html", false, false},
        {"http://127.0.0.1:8080/index.html", true, true},
        {"http://127.0.0.1:8080/other/page.html?q#f", true, true},
        {"HTTP://127.0.0.1:8080/", true, true},
        {"http://127.0.0.1:8081/index.html", false, true},
        {"https://127.0.0.1:8080/index.html", false, true},
        {"http://127.0.0.1:8080@evil.example/index.html", false, true},
        {"http://127.0.0.1.evil.example:8080/", false, true},
        {"about:blank", false, true},
        {"", false, true},
    };
    const AppDocument::Roots roots = AppDocument::makeRoots(
        {(dir / "www").string()}, {(dir / "data").string()}, "http://127.0.0.1:8080/index.html");
    GVariant* data = g_variant_ref_sink(AppDocument::initializationData(7, roots));
    guint64 pageId = 0;
    AppDocument::Roots handed;
    ASSERT_TRUE(AppDocument::readInitializationData(data, pageId, handed));
    g_variant_unref(data);
    EXPECT_EQ(pageId, 7u);
    for (const Case& c : cases) {
        EXPECT_EQ(AppDocument::isAppDocument(c.uri.c_str(), roots), c.app) << c.uri;
        EXPECT_EQ(AppDocument::isAppDocument(c.uri.c_str(), handed), c.app) << c.uri;
        EXPECT_EQ(AppDocument::mayLoad(c.uri.c_str(), handed), c.loadable) << c.uri;
    }
    EXPECT_FALSE(AppDocument::isAppDocument(nullptr, roots));
    EXPECT_TRUE(AppDocument::isAppDocument("http://127.0.0.1/",
                                           AppDocument::makeRoots({}, {}, "http://127.0.0.1:80/")));
}

// A text as the extension sends it: its bytes, with no terminator.
GVariant* textOf(std::string_view text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

TEST(CordovaNativeBinding, OnlyFourTextsMakeACall) {
    const std::string id("Splash\0'1", 9);
    const auto tuple = [](std::initializer_list<GVariant*> items) {
        return g_variant_new_tuple(std::data(items), items.size());
    };
    struct Case {
        GVariant* parameters;
        bool accepted;
    } cases[] = {
        {tuple({textOf("SplashScreen"), textOf("show"), textOf(id), textOf("[]")}), true},
        {tuple({textOf("SplashScreen"), textOf("show"), textOf(id)}), false},
        {tuple({textOf("x"), textOf("SplashScreen"), textOf("show"), textOf(id), textOf("[]")}),
         false},
        {tuple({textOf("SplashScreen"), textOf("show"), textOf(id), g_variant_new_int32(4)}),
         false},
        {g_variant_new("(ssss)", "SplashScreen", "show", "Splash1", "[]"), false},
        {textOf("SplashScreen"), false},
    };
    for (const Case& c : cases) {
        GVariant* parameters = g_variant_ref_sink(c.parameters);
        CordovaNativeBinding::ExecCall call;
        EXPECT_EQ(CordovaNativeBinding::readCall(parameters, call), c.accepted)
            << g_variant_get_type_string(parameters);
        if (c.accepted) {
            EXPECT_EQ(call, (CordovaNativeBinding::ExecCall{"SplashScreen", "show", id, "[]"}));
        }
        g_variant_unref(parameters);
    }
    CordovaNativeBinding::ExecCall call;
    EXPECT_FALSE(CordovaNativeBinding::readCall(nullptr, call));
}

TEST(CommandLine, OptionsAreNeverTheLaunchUrl) {
    using Request = CommandLine::Request;
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> launch;
        int port;
        Request request;
        std::vector<std::string> ignored;
    } cases[] = {
        {{"host"}, std::nullopt, 0, Request::Run, {}},
        {{"host", "myscheme://form/42"}, "myscheme://form/42", 0, Request::Run, {}},
        {{"host", ""}, "", 0, Request::Run, {}},
        {{"host", "a", "b"}, std::nullopt, 0, Request::Run, {}},
        {{"host", "--remote_debugging_port=9222"}, std::nullopt, 9222, Request::Run, {}},
        {{"host", "--remote_debugging_port=1", "x", "--remote_debugging_port=9222"},
         "x",
         9222,
         Request::Run,
         {}},
        {{"host", "--remote_debugging_port", "9222"}, std::nullopt, 9222, Request::Run, {}},
        {{"host", "myscheme://x", "--remote_debugging_port"}, "myscheme://x", 0, Request::Run, {}},
        {{"host", "--remote_debugging_port=92x"}, std::nullopt, 0, Request::Run, {}},
        {{"host", "--remote_debugging_port=70000"}, std::nullopt, 0, Request::Run, {}},
        {{"host", "--help"}, std::nullopt, 0, Request::Help, {}},
        {{"host", "-h", "myscheme://x"}, "myscheme://x", 0, Request::Help, {}},
        {{"host", "--version"}, std::nullopt, 0, Request::Version, {}},
        {{"host", "--enable-features=Secret", "myscheme://x", "--no-sandbox"},
         "myscheme://x",
         0,
         Request::Run,
         {"--enable-features", "--no-sandbox"}},
        {{"host", "--", "--looks-like-an-option"},
         std::nullopt,
         0,
         Request::Run,
         {"--", "--looks-like-an-option"}},
        {{"host", "-v"}, std::nullopt, 0, Request::Run, {"-v"}},
        {{"host", "-x=1", "myscheme://x", "-"}, "myscheme://x", 0, Request::Run, {"-x", "-"}},
        {{"host", "--dev", "myscheme://x"}, "myscheme://x", 0, Request::Run, {}},
    };
    for (const auto& c : cases) {
        const CommandLine parsed = CommandLine::parse(c.arguments);
        const std::string arguments = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.launchParameter, c.launch) << arguments;
        EXPECT_EQ(parsed.remoteDebuggingPort, c.port) << arguments;
        EXPECT_EQ(parsed.request, c.request) << arguments;
        EXPECT_EQ(parsed.ignoredOptions, c.ignored) << arguments;
        EXPECT_EQ(parsed.development, c.arguments.size() > 1 && c.arguments[1] == "--dev")
            << arguments;
    }
}

}  // namespace
