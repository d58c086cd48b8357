// How many commits the connections of this process have made (counted by a hook each connection
// sets when it opens): what is figured from the data may be reused while it stays the same.
#pragma once

#include <cstdint>
#include <optional>

struct sqlite3;

namespace tw::db {

std::uint64_t commits_made();
// How many of those the calling thread made: its own writes told apart from everyone else's.
std::uint64_t commits_made_here();

// How many pay lines the connections of this process changed or removed where they stand (a new
// line comes with a new id), rolled back or not: what is summed from a payroll's lines may be
// kept while this stays the same.
std::uint64_t pay_lines_changed();
// That count while no transaction that has changed or removed a pay line where it stands is open
// or still ending; none while one is. What is read of the lines under a count given here holds
// for it only when `pay_lines_changed()` still says the same once the reading is done: a change
// not yet committed moves the count as it is made and again once its transaction has ended, so
// no reading of the lines as they were before it is ever kept under a count of after it.
std::optional<std::uint64_t> pay_lines_settled();
// Counts one row (`rowid`) written by the engine handle `handle`, as each connection's update
// hook (and whatever takes the hook over for a while, store/tables_seen) tells it.
void count_row_written(int op, const char* table, sqlite3* handle, std::int64_t rowid);

// While one lives, the calling thread's changes to pay lines where they stand are to a payroll
// not yet finished (a draft figured again, or figured under the lock that finishes it), under the
// write lock with the payroll's status read again in the same transaction: they do not move the
// count. Nothing is kept of such a payroll's lines: what is kept is of payrolls whose finished or
// voided status is committed (payroll_changed_in_transaction), and one of those never becomes a
// draft again. The transaction still counts as having written a pay line.
class UnfinishedLinesChanged {
public:
    UnfinishedLinesChanged();
    ~UnfinishedLinesChanged();
    UnfinishedLinesChanged(const UnfinishedLinesChanged&) = delete;
    UnfinishedLinesChanged& operator=(const UnfinishedLinesChanged&) = delete;

private:
    bool was_;
};

// Whether the handle's open transaction changed or removed payroll `run_id`'s row (its status
// among what it may change): what it reads of that payroll is not yet what everyone reads.
bool payroll_changed_in_transaction(sqlite3* handle, std::int64_t run_id);
// Puts the connection's own hook back once whatever took it over is done.
void listen_to_writes(sqlite3* handle);
// Whether the handle's open transaction has written a pay line (added, changed or removed one):
// until it does, what it reads of the lines is what was committed, and what is summed from the
// committed lines holds for it too.
bool pay_lines_written_in_transaction(sqlite3* handle);
// The handle begins a transaction, or ends its last: it has written no pay line in it.
void forget_lines_written(sqlite3* handle);
// The handle's transaction has ended, committed or rolled back (or its connection closed): a
// change it made to a pay line where it stands, or to a payroll's row, is now what every reader
// reads, or is gone.
void end_lines_changed_in_place(sqlite3* handle);
// Counts the file's pages replaced whole under its connections (a restore copies a backup's pages
// in place, which no hook tells), so nothing summed from the lines before is kept.
void note_pages_replaced();

} // namespace tw::db
