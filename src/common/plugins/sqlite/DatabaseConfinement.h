#pragma once

struct sqlite3;

namespace DatabaseConfinement {

// From now on the connection's SQL attaches only database files of its own folder (the key file
// excepted) and loads no extension: a page's SQL must not reach files the sandbox keeps from it.
void apply(sqlite3* db);

}  // namespace DatabaseConfinement
