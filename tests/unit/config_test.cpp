/*
 * Checks how a widget's config.xml becomes a Config and what its getters answer for odd input. The
 * tests mostly write a small XML text into a temporary folder, build a Config from it and compare
 * the answers. A preference lookup reports whether it found a usable value and writes it through
 * the reference; otherwise the caller's default has to survive. A file that cannot be loaded must
 * still give an object that answers with empty values and names the cause.
 */
#include <gtest/gtest.h>

#include "common/host/Config.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Writes to the same config.xml on every call, so a test that loads twice in one folder replaces
// the earlier text.
std::shared_ptr<Config> load(const TempDir& dir, const std::string& xml) {
    writeFile(dir / "config.xml", xml);
    return std::make_shared<Config>(dir / "config.xml");
}

}  // namespace

TEST(Config, ReadsNameContentAndPreferencesWithTheLaterDuplicateWinning) {
    TempDir dir;
    const auto config = load(dir, R"(<?xml version="1.0"?>
<widget id="x" version="1.2.3">
  <name>Feldbuch Ä</name><name>Second</name>
  <content src="index.html"/>
  <preference name="windowWidth" value="1024px"/>
  <preference name="windowHeight" value="700"/>
  <preference name="windowHeight" value="-720"/>
  <preference name="OffScreenRendering" value="TRUE"/>
  <preference name="copyWebApp" value="yes"/>
  <preference name="plus" value="+5"/>
  <preference name="spaced" value=" 5"/>
  <preference name="big" value="99999999999"/>
  <preference name="empty"/>
</widget>)");
    // Of two names the first counts, whereas of two preferences with the same name the last does.
    EXPECT_EQ(config->getName(), "Feldbuch Ä");
    EXPECT_EQ(config->getContentSrc(), "index.html");
    EXPECT_EQ(config->getVersion(), "1.2.3");

    struct IntCase {
        const char* name;
        bool found;
        int32_t value;
    };
    // A number must fill the whole attribute and fit 32 bits: "1024px", " 5" and 99999999999 are
    // refused, while a sign is accepted. For windowHeight the later -720 replaces 700.
    for (const IntCase& c : {IntCase{"windowWidth", false, 800},
                             {"windowHeight", true, -720},
                             {"plus", true, 5},
                             {"spaced", false, 800},
                             {"big", false, 800},
                             {"empty", false, 800},
                             {"absent", false, 800}}) {
        // Set anew for each case, so that an untouched default can be recognised by its 800.
        int32_t value = 800;
        EXPECT_EQ(config->getPreference(c.name, value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    bool flag = false;
    EXPECT_TRUE(config->getPreference("OffScreenRendering", flag));
    EXPECT_TRUE(flag);
    // The flag starts out opposite to the expected answer. "yes" counts as found but reads as
    // false, whereas an absent name returns false and leaves the flag alone.
    flag = true;
    EXPECT_TRUE(config->getPreference("copyWebApp", flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(config->getPreference("absent", flag));
    EXPECT_TRUE(flag);

    // A preference without a value attribute exists as text and reads as "", although the same
    // entry is not found as an integer above.
    std::string text = "untouched";
    EXPECT_TRUE(config->getPreference("empty", text));
    EXPECT_EQ(text, "");
}

TEST(Config, FeatureRule) {
    TempDir dir;
    // Only a first param named exactly "cef-package" registers; "TRUE" is not "true".
    const auto config = load(dir, R"(<widget>
  <feature name="A"><param name="cef-package" value="A_Win" onload="TRUE"/></feature>
  <feature name="B"><param name="onload" value="x"/><param name="cef-package" value="B_Win"/></feature>
  <feature name="C"><param name="android-package" value="C"/></feature>
  <feature name="D"/>
  <feature name="E"><param name="cef-package" value="E_Win" onload="true"/></feature>
</widget>)");
    // B drops out because its cef-package param comes second, C because its param has another
    // name, and D because it has no param.
    const std::vector<Config::Feature> expected{{"A", "A_Win", false}, {"E", "E_Win", true}};
    EXPECT_EQ(config->getFeatures(), expected);
}

TEST(Config, MissingOrMalformedFileGivesAnEmptyConfiguration) {
    TempDir dir;
    // Created before the Config, because the message is logged while the file is being loaded.
    LogCapture log;
    const Config missing(dir / "none.xml");
    EXPECT_EQ(missing.getName(), "");
    EXPECT_EQ(missing.getContentSrc(), "");
    EXPECT_EQ(missing.getVersion(), "");
    EXPECT_TRUE(log.contains("[error][Config] failed to parse config xml '\"" +
                             (dir / "none.xml").string() + "\"' result=1"));

    EXPECT_EQ(missing.getLoadError(), "File not found");

    const auto broken = load(dir, "<widget>\n<name>x</widget>");
    std::string value;
    EXPECT_FALSE(broken->getPreference("windowWidth", value));
    EXPECT_EQ(broken->getName(), "");
    // The user is told where the file went wrong.
    EXPECT_EQ(broken->getLoadError(), "Start-end tags mismatch (line 2)");
    EXPECT_EQ(
        load(dir, "<widget><icon src='res/a.png'/><icon src='b.png'/></widget>")->getIconSrc(),
        "res/a.png");
}
