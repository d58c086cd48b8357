// What the reports read, kept while the data stands as it was read: no commit made by this
// process since and the same file, unchanged. Only a reader outside a write uses it (a write's own
// statements see what it has not committed); what a reading read is told again to a recorder of
// the tables read (store/tables_seen), so a form figured on kept figures records the same reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/figures/scope.hpp"
#include "store/db.hpp"
#include "store/tables_seen.hpp"

namespace tw::reports {

// The file's state for this process (its path, the commits made, its place on the disk and last
// change); none inside a write, whose statements see what it has not committed.
std::optional<std::string> data_state(db::Connection& conn);

// What was figured while the data stood as it was read, the latest used first: the file's state
// and what was asked, the tables reading it read (told again to a recorder on a hit) and the
// answer.
template <class T> struct StandingMemo {
    struct Entry {
        std::string key;
        std::set<std::string> tables;
        std::shared_ptr<const T> value;
    };
    std::mutex mutex;
    std::vector<Entry> latest_first;
    std::size_t kept = 16; // how many answers are kept (fewer of large ones)
};

// `make()` answered from the memo while the data stands as it was when it was made.
template <class T, class Make>
T while_standing(StandingMemo<T>& memo, db::Connection& conn, const std::string& asked,
                 const Make& make) {
    // Read before the lines: a commit made meanwhile leaves what is read under a state gone.
    const auto state = data_state(conn);
    if (!state)
        return make();
    std::string key = *state + "\n" + asked;
    {
        std::lock_guard lock(memo.mutex);
        for (auto it = memo.latest_first.begin(); it != memo.latest_first.end(); ++it)
            if (it->key == key) {
                std::rotate(memo.latest_first.begin(), it, it + 1);
                db::note_tables_read(conn, memo.latest_first.front().tables);
                return *memo.latest_first.front().value;
            }
    }
    std::set<std::string> tables;
    std::shared_ptr<const T> value;
    {
        const db::TablesRead seen(conn, tables);
        value = std::make_shared<const T>(make());
    }
    std::lock_guard lock(memo.mutex);
    memo.latest_first.insert(memo.latest_first.begin(), {std::move(key), std::move(tables), value});
    if (memo.latest_first.size() > memo.kept)
        memo.latest_first.resize(memo.kept);
    return *value;
}

// The data's state before this thread's own writes, with the commits made by then (by everyone
// and by this thread).
struct OwnWrites {
    std::optional<std::string> state;
    std::uint64_t all = 0, mine = 0;
};
OwnWrites before_own_writes(db::Connection& conn);
// The state this thread's own writes since `before` left, when no other commit came between;
// none otherwise.
std::optional<std::string> after_own_writes(db::Connection& conn, const OwnWrites& before);

// The memo's answer to `asked` under the state before this thread's own writes, named again
// under the state they left when no other commit came between: a page whose only writes note
// what it handed out (the change history's line) leaves standing what it was drawn from. The
// caller vouches that its writes change nothing the answer was figured from.
template <class T>
void stands_after_own_writes(StandingMemo<T>& memo, db::Connection& conn, const OwnWrites& before,
                             const std::string& asked) {
    const auto now = after_own_writes(conn, before);
    if (!now)
        return;
    const std::string was = *before.state + "\n" + asked, is = *now + "\n" + asked;
    std::lock_guard lock(memo.mutex);
    std::erase_if(memo.latest_first, [&is](const auto& e) { return e.key == is; });
    const auto it = std::find_if(memo.latest_first.begin(), memo.latest_first.end(),
                                 [&was](const auto& e) { return e.key == was; });
    if (it == memo.latest_first.end())
        return;
    it->key = is;
    std::rotate(memo.latest_first.begin(), it, it + 1);
}

// The rows of a statement that only reads, kept while the data stands (a few of the latest).
db::Rows kept_rows(db::Connection& conn, const std::string& sql, const db::Params& params = {});
// The first of them; none when there is none.
std::optional<db::Row> kept_row(db::Connection& conn, const std::string& sql,
                                const db::Params& params = {});

// A row a reading is asked with, for its part of the key: a digest of its values but the sealed
// ones, so a row a caller changed without writing it is asked apart and no value it holds is
// kept.
std::string row_asked(const db::Row& row);

// The tax table of the scope's latest finished line from `start` to `end` that names one (by pay
// date, then payroll, then line): none when no line does. The payrolls of this program answer
// from what is kept of them.
std::optional<std::int64_t> latest_tax_table(db::Connection& conn, const Scope& company_ids,
                                             const std::string& start, const std::string& end);

} // namespace tw::reports
