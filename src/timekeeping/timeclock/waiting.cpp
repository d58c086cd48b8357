#include "timekeeping/timeclock/waiting.hpp"

#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/errors.hpp"
#include "core/staged_bytes.hpp"
#include "store/transaction.hpp"

namespace tw::timeclock::waiting {

namespace {

constexpr std::uint64_t ROW_BYTES = 4096;
// The set-aside files remembered per data file, for their sentence: the newest ids.
constexpr std::size_t REMEMBERED = 4096;

enum class State { counted, set_aside, gone };

struct One {
    std::int64_t company_id = 0;
    State state = State::counted;
};

std::mutex lock;
std::map<std::string, std::map<std::int64_t, One>> by_data; // data file -> import id -> state

std::string ledger_id(const std::string& path, std::int64_t iid) {
    return "timeclock:" + path + ":" + std::to_string(iid);
}

// Forgets the oldest set-aside files past REMEMBERED; the lock is held.
void trim(std::map<std::int64_t, One>& imports) {
    std::size_t aside = 0;
    for (const auto& kv : imports)
        aside += kv.second.state != State::counted;
    for (auto it = imports.begin(); aside > REMEMBERED && it != imports.end();)
        if (it->second.state != State::counted) {
            it = imports.erase(it);
            --aside;
        } else {
            ++it;
        }
}

// staged_bytes' give-up: no write here (see the header), only the mark.
void give_up(const std::string& path, std::int64_t iid) {
    std::lock_guard g(lock);
    auto& imports = by_data[path];
    const auto it = imports.find(iid);
    if (it == imports.end() || it->second.state != State::counted)
        return;
    it->second.state = State::set_aside;
    trim(imports);
}

// Counts one waiting import unless it is counted or set aside already. Claimed here first and
// counted outside the lock, as the count may give up others (give_up takes the lock).
void admit(const std::string& path, std::int64_t company_id, std::int64_t iid,
           std::uint64_t bytes) {
    {
        std::lock_guard g(lock);
        if (!by_data[path].try_emplace(iid, One{company_id, State::counted}).second)
            return;
    }
    try {
        staged_bytes::admit(ledger_id(path, iid), bytes, [path, iid] { give_up(path, iid); });
    } catch (const UserError&) {
        // Stored when the bound was larger (the file itself is refused before it is stored):
        // it makes way at once.
        give_up(path, iid);
    }
}

} // namespace

std::uint64_t counted_bytes(std::uint64_t stored_text) {
    return stored_text + ROW_BYTES;
}

void count(db::Connection& conn, std::int64_t company_id, std::int64_t iid) {
    const auto row = conn.query_one("SELECT length(CAST(raw AS BLOB)) AS n FROM time_imports "
                                    "WHERE id = ? AND company_id = ? AND status = 'mapping'",
                                    {iid, company_id});
    if (!row)
        return;
    admit(conn.path(), company_id, iid, counted_bytes(std::uint64_t(row->integer("n"))));
    sweep(conn);
}

void release(const db::Connection& conn, std::int64_t iid) {
    {
        std::lock_guard g(lock);
        auto& imports = by_data[conn.path()];
        const auto it = imports.find(iid);
        if (it == imports.end() || it->second.state == State::gone)
            return;
        imports.erase(it);
    }
    staged_bytes::release(ledger_id(conn.path(), iid));
}

bool set_aside(db::Connection& conn, std::int64_t company_id, std::int64_t iid) {
    const auto state = [&]() -> std::optional<State> {
        std::lock_guard g(lock);
        auto& imports = by_data[conn.path()];
        const auto it = imports.find(iid);
        if (it == imports.end() || it->second.company_id != company_id)
            return std::nullopt;
        return it->second.state;
    };
    const auto before = state();
    if (!before || *before == State::counted)
        return false;
    if (*before == State::set_aside)
        sweep(conn);
    return state() == State::gone;
}

void sweep(db::Connection& conn) {
    const std::string& path = conn.path();
    std::vector<std::int64_t> pending;
    {
        std::lock_guard g(lock);
        for (const auto& [iid, one] : by_data[path])
            if (one.state == State::set_aside)
                pending.push_back(iid);
    }
    for (const std::int64_t iid : pending) {
        bool kept = false;
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            // Only while it still waits: columns chosen meanwhile keep the file.
            if (tx.execute("DELETE FROM time_imports WHERE id = ? AND status = 'mapping'", {iid}) !=
                1)
                kept = conn.query_one("SELECT 1 FROM time_imports WHERE id = ?", {iid}).has_value();
        });
        std::lock_guard g(lock);
        auto& imports = by_data[path];
        const auto it = imports.find(iid);
        if (it == imports.end() || it->second.state != State::set_aside)
            continue;
        if (kept)
            imports.erase(it);
        else
            it->second.state = State::gone;
    }
}

void settle(db::Connection& conn) {
    const std::string& path = conn.path();
    std::set<std::int64_t> waiting_now;
    std::int64_t newest = 0;
    {
        const db::ReadSnapshot one_state(conn);
        for (const auto& r : conn.query("SELECT id, company_id, length(CAST(raw AS BLOB)) AS n "
                                        "FROM time_imports WHERE status = 'mapping' ORDER BY id")) {
            waiting_now.insert(r.integer("id"));
            admit(path, r.integer("company_id"), r.integer("id"),
                  counted_bytes(std::uint64_t(r.integer("n"))));
        }
        // The newest id ever given (AUTOINCREMENT's record), deleted rows' included.
        if (const auto top =
                conn.query_one("SELECT seq FROM sqlite_sequence WHERE name = 'time_imports'");
            top && !top->is_null("seq"))
            newest = top->integer("seq");
    }
    // Those counted that no longer wait; an import stored after the look is left to its own
    // count.
    std::vector<std::int64_t> stale;
    {
        std::lock_guard g(lock);
        auto& imports = by_data[path];
        for (auto it = imports.begin(); it != imports.end();)
            if (it->second.state == State::counted && it->first <= newest &&
                !waiting_now.contains(it->first)) {
                stale.push_back(it->first);
                it = imports.erase(it);
            } else {
                ++it;
            }
    }
    for (const std::int64_t iid : stale)
        staged_bytes::release(ledger_id(path, iid));
    sweep(conn);
}

void forget_database(const std::string& path) {
    std::vector<std::int64_t> counted;
    {
        std::lock_guard g(lock);
        const auto data = by_data.find(path);
        if (data == by_data.end())
            return;
        for (const auto& [iid, one] : data->second)
            if (one.state == State::counted)
                counted.push_back(iid);
        by_data.erase(data);
    }
    for (const std::int64_t iid : counted)
        staged_bytes::release(ledger_id(path, iid));
}

} // namespace tw::timeclock::waiting
