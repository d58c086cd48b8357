// The payroll register of one payroll as a report: each employee's pay, the employer's taxes,
// how the pay went out and the taxes the payroll owes. Reads only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "store/db.hpp"

namespace tw::reports {

// A report: {company: {name}, title, subtitle, sections: [{heading, kind ("table" or "kv"),
// columns, rows, totals}], notes}. Amounts are numbers rounded to the cent. Throws
// std::out_of_range when the payroll isn't one of the company's.
nlohmann::ordered_json payroll_register(db::Connection& conn, const db::Row& company,
                                        std::int64_t run_id);

} // namespace tw::reports
