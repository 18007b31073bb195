#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace Helper {

// Every directory the host uses, derived from the program file and the user's data folder.
class Paths {
public:
    virtual ~Paths() = default;

    // The program file's name without its extension: the data folder and the window class
    // follow it.
    std::string getProgramName();
    std::filesystem::path getInstallDir();
    std::filesystem::path getDataDir();
    std::filesystem::path getPersistentDir();
    std::filesystem::path getTempDir();
    std::filesystem::path getDbDir();
    std::filesystem::path getCacheDir();

protected:
    // Platform facts; an empty answer is asked for again next time.
    virtual std::string getModuleFilePath() = 0;
    virtual std::string getAppDataFolder() = 0;

private:
    const std::string& module();
    const std::string& appData();

    std::string modulePath;
    std::string appDataPath;
};

// Copies the tree `source` into the new directory `destination`; messages go to stderr.
// `afterEachFile` runs once a file has been copied.
bool copyDirectory(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const std::function<void()>& afterEachFile = {});

}  // namespace Helper
