#include "engine/tip_tax.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/rounding.hpp"

namespace tw::engine {

using rounding::r2;

std::vector<TipOwed> tip_tax_owed(db::Connection& conn, std::int64_t employee_id,
                                  const std::string& pay_date, std::optional<std::int64_t> run_id,
                                  const std::string& kind, const std::string& city) {
    // the column names come from this fixed list only
    if (kind != "fit" && kind != "mi" && kind != "city")
        throw std::logic_error("unknown tip tax kind: " + kind);
    const std::string held = "pl.tip_" + kind + "_held", taken = "pl.tip_" + kind + "_carried";
    const std::string year = pay_date.substr(0, 4);
    const std::int64_t excluded = run_id ? *run_id : -1;
    const bool by_city = kind == "city";
    const std::string city_cond = by_city ? " AND COALESCE(pl.city_name, '') = ?" : "";

    db::Params p{employee_id, excluded, year + "-01-01", pay_date, pay_date};
    std::string later_runs = "1";
    if (run_id) {
        later_runs = "r.id < ?";
        p.push_back(*run_id);
    }
    if (by_city)
        p.push_back(city);
    const db::Rows held_rows = conn.query(
        "SELECT r.id, r.pay_date, " + held +
            " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
            " WHERE pl.employee_id = ? AND r.status = 'final' AND r.id != ? AND " +
            held + " > 0.004 AND r.pay_date >= ? AND (r.pay_date < ? OR (r.pay_date = ? AND " +
            later_runs + "))" + city_cond + " ORDER BY r.pay_date, r.id",
        p);
    if (held_rows.empty())
        return {};
    db::Params q{employee_id, excluded, year + "-01-01", year + "-12-31"};
    if (by_city)
        q.push_back(city);
    const auto sum = conn.query_one("SELECT COALESCE(SUM(" + taken +
                                        "), 0) FROM pay_lines pl JOIN payroll_runs r ON r.id = "
                                        "pl.run_id WHERE pl.employee_id = ? AND r.status = "
                                        "'final' AND r.id != ? AND r.pay_date >= ? AND "
                                        "r.pay_date <= ?" +
                                        city_cond,
                                    q);
    double remaining = sum ? db::value_number((*sum)[0]).value_or(0.0) : 0.0;
    std::vector<TipOwed> out;
    for (const auto& row : held_rows) {
        const double h = db::value_number(row[2]).value_or(0.0);
        const double use = std::min(remaining, h);
        remaining = r2(remaining - use);
        const double left = r2(h - use);
        if (left > 0.004)
            out.push_back(TipOwed{row.integer("id"), db::value_text(row[1]), h, left});
    }
    return out;
}

std::string mmdd(const std::string& iso) {
    return iso.size() >= 10 ? iso.substr(5, 2) + "/" + iso.substr(8, 2) : iso;
}

} // namespace tw::engine
