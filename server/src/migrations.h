#pragma once
#include <sqlite3.h>

namespace brevane::server {

// Brings the schema to the newest version, one transaction per step; the version reached
// is kept in PRAGMA user_version. Refuses a database newer than this program.
void migrate(sqlite3* db);
int latestSchemaVersion();

}  // namespace brevane::server
