// The schema gate: one per process. Making or migrating the schema (db::init_db) holds it alone;
// a backup's reading of the database holds it shared, so no backup copies, or reads its settings
// from, a database whose schema is half made.
#pragma once

#include <shared_mutex>

namespace tw::db::schema_gate {

// Held by db::init_db for its whole run; waits for the backups reading now.
class Making {
public:
    Making();
    ~Making();
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
};

// Held by a backup while it reads the database; waits for a schema being made.
class Reading {
public:
    Reading();
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

} // namespace tw::db::schema_gate
