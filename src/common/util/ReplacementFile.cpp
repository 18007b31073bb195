#include "common/plugins/filetransfer/ReplacementFile.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace Helper {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// ".<target name>.<random digits>.part"
const std::regex kHiddenName(R"(\..+\.[0-9]+\.part)");

fs::path hiddenSibling(const fs::path& target, std::random_device& random) {
    const std::string suffix = std::to_string(random()) + std::to_string(random());
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".part");
}

}  // namespace

ReplacementFile::ReplacementFile(fs::path target) : target(std::move(target)) {}

ReplacementFile::~ReplacementFile() {
    discard();
}

std::error_code ReplacementFile::open() {
    std::error_code error;
    if (fs::is_directory(target, error))
        return std::make_error_code(std::errc::is_a_directory);
    fs::create_directories(target.parent_path(), error);
    if (error)
        return error;
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = hiddenSibling(target, random);
        // "x": never open a file (or a planted link) that already exists.
        file = std::fopen(temporary.c_str(), "wbx");
        if (file) {
            std::setvbuf(file, nullptr, _IONBF, 0);  // callers write whole blocks
            return {};
        }
        if (errno != EEXIST)
            break;
    }
    error = lastError();
    temporary.clear();
    return error;
}

std::error_code ReplacementFile::write(const char* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        return lastError();
    return {};
}

std::error_code ReplacementFile::commit() {
    const int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        return lastError();
    std::error_code error;
    fs::rename(temporary, target, error);
    if (!error)
        temporary.clear();
    return error;
}

void ReplacementFile::removeLeftovers(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    const std::lock_guard<std::mutex> guard(mutex);
    if (!swept.insert(folder).second)
        return;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                           error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        std::error_code ignored;
        if (entry->is_symlink(ignored) || !entry->is_regular_file(ignored))
            continue;
        if (std::regex_match(entry->path().filename().string(), kHiddenName))
            fs::remove(entry->path(), ignored);
    }
}

void ReplacementFile::discard() {
    if (file)
        std::fclose(file);
    file = nullptr;
    if (temporary.empty())
        return;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    temporary.clear();
}

}  // namespace Helper
