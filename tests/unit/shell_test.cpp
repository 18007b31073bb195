// The engine-neutral shell: browser bookkeeping, scripts, the context menu, the key table and
// the command line.
#include <gtest/gtest.h>

#include "common/host/Browser.h"
#include "common/host/Client.h"
#include "linux-desktop/app/CommandLine.h"
#include "linux-desktop/engine/Client_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/engine/KeyShortcuts_Linux.h"

namespace {

class FakeBrowser : public Browser {
public:
    FakeBrowser(int32_t id, bool popup) : id(id), popup(popup) {}
    int32_t getIdentifier() const override { return id; }
    bool isPopup() const override { return popup; }
    void executeJavaScript(const std::string& code) override { scripts.push_back(code); }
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

TEST(CordovaNativeBinding, OnlyFourStringsMakeACall) {
    struct Case {
        const char* parameters;
        bool accepted;
    } cases[] = {
        {"('SplashScreen', 'show', 'Splash1', '[]')", true},
        {"('SplashScreen', 'show', 'Splash1')", false},
        {"('x', 'SplashScreen', 'show', 'Splash1', '[]')", false},
        {"('SplashScreen', 'show', 'Splash1', 4)", false},
        {"['SplashScreen', 'show', 'Splash1', '[]']", false},
        {"'SplashScreen'", false},
    };
    for (const Case& c : cases) {
        GVariant* parameters =
            g_variant_ref_sink(g_variant_parse(nullptr, c.parameters, nullptr, nullptr, nullptr));
        CordovaNativeBinding::ExecCall call;
        EXPECT_EQ(CordovaNativeBinding::readCall(parameters, call), c.accepted) << c.parameters;
        if (c.accepted) {
            EXPECT_EQ(call,
                      (CordovaNativeBinding::ExecCall{"SplashScreen", "show", "Splash1", "[]"}));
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
    };
    for (const auto& c : cases) {
        const CommandLine parsed = CommandLine::parse(c.arguments);
        const std::string arguments = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.launchParameter, c.launch) << arguments;
        EXPECT_EQ(parsed.remoteDebuggingPort, c.port) << arguments;
        EXPECT_EQ(parsed.request, c.request) << arguments;
        EXPECT_EQ(parsed.ignoredOptions, c.ignored) << arguments;
    }
}

}  // namespace
