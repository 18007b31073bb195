/*
 * Merges the changed capture settings into the user's key file: it loads what is there, sets the
 * changed keys in one group and writes the whole file back, so that the other loaded keys and
 * their comments survive.
 */
#include "linux-desktop/plugins/CaptureDefaults_Linux.h"

#include <glib.h>

#include "common/host/Log.h"

LOG_DEFINE_MODULE_LOGGER(defaultsLogger, "CaptureDefaults_Linux")

namespace {

constexpr const char* kGroup = "Capture";

}  // namespace

void CaptureDefaults_Linux::write(const std::vector<CaptureSelection::Change>& changes) {
    if (changes.empty())
        return;
    g_autofree gchar* folder = g_build_filename(g_get_user_config_dir(), "Plexaro", nullptr);
    g_autofree gchar* file = g_build_filename(folder, "Cordova.conf", nullptr);
    g_autoptr(GKeyFile) keys = g_key_file_new();
    // The result is ignored because a file that does not exist yet is normal: the keys then start
    // empty.
    g_key_file_load_from_file(keys, file, G_KEY_FILE_KEEP_COMMENTS, nullptr);
    for (const auto& [name, text] : changes)
        g_key_file_set_string(keys, kGroup, name, text.c_str());
    if (g_mkdir_with_parents(folder, 0700) != 0 || !g_key_file_save_to_file(keys, file, nullptr)) {
        LOG_FUNCTION();
        LOG_WARNING(defaultsLogger()) << "Capture defaults not written";
    }
}
