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
    const auto row = conn.query_one(
        "SELECT pl.tax_table_id AS id FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
        "JOIN tax_tables t ON t.id = pl.tax_table_id WHERE r.company_id " +
            scope.sql +
            " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ? ORDER BY r.pay_date DESC, "
            "pl.id DESC LIMIT 1",
        p);
    if (!row || row->is_null("id"))
        return std::nullopt;
    const auto table = taxtables::get_table(conn, row->integer("id"));
    if (!table || !table->contains("data") || !table->at("data").is_object())
        return std::nullopt;
    return table->at("data");
}

} // namespace tw::reports
