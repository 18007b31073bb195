/*
 * Checks the LaunchMyApp and SplashScreen plugins through the bridge and the lookup of linked
 * plugins by name. The launch parameter is process-wide state that outlives a test, so the
 * LaunchMyApp tests set or reset it before each call that depends on it.
 */
#include <gtest/gtest.h>

#include "common/bridge/PluginCreator.h"
#include "common/host/ProcessParameters.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

const std::string kWidget = widgetWith({"LaunchMyApp", "SplashScreen"});

// Gives -1 unless there is exactly one delivery, so a missing or doubled answer cannot pass for a
// status.
int statusOf(const std::vector<std::string>& scripts) {
    const auto deliveries = parseDeliveries(scripts);
    return deliveries.size() == 1 ? deliveries[0].status : -1;
}

}  // namespace

TEST(LaunchMyApp, LaunchParameterIsAnsweredOnceThenInvalidAction) {
    TestApplication test(kWidget);
    ProcessParameters::launchParameter = "myscheme://form/42?a=\"b\"";
    const auto first = parseDeliveries(test.exec("LaunchMyApp", "urlStartParam", "L1", "[]"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].status, 1);
    EXPECT_EQ(first[0].message.asString(), "myscheme://form/42?a=\"b\"");
    // The first answer used the parameter up, so the same call now gets status 7.
    EXPECT_EQ(statusOf(test.exec("LaunchMyApp", "urlStartParam", "L2", "[]")), 7);
}

TEST(LaunchMyApp, MissingOrEmptyParameterIsInvalidAction) {
    TestApplication test(kWidget);
    ProcessParameters::launchParameter.reset();
    EXPECT_EQ(statusOf(test.exec("LaunchMyApp", "urlStartParam", "L3", "[]")), 7);
    ProcessParameters::launchParameter = "";
    EXPECT_EQ(statusOf(test.exec("LaunchMyApp", "urlStartParam", "L4", "[]")), 7);
    // A refused call consumes nothing: the empty value stays set rather than reset, and "x"
    // survives an unknown action below.
    EXPECT_EQ(ProcessParameters::launchParameter, std::optional<std::string>(""));
    ProcessParameters::launchParameter = "x";
    EXPECT_EQ(statusOf(test.exec("LaunchMyApp", "other", "L5", "[]")), 7);
    EXPECT_EQ(ProcessParameters::launchParameter, std::optional<std::string>("x"));
}

TEST(SplashScreen, ShowAndHideSucceedOtherActionsDoNot) {
    TestApplication test(kWidget);
    for (const char* action : {"show", "hide"}) {
        // Compares the whole script, which fixes the exact format the page receives.
        EXPECT_EQ(
            test.exec("SplashScreen", action, "S1", "[]"),
            std::vector<std::string>{"_cordovaNative.deliver([[\"S1\",true,1,[\"OK\"],false]]);"});
    }
    EXPECT_EQ(statusOf(test.exec("SplashScreen", "showSplash", "S2", "[]")), 7);
}

TEST(PluginRegistry, PluginsLinkedIntoTheHostAreFoundByName) {
    for (const char* name : {"Device", "File", "FileTransfer", "LaunchMyApp", "PlexaroLogger",
                             "SplashScreen", "SQLitePlugin"}) {
        EXPECT_NE(PluginCreator::findCreator(name), nullptr) << name;
    }
}
