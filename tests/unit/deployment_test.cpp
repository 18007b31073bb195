// Start-up of the web application: data folders, the private copy and its updates, start URL.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// With copyWebApp set, the application runs from a copy of www in the data folder instead of the
// install folder.
constexpr char kCopyConfig[] =
    "<widget><content src=\"index.html\"/><preference name=\"copyWebApp\" value=\"true\"/>"
    "</widget>";

// Sets up the shipped web application and its private copy independently of each other. The text
// in index.html tells afterwards which of the two is in place. test has to stay the first member,
// since both paths are computed from it.
struct Deployment : ::testing::Test {
    TestApplication test{kCopyConfig};
    fs::path shipped = test.paths().getInstallDir() / "www";
    fs::path installed = test.paths().getDataDir() / "www";

    // A null version leaves version.txt out, which is a case of its own in the version table.
    void ship(const char* version) {
        fs::create_directories(shipped);
        writeFile(shipped / "index.html", "shipped");
        if (version)
            writeFile(shipped / "version.txt", version);
    }
    void install(const char* version) {
        fs::create_directories(installed);
        writeFile(installed / "index.html", "installed");
        if (version)
            writeFile(installed / "version.txt", version);
    }
};

// One row of the version table. A null pointer stands for a folder without version.txt, and
// replaced is the answer expected from updateRequired().
struct VersionCase {
    const char* installed;
    const char* shipped;
    bool replaced;
};

class VersionDecision : public Deployment, public ::testing::WithParamInterface<VersionCase> {};

// updateRequired() does more than answer: when it returns true, the old copy is already gone from
// its place.
TEST_P(VersionDecision, ReplacesTheCopyWhenAnyComponentIsBehind) {
    install(GetParam().installed);
    ship(GetParam().shipped);
    EXPECT_EQ(test.app().updateRequired(), GetParam().replaced);
    EXPECT_EQ(fs::exists(installed), !GetParam().replaced);
}

// Components are compared one by one, not as one number: 2.0.0 against 1.9.9 is replaced because 0
// is behind 9, whereas 1.4.2 against 1.3.2 is kept. Blanks, a plus sign and further lines around
// the version do not matter. An installed copy with no readable version is replaced, while a
// shipped one without a version replaces nothing that has one.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionDecision,
    ::testing::Values(VersionCase{"1.2.3", "1.2.3", false}, VersionCase{"1.2.3", "1.2.4", true},
                      VersionCase{"1.2.3", "1.3.0", true}, VersionCase{"1.2.3", "2.0.0", true},
                      VersionCase{"2.0.0", "1.9.9", true}, VersionCase{"1.4.2", "1.3.2", false},
                      VersionCase{" +1.2.3\r\nrest", "1.2.3", false},
                      VersionCase{"garbage", "1.0.0", true}, VersionCase{"1.0.0", "garbage", false},
                      VersionCase{"1.2.3", nullptr, false}, VersionCase{nullptr, "1.2.3", true},
                      VersionCase{nullptr, nullptr, true}));

TEST_F(Deployment, FirstStartCopiesTheShippedWebAppAndCreatesTheDataFolders) {
    ship("1.0.0");
    test.app().onContextInitialized();
    EXPECT_EQ(readFile(installed / "index.html"), "shipped");
    EXPECT_EQ(test.app().getStartUrl(), "file://" + installed.generic_string() + "/index.html");
    for (const fs::path& dir :
         {test.paths().getPersistentDir(), test.paths().getTempDir(), test.paths().getDbDir()}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    }
}

// Equal versions alone would keep the copy, so the new content can only be due to the marker. The
// marker has to vanish as well, or the next start would copy again.
TEST_F(Deployment, PendingMarkerRedoesTheCopyEvenWithEqualVersions) {
    ship("1.0.0");
    install("1.0.0");
    writeFile(installed / "upd_req.txt", "upd");
    test.app().onContextInitialized();
    EXPECT_EQ(readFile(installed / "index.html"), "shipped");
    EXPECT_FALSE(fs::exists(installed / "upd_req.txt"));
}

// What a killed start left behind: a copy cut short (holding version.txt already) beside no www,
// and a replaced copy set aside but not yet removed.
TEST_F(Deployment, LeftoversOfAnInterruptedStartAreRemovedAndTheCopyMadeAgain) {
    ship("1.0.0");
    const fs::path copying = test.paths().getDataDir() / "www.copying";
    const fs::path discarded = test.paths().getDataDir() / "www.discarded";
    // Both leftovers carry the shipped version, so a matching version.txt must not make the
    // half-finished copy pass for a complete one.
    for (const fs::path& leftover : {copying, discarded}) {
        fs::create_directories(leftover / "js");
        writeFile(leftover / "version.txt", "1.0.0");
    }
    test.app().onContextInitialized();
    EXPECT_EQ(readFile(installed / "index.html"), "shipped");
    EXPECT_FALSE(fs::exists(copying));
    EXPECT_FALSE(fs::exists(discarded));

    writeFile(installed / "upd_req.txt", "upd");
    fs::create_directories(discarded / "stale");
    test.app().onContextInitialized();
    EXPECT_EQ(readFile(installed / "index.html"), "shipped");
    EXPECT_FALSE(fs::exists(installed / "upd_req.txt"));
    EXPECT_FALSE(fs::exists(discarded));
}

TEST(StartUrl, RemoteStartPageIsUsedUnchangedAndLocalOnesComeFromTheInstallDir) {
    TestApplication remote("<widget><content src=\"https://example.org/app\"/></widget>");
    remote.app().onContextInitialized();
    EXPECT_EQ(remote.app().getStartUrl(), "https://example.org/app");

    TestApplication local("<widget><content src=\"HTTPS://page.html\"/></widget>");
    fs::create_directories(local.paths().getInstallDir() / "www" / "HTTPS:");
    writeFile(local.paths().getInstallDir() / "www" / "HTTPS:" / "page.html", "local");
    local.app().onContextInitialized();
    EXPECT_EQ(local.app().getStartUrl(),
              "file://" + (local.paths().getInstallDir() / "www").generic_string() +
                  "/HTTPS://page.html");
    EXPECT_FALSE(fs::exists(local.paths().getDataDir() / "www"));
}

// The application runs a bridge thread: the forked child must start afresh.
struct DeploymentDeathTest : Deployment {
    // In this style the child runs the test binary again from the start and repeats the test up to
    // the exit statement, so the set-up code is executed there too.
    DeploymentDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Neither application has a www folder. The one served from the install folder misses a component,
// while the copying one fails because it has nothing to copy.
TEST_F(DeploymentDeathTest, MissingWebAppEndsWithTheFatalMessage) {
    TestApplication served("<widget><content src=\"index.html\"/></widget>");
    EXPECT_EXIT(served.app().onContextInitialized(), ::testing::ExitedWithCode(1),
                "The application could not find one of its required components");
    EXPECT_EXIT(test.app().onContextInitialized(), ::testing::ExitedWithCode(1),
                "Failed to move application files to the AppData directory");
}

TEST_F(DeploymentDeathTest, AStartPageThatIsNotThereEndsWithANamedMessage) {
    // The query belongs to the name in the message, so its question mark is escaped in the
    // pattern. index.html does exist, which shows that it is not used as a substitute for a
    // missing or unnamed start page.
    for (const char* content : {"<content src=\"start.html?x=1\"/>", ""}) {
        TestApplication app("<widget>" + std::string(content) + "</widget>");
        fs::create_directories(app.paths().getInstallDir() / "www");
        writeFile(app.paths().getInstallDir() / "www" / "index.html", "page");
        EXPECT_EXIT(app.app().onContextInitialized(), ::testing::ExitedWithCode(1),
                    "config.xml names (no start page|the start page \"start.html\\?x=1\", which "
                    "is not in .*www)")
            << content;
    }
}

// A copy that cannot leave its place (its folder is read-only) is marked for the next start: the
// message names the restart only once the marker is written. (The death test's child runs in a
// temporary folder of its own, so the marker is not there to read.)
TEST_F(DeploymentDeathTest, UnmovableCopyLeavesTheMarkerAndEnds) {
    // Permission bits do not hold root back, so the move would succeed and the expected exit would
    // not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    install("1.0.0");
    ship("2.0.0");
    const fs::path data = test.paths().getDataDir();
    // Without write permission on the parent, www cannot be renamed or removed. The www folder
    // itself stays writable, so a marker can still be created inside it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EXIT(test.app().updateRequired(), ::testing::ExitedWithCode(1),
                "Could not update the application. Please restart the application");
    // Given back so that the temporary folder can be cleaned up.
    fs::permissions(data, fs::perms::owner_all);
}

TEST_F(DeploymentDeathTest, UncreatableDataFoldersEndWithTheFatalMessage) {
    fs::remove_all(test.paths().getDataDir());
    // A plain file in the place of the data folder makes creating folders below it fail for root
    // too, so this test needs no skip.
    writeFile(test.paths().getDataDir(), "a file where the folder belongs");
    EXPECT_EXIT(test.app().InitializeAppData(), ::testing::ExitedWithCode(1),
                "Failed to create AppData directories. Please check");
}

}  // namespace
