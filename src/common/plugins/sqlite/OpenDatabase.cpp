#include "common/plugins/sqlite/OpenDatabase.h"

#include <algorithm>
#include <forward_list>

#include "common/plugins/sqlite/SqliteStatement.h"

namespace {

std::forward_list<std::shared_ptr<OpenDatabase>> openDatabases;

}  // namespace

OpenDatabase::OpenDatabase(sqlite3* db, std::string name) : db(db), name(std::move(name)) {
    // Statements the bridge still starts while the host ends stop as well.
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
    ++statementGeneration;
}

std::shared_ptr<OpenDatabase> OpenDatabase::find(const std::string& name) {
    const auto found = std::find_if(openDatabases.begin(), openDatabases.end(),
                                    [&](const auto& record) { return record->name == name; });
    return found == openDatabases.end() ? nullptr : *found;
}

void OpenDatabase::add(sqlite3* db, const std::string& name) {
    openDatabases.push_front(std::make_shared<OpenDatabase>(db, name));
}

void OpenDatabase::close(const std::string& name) {
    openDatabases.remove_if([&](const auto& record) { return record->name == name; });
}

void OpenDatabase::closeAll() {
    openDatabases.clear();
}

std::string notOpenMessage(const std::string& name) {
    return "Database " + name + " is not open";
}
