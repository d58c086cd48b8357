// A few answers figured while the data stood as it stands (db::standing_state), the latest used
// first, each with the tables it was read from (told again to a recorder on a hit). Never
// destroyed (a key may be forgotten by a static's destructor at exit) and emptied when a key is
// forgotten: a locked file leaves nothing of what they hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "store/tables_seen.hpp"
#include "store/vault.hpp"

namespace tw::views {

// `Kept` holds what its answer was figured from, the answer and `tables`; one list of them for
// each `Kept`.
template <class Kept> class KeptLatest {
public:
    static constexpr std::size_t KEPT = 4;

    static KeptLatest& one() {
        static KeptLatest& kept = []() -> KeptLatest& {
            auto* made = new KeptLatest;
            vault::on_forget([made] {
                std::lock_guard lock(made->mutex_);
                made->latest_first_.clear();
            });
            return *made;
        }();
        return kept;
    }

    // What `give` takes of the kept one `same` accepts, moved first, its tables told again to
    // the connection's recorders; else of `made` as `fill` makes it while its tables are seen,
    // then kept first.
    template <class Same, class Give, class Fill>
    auto find_or_make(db::Connection& conn, Same&& same, Give&& give, Kept made, Fill&& fill) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = latest_first_.begin(); it != latest_first_.end(); ++it)
                if (same(*it)) {
                    std::rotate(latest_first_.begin(), it, it + 1);
                    db::note_tables_read(conn, latest_first_.front().tables);
                    return give(latest_first_.front());
                }
        }
        {
            const db::TablesRead seen(conn, made.tables);
            fill(made);
        }
        auto out = give(made);
        std::lock_guard lock(mutex_);
        latest_first_.insert(latest_first_.begin(), std::move(made));
        if (latest_first_.size() > KEPT)
            latest_first_.resize(KEPT);
        return out;
    }

private:
    KeptLatest() = default;
    std::mutex mutex_;
    std::vector<Kept> latest_first_;
};

} // namespace tw::views
