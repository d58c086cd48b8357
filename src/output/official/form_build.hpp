// A worksheet's agency form filled for the report pages: the form map of its kind chosen, what
// can't be filed refused with one sentence, and the demo company's forms marked as such.
#pragma once

#include <optional>
#include <string>

#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// The agency's own form filled with the worksheet's figures (the report's "form" member), as
// PDF bytes: Form 941 (with its voucher and Schedule B as due), Form 940, Michigan 5080 or 5081.
// `sales_tax`: the business also reports sales or use tax on the Michigan return. FormError
// with the sentence the page shows when it can't be filled.
std::string build(const std::string& kind, const db::Row& company, const json& report,
                  bool sales_tax, const std::optional<std::string>& data_dir);

} // namespace tw::official_forms
