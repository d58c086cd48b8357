/*
 * Splits a long id list over several runs of one SQL text and passes the rows of all runs to a
 * single callback. Sorting, grouping or LIMIT in that text therefore works within one chunk, and
 * an id repeated across chunks yields its rows again.
 */
#include "store/id_lists.hpp"

#include <algorithm>
#include <stdexcept>

namespace tw::db {

std::string placeholders(std::size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ",?" : "?";
    return out;
}

void for_id_chunks(Connection& conn, std::string_view sql, const std::vector<std::int64_t>& ids,
                   const Params& before, const Params& after,
                   const std::function<void(Row&)>& each) {
    const auto mark = sql.find(IDS_MARK);
    if (mark == std::string_view::npos)
        throw std::logic_error("A chunked id query has no place for the ids.");
    // A full chunk is counted even for a short list, so at most 499 other parameters pass.
    if (before.size() + after.size() + ID_CHUNK > 999)
        throw std::logic_error("A chunked id query has too many other parameters.");
    for (std::size_t at = 0; at < ids.size(); at += ID_CHUNK) {
        // 1,200 ids run as chunks of 500, 500 and 200.
        const std::size_t n = std::min(ID_CHUNK, ids.size() - at);
        Params params;
        params.reserve(before.size() + n + after.size());
        params.insert(params.end(), before.begin(), before.end());
        params.insert(params.end(), ids.begin() + static_cast<std::ptrdiff_t>(at),
                      ids.begin() + static_cast<std::ptrdiff_t>(at + n));
        params.insert(params.end(), after.begin(), after.end());
        // A fresh copy each time keeps the offset in mark valid.
        std::string text(sql);
        text.replace(mark, IDS_MARK.size(), placeholders(n));
        for (auto& row : conn.query(text, params))
            each(row);
    }
}

} // namespace tw::db
