/*
 * Picks the form builder for a worksheet's kind, turns down what can't be filed, and marks the
 * demo company's output. build takes the form record out of the report, hands it to build_unmarked
 * and stamps the PDF it gets back. The refusals are tried in a set order and throw a FormError
 * whose sentence is meant for the page; a builder is called only after they have passed.
 */
#include "output/official/form_build.hpp"

#include <fmt/format.h>

#include "output/official/form_940.hpp"
#include "output/official/form_941.hpp"
#include "output/official/form_mi.hpp"
#include "output/official/form_record.hpp"
#include "output/pdf/marks.hpp"

namespace tw::official_forms {

namespace {

json form_of(const json& report) {
    if (report.is_object() && report.contains("form") && report["form"].is_object())
        return report["form"];
    return json::object();
}

// The form filled, without the demo mark.
std::string build_unmarked(const std::string& kind, const db::Row& company, const json& f,
                           bool sales_tax, const std::optional<std::string>& data_dir) {
    const std::optional<int> year = year_of(json{{"form", f}});
    // Schedule B is asked about before the Form 941 blank itself, so a quarter that needs it is
    // refused for the reason that matters whatever else is missing.
    if (kind == "941" && record::text(f, "record") == "schedule_b" &&
        !available("941sb", year, data_dir)) {
        const std::string when = year ? std::to_string(*year) : std::string("this year");
        // There are two refusals: a blank that can still be added tells the user how, and one that
        // can't sends them to the agency's forms.
        if (can_add("941sb", year, data_dir))
            throw FormError(fmt::format("Tallyworth doesn't have the blank Schedule B (Form 941) "
                                        "for {} yet, which this quarter's Form 941 needs: to have "
                                        "them filled in, {}.",
                                        when, HOW_TO_ADD));
        throw FormError(fmt::format("Tallyworth can't fill in Schedule B (Form 941) for {}, which "
                                    "this quarter's Form 941 needs. Copy the worksheet's figures "
                                    "onto the agency's forms.",
                                    when));
    }
    if (kind == "940" && record::flag(f, "exempt_org"))
        throw FormError(
            "This company is set up as a 501(c)(3) organization, which doesn't file Form 940.");
    if (!is_form_kind(kind) || !year)
        throw FormError("There is no official form for this report.");
    if (kind == "941")
        return form_941(company, f, data_dir);
    if (kind == "940")
        return form_940(company, f, data_dir);
    if (kind == "mi5080")
        return form_5080(company, f, sales_tax, data_dir);
    // The kind isn't tested here: whatever passed is_form_kind and matched none of the three above
    // is filled as Form 5081, so a new kind needs its own branch before this line.
    return form_5081(company, f, sales_tax, data_dir);
}

} // namespace

std::string build(const std::string& kind, const db::Row& company, const json& report,
                  bool sales_tax, const std::optional<std::string>& data_dir) {
    std::string pdf = build_unmarked(kind, company, form_of(report), sales_tax, data_dir);
    // A company row without the column, or with null in it, counts as a real company.
    const bool demo =
        company.has("is_demo") && !company.is_null("is_demo") && company.integer("is_demo") != 0;
    return demo ? pdf::stamp_demo(pdf) : pdf;
}

} // namespace tw::official_forms
