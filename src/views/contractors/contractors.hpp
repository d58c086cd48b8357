// The Contractors page (/contractors/): the year's contractors with what each was paid and whether
// a Form 1099-NEC is due, the payments and the payment form, the contractor form with its on/off
// button, and the year's Forms 1099-NEC (or, with no blank of the year on this computer, the
// figures as a worksheet to copy onto the agency's form).
#pragma once

#include <string>

#include "output/contractors/nec.hpp"
#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::contractors_views {

void register_routes(web::Blueprint& bp);

// The worksheet of the year's Forms 1099-NEC as a report record (the report PDF draws it): the
// payer, then each contractor's boxes, the TIN masked (its owner copies it from the W-9).
web::json worksheet(const db::Row& company, int year, const std::string& state_no,
                    const std::vector<contractors::YearEntry>& due);

} // namespace tw::views::contractors_views
