#include "output/figures/line_table.hpp"

#include <fmt/format.h>

#include "output/figures/kept.hpp"
#include "output/figures/scope.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {

namespace {

using Table = std::shared_ptr<const nlohmann::ordered_json>;

// The latest line of a table still held among the finished payrolls of the scope paid in the
// year (`only_latest`: on the latest pay date alone), each payroll's own latest through the
// lines' index, never every line of the year sorted; none when none holds one.
std::optional<db::Row> latest_table_line(db::Connection& conn, const InScope& scope, int year,
                                         bool only_latest) {
    const std::string from = fmt::format("{:04d}-01-01", year),
                      to = fmt::format("{:04d}-12-31", year);
    db::Params p = scope.params;
    p.emplace_back(from);
    p.emplace_back(to);
    std::string where =
        "r.company_id " + scope.sql + " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ?";
    if (only_latest) {
        where +=
            " AND r.pay_date = (SELECT MAX(m.pay_date) FROM payroll_runs m WHERE m.company_id " +
            scope.sql + " AND m.status = 'final' AND m.pay_date BETWEEN ? AND ?)";
        p.insert(p.end(), scope.params.begin(), scope.params.end());
        p.emplace_back(from);
        p.emplace_back(to);
    }
    return conn.query_one(
        "SELECT (SELECT y.tax_table_id FROM pay_lines y WHERE y.id = c.line) AS id FROM (SELECT "
        "r.pay_date AS pay_date, (SELECT x.id FROM pay_lines x JOIN tax_tables t ON t.id = "
        "x.tax_table_id WHERE x.run_id = r.id ORDER BY x.id DESC LIMIT 1) AS line FROM "
        "payroll_runs r WHERE " +
            where + ") c WHERE c.line IS NOT NULL ORDER BY c.pay_date DESC, c.line DESC LIMIT 1",
        p);
}

Table read_lines_table(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                       int year) {
    const InScope scope = in(company_ids);
    // The latest pay date's payrolls hold it as a rule: the year's earlier payrolls are looked
    // through only when none of them does, so a year of payrolls is not read for one line.
    auto row = latest_table_line(conn, scope, year, true);
    if (!row)
        row = latest_table_line(conn, scope, year, false);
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
