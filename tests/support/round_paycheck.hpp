// One finished paycheck written straight into pay_lines at round rates, for tests that need paid
// wages without running a payroll:
//
//   gross G: income tax 8%, social security 6.2%, Medicare 1.45%, Michigan 4.25% (G x 19.9% of
//   taxes), the employer's social security and Medicare the same, FUTA 0.6%, UIA 2.7%, take-home
//   pay G x 80.1% by direct deposit. 1,000.00 gives 80.00, 62.00, 14.50, 42.50, 199.00, 6.00,
//   27.00 and 801.00; every wage base is the whole gross.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::testing {

struct PayLineInsert {
    std::string sql;
    db::Params params;
};

// The insert of that paycheck for `employee_id` on payroll `run_id`; run it with the fixture's
// own insert.
inline PayLineInsert round_pay_line(std::int64_t run_id, std::int64_t employee_id, double gross) {
    const double c = gross / 1000.0;
    return {"INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, medicare, mi_tax, "
            "total_taxes, er_ss, er_medicare, futa, suta, net, dd_amount, ss_wages, med_wages, "
            "futa_subject, futa_wages, suta_subject, suta_wages) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run_id,  employee_id, gross,    80 * c, 62 * c, 14.5 * c, 42.5 * c,
             199 * c, 62 * c,      14.5 * c, 6 * c,  27 * c, 801 * c,  801 * c,
             gross,   gross,       gross,    gross,  gross,  gross}};
}

} // namespace tw::testing
