#include "output/figures/line_table.hpp"

#include <fmt/format.h>

#include "output/figures/scope.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {

std::optional<nlohmann::ordered_json>
lines_table(db::Connection& conn, const std::vector<std::int64_t>& company_ids, int year) {
    const InScope scope = in(company_ids);
    db::Params p = scope.params;
    p.emplace_back(fmt::format("{:04d}-01-01", year));
    p.emplace_back(fmt::format("{:04d}-12-31", year));
    // The latest line of a table still held: each payroll's own latest through the lines'
    // index, never every line of the year sorted.
    const auto row = conn.query_one(
        "SELECT (SELECT y.tax_table_id FROM pay_lines y WHERE y.id = c.line) AS id FROM (SELECT "
        "r.pay_date AS pay_date, (SELECT x.id FROM pay_lines x JOIN tax_tables t ON t.id = "
        "x.tax_table_id WHERE x.run_id = r.id ORDER BY x.id DESC LIMIT 1) AS line FROM "
        "payroll_runs r WHERE r.company_id " +
            scope.sql +
            " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ?) c WHERE c.line IS NOT NULL "
            "ORDER BY c.pay_date DESC, c.line DESC LIMIT 1",
        p);
    if (!row || row->is_null("id"))
        return std::nullopt;
    const auto table = taxtables::get_table(conn, row->integer("id"));
    if (!table || !table->contains("data") || !table->at("data").is_object())
        return std::nullopt;
    return table->at("data");
}

} // namespace tw::reports
