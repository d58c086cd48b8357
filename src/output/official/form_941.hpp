// Form 941 for a quarter, with its 941-V voucher when a balance is due and Schedule B when the
// worksheet names it as the record of the quarter's liability, filled on the IRS's own blanks.
#pragma once

#include <optional>
#include <string>

#include "output/official/fill.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// The filled Form 941 (pages 1 and 2, the voucher with a balance due, then Schedule B when
// "record" is "schedule_b") from the worksheet's form record. FormError when a blank can't be
// used or the record holds a day Schedule B has no box for.
std::string form_941(const db::Row& company, const json& f,
                     const std::optional<std::string>& data_dir);

// Schedule B (Form 941) alone: the liability of each pay date of the quarter, by month.
std::string schedule_b(const db::Row& company, const json& f,
                       const std::optional<std::string>& data_dir);

// The values each fills in, page by page of its blank: Form 941's pages 0 and 1, and 2 (the
// voucher) with a balance due; Schedule B's page 0. FormError for a day Schedule B has no box
// for.
PageMap form_941_pages(const db::Row& company, const json& f);
PageMap schedule_b_pages(const db::Row& company, const json& f);

} // namespace tw::official_forms
