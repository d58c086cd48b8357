#include "output/report_totals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "core/rounding.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"

namespace tw::reports {

int quarter_of(std::string_view iso) {
    if (iso.size() < 7 || iso[5] < '0' || iso[5] > '1' || iso[6] < '0' || iso[6] > '9')
        throw std::invalid_argument("Not a date: " + std::string(iso));
    const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    if (month < 1 || month > 12)
        throw std::invalid_argument("Not a date: " + std::string(iso));
    return (month - 1) / 3 + 1;
}

std::pair<std::string, std::string> quarter_range(int year, int quarter) {
    static constexpr const char* LAST[] = {"03-31", "06-30", "09-30", "12-31"};
    if (quarter < 1 || quarter > 4)
        throw std::invalid_argument("No such quarter");
    return {fmt::format("{:04d}-{:02d}-01", year, (quarter - 1) * 3 + 1),
            fmt::format("{:04d}-{}", year, LAST[quarter - 1])};
}

double Totals::get(const std::string& field) const {
    const auto it = sums.find(field);
    return it == sums.end() ? 0.0 : it->second;
}

Totals totals(db::Connection& conn, std::int64_t company_id, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields) {
    // Only known figure names ever reach the statement.
    std::vector<std::string> wanted;
    for (auto f : db::PAY_LINE_NUM_FIELDS)
        if (fields.empty() || std::find(fields.begin(), fields.end(), f) != fields.end())
            wanted.emplace_back(f);
    const std::set<std::string_view> prior_has(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end());

    std::string lines = "SELECT COUNT(*) AS line_count";
    std::string prior = "SELECT COUNT(*) AS n";
    for (const auto& f : wanted) {
        lines += fmt::format(", COALESCE(SUM(pl.{0}), 0) AS {0}", f);
        if (prior_has.count(f))
            prior += fmt::format(", COALESCE(SUM(pw.{0}), 0) AS {0}", f);
    }
    lines += " FROM payroll_runs r JOIN pay_lines pl ON pl.run_id = r.id WHERE r.company_id = ? "
             "AND r.status = 'final' AND r.pay_date >= ? AND r.pay_date <= ?";
    prior += " FROM prior_wages pw WHERE pw.company_id = ? AND pw.through_date >= ? AND "
             "pw.through_date <= ?";
    const db::Params span{company_id, start, end};
    const auto a = conn.query_one(lines, span);
    const auto b = conn.query_one(prior, span);

    Totals t;
    for (const auto& f : wanted) {
        double v = a ? db::number_or_zero(*a, f) : 0.0;
        if (b && prior_has.count(f))
            v += db::number_or_zero(*b, f);
        // To 4 places on the binary value, as report totals have always been rounded.
        t.sums[f] = rounding::half_even_on_binary(v, 4);
    }
    t.line_count = a ? a->integer("line_count") : 0;
    const auto people = conn.query_one(
        "SELECT COUNT(*) AS n FROM (SELECT pl.employee_id FROM payroll_runs r JOIN pay_lines pl "
        "ON pl.run_id = r.id WHERE r.company_id = ? AND r.status = 'final' AND r.pay_date >= ? "
        "AND r.pay_date <= ? UNION SELECT pw.employee_id FROM prior_wages pw WHERE "
        "pw.company_id = ? AND pw.through_date >= ? AND pw.through_date <= ?)",
        {company_id, start, end, company_id, start, end});
    t.emp_count = people ? people->integer("n") : 0;
    return t;
}

} // namespace tw::reports
