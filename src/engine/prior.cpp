/*
 * Builds the text of one sub-query that stacks payroll lines and prior wages, and hands out the
 * same string on each call.
 */
#include "engine/prior.hpp"

#include <algorithm>

namespace tw::prior {

namespace {

std::string build_lines_sql() {
    std::string lines = "SELECT ";
    std::string before = "SELECT ";
    for (std::string_view field : db::PAY_LINE_NUM_FIELDS) {
        const std::string name(field);
        lines += "p." + name + " AS " + name + ", ";
        // UNION ALL matches columns by position, so both halves grow in the same loop and a column
        // that prior wages lack is filled with a literal 0.
        const bool stored = std::find(STORED.begin(), STORED.end(), field) != STORED.end();
        before += (stored ? "w." + name : std::string("0")) + " AS " + name + ", ";
    }
    lines += "p.employee_id AS employee_id, p.run_id AS run_id, p.city_name AS city_name, "
             "r.company_id AS company_id, r.pay_date AS pay_date, r.status AS status, "
             "0 AS is_prior, COALESCE(NULLIF(r.run_type,''),'regular') AS run_type "
             "FROM pay_lines p JOIN payroll_runs r ON r.id = p.run_id";
    before += "w.employee_id AS employee_id, 0 AS run_id, w.city_name AS city_name, "
              "w.company_id AS company_id, w.through_date AS pay_date, 'final' AS status, "
              "1 AS is_prior, 'regular' AS run_type FROM prior_wages w";
    return "(" + lines + " UNION ALL " + before + ")";
}

} // namespace

const std::string& lines_sql() {
    // Built on the first call; the reference stays valid until the program ends.
    static const std::string sql = build_lines_sql();
    return sql;
}

} // namespace tw::prior
