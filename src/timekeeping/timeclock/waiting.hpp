// The time clock files waiting for their columns (imports in 'mapping', the file's cells stored
// whole), each counted by its stored size among everything kept between pages
// (core/staged_bytes). One given up there to make room is only set aside here, in memory: the
// give-up may run on another request's thread, mid-write on its own connection or in a restore's
// gate, where no write of this data is sound. Its row is deleted by the next request that reaches
// the time clock pages (or the next unlock), on that request's own connection, in a transaction
// whose delete re-checks that the file still waits: one whose columns were chosen meanwhile is
// kept.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::timeclock::waiting {

inline constexpr const char* SET_ASIDE =
    "That time clock file was set aside to make room for a newer upload. Send it again.";

// What a waiting file counts: its stored text and a little for its row.
std::uint64_t counted_bytes(std::uint64_t stored_text);

// Counts the company's import `iid`, just stored and waiting for its columns; the oldest kept
// make way. Then deletes those set aside.
void count(db::Connection& conn, std::int64_t company_id, std::int64_t iid);
// Stops counting `iid` of the connection's data: its columns were chosen, or it was deleted.
void release(const db::Connection& conn, std::int64_t iid);
// Whether the company's import `iid` was set aside to make room (deleted first when it still
// waits). False for one whose columns were chosen before its delete.
bool set_aside(db::Connection& conn, std::int64_t company_id, std::int64_t iid);
// Deletes every import of the connection's data set aside that still waits for its columns.
void sweep(db::Connection& conn);
// Brings the count in line with the data: counts every waiting import not counted yet (oldest
// first: counted bytes live in memory, the rows outlive a restart), stops counting those that no
// longer wait (their company deleted), then sweeps. At each unlock, and after a company is
// deleted or the data restored.
void settle(db::Connection& conn);
// Forgets what is counted or set aside for the data at `path`: its file is being replaced.
void forget_database(const std::string& path);

} // namespace tw::timeclock::waiting
