#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "common/host/Log.h"

// Keeps one copy per day of a database file, the last seven days, below
// "<database directory>/DBBackups/<name>/<date>".
class PlexaroBackupManager {
public:
    using Clock = std::function<std::time_t()>;

    explicit PlexaroBackupManager(Clock clock = [] { return std::time(nullptr); })
        : clock(std::move(clock)) {}

    // Takes today's copy of `directory`/`name` unless it exists; true when a copy was made.
    bool copyFile(const std::string& name, const std::filesystem::path& directory);
    bool addFile(const std::filesystem::path& source, const std::filesystem::path& target);
    bool rotateAndAdd(const std::filesystem::path& source, const std::filesystem::path& folder,
                      const std::string& date);

    static std::filesystem::path backupFolder(const std::filesystem::path& directory,
                                              const std::string& name);
    // Today's local date as "%Y-%m-%d", or "2001-01-01" when it cannot be formatted.
    std::string currentDate() const;

private:
    static Log::Logger& logger();
    void removeOldestCopies(const std::filesystem::path& folder);

    Clock clock;
};
