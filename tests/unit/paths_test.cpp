#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "linux-desktop/app/Paths_Linux.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Answers the module path from a script of answers, counting the calls.
class ScriptedPaths : public Helper::Paths {
public:
    std::vector<std::string> moduleAnswers;
    int moduleCalls = 0;

protected:
    std::string getModuleFilePath() override {
        const std::string answer =
            moduleAnswers.at(std::min<size_t>(moduleCalls, moduleAnswers.size() - 1));
        ++moduleCalls;
        return answer;
    }
    std::string getAppDataFolder() override { return "/home/u/.local/share"; }
};

std::string captureStderr(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(Paths, DerivedDirectories) {
    ScriptedPaths paths;
    paths.moduleAnswers = {"/opt/plexaro/PlexaroDesktop"};
    EXPECT_EQ(paths.getInstallDir(), "/opt/plexaro");
    EXPECT_EQ(paths.getDataDir(), "/home/u/.local/share/PlexaroDesktop");
    EXPECT_EQ(paths.getPersistentDir(), "/home/u/.local/share/PlexaroDesktop/fs/persistent");
    EXPECT_EQ(paths.getTempDir(), "/home/u/.local/share/PlexaroDesktop/fs/Temp");
    EXPECT_EQ(paths.getDbDir(), "/home/u/.local/share/PlexaroDesktop/db");
    EXPECT_EQ(paths.getCacheDir(), "/home/u/.local/share/PlexaroDesktop/cache");
    EXPECT_EQ(paths.moduleCalls, 1);
}

TEST(Paths, EmptyModulePathIsAskedForAgain) {
    ScriptedPaths paths;
    paths.moduleAnswers = {"", "/opt/p/PlexaroDesktop.bin"};
    EXPECT_EQ(paths.getInstallDir(), "");
    EXPECT_EQ(paths.getDataDir(), "/home/u/.local/share/PlexaroDesktop");
    EXPECT_EQ(paths.moduleCalls, 2);
}

TEST(Paths_Linux, ProgramFileAndXdgDataHome) {
    Helper::Paths_Linux paths;
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";

    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(paths.getInstallDir(), fs::path(exe).parent_path());
    EXPECT_EQ(paths.getDataDir(), fs::path("/tmp/xdg-data") / fs::path(exe).stem());

    Helper::Paths_Linux fallback;
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(fallback.getDataDir(),
              fs::path(std::getenv("HOME")) / ".local/share" / fs::path(exe).stem());
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(CopyDirectory, CopiesATreeAndRefusesAnExistingDestination) {
    TempDir dir;
    fs::create_directories(dir / "src/sub/deeper");
    writeFile(dir / "src/a.txt", "a");
    writeFile(dir / "src/sub/deeper/b.txt", "b");
    ASSERT_TRUE(Helper::copyDirectory(dir / "src", dir / "dst"));
    EXPECT_EQ(readFile(dir / "dst/sub/deeper/b.txt"), "b");

    fs::create_directory(dir / "existing");
    const std::string err =
        captureStderr([&] { EXPECT_FALSE(Helper::copyDirectory(dir / "src", dir / "existing")); });
    EXPECT_EQ(err, "Destination directory " + (dir / "existing").string() + " already exists.\n");
    EXPECT_TRUE(fs::is_empty(dir / "existing"));
}

TEST(CopyDirectory, FailureMessages) {
    TempDir dir;
    writeFile(dir / "file", "x");
    fs::create_directory(dir / "src");
    struct Case {
        fs::path source, destination;
        std::string message;
    };
    for (const Case& c : {
             Case{dir / "missing", dir / "d1",
                  "Source directory " + (dir / "missing").string() +
                      " does not exist or is not a directory.\n"},
             Case{dir / "file", dir / "d2",
                  "Source directory " + (dir / "file").string() +
                      " does not exist or is not a directory.\n"},
         }) {
        const std::string err =
            captureStderr([&] { EXPECT_FALSE(Helper::copyDirectory(c.source, c.destination)); });
        EXPECT_EQ(err, c.message);
        EXPECT_FALSE(fs::exists(c.destination));
    }
    // The destination's parent is missing: creation throws, its description is printed.
    const std::string err = captureStderr(
        [&] { EXPECT_FALSE(Helper::copyDirectory(dir / "src", dir / "no/such/parent")); });
    EXPECT_NE(err.find("No such file or directory"), std::string::npos);
}

TEST(CopyDirectory, BadEntryIsLeftOutButAFailedSubdirectoryStopsTheCopy) {
    TempDir dir;
    fs::create_directories(dir / "src");
    writeFile(dir / "src/good.txt", "g");
    fs::create_symlink(dir / "nowhere", dir / "src/dangling");
    const std::string err =
        captureStderr([&] { EXPECT_TRUE(Helper::copyDirectory(dir / "src", dir / "dst")); });
    EXPECT_EQ(readFile(dir / "dst/good.txt"), "g");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/dangling")));
    EXPECT_FALSE(err.empty());

    // A sub-folder whose copy would pass the longest path the system takes fails, and that
    // failure ends the whole copy with false.
    TempDir deep;
    fs::path destination = deep.path();
    while (destination.string().size() < 3800)
        destination /= std::string(200, 'd');
    fs::create_directories(destination.parent_path());
    fs::create_directories(deep / "src" / std::string(250, 's'));
    const std::string longErr =
        captureStderr([&] { EXPECT_FALSE(Helper::copyDirectory(deep / "src", destination)); });
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_NE(longErr.find("File name too long"), std::string::npos) << longErr;
}
