#include "output/reports/940.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

using rounding::r2;

CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

} // namespace

Report form_940(db::Connection& conn, const db::Row& company, int year) {
    const db::ReadSnapshot one_state(conn);
    const Scope cids = tax_ids(conn, company);
    const auto [first, last] = year_range(year);
    const nlohmann::json data = tt_for_span(conn, cids, first, last).data;
    // A valid table always holds the rate and the wage base; the lookup refuses one without.
    const double rate = data.at("futa").at("rate").get<double>();
    const double wage_base = data.at("futa").at("wage_base").get<double>();
    const double cr = taxpay::table_number(data, "futa", "credit_reduction_rate", 0.0);
    const double deposit_at = taxpay::table_number(data, "deposits", "futa_deposit_threshold", 500);
    const Totals t =
        totals(conn, cids, first, last, {"gross", "futa_subject", "futa_wages", "fam_futa_exempt"});

    Report r = base(company,
                    "Form 940 Worksheet - Employer's Annual Federal Unemployment (FUTA) Tax Return",
                    fmt::format("Calendar year {}", year));

    const double l3 = t.get("gross");
    const bool exempt = is_501c3(conn, cids, year);
    const double l4 = exempt ? l3 : r2(l3 - t.get("futa_subject"));
    const double family = exempt ? 0.0 : r2(std::min(l4, t.get("fam_futa_exempt")));
    std::string l4_note;
    if (exempt) {
        l4_note = "501(c)(3) organization (box 4e Other)";
    } else {
        std::vector<std::string> parts;
        if (l4 - family > 0.004)
            parts.emplace_back("Section 125 cafeteria plan (box 4a)");
        if (family != 0.0)
            parts.push_back("family employees " + money::dollars(family) + " (box 4e Other)");
        l4_note =
            parts.empty() ? "e.g. Section 125 cafeteria plan (box 4a)" : text::join(parts, "; ");
    }
    // Line 5 by the form's own rule, each employee's FUTA wages over the base, rather than the
    // paychecks' figures: a check lowered after the base was reached leaves the paychecks short
    // of the base, and the return must not repeat that. Whoever the paychecks left short is named.
    double over_base = 0.0;
    std::vector<std::string> short_of_base;
    if (!exempt)
        for (const auto& p :
             by_employee(conn, cids, first, last, {"futa_subject", "futa_wages"}, false)) {
            const double subject = r2(p.get("futa_subject"));
            over_base += std::max(0.0, subject - wage_base);
            const double taxed = r2(p.get("futa_wages"));
            if (subject >= wage_base && wage_base - taxed > 0.004)
                short_of_base.push_back(fmt::format("{} {} ({} short)", p.first_name, p.last_name,
                                                    money::dollars(r2(wage_base - taxed))));
        }
    const double l5 = exempt ? 0.0 : r2(over_base);
    const double l6 = r2(l4 + l5);
    const double l7 = r2(l3 - l6);
    const double l8 = rounding::r2_times(l7, rate);
    const double l11 = rounding::r2_times(l7, cr);
    const double l12 = r2(l8 + l11);

    const std::array<double, 4> quarters =
        fourth_to_line12(futa_quarters(conn, cids, year, &data), l12);

    // The note names what was paid before this program in any quarter of the year, not only in
    // the fourth: line 13 holds all of it.
    double l13 = 0.0, paid_before = 0.0;
    for (int q = 1; q <= 4; ++q) {
        l13 = r2(l13 + deposits_for_quarter(conn, cids, year, q, "940").first);
        for (const auto id : cids)
            paid_before += prior::deposits_before(conn, {id}, year, q, "940");
    }
    const std::string l13_note = deposits_note(paid_before);
    const double l17 = r2(quarters[0] + quarters[1] + quarters[2] + quarters[3]);

    Section s{"Parts 1-4", SectionKind::kv, {}, {}, std::nullopt};
    s.rows = {
        kv("Line 1a State where you paid state unemployment tax", "MI"),
        kv("Line 3  Total payments to all employees", l3),
        kv("Line 4  Payments exempt from FUTA tax", l4, l4_note),
        kv("Line 5  Total of payments made to each employee in excess of " +
               money::whole_dollars(wage_base),
           l5),
        kv("Line 6  Subtotal (line 4 + line 5)", l6),
        kv("Line 7  Total taxable FUTA wages (line 3 - line 6)", l7),
        kv(fmt::format("Line 8  FUTA tax before adjustments (line 7 x {:.3f})", rate), l8),
        kv("Line 9/10 Adjustments (state wages excluded from SUTA / late SUTA)", 0.0, "normally 0"),
        kv("Line 11 Credit reduction (Schedule A)", l11,
           "Michigan credit-reduction rate in tax table"),
        kv("Line 12 Total FUTA tax after adjustments", l12),
        kv("Line 13 FUTA tax deposited for the year", l13, l13_note),
        kv(l12 >= l13 ? "Line 14 Balance due" : "Line 15 Overpayment", r2(std::abs(l12 - l13)),
           "line 12 minus line 13"),
        kv("Line 16a 1st quarter liability", quarters[0]),
        kv("Line 16b 2nd quarter liability", quarters[1]),
        kv("Line 16c 3rd quarter liability", quarters[2]),
        kv("Line 16d 4th quarter liability", quarters[3]),
        kv("Line 17 Total tax liability for the year", l17, "must equal line 12"),
    };
    r.sections.push_back(std::move(s));

    if (exempt)
        r.notes.push_back("This company is set up as a 501(c)(3) organization: its employees' "
                          "wages are not subject to FUTA (IRC 3306(c)(8)) and it does not file "
                          "Form 940 (Form 940 instructions, Who Must File).");
    r.notes.push_back(fmt::format("Deposit FUTA when undeposited liability exceeds {} at a "
                                  "quarter end (due the last day of the following month). "
                                  "Worksheet only - verify before filing.",
                                  money::whole_dollars(deposit_at)));
    if (!short_of_base.empty())
        r.notes.push_back(fmt::format("Line 7 counts each employee's first {} of FUTA wages, but "
                                      "the paychecks counted less for: {}. Line 12 is more than "
                                      "the paychecks' FUTA by that: deposit the difference.",
                                      money::whole_dollars(wage_base),
                                      text::join(short_of_base, ", ")));
    if (family != 0.0)
        r.notes.push_back("Line 4 includes " + money::dollars(family) +
                          " paid to family employees (the owner's son or daughter under 21, "
                          "spouse or parent): not FUTA wages (IRC 3306(c)(5)); tick box 4e "
                          "Other.");

    nlohmann::ordered_json form;
    form["l3"] = l3;
    form["l7"] = l7;
    form["l8"] = l8;
    form["l12"] = l12;
    form["quarters"] = {quarters[0], quarters[1], quarters[2], quarters[3]};
    form["year"] = year;
    form["l4"] = l4;
    form["l5"] = l5;
    form["l6"] = l6;
    form["l11"] = l11;
    form["l13"] = l13;
    form["exempt_org"] = exempt;
    form["fam_futa"] = family;
    r.form = std::move(form);
    return r;
}

} // namespace tw::reports
