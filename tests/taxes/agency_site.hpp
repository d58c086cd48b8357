// The agencies' websites as a tax year's update check reads them, written here from a year's
// figures: Publication 15-T with its six schedules, Form W-4, Publication 15, the SSA wage base
// page, the DOL credit reduction workbooks and Michigan's calendar-year page and Form 446 guide,
// each at its real address on the loopback HTTPS stand-in. This year's documents are the IRS's
// prior-year copies, next year's the current ones, as on the real sites in the autumn.
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/zip_memory.hpp"
#include "publication_fixtures.hpp"
#include "support/https_server.hpp"
#include "taxes/sources/sources.hpp"

namespace tw::testing::agency_site {

using json = nlohmann::ordered_json;
namespace pub = publications;

// What one year's publications say.
struct Figures {
    int year = 0;
    json brackets; // {"standard": {status: rows}, "step2": {...}}, rows [at_least, base, rate]
    long adjustment_mj = 0, adjustment_other = 0;
    long child = 2200, other_dependent = 500;
    long ss_wage_base = 0, futa_wage_base = 7000;
    // These rates are text in percent, and the writers below add the percent sign. The rates in
    // `brackets` are fractions such as 0.12, which percent() converts. `mi_reduction` brings its
    // own sign.
    std::string ss_rate = "6.2", medicare_rate = "1.45", addl_rate = "0.9";
    long addl_threshold = 200000;
    std::string mi_rate = "4.25";
    long mi_exemption = 5800;
    std::string mi_reduction; // Michigan's credit reduction on the DOL list ("0.3%"), or none
};

// The figures of a tax-table document (the shipped one, say) for its own year.
inline Figures figures_of(const json& doc) {
    // Only the values read below come from `doc`. The social security, Medicare and Michigan rates
    // and the credit reduction keep their defaults, so a document with another Michigan rate is
    // still published at 4.25%. The keys must exist: operator[] on a const json does not check.
    Figures f;
    f.year = doc["year"].get<int>();
    f.brackets = doc["federal"]["brackets"];
    f.adjustment_mj = doc["federal"]["step2_unchecked_adjustment"]["married_jointly"].get<long>();
    f.adjustment_other = doc["federal"]["step2_unchecked_adjustment"]["other"].get<long>();
    f.child = doc["federal"]["dependent_credits"]["child_under_17"].get<long>();
    f.other_dependent = doc["federal"]["dependent_credits"]["other_dependent"].get<long>();
    f.ss_wage_base = doc["fica"]["ss_wage_base"].get<long>();
    f.futa_wage_base = doc["futa"]["wage_base"].get<long>();
    f.mi_exemption = doc["michigan"]["exemption_amount"].get<long>();
    return f;
}

// `f` a year later: every bracket threshold raised by about `rise` (to a multiple of $50) with
// its tentative amount worked out again from the rates, the Step 2 adjustments raised too, the
// social security wage base raised to `ss_wage_base`, the Michigan exemption to `mi_exemption`.
inline Figures next_year(const Figures& f, double rise, long ss_wage_base, long mi_exemption) {
    // A full copy, so whatever is not raised below, such as the dependent credits, the rates and
    // `mi_reduction`, carries over unchanged.
    Figures n = f;
    n.year = f.year + 1;
    for (auto& [schedule, statuses] : n.brackets.items())
        for (auto& [status, rows] : statuses.items()) {
            (void)schedule;
            (void)status;
            double base = 0;
            // Row 0 stays as it is. With a rise of 0.02, the later rows [7500, 0, 0.10] and
            // [19900, 1240, 0.12] move to 7650 and, from 20298, to 20300; the second amount
            // becomes (20300 - 7650) * 0.10 = 1265.
            for (std::size_t i = 1; i < rows.size(); ++i) {
                // From the third row on this is the threshold already raised by the previous pass,
                // so the band has its new width. The rows must therefore be worked from the lowest
                // up.
                const long before = rows[i - 1][0].get<long>();
                const long at = std::lround(rows[i][0].get<double>() * (1 + rise) / 50) * 50;
                base += (at - (i == 1 ? 0 : before)) * rows[i - 1][2].get<double>();
                // Rounding to cents at each step keeps binary fractions from piling up, so that a
                // whole amount is recognised below and stored as an integer.
                base = std::round(base * 100) / 100;
                rows[i][0] = at;
                rows[i][1] = base == std::floor(base) ? json(static_cast<long>(base)) : json(base);
            }
        }
    // To the nearest $100, not $50: 8600 with a rise of 0.02 gives 8772, hence 8800.
    n.adjustment_mj = std::lround(f.adjustment_mj * (1 + rise) / 100) * 100;
    n.adjustment_other = std::lround(f.adjustment_other * (1 + rise) / 100) * 100;
    n.ss_wage_base = ss_wage_base;
    n.mi_exemption = mi_exemption;
    return n;
}

inline std::string money(double v, bool cents) {
    // The small addend saves the last dollar of a value that floating point left a hair under a
    // whole number. Without cents a fraction is dropped, so 1240.75 prints as $1,240.
    std::string whole = std::to_string(static_cast<long>(std::floor(v + 1e-9))), out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 1234567
        // before the 2 and the 5. Testing `i` prevents a leading comma in 176100.
        if (i && (whole.size() - i) % 3 == 0)
            out += ',';
        out += whole[i];
    }
    if (cents)
        out += fmt::format(".{:02d}", static_cast<int>(std::lround((v - std::floor(v)) * 100)));
    return "$" + out;
}

inline std::string percent(double rate) {
    std::string s = fmt::format("{:.2f}", rate * 100);
    // The trimming stops at the decimal point, which is removed afterwards, so 10.00 becomes 10
    // and keeps its own zero.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + "%";
}

inline std::string p15t(const Figures& f) {
    pub::Page cover{pub::text("Publication 15-T"), pub::text(fmt::format("For use in {}", f.year))};
    pub::Page table{
        pub::text(fmt::format("Enter {} if the taxpayer is married filing jointly or {} otherwise",
                              money(static_cast<double>(f.adjustment_mj), false),
                              money(static_cast<double>(f.adjustment_other), false))),
        pub::text(fmt::format("{} Percentage Method Tables for Automated Payroll Systems", f.year)),
        {{40, "STANDARD Withholding Rate Schedules"}, {330, "Form W-4, Step 2, Checkbox"}}};
    // Each key in `brackets` with the heading printed for it. All three must be present under both
    // "standard" and "step2".
    const std::vector<std::pair<const char*, const char*>> statuses = {
        {"married_jointly", "Married Filing Jointly"},
        {"single", "Single or Married Filing Separately"},
        {"head_of_household", "Head of Household"}};
    for (const auto& [key, heading] : statuses) {
        table.push_back({{40, heading}, {330, heading}});
        const json& a = f.brackets["standard"][key];
        const json& b = f.brackets["step2"][key];
        // The standard schedule sets the number of lines and both halves are read at the same
        // index, so the Step 2 schedule needs at least as many rows.
        for (std::size_t i = 0; i < a.size(); ++i) {
            const bool last = i + 1 == a.size();
            // One half of a line: at least, less than, tentative amount, rate, and the threshold
            // again as the start of the excess. [7500, 0, 0.10] followed by a threshold of 19900
            // gives "$7,500 $19,900 $0.00 10% $7,500". The top band has no upper limit and prints
            // one figure fewer.
            auto half = [&](const json& rows) {
                std::string s = money(rows[i][0].get<double>(), false);
                if (!last)
                    s += " " + money(rows[i + 1][0].get<double>(), false);
                s += " " + money(rows[i][1].get<double>(), true) + " " +
                     percent(rows[i][2].get<double>()) + " " +
                     money(rows[i][0].get<double>(), false);
                return s;
            };
            table.push_back(pub::row(half(a) + " " + half(b)));
        }
    }
    return pub::pdf({cover, table});
}

inline std::string w4(const Figures& f) {
    return pub::pdf({{pub::text(fmt::format("Form W-4 ({})", f.year)),
                      pub::text("Multiply the number of qualifying children under age 17 by " +
                                money(static_cast<double>(f.child), false)),
                      pub::text("Multiply the number of other dependents by " +
                                money(static_cast<double>(f.other_dependent), false))}});
}

inline std::string p15(const Figures& f) {
    pub::Page p0{pub::text("Publication 15 (Circular E), Employer's Tax Guide"),
                 pub::text(fmt::format("For use in {}", f.year))};
    pub::Page p1{
        pub::text(fmt::format("Social security tax wage base limit ({} for {}).",
                              money(static_cast<double>(f.ss_wage_base), false), f.year)),
        pub::text(fmt::format("FUTA tax wage base limit ({} for {}).",
                              money(static_cast<double>(f.futa_wage_base), false), f.year)),
        pub::text("The social security tax on taxable wages is " + f.ss_rate +
                  "% each for the employee"),
        pub::text("The Medicare tax rate is " + f.medicare_rate +
                  "% each for the employee and employer.")};
    // "Medicare" is split over two lines like a hyphenated line end, so the text has to be
    // rejoined before the rate and the threshold read as one sentence.
    pub::Page p2{
        pub::text("Withhold a " + f.addl_rate + "% Additional Medi-"),
        pub::text(fmt::format("care Tax from wages you pay to an employee in excess of {} in a",
                              money(static_cast<double>(f.addl_threshold), false))),
        pub::text("calendar year."),
        pub::text(fmt::format("You must begin Additional Medicare Tax withholding if paid in "
                              "excess of the {} withholding threshold",
                              money(static_cast<double>(f.addl_threshold), false)))};
    return pub::pdf({p0, p1, p2, {pub::text("Depositing taxes")}});
}

inline std::string ssa_page(const Figures& a, const Figures& b) {
    // The sentence gives only the later year's base, the table both. Its first two rows are fixed,
    // so `a` should be later than 2025 or a year is listed twice. substr(1) drops the dollar sign
    // to match the fixed cells.
    return fmt::format(
        "<html><body><p>For earnings in {}, this base is {}.</p><table>"
        "<tr><td>2024</td><td>168,600</td></tr><tr><td>2025</td><td>176,100</td></tr>"
        "<tr><td>{}</td><td>{}</td></tr><tr><td>{}</td><td>{}</td></tr></table></body></html>",
        b.year, money(static_cast<double>(b.ss_wage_base), false), a.year,
        money(static_cast<double>(a.ss_wage_base), false).substr(1), b.year,
        money(static_cast<double>(b.ss_wage_base), false).substr(1));
}

inline std::string xlsx(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    std::string sheet;
    for (const auto& r : rows) {
        sheet += "<row>";
        // Text and numbers alike go straight into the cell, with no shared string table. Nothing
        // is escaped, so values must be free of characters that XML reserves.
        for (const auto& [ref, v] : r)
            sheet += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
        sheet += "</row>";
    }
    return zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<worksheet "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
              sheet + "</sheetData></worksheet>"}},
        zip_memory::Method::deflated, 0);
}

// The final list of a year's reductions (published in November of that year).
inline std::string final_list(const Figures& f) {
    // For 2026 the columns C to E stand for 2024, 2025 and 2026. California's three rates differ,
    // so reading the wrong column shows.
    std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {{"C1", fmt::format("CY {}", f.year - 2)},
         {"D1", fmt::format("CY {}", f.year - 1)},
         {"E1", fmt::format("CY {}", f.year)}},
        {{"B2", "California"}, {"C2", "0.9%"}, {"D2", "1.2%"}, {"E2", "1.5%"}}};
    // Without a reduction Michigan has no row at all, not a zero. With one, C3 and D3 are absent,
    // so cells must be found by reference and not by counting.
    if (!f.mi_reduction.empty())
        rows.push_back({{"B3", "Michigan"}, {"E3", f.mi_reduction}});
    return xlsx(rows);
}

// The list of states that may face a reduction next year.
inline std::string potential_list(const Figures& f) {
    // The year stands in the title here, and the states start in row 3, one lower than in the
    // final list.
    std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {{"A1",
          fmt::format("Potential {} Federal Unemployment Tax Act Credit Reductions", f.year)}},
        {{"B2", "State"}, {"E2", "Potential Total"}},
        {{"B3", "California"}, {"E3", "1.8%"}}};
    if (!f.mi_reduction.empty())
        rows.push_back({{"B4", "Michigan"}, {"E4", f.mi_reduction}});
    return xlsx(rows);
}

inline std::string guide(const Figures& f) {
    return pub::pdf({{pub::text("Form 446"),
                      pub::text(fmt::format("{} Michigan Income Tax Withholding Guide", f.year)),
                      pub::text("Withholding Rate: " + f.mi_rate + "%"),
                      pub::text("Personal Exemption Amount: " +
                                money(static_cast<double>(f.mi_exemption), false))}});
}

inline std::string path_of(const std::string& url) {
    return url.substr(url.find('/', std::string("https://").size()));
}

// Writes one document: (host, path starting with "/", bytes).
using Put = std::function<void(const std::string&, const std::string&, const std::string&)>;

// Every document of `a` (this year) and `b` (next year) at its address, through `put_file`.
inline void publish(const Put& put_file, const Figures& a, const Figures& b) {
    using namespace official_sources;
    const auto put = [&](const char* host, const std::string& url, const std::string& bytes) {
        put_file(host, path_of(url), bytes);
    };
    put(IRS_HOST, irs_urls("p15t", b.year).current, p15t(b));
    put(IRS_HOST, irs_urls("p15t", a.year).prior, p15t(a));
    put(IRS_HOST, irs_urls("fw4", b.year).current, w4(b));
    put(IRS_HOST, irs_urls("fw4", a.year).prior, w4(a));
    put(IRS_HOST, irs_urls("p15", b.year).current, p15(b));
    put(IRS_HOST, irs_urls("p15", a.year).prior, p15(a));
    put(SSA_HOST, SSA_CBB(), ssa_page(a, b));
    // Built once, because the links on the page and the stored files must agree. For 2026 and 2027
    // the first is reduced_credit_states_2025-2026.xlsx.
    const std::string final_name =
        fmt::format("reduced_credit_states_{}-{}.xlsx", a.year - 1, a.year);
    const std::string potential_name = fmt::format("potential_credit_states_{}.xlsx", b.year);
    put(DOL_HOST, DOL_FUTA_PAGE(),
        "<a href=\"/unemploy/docs/" + final_name + "\">final</a><a href=\"/unemploy/docs/" +
            potential_name + "\">potential</a>");
    put(DOL_HOST, DOL_DOCS() + final_name, final_list(a));
    put(DOL_HOST, DOL_DOCS() + potential_name, potential_list(b));
    put(MI_HOST, MI_CALENDAR(),
        fmt::format("<p>{} Withholding Rate: {}% Personal Exemption: {}</p>"
                    "<p>{} Withholding Rate: {}% Personal Exemption: {}</p>",
                    a.year, a.mi_rate, money(static_cast<double>(a.mi_exemption), false), b.year,
                    b.mi_rate, money(static_cast<double>(b.mi_exemption), false)));
    for (const Figures* f : {&a, &b}) {
        const std::string file =
            fmt::format("/taxes/-/media/TY{}/446_Withholding-Guide_{}.pdf", f->year, f->year);
        put(MI_HOST, MI_FORMS(f->year), "<a href=\"" + file + "?rev=1\">446</a>");
        // `file` is already a path, so it skips path_of, which would search from its ninth
        // character and cut it to "/media/...". It is stored without the query that the link
        // carries.
        put_file(MI_HOST, file, guide(*f));
    }
}

// The same on the loopback stand-in.
inline void publish(const HttpsServer& server, const Figures& a, const Figures& b) {
    // Holding `server` by reference is enough, since publish calls the lambda only before it
    // returns.
    publish([&](const std::string& host, const std::string& path,
                const std::string& bytes) { server.put(host, path, bytes); },
            a, b);
}

} // namespace tw::testing::agency_site
