#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/host/Log.h"

// Looks once for a newer release of the application in a Sparkle appcast (an RSS 2.0 feed).
//
// The feed is fetched over HTTPS only, as every transfer of the host is made (`HttpSession`: the
// desktop's proxy, the system's trust store, given up when the host ends); an appcast at any other
// address is not asked. Each
// <item> offers a release whose version is read from the `sparkle:version` attribute of its
// <enclosure>, or else from its <sparkle:version> element; the prefix is whatever the feed binds
// to Sparkle's namespace. Items for another system (an enclosure whose `sparkle:os` is not
// "linux") and items without a dotted numeric version are passed over. The release page is the
// item's <link>, else the channel's <link>, else the enclosure's url: the first that is an http
// or https address.
//
// Usage, on the UI thread:
//     checker = std::make_unique<UpdateChecker>(appcastUrl, config.getVersion());
//     checker->start([](const std::optional<UpdateChecker::Release>& newer) {
//         if (newer) { /* hand newer->describe() and newer->releasePage to the UI thread */ }
//     });
// The handler runs on the checker's own thread, exactly once per start unless the checker is
// destroyed first. Failures (network, HTTP status, malformed feed) are logged and reported as
// no newer release. Destroying the checker cancels a transfer under way and waits for the thread.
class UpdateChecker {
public:
    struct Release {
        std::string version;
        std::string releasePage;

        // "newer version X available at <release page>"
        std::string describe() const;
    };
    using Handler = std::function<void(const std::optional<Release>& newer)>;

    UpdateChecker(std::string appcastUrl, std::string currentVersion);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Starts the check on a thread of its own. Only one check runs per checker.
    void start(Handler handler);

    // The release the feed offers with the highest version, if any.
    static std::optional<Release> newestRelease(const std::string& feed);

    // Compares dotted numeric versions ("1.10" > "1.9", "1.2" == "1.2.0"): negative, zero or
    // positive. Nullopt when either is not of that form.
    static std::optional<int> compareVersions(std::string_view left, std::string_view right);

private:
    static Log::Logger& logger();

    std::optional<Release> check();
    std::optional<std::string> fetchFeed();

    const std::string appcastUrl;
    const std::string currentVersion;
    std::atomic<bool> cancelled{false};
    std::thread worker;
};
