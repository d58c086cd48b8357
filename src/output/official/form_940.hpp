// Form 940 for a year, with its 940-V voucher when a balance is due, filled on the IRS's blank.
#pragma once

#include <optional>
#include <string>

#include "output/official/fill.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// The filled Form 940 (2 pages, 3 with the voucher) from the worksheet's form record.
// FormError when the blank of the year can't be used.
std::string form_940(const db::Row& company, const json& f,
                     const std::optional<std::string>& data_dir);

// The values it fills in, page by page of the blank: 0 and 1, and 2 (the voucher) with a
// balance due.
PageMap form_940_pages(const db::Row& company, const json& f);

} // namespace tw::official_forms
