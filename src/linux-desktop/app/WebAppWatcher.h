#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <gio/gio.h>

#include "linux-desktop/glib/GObjectPtr.h"

// The app developer's run: calls `reload` on the UI thread once the files of the web app have
// settled after a change. It watches every folder under `www` (found again after each change, so
// that new folders count too) and `config`, through the links the developer's folder may hold.
class WebAppWatcher {
public:
    WebAppWatcher(const std::filesystem::path& www, const std::filesystem::path& config,
                  std::function<void()> reload);
    ~WebAppWatcher();
    WebAppWatcher(const WebAppWatcher&) = delete;
    WebAppWatcher& operator=(const WebAppWatcher&) = delete;

private:
    void watch();
    void unwatch();
    void add(GFileMonitor* monitor);

    static void onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                          gpointer watcher);
    static gboolean onSettled(gpointer watcher);

    std::filesystem::path www;
    std::filesystem::path config;
    std::function<void()> reload;
    std::vector<GObjectPtr<GFileMonitor>> monitors;
    guint settling = 0;
};
