// Replacing a file: the order of the file-system calls, and what a process killed while it writes
// leaves behind.
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/util/FileDescriptor.h"
#include "common/util/ReplacementFile.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every call, named by the file's name ("hidden" for a replacement's own file); a failure of
// `failing` is made up.
class RecordingOperations : public Helper::FileOperations {
public:
    std::error_code createNew(const fs::path& file, mode_t mode, int& fd) const override {
        return record("create " + name(file),
                      [&] { return FileOperations::createNew(file, mode, fd); });
    }
    std::error_code write(int fd, std::string_view bytes) const override {
        return record("write", [&] { return FileOperations::write(fd, bytes); });
    }
    std::error_code sync(int fd) const override {
        return record("sync", [&] { return FileOperations::sync(fd); });
    }
    std::error_code close(int fd) const override {
        return record("close", [&] { return FileOperations::close(fd); });
    }
    std::error_code syncPath(const fs::path& path) const override {
        return record("sync " + name(path), [&] { return FileOperations::syncPath(path); });
    }
    std::error_code syncFileSystem(const fs::path& path) const override {
        return record("sync file system of " + name(path),
                      [&] { return FileOperations::syncFileSystem(path); });
    }
    std::error_code rename(const fs::path& from, const fs::path& to) const override {
        return record("rename " + name(from) + " " + name(to),
                      [&] { return FileOperations::rename(from, to); });
    }
    std::error_code link(const fs::path& from, const fs::path& to) const override {
        return record("link " + name(from) + " " + name(to),
                      [&] { return FileOperations::link(from, to); });
    }
    void remove(const fs::path& path) const override {
        record("remove " + name(path),
               [&] { return FileOperations::remove(path), std::error_code(); });
    }

    // The first call whose record begins so fails without being made.
    mutable std::string failing;
    mutable std::vector<std::string> calls;

private:
    static std::string name(const fs::path& path) {
        const std::string file = path.filename().string();
        return file.starts_with(".") && file.ends_with(".part") ? "hidden" : file;
    }
    std::error_code record(const std::string& call,
                           const std::function<std::error_code()>& make) const {
        calls.push_back(call);
        if (!failing.empty() && call.starts_with(failing)) {
            failing.clear();
            return std::make_error_code(std::errc::io_error);
        }
        return make();
    }
};

}  // namespace

TEST(ReplacementFile, TheBytesAreOnTheDiskBeforeTheirNameAndTheNameAfter) {
    struct Case {
        const char* what;
        std::string failing;
        std::vector<std::string> calls;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"replaced",
         "",
         {"create hidden", "write", "sync", "close", "rename hidden key", "sync folder"},
         "new"},
        {"sync fails", "sync", {"create hidden", "write", "sync", "close", "remove hidden"}, "old"},
        {"rename fails",
         "rename",
         {"create hidden", "write", "sync", "close", "rename hidden key", "remove hidden"},
         "old"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir / "folder");
        writeFile(dir / "folder" / "key", "old");
        RecordingOperations operations;
        operations.failing = c.failing;
        const std::error_code error =
            Helper::replaceFile(dir / "folder" / "key", "new", 0600, operations);
        EXPECT_EQ(bool(error), !c.failing.empty()) << c.what;
        EXPECT_EQ(operations.calls, c.calls) << c.what;
        EXPECT_EQ(readFile(dir / "folder" / "key"), c.after) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "folder"), {}), 1) << c.what;
    }
}

TEST(ReplacementFile, AKeyThatExistsStaysAndTheNewOneGoes) {
    for (const bool present : {false, true}) {
        TempDir dir;
        if (present)
            writeFile(dir / "key", "first");
        RecordingOperations operations;
        Helper::ReplacementFile file(dir / "key", operations);
        ASSERT_FALSE(file.open(0600));
        ASSERT_FALSE(file.write("second"));
        EXPECT_FALSE(file.commitUnlessPresent());
        EXPECT_EQ(
            operations.calls,
            (std::vector<std::string>{"create hidden", "write", "sync", "close", "link hidden key",
                                      "remove hidden", "sync " + dir.path().filename().string()}));
        EXPECT_EQ(readFile(dir / "key"), present ? "first" : "second");
        EXPECT_EQ(fs::status(dir / "key").permissions() & fs::perms::all,
                  present ? fs::status(dir / "key").permissions() & fs::perms::all
                          : fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(ReplacementFile, AFolderIsSyncedThroughoutBeforeItTakesItsPlace) {
    TempDir dir;
    fs::create_directories(dir / "www.copying" / "js");
    writeFile(dir / "www.copying" / "index.html", "page");
    writeFile(dir / "www.copying" / "js" / "app.js", "script");
    RecordingOperations operations;
    EXPECT_FALSE(Helper::moveFolderIntoPlace(dir / "www.copying", dir / "www", operations));
    EXPECT_EQ(operations.calls,
              (std::vector<std::string>{"sync file system of www.copying", "rename www.copying www",
                                        "sync " + dir.path().filename().string()}));
    EXPECT_EQ(readFile(dir / "www" / "js" / "app.js"), "script");
}

namespace {

// Version `n` of a replaced file: large enough that a kill lands while it is being written.
std::string version(int n) {
    std::string bytes = "version " + std::to_string(n) + "\n";
    bytes.append(1 << 21, static_cast<char>('a' + n % 26));
    return bytes + "end " + std::to_string(n) + "\n";
}

// How each of the host's replacements writes: `signal` is called once it has begun.
using Replace = std::function<void(const fs::path& target, int n, const std::function<void()>&)>;

// The sealed database key and the trimmed log: the whole content at once.
void replaceWhole(const fs::path& target, int n, const std::function<void()>& signal) {
    signal();
    Helper::replaceFile(target, version(n), 0600);
}

// A download: block after block.
void replaceInBlocks(const fs::path& target, int n, const std::function<void()>& signal) {
    Helper::ReplacementFile file(target);
    if (file.open())
        return;
    signal();
    const std::string bytes = version(n);
    for (size_t at = 0; at < bytes.size(); at += 4096)
        file.write(std::string_view(bytes).substr(at, 4096));
    file.commit();
}

// A photo: an encoder writes the hidden file by its name.
void replaceByName(const fs::path& target, int n, const std::function<void()>& signal) {
    Helper::ReplacementFile file(target);
    if (file.open())
        return;
    signal();
    {
        const Helper::FileDescriptor encoder(
            ::open(file.hiddenPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        Helper::writeAll(encoder.get(), version(n));
    }
    file.commit();
}

// The master key: made once, never replaced.
void createOnce(const fs::path& target, int n, const std::function<void()>& signal) {
    Helper::ReplacementFile file(target);
    if (file.open(0600))
        return;
    signal();
    file.write(version(n));
    file.commitUnlessPresent();
}

// The web app's install copy: a folder of files.
void replaceFolder(const fs::path& target, int n, const std::function<void()>& signal) {
    const fs::path staged = target.string() + ".copying";
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    fs::create_directories(staged / "js");
    signal();
    writeFile(staged / "index.html", version(n));
    writeFile(staged / "js" / "app.js", version(n));
    fs::rename(target, target.string() + ".discarded", ignored);
    fs::remove_all(target.string() + ".discarded", ignored);
    Helper::moveFolderIntoPlace(staged, target);
}

constexpr int kAbsent = -1;
constexpr int kTorn = -2;

// What a replaced file holds after a kill: nothing yet, or one version whole.
int versionIn(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error))
        return kAbsent;
    const std::string bytes = readFile(file);
    if (bytes.size() < 8)
        return kTorn;
    const int n = std::atoi(bytes.c_str() + 8);
    return bytes == version(n) ? n : kTorn;
}

// A child process replaces `target` with version after version and is killed after a random
// number of them has begun.
int killWhileReplacing(const Replace& replace, const fs::path& target, std::mt19937& random) {
    int signals[2];
    EXPECT_EQ(pipe(signals), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(signals[0]);
        for (int n = 0;; ++n)
            replace(target, n, [&] { Helper::writeAll(signals[1], "b"); });
    }
    ::close(signals[1]);
    const int begun = std::uniform_int_distribution<int>(1, 4)(random);
    char byte;
    for (int i = 0; i < begun && ::read(signals[0], &byte, 1) == 1; ++i) {
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(signals[0]);
    return begun;
}

}  // namespace

TEST(ReplacementFile, AKillWhileWritingLeavesTheOldOrTheNewFileWhole) {
    struct Kind {
        const char* what;
        Replace replace;
        std::vector<const char*> files;
    };
    const std::vector<Kind> kinds = {
        {"sealed key and log trim", replaceWhole, {"file"}},
        {"download", replaceInBlocks, {"file"}},
        {"photo", replaceByName, {"file"}},
        {"master key", createOnce, {"file"}},
        {"install copy", replaceFolder, {"www/index.html", "www/js/app.js"}},
    };
    std::mt19937 random(std::random_device{}());
    for (const Kind& kind : kinds) {
        TempDir dir;
        const fs::path target = dir / (kind.files.size() > 1 ? "www" : "file");
        int seen = kAbsent;
        for (int round = 0; round < 12; ++round) {
            const int begun = killWhileReplacing(kind.replace, target, random);
            // The files of one folder come from one version.
            const int found = versionIn(dir / kind.files.front());
            for (const char* file : kind.files) {
                EXPECT_EQ(versionIn(dir / file), found)
                    << kind.what << ", round " << round << ", " << begun << " begun: " << file;
            }
            EXPECT_NE(found, kTorn) << kind.what << ", round " << round;
            seen = std::max(seen, found);
        }
        EXPECT_GE(seen, 0) << kind.what << ": no version was ever put in place";
    }
}
