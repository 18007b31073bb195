/*
 * Keeps the process-wide list of open connections behind one mutex, which guards the list and not
 * the use of a connection. `find` hands out shared ownership and `close` drops only the registry's
 * share, so a connection closes once its last holder lets go.
 */
#include "common/plugins/sqlite/OpenDatabase.h"

#include <algorithm>
#include <forward_list>
#include <mutex>

#include "common/plugins/sqlite/SqliteStatement.h"

namespace {

std::mutex registryMutex;
std::forward_list<std::shared_ptr<OpenDatabase>> openDatabases;

}  // namespace

OpenDatabase::OpenDatabase(sqlite3* db, std::string name) : db(db), name(std::move(name)) {
    // Statements still started while the host ends stop as well.
    sqlite3_progress_handler(
        db, 1000, [](void*) { return HostEnding::isEnding() ? 1 : 0; }, nullptr);
    interruption.emplace([db] { sqlite3_interrupt(db); });
}

// Statements still registered keep the connection until the registry finalizes them.
OpenDatabase::~OpenDatabase() {
    interruption.reset();
    sqlite3_close_v2(db);
}

void OpenDatabase::retireStatements() {
    // A statement registered at generation 0 no longer matches once this reads 1, which marks it
    // dead.
    ++statementGeneration;
}

std::shared_ptr<OpenDatabase> OpenDatabase::find(const std::string& name) {
    const std::lock_guard<std::mutex> guard(registryMutex);
    const auto found = std::find_if(openDatabases.begin(), openDatabases.end(),
                                    [&](const auto& record) { return record->name == name; });
    return found == openDatabases.end() ? nullptr : *found;
}

void OpenDatabase::add(sqlite3* db, const std::string& name) {
    // Built before the lock is taken, so the mutex is held only for the list change.
    auto database = std::make_shared<OpenDatabase>(db, name);
    const std::lock_guard<std::mutex> guard(registryMutex);
    // A name already listed is not refused: `find` meets the newer record first, and `close`
    // removes both.
    openDatabases.push_front(std::move(database));
}

void OpenDatabase::close(const std::string& name) {
    const std::lock_guard<std::mutex> guard(registryMutex);
    openDatabases.remove_if([&](const auto& record) { return record->name == name; });
}

void OpenDatabase::closeAll() {
    const std::lock_guard<std::mutex> guard(registryMutex);
    openDatabases.clear();
}

std::string notOpenMessage(const std::string& name) {
    return "Database " + name + " is not open";
}
