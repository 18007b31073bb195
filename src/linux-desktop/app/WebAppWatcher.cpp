/*
 * Turns bursts of file events in the web app into single reload calls. An event reaches onChanged,
 * which restarts a timer; once that runs out, onSettled renews the monitors and calls reload.
 * Signal handlers and timer both hold a bare pointer to the watcher, so the destructor removes
 * both.
 */
#include "linux-desktop/app/WebAppWatcher.h"

#include <system_error>

#include "common/host/Log.h"

namespace fs = std::filesystem;

LOG_DEFINE_MODULE_LOGGER(watcherLogger, "WebAppWatcher")

namespace {

// An editor's save is several events (write, rename, attributes): one reload once they stop.
constexpr guint kSettleMilliseconds = 150;

// A path that cannot be resolved, such as a missing one, is kept as given.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

}  // namespace

WebAppWatcher::WebAppWatcher(const fs::path& www, const fs::path& config,
                             std::function<void()> reload)
    : www(resolved(www)), config(resolved(config)), reload(std::move(reload)) {
    watch();
}

WebAppWatcher::~WebAppWatcher() {
    if (settling)
        g_source_remove(settling);
    unwatch();
}

void WebAppWatcher::add(GFileMonitor* monitor) {
    if (!monitor)
        return;
    g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), this);
    monitors.emplace_back(monitor);
}

void WebAppWatcher::watch() {
    g_autoptr(GFile) file = g_file_new_for_path(config.c_str());
    add(g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    std::error_code error;
    std::vector<fs::path> folders{www};
    // A directory monitor does not reach into subfolders, so each needs its own. An error ends the
    // walk but keeps the folders found so far.
    for (fs::recursive_directory_iterator it(www, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error))
            folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) {
        g_autoptr(GFile) directory = g_file_new_for_path(folder.c_str());
        add(g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    }
}

void WebAppWatcher::unwatch() {
    for (const auto& monitor : monitors) {
        // Disconnected first, so that a monitor that lives on elsewhere cannot call back into this
        // watcher.
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        g_file_monitor_cancel(monitor.get());
    }
    monitors.clear();
}

void WebAppWatcher::onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                              gpointer data) {
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
        return;
    auto* watcher = static_cast<WebAppWatcher*>(data);
    // Each event starts the wait afresh: events at 0 and 100 ms lead to one reload at about 250
    // ms.
    if (watcher->settling)
        g_source_remove(watcher->settling);
    watcher->settling = g_timeout_add(kSettleMilliseconds, onSettled, watcher);
    g_autofree gchar* name = g_file_get_basename(file);
    LOG_DEBUG(watcherLogger()) << "Development run: " << name << " changed";
}

gboolean WebAppWatcher::onSettled(gpointer data) {
    auto* watcher = static_cast<WebAppWatcher*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id must not stay behind for a later
    // g_source_remove.
    watcher->settling = 0;
    watcher->unwatch();
    watcher->watch();
    LOG_INFO(watcherLogger()) << "Development run: the web app changed, reloading the page";
    watcher->reload();
    return G_SOURCE_REMOVE;
}
