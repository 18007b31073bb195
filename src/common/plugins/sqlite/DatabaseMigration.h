#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/plugins/sqlite/DatabaseCipher.h"

// Rewrites a database file of an earlier scheme in the current one, in place and crash-safely:
// the copy is written beside the file and takes its name only once it is complete and on disk,
// so a kill at any moment leaves the old file or the new one whole. A copy that a kill left
// unfinished is thrown away by the next migration of the file, which starts over.
namespace DatabaseMigration {

// The copy in the making beside `file`.
std::filesystem::path copyPath(const std::filesystem::path& file);

// Done once `file` holds the same schema, rows, row ids and header settings in the current
// scheme. On failure the file is untouched and `detail` holds SQLite's or the file system's words.
std::error_code migrate(const std::filesystem::path& file, DatabaseCipher::Scheme from,
                        const std::string& key, std::string& detail);

}  // namespace DatabaseMigration
