// A payroll's documents: pay stubs, the payroll register (page, PDF, CSV, Excel), the cash needed,
// the checks and the check-writing slip, each made afresh for the request.
#pragma once

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// The cash needed for the payroll `run` as a report, for the PDF and the Excel file.
nlohmann::ordered_json cash_needed_report(db::Connection& conn, const db::Row& company,
                                          const db::Row& run);

void register_docs_routes(web::Blueprint& bp);

} // namespace tw::views::runs
