/*
 * Supplies the wording for tax-table items and reports, as a JSON list of notices, whether
 * hand-made changes were kept. Nothing is stored here: the labels are constant and the notice is
 * read through the connection on each call.
 */
#include "taxes/autoupdate.hpp"

#include "taxes/user_edits.hpp"

namespace tw::autoupdate {

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
const std::map<std::string, std::string> &LABELS() {
    static const std::map<std::string, std::string> labels = {
        {"fica.ss_wage_base", "Social Security wage base"},
        {"fica.ss_rate", "Social Security tax rate"},
        {"fica.medicare_rate", "Medicare tax rate"},
        {"futa.wage_base", "FUTA wage base"},
        {"futa.credit_reduction_rate", "FUTA credit reduction (Michigan)"},
        {"michigan.rate", "Michigan withholding rate"},
        {"michigan.exemption_amount", "Michigan personal exemption"},
        {"federal.step2_unchecked_adjustment.married_jointly",
         "W-4 adjustment, married filing jointly (Step 2 not checked)"},
        {"federal.step2_unchecked_adjustment.other",
         "W-4 adjustment, other filing statuses (Step 2 not checked)"},
        {"federal.dependent_credits.child_under_17", "W-4 amount per qualifying child under 17"},
        {"federal.dependent_credits.other_dependent", "W-4 amount per other dependent"},
        {"fica.addl_medicare_rate", "Additional Medicare Tax rate"},
        {"fica.addl_medicare_threshold",
         "Additional Medicare Tax threshold (wages in a calendar year)"},
    };
    return labels;
}

// The date is unnamed because the answer does not depend on it. Without a kept-changes notice the
// result is an empty array, not null; a notice that has no table_id passes on null.
nlohmann::ordered_json notices(db::Connection &conn, std::optional<std::chrono::sys_days>) {
    auto out = nlohmann::ordered_json::array();
    if (auto n = taxtables::kept_notice(conn))
        out.push_back({{"level", "info"},
                       {"code", "kept_changes"},
                       {"message", taxtables::kept_notice_text(*n)},
                       {"table_id", n->value("table_id", nlohmann::ordered_json())}});
    return out;
}

} // namespace tw::autoupdate
