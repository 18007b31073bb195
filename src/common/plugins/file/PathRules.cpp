/*
 * Judges paths as text, except that resolved asks the disk about links. liesIn compares bare
 * bytes, so a trailing slash or ".." left in either path would spoil its answer.
 */
#include "common/plugins/file/PathRules.h"

#include <climits>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace PathRules {

bool hasForbiddenCharacter(std::string_view path) {
    // The explicit length 9 keeps the zero byte in the set; without it the literal would end
    // there.
    return path.find_first_of(std::string_view("<>:\"|?*\\\0", 9)) != std::string_view::npos;
}

bool tooLong(const fs::path& path) {
    if (path.native().size() >= PATH_MAX)
        return true;
    for (const fs::path& name : path) {
        if (name.native().size() > NAME_MAX)
            return true;
    }
    return false;
}

fs::path normalized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" becomes "/a/b", while "/" has no relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool liesIn(const fs::path& path, const fs::path& folder) {
    const std::string& inner = path.native();
    const std::string& outer = folder.native();
    // The slash test keeps "/data/app2" out of "/data/app".
    return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return normalized(real);
}

}  // namespace PathRules
