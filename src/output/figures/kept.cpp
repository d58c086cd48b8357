#include "output/figures/kept.hpp"

#include <fmt/format.h>

#include "core/digest.hpp"
#include "store/commits.hpp"
#include "store/fieldcrypt.hpp"
#include "store/standing_state.hpp"

namespace tw::reports {

std::optional<std::string> data_state(db::Connection& conn) {
    return db::standing_state(conn);
}

OwnWrites before_own_writes(db::Connection& conn) {
    OwnWrites out;
    out.all = db::commits_made();
    out.mine = db::commits_made_here();
    out.state = data_state(conn);
    // A commit meanwhile leaves the state read not the one counted.
    if (db::commits_made() != out.all)
        out.state.reset();
    return out;
}

std::optional<std::string> after_own_writes(db::Connection& conn, const OwnWrites& before) {
    if (!before.state)
        return std::nullopt;
    const std::uint64_t all = db::commits_made();
    if (all - before.all != db::commits_made_here() - before.mine)
        return std::nullopt; // someone else committed too
    auto now = data_state(conn);
    if (db::commits_made() != all)
        return std::nullopt;
    return now;
}

db::Rows kept_rows(db::Connection& conn, const std::string& sql, const db::Params& params) {
    static StandingMemo<db::Rows> memo;
    std::string asked = sql;
    for (const auto& v : params)
        asked += "\x1f" + db::value_text(v) + "\x1e" + std::to_string(v.index());
    return while_standing(memo, conn, asked, [&] { return conn.query(sql, params); });
}

std::optional<db::Row> kept_row(db::Connection& conn, const std::string& sql,
                                const db::Params& params) {
    db::Rows rows = kept_rows(conn, sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::string row_asked(const db::Row& row) {
    // The sealed columns (bank numbers, PINs, SSNs) stay out even of the digest: a short secret
    // could be found again from one. A change of theirs is a commit, a new state, all the same.
    static const std::set<std::string> sealed = [] {
        std::set<std::string> names;
        for (const auto& c : fieldcrypt::COLUMNS)
            names.insert(c.column);
        return names;
    }();
    const auto& names = row.columns();
    std::string values;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i < names.size() && sealed.contains(names[i]))
            continue;
        values += db::value_text(row[i]) + "\x1f" + std::to_string(row[i].index()) + "\x1e";
    }
    return digest::sha256_hex(values);
}

} // namespace tw::reports
