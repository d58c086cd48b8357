// The bank files of the payroll pages: making a finished payroll's direct-deposit file, making the
// prenote file, and downloading any stored bank file of the company.
#pragma once

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// Makes the payroll's direct-deposit file and flashes what it holds. A second file is made only
// with a reason typed in the form's "reason" field, which goes to the change history. Refusals
// are UserError, raised before anything is stored.
void make_ach(web::Request& rq, const db::Row& run);

// The prenote form's refused settlement date, kept for the check register that draws the form.
inline constexpr char KEPT_PRENOTE[] = "prenote_date";

// "/ach/<file id>" and "/prenote".
void register_bank_routes(web::Blueprint& bp);

} // namespace tw::views::runs
