#include "output/figures/line_table.hpp"

#include <fmt/format.h>

#include "output/figures/kept.hpp"
#include "output/figures/scope.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {

namespace {

using Table = std::shared_ptr<const nlohmann::ordered_json>;

Table read_lines_table(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                       int year) {
    const InScope scope = in(company_ids);
    db::Params p = scope.params;
    p.emplace_back(fmt::format("{:04d}-01-01", year));
    p.emplace_back(fmt::format("{:04d}-12-31", year));
    // The latest line of a table still held: each payroll's own latest through the lines'
    // index, never every line of the year sorted.
    const auto row = conn.query_one(
        "SELECT (SELECT y.tax_table_id FROM pay_lines y WHERE y.id = c.line) AS id FROM (SELECT "
        "r.pay_date AS pay_date, (SELECT x.id FROM pay_lines x WHERE x.run_id = r.id AND "
        "x.tax_table_id IN (SELECT t.id FROM tax_tables t) ORDER BY x.id DESC LIMIT 1) AS line "
        "FROM "
        "payroll_runs r WHERE r.company_id " +
            scope.sql +
            " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ?) c WHERE c.line IS NOT NULL "
            "ORDER BY c.pay_date DESC, c.line DESC LIMIT 1",
        p);
    if (!row || row->is_null("id"))
        return nullptr;
    auto data = taxtables::table_data(conn, row->integer("id"));
    if (!data || !data->is_object())
        return nullptr;
    return data;
}

} // namespace

Table lines_table(db::Connection& conn, const std::vector<std::int64_t>& company_ids, int year) {
    // Asked for by every cash needed and deposit schedule of a year: each payroll of the year is
    // looked through for its latest line, so the answer is kept while nothing is written.
    static StandingMemo<Table> memo;
    std::string asked = std::to_string(year);
    for (const std::int64_t id : company_ids)
        asked += "," + std::to_string(id);
    return while_standing(memo, conn, asked,
                          [&] { return read_lines_table(conn, company_ids, year); });
}

} // namespace tw::reports
