// Daily database copies and their rotation, with the clock set by the test.
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "common/plugins/sqlite/PlexaroBackupManager.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Local noon of 2024-03-`day` (days past the month's end roll over).
std::time_t march(int day) {
    // mktime normalises a day outside the month, so zero and negative days reach back: 2024 is a
    // leap year, day 0 is February 29 and march(-40) is January 20.
    std::tm date{};
    date.tm_year = 2024 - 1900;
    date.tm_mon = 2;
    date.tm_mday = day;
    date.tm_hour = 12;
    // A negative value makes mktime work out from the time zone's rules whether summer time
    // applies, so hour 12 stays local noon in any season.
    date.tm_isdst = -1;
    return std::mktime(&date);
}

class Backups : public ::testing::Test {
protected:
    void SetUp() override { writeFile(dir / "app.db", "database bytes"); }

    // Each open gets a new manager, so no object carries state from one call to the next. True
    // means that a copy was taken; false covers both a day already copied and a failure.
    bool openOn(std::time_t when) {
        return PlexaroBackupManager([when] { return when; }).copyFile("app.db", dir.path());
    }
    // Folders are listed along with files. The iterator throws when the backup folder is missing,
    // so call this only after an open that has made it.
    std::set<std::string> copies() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it.
    fs::path folder = dir / "DBBackups" / "app.db";
};

}  // namespace

TEST_F(Backups, SevenDailyCopiesThenTheOldestMakesRoom) {
    for (int day = 1; day <= 7; ++day)
        EXPECT_TRUE(openOn(march(day))) << day;
    EXPECT_FALSE(openOn(march(7)));
    EXPECT_EQ(copies().size(), 7u);
    EXPECT_EQ(readFile(folder / "2024-03-07"), "database bytes");

    // With seven copies present, March 8 pushes out March 1 and the count stays at seven.
    EXPECT_TRUE(openOn(march(8)));
    EXPECT_EQ(copies(),
              (std::set<std::string>{"2024-03-02", "2024-03-03", "2024-03-04", "2024-03-05",
                                     "2024-03-06", "2024-03-07", "2024-03-08"}));
}

TEST_F(Backups, RotationGoesByByteOrderOfTheNames) {
    fs::create_directories(folder / "a-folder");
    for (const char* name : {"0-first", "zz-last", "2024-02-01", "2024-02-02", "2024-02-03",
                             "2024-02-04", "2024-02-05"}) {
        writeFile(folder / name, "x");
    }
    // Seven files (the folder does not count): the lowest name goes.
    EXPECT_TRUE(openOn(march(-40)));  // 2024-01-20, the clock set back
    EXPECT_EQ(copies(),
              (std::set<std::string>{"2024-01-20", "2024-02-01", "2024-02-02", "2024-02-03",
                                     "2024-02-04", "2024-02-05", "zz-last", "a-folder"}));
    // Set back further, the newest copy has the lowest name.
    EXPECT_TRUE(openOn(march(-41)));
    // If the new copy took part in the comparison, 2024-01-19 would be the lowest name and go at
    // once. 2024-01-20 goes instead, so the copy just taken survives whatever its date.
    EXPECT_EQ(copies(),
              (std::set<std::string>{"2024-01-19", "2024-02-01", "2024-02-02", "2024-02-03",
                                     "2024-02-04", "2024-02-05", "zz-last", "a-folder"}));
}

TEST_F(Backups, UnformattableDateUsesOneFixedName) {
    const std::time_t unrepresentable = std::numeric_limits<std::time_t>::max();
    EXPECT_EQ(PlexaroBackupManager([&] { return unrepresentable; }).currentDate(), "2001-01-01");
    EXPECT_TRUE(openOn(unrepresentable));
    // The fixed name counts like a date: the second open finds it taken and makes no copy.
    EXPECT_FALSE(openOn(unrepresentable));
    EXPECT_EQ(copies(), std::set<std::string>{"2001-01-01"});
}

TEST_F(Backups, MissingDatabaseIsNoErrorAndTheNextOpenCopies) {
    fs::remove(dir / "app.db");
    LogCapture log;
    EXPECT_FALSE(openOn(march(1)));
    EXPECT_FALSE(log.contains("[error]"));
    // This listing would throw without the folder, so the test also needs the folder to be made
    // when there is no database.
    EXPECT_TRUE(copies().empty());

    writeFile(dir / "app.db", "created");
    EXPECT_TRUE(openOn(march(1)));
    EXPECT_EQ(readFile(folder / "2024-03-01"), "created");
}

TEST_F(Backups, CopyThatFailsIsLogged) {
    fs::remove(dir / "app.db");
    // A directory under the database's name exists, unlike a missing file, but cannot be copied as
    // a file.
    fs::create_directory(dir / "app.db");
    LogCapture log;
    EXPECT_FALSE(openOn(march(1)));
    EXPECT_TRUE(log.contains("[error][PlexaroBackupManager] Failed to copy file: "));
}

TEST_F(Backups, FolderThatCannotBeMadeIsLoggedAndNoCopyIsTaken) {
    writeFile(dir / "DBBackups", "a file where the folder belongs");
    LogCapture log;
    EXPECT_FALSE(openOn(march(1)));
    EXPECT_TRUE(
        log.contains("[error][PlexaroBackupManager] Failed to create AppData directories: "));
}
