// Watched folders over GIO's file monitors: changes settle for FilesSettleMilliseconds before they
// end a wait as one EventFilesChanged.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_layer_gtk.h"

namespace sigbar {

namespace {
struct FolderWatch {
    GFileMonitor* monitor = nullptr;
    std::vector<std::string> names;
};
std::vector<FolderWatch> folderWatches;
guint settleTimer = 0;

gboolean onFilesSettled(gpointer) {
    settleTimer = 0;
    // Raised whether or not a wait runs: a change made while a chooser was open still counts.
    if (std::none_of(windowLayer.pendingEvents.begin(), windowLayer.pendingEvents.end(),
                     [](const PendingEvent& event) { return event.code == EventFilesChanged; }))
        windowLayer.pendingEvents.push_back({EventFilesChanged, 0});
    return G_SOURCE_REMOVE;
}

bool isWatched(const FolderWatch& watch, GFile* file) {
    if (!file) return false;
    if (watch.names.empty()) return true;
    char* name = g_file_get_basename(file);
    const bool watched = name && std::find(watch.names.begin(), watch.names.end(), name) != watch.names.end();
    g_free(name);
    return watched;
}

// Every change starts the wait for quiet again.
void onFolderChanged(GFileMonitor*, GFile* file, GFile* otherFile, GFileMonitorEvent, gpointer index) {
    const size_t watch = GPOINTER_TO_SIZE(index);
    if (watch >= folderWatches.size() ||
        (!isWatched(folderWatches[watch], file) && !isWatched(folderWatches[watch], otherFile)))
        return;
    if (settleTimer) g_source_remove(settleTimer);
    settleTimer = g_timeout_add(FilesSettleMilliseconds, onFilesSettled, nullptr);
}
}  // namespace

void watchFolders(const std::vector<WatchedFolder>& folders) {
    for (FolderWatch& watch : folderWatches) {
        g_signal_handlers_disconnect_matched(watch.monitor, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             gpointer(onFolderChanged), nullptr);
        g_file_monitor_cancel(watch.monitor);
        g_object_unref(watch.monitor);
    }
    folderWatches.clear();
    if (!windowLayer.toolkitReady) return;
    for (const WatchedFolder& folder : folders) {
        if (!g_file_test(folder.folder.c_str(), G_FILE_TEST_IS_DIR)) continue;
        GFile* file = g_file_new_for_path(folder.folder.c_str());
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor) continue;
        // Changes to a file being written are reported often enough to keep the settling going.
        g_file_monitor_set_rate_limit(monitor, FilesSettleMilliseconds / 2);
        g_signal_connect(monitor, "changed", G_CALLBACK(onFolderChanged), GSIZE_TO_POINTER(folderWatches.size()));
        folderWatches.push_back({monitor, folder.names});
    }
}

}  // namespace sigbar
