#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Helper {

// A new content for `target`, written to a hidden file beside it and put in its place only by
// `commit`. Until then the target keeps its old content; a replacement that is not committed is
// removed, so a failed transfer leaves neither a torn file nor a stray one.
class ReplacementFile {
public:
    explicit ReplacementFile(std::filesystem::path target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the target's missing parent directories and the hidden file; fails for a target
    // that is a directory.
    std::error_code open();
    bool isOpen() const { return file != nullptr; }
    std::error_code write(const char* data, std::size_t size);
    // Closes the hidden file and renames it over the target.
    std::error_code commit();

    // Removes the hidden files a killed process left anywhere below `folder`. Once per folder and
    // process, before any replacement there is begun: later it would take a running one's file.
    static void removeLeftovers(const std::filesystem::path& folder);

private:
    void discard();

    std::filesystem::path target;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
};

}  // namespace Helper
