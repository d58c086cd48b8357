/*
 * Works out the texts and table rows of a pay stub and draws them into a box on a PDF page.
 * draw_stub is the way in: it has draw_stub_top draw the header and earnings, then uses the
 * StubTop it returns (column widths, row limit, notes, payment texts) to place the taxes, leave,
 * footnotes and payment line. Amounts come from the pay line and the year's totals, and most
 * explanations from the json `detail` of the line. The functions that make rows and notes don't
 * draw, and heights are settled before the first table because both tables share one row limit.
 * Page positions count upward, so moving down the stub subtracts from y.
 */
#include "output/stubs/pay_stub.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/rules/timebank.hpp"
#include "output/ach/nacha.hpp"
#include "output/pdf/printing.hpp"
#include "output/stubs/stub_tables.hpp"

namespace tw::stubs {

namespace {

constexpr float INCH = 72.0f;
constexpr float SMALL = 7.5f;

// Absent, null, false, zero and empty count as zero.
bool non_zero(const json& v) {
    if (v.is_null())
        return false;
    // Only empty text is zero here: the text "0" counts as non-zero.
    if (v.is_string()) // a json text is no container: empty() would say false
        return !v.get_ref<const std::string&>().empty();
    if (v.is_object() || v.is_array())
        return !v.empty();
    if (v.is_boolean())
        return v.get<bool>();
    return number_of(v) != 0.0;
}

// A value that isn't text comes out as its json form, so a check number stored as 1042 or as
// "1042" reads the same. Null gives empty text.
std::string text_of(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
}

// A name the engine doesn't know reads as 0.0 rather than failing, so a misspelled name in
// LEAVE_ROWS would make its row vanish quietly.
double fig(const engine::PayLine& l, const char* name) {
    const double* v = engine::figure(l, name);
    return v ? *v : 0.0;
}

// Each word with an upper-case first letter and a lower-case rest, a word ending at anything
// that is no letter: "head_of_household" reads "Head Of Household" once its "_" are blanks.
std::string title_case(std::string s) {
    bool start = true;
    for (char& c : s) {
        if (c == '_')
            c = ' ';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter)
            c = start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                      : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        start = !letter;
    }
    return s;
}

// %g of a number, as the notes print counts and percentages: 2, not 2.0.
std::string g(double v) {
    return fmt::format("{:g}", v);
}

// The cells must stay in the order of the earnings header in draw_stub_top: label, hours, rate,
// current, year to date.
TableRow row(const std::string& label, Cell hours, Cell rate, double current, double ytd) {
    return {Cell::of(label), std::move(hours), std::move(rate), Cell::money(current),
            Cell::money(ytd)};
}

// An empty text cell, for a figure that doesn't apply, where Cell::money(0.0) would state an
// amount of zero.
Cell blank() {
    return Cell::of("");
}

// The sick, vacation, holiday and bonus rows: (label, hours column or none, pay column).
struct Leave {
    const char* label;
    const char* hours;
    const char* pay;
};
constexpr Leave LEAVE_ROWS[] = {{"Sick (ESTA)", "sick_hours", "sick_pay"},
                                {"Vacation", "vac_hours", "vac_pay"},
                                {"Holiday", "holiday_hours", "holiday_pay"},
                                {"Bonus", nullptr, "bonus"}};

} // namespace

// The pay type kept with the pay line comes before the employee's present one, so a stub printed
// after a change of pay type still shows the basis that payroll used.
std::string pay_basis(const StubData& s) {
    std::string type = text_of(entry(s.detail, "pay_type"));
    if (type.empty())
        type = s.employee.pay_type;
    if (type == "salary_exempt" || type == "salary_nonexempt") {
        // Zero means "not given" at each step: first the salary of the nonexempt parts, then the
        // line's salary per period, then the employee's own. A prorated salary is replaced last:
        // if 1,200 was paid out of a full 2,000, the header shows 2,000.
        double amount = number_of(entry(entry(s.detail, "salary_nonexempt"), "salary"));
        if (amount == 0.0)
            amount = number_of(entry(s.detail, "salary_per_period"));
        if (amount == 0.0)
            amount = s.employee.salary_per_period;
        // the header shows the salary before any proration
        if (const double full = number_of(entry(entry(s.detail, "salary_prorate"), "full"));
            full != 0.0)
            amount = full;
        return "Salary " + money::dollars(amount) + "/paycheck";
    }
    return "Rate " + money::dollars(s.line.rate) + "/hr";
}

// Measures the long wording at the size it will be drawn in and falls back to the shorter label
// for the exemptions when it is wider than `room`. The short form may still be too wide;
// draw_stub_top draws it with text_in for that reason.
std::string w4_text(pdf::PageWriter& w, const StubData& s, float room) {
    std::string fed =
        "Fed: " + title_case(s.employee.filing_status) + (s.employee.step2 ? " (Step 2)" : "");
    const json& step3 = entry(entry(s.detail, "fit_worksheet"), "step3");
    if (non_zero(step3))
        if (const double total = number_of(entry(step3, "total")); total != 0.0)
            fed += "  Step 3: " + money::whole_dollars(total) + "/yr";
    const std::string full = fed + "   MI exemptions: " + s.employee.mi_exemptions;
    if (w.text_width(full, SMALL) > room)
        return fed + "  MI ex: " + s.employee.mi_exemptions;
    return full;
}

// Two layouts share one ending. A nonexempt salary with stored parts is shown part by part; other
// pay is shown as regular and overtime rows with hours. In both, a row stays when either its
// current or its yearly amount is non-zero, so that the year column still accounts for pay that is
// absent from this check.
std::vector<TableRow> earnings_rows(const StubData& s) {
    const auto& l = s.line;
    const auto& y = s.ytd;
    const std::string type = text_of(entry(s.detail, "pay_type"));
    const bool exempt = type == "salary_exempt";
    const json& sn = entry(s.detail, "salary_nonexempt");
    // A part that was never paid this year is missing from the map and counts as 0.
    const auto sy = [&](const char* part) {
        const auto it = s.sn_ytd.find(part);
        return it == s.sn_ytd.end() ? 0.0 : it->second;
    };
    std::vector<TableRow> rows;
    // `layout_a` is the layout of salary parts, where leave rows show no rate.
    const auto leave_rows = [&](bool layout_a) {
        for (const auto& r : LEAVE_ROWS) {
            const double pay = fig(l, r.pay), year = fig(y, r.pay);
            const double hours = r.hours ? fig(l, r.hours) : 0.0;
            // Sick hours of an exempt employee can be used without any sick pay on the line. The
            // row is kept so that the hours are still seen.
            const bool exempt_sick = !layout_a && exempt && r.hours &&
                                     std::string(r.hours) == "sick_hours" && hours != 0.0;
            if (pay == 0.0 && year == 0.0 && !exempt_sick)
                continue;
            Cell rate = blank();
            if (!layout_a && r.hours && !exempt)
                rate = Cell::money(l.rate);
            // A sick rate of its own replaces the line's rate. The comparison goes through
            // std::string because comparing two char pointers would compare addresses, not
            // letters.
            if (!layout_a && std::string(r.pay) == "sick_pay")
                if (const double sr = number_of(entry(s.detail, "sick_rate")); sr != 0.0)
                    rate = Cell::money(sr);
            rows.push_back(row(r.label, r.hours ? Cell::money(hours) : blank(),
                               layout_a ? blank() : rate, pay, year));
        }
    };
    // A nonexempt salary whose line has no stored parts takes the other layout, since there is
    // nothing to split.
    if (type == "salary_nonexempt" && non_zero(sn)) {
        rows.push_back(row(salary_row_label(s.detail), blank(), blank(),
                           number_of(entry(sn, "salary")), sy("salary")));
        const double xs = number_of(entry(sn, "extra_straight"));
        const double rr = number_of(entry(sn, "regular_rate"));
        if (xs != 0.0 || sy("extra_straight") != 0.0) {
            // The hours aren't read but worked back from the pay: 120.00 of extra straight time at
            // a regular rate of 20.00 shows 6.00 hours. Both must be non-zero, which also keeps
            // the division from a zero rate.
            const bool both = xs != 0.0 && rr != 0.0;
            rows.push_back(row("Extra straight time",
                               both ? Cell::money(rounding::r2_over(xs, rr)) : blank(),
                               both ? Cell::money(rr) : blank(), xs, sy("extra_straight")));
        }
        const double op = number_of(entry(sn, "ot_premium"));
        const double oh = number_of(entry(sn, "ot_hours"));
        if (op != 0.0 || sy("ot_premium") != 0.0) {
            // The rate column is the premium per overtime hour: 45.00 over 6 hours gives 7.50.
            // With no hours there is no rate to show, only the amount.
            const bool both = op != 0.0 && oh != 0.0;
            rows.push_back(row("Overtime premium", oh != 0.0 ? Cell::money(oh) : blank(),
                               both ? Cell::money(rounding::exact(4, {op}, {oh})) : blank(), op,
                               sy("ot_premium")));
        }
        // the year's pay of each kind that did not come as salary parts
        const double other_regular = money::r2(y.reg_pay - (sy("salary") + sy("extra_straight")));
        // If the year's regular pay is 10,000.00 and its salary parts are 9,000.00 and 400.00,
        // this row shows the other 600.00. The limit of half a cent keeps floating-point residue
        // from making a row of 0.00, and fabs lets a negative remainder show too.
        if (std::fabs(other_regular) >= 0.005)
            rows.push_back(row("Other regular pay", blank(), blank(), 0.0, other_regular));
        const double other_ot = money::r2(y.ot_pay - sy("ot_premium"));
        if (std::fabs(other_ot) >= 0.005)
            rows.push_back(row("Other overtime pay", blank(), blank(), 0.0, other_ot));
        leave_rows(true);
    } else {
        const auto ot = overtime_row(l.ot_hours, l.ot_pay, l.rate);
        // The year's amount alone is enough to keep a row, even when this check has none of that
        // pay.
        const auto shown = [](double a, double b) { return a != 0.0 || b != 0.0; };
        if (shown(l.reg_pay, y.reg_pay))
            rows.push_back(row(exempt ? salary_row_label(s.detail) : "Regular",
                               Cell::money(l.reg_hours), exempt ? blank() : Cell::money(l.rate),
                               l.reg_pay, y.reg_pay));
        if (shown(l.ot_pay, y.ot_pay))
            rows.push_back(row(ot.label, Cell::money(l.ot_hours), exempt ? blank() : ot.rate,
                               l.ot_pay, y.ot_pay));
        leave_rows(false);
    }
    const auto common = [&](const char* label, Cell hours, double current, double year) {
        if (current != 0.0 || year != 0.0)
            rows.push_back(row(label, std::move(hours), blank(), current, year));
    };
    common("Holiday premium", l.hol_work_hours != 0.0 ? Cell::money(l.hol_work_hours) : blank(),
           l.hol_premium_pay, y.hol_premium_pay);
    // The credit is held as a positive figure and negated here so that it takes away from the rows
    // above, as the overpayment repayment does below. Negating zero gives -0.0, which still equals
    // 0.0, so no row appears for it.
    common("Less OT covered", blank(), -l.ot_credit, -y.ot_credit);
    common("Overtime on regular rate (bonus)", blank(), l.ot_regrate_pay, y.ot_regrate_pay);
    // Earlier pay counts in the year's gross pay: its own row makes the rows add up to it.
    common("Pay before Tallyworth", blank(), 0.0, money::r2(s.before.gross - s.before.tips));
    common("Cash tips (reported)", blank(), l.tips_cash, y.tips_cash);
    common("Charged tips", blank(), l.tips_charged, y.tips_charged);
    common("Tip credit top-up", blank(), l.tip_topup, y.tip_topup);
    common("Prevailing wage pay", blank(), l.pw_pay, y.pw_pay);
    common("Cash in lieu of fringe", blank(), l.pw_cash, y.pw_cash);
    common("Corrections (earlier checks)", blank(), l.corr_pay, y.corr_pay);
    common("Overpayment repayment", blank(), -l.overpay_recovery, -y.overpay_recovery);
    // Hours worked on a holiday, shown beside the holiday premium, aren't part of this sum. For
    // example, 40 regular, 2.5 overtime and 8 sick hours show 50.50.
    const double paid_hours =
        money::r2(l.reg_hours + l.ot_hours + l.sick_hours + l.vac_hours + l.holiday_hours);
    // Added without a test, so the list is never empty and the total is its last row.
    rows.push_back(row("GROSS PAY", paid_hours != 0.0 ? Cell::money(paid_hours) : blank(), blank(),
                       l.gross, y.gross));
    return rows;
}

// Collects the explanations in the order they print. Each is left out when its entry is absent or
// zero, and draw_stub joins them all into a single footnote.
std::vector<std::string> stub_notes(const StubData& s) {
    std::vector<std::string> notes;
    const json& d = s.detail;
    if (const json& calc = entry(d, "salary_calc"); non_zero(calc))
        notes.push_back(pdf::pdf_safe(text_of(calc)));
    if (const json& calc = entry(d, "vac_calc"); non_zero(calc))
        notes.push_back("Vacation pay: " + pdf::pdf_safe(text_of(calc)));
    if (const json& r = entry(d, "reimburse"); non_zero(r)) {
        std::vector<std::string> parts;
        if (const double miles = number_of(entry(r, "miles")); miles != 0.0) {
            // cents a mile with one decimal, less a trailing zero and point: 72.5, 70
            std::string cents = fmt::format("{:.1f}", number_of(entry(r, "rate")) * 100.0);
            // The point ends this loop, which protects the zeros before it: "70.0" becomes "70."
            // here and "70" below, not "7".
            while (cents.back() == '0')
                cents.pop_back();
            if (cents.back() == '.')
                cents.pop_back();
            parts.push_back(g(miles) + " miles x " + cents +
                            " cents = " + money::dollars(number_of(entry(r, "mileage"))));
        }
        if (const double other = number_of(entry(r, "other")); other != 0.0) {
            const json& what = entry(r, "what");
            parts.push_back("other expenses " + money::dollars(other) +
                            (non_zero(what) ? " (" + pdf::pdf_safe(text_of(what)) + ")" : ""));
        }
        notes.push_back("Reimbursement: " + text::join(parts, "; "));
    }
    if (std::string bank = timebank::stub_text(d); !bank.empty())
        notes.push_back(std::move(bank));
    const json& extra = entry(d, "extra_withholding");
    // The amount decides whether there is a note; the percentage is only quoted in it. A
    // percentage that withheld nothing is not mentioned.
    if (const double amount = number_of(entry(extra, "fit_pct_amount")); amount != 0.0)
        notes.push_back("Federal includes extra " + g(number_of(entry(extra, "fit_pct"))) +
                        "% of gross: " + money::dollars(amount));
    if (const double amount = number_of(entry(extra, "mi_pct_amount")); amount != 0.0)
        notes.push_back("Michigan includes extra " + g(number_of(entry(extra, "mi_pct"))) +
                        "% of gross: " + money::dollars(amount));
    return notes;
}

int max_rows(float height, float below) {
    const double room = (static_cast<double>(height) - pdf::STUB_FIXED_PT - below) / 9.5;
    return std::max(3, static_cast<int>(std::floor(room)));
}

// Draws everything down to the end of the earnings table and returns what the rest of the stub
// needs. `x` and `y_top` are the upper left corner of the box.
StubTop draw_stub_top(pdf::PageWriter& w, float x, float y_top, float width, float height,
                      const StubData& s) {
    StubTop top;
    float y = y_top - 14.0f;
    // a long company name or address shrinks, then is cut, before it reaches the texts at the
    // right
    constexpr float GAP = 8.0f;
    const std::string title = "EARNINGS STATEMENT";
    w.at(y);
    w.text_in(x, width - w.text_width(title, 10.0f, true) - GAP, s.company.name, 10.0f, true);
    w.text_right(x + width, title, 10.0f, true);
    w.at(y - 10.0f);
    // An old program's check kept as a past payroll may name no period.
    const std::string period =
        (s.period_end.empty() ? std::string()
                              : "Period " + s.period_start + " to " + s.period_end + "   ") +
        "Pay date " + s.pay_date;
    w.text_in(x, width - w.text_width(period, SMALL) - GAP,
              s.company.address + ", " + s.company.city + ", " + s.company.state + " " +
                  s.company.zip,
              SMALL);
    w.text_right(x + width, period, SMALL);

    y -= 26.0f;
    w.at(y);
    std::string name = s.employee.first_name + " " + s.employee.last_name;
    // A number made only of blanks is treated as none, so no lone "#" is printed.
    if (const std::string number = text::strip(s.employee.employee_number); !number.empty())
        name += "   #" + number;
    // smaller by half points down to 6 until it fits 2.2 inches; never cut: a name still wider
    // at 6 points moves the texts after it to the right rather than print over them
    const float name_size = w.fitted_size(name, 2.2f * INCH, 8.5f, true, 6.0f);
    w.text(x, name, name_size, true);
    const float after_name = x + w.text_width(name, name_size, true) + 6.0f;
    // Each text starts at its usual column or 6 points after the text before it, whichever is
    // further right. With x at 36 the usual start is 201.6; a name 170 points wide ends at 206, so
    // the SSN starts at 212 and may push the next texts along too.
    const float ssn_x = std::max(x + 2.3f * INCH, after_name);
    const std::string ssn = "SSN " + s.ssn_masked;
    w.text(ssn_x, ssn, SMALL);
    const std::string basis = pay_basis(s);
    const float basis_x = std::max(x + 3.6f * INCH, ssn_x + w.text_width(ssn, SMALL) + 6.0f);
    w.text(basis_x, basis, SMALL);
    const float w4_x = std::max(x + 4.8f * INCH, basis_x + w.text_width(basis, SMALL) + 6.0f);
    // The same remaining width goes to w4_text, to choose its wording, and to text_in, to fit the
    // result.
    w.text_in(w4_x, x + width - w4_x, w4_text(w, s, x + width - w4_x), SMALL);

    y -= 6.0f;
    top.y = y;
    // Two columns with 12 points between them fill the box exactly: at a width of 540 each is 264,
    // the second starts at 276 and ends at 540. draw_stub relies on this 12.
    top.col_w = width / 2.0f - 6.0f;
    const float c = top.col_w;
    top.notes = stub_notes(s);
    top.ftxt = floating_stub_text(s.detail);
    // Corrections are kept apart from the other notes because each one gets a footnote line of its
    // own.
    if (const json& corrections = entry(s.detail, "corrections"); corrections.is_array())
        for (const auto& each : corrections)
            top.corr_notes.push_back(pdf::pdf_safe(text_of(entry(each, "text"))));
    // These heights must match the steps draw_stub takes down the page: 9.5 for the floating text
    // and 8 for each footnote. Floating text, notes and two corrections make 9.5 + 8 + 16 = 33.5
    // points. A new line drawn there without its height here would run past the space set aside.
    top.below = (top.ftxt.empty() ? 0.0f : 9.5f) +
                (non_zero(entry(s.detail, "sick_size_note")) ? 8.0f : 0.0f) +
                (top.notes.empty() ? 0.0f : 8.0f) +
                8.0f * static_cast<float>(top.corr_notes.size());
    // the employer's taxes take a line of their own when the payment line would reach them
    top.payment = payment_text(s);
    top.employer = employer_taxes_text(s);
    // Both texts share a line only if 8 points remain between them. At a width of 540 with
    // employer taxes 250 wide, 290 is left: a payment text of 285 needs 293, so the taxes move
    // down.
    top.employer_below =
        w.text_width(top.payment, 7.0f) + 8.0f > width - w.text_width(top.employer, 7.0f);
    if (top.employer_below)
        top.below += 8.0f;
    // Has to come after the last addition to `below`, since the row limit of both tables depends
    // on it.
    top.max_rows = max_rows(height, top.below);
    const auto earn = fit_rows(earnings_rows(s), top.max_rows, "Other earnings", 5);
    // The column shares add up to 1, as do those in `tw`, so each table is as wide as its column.
    top.y1 = table(w, x, y, c, {"Earnings", "Hours", "Rate", "Current", "YTD"}, earn,
                   {c * 0.34f, c * 0.14f, c * 0.14f, c * 0.19f, c * 0.19f});
    top.tw = {c * 0.52f, c * 0.24f, c * 0.24f};
    return top;
}

// Keeps taxes, deductions and adjustments in separate lists, so that draw_stub can shorten the
// deductions alone when room is short.
TaxTable tax_table(const StubData& s) {
    const auto& l = s.line;
    const auto& y = s.ytd;
    TaxTable t;
    // Takes the part that carry() reports out of the tax's own row and lets carry's rows follow
    // it, so nothing is counted twice. If 20.00 of a 120.00 tax is carried, the tax row shows
    // 100.00.
    const auto add_tax = [&](const char* kind, const char* carried_label, std::string label,
                             double line_tax, double ytd_tax, double line_carried,
                             double ytd_carried) {
        const auto c = carry(kind, carried_label, line_carried, ytd_carried, s.detail);
        t.taxes.push_back({Cell::of(std::move(label)), Cell::money(money::r2(line_tax - c.cur)),
                           Cell::money(money::r2(ytd_tax - c.cur_ytd))});
        t.taxes.insert(t.taxes.end(), c.rows.begin(), c.rows.end());
    };
    add_tax("fit", "Income tax on tips", "Federal income tax", l.fit, y.fit, l.tip_fit_carried,
            y.tip_fit_carried);
    // Social Security and Medicare are listed even at zero, like the federal and Michigan income
    // taxes; the additional Medicare and city rows need an amount.
    t.taxes.push_back({Cell::of("Social Security"), Cell::money(l.ss), Cell::money(y.ss)});
    t.taxes.push_back({Cell::of("Medicare"), Cell::money(l.medicare), Cell::money(y.medicare)});
    if (l.addl_medicare != 0.0 || y.addl_medicare != 0.0)
        t.taxes.push_back({Cell::of("Additional Medicare"), Cell::money(l.addl_medicare),
                           Cell::money(y.addl_medicare)});
    add_tax("mi", "Michigan tax on tips", "Michigan income tax", l.mi_tax, y.mi_tax,
            l.tip_mi_carried, y.tip_mi_carried);
    if (l.city_tax != 0.0 || y.city_tax != 0.0)
        add_tax("city", "City tax on tips",
                (s.city_name.empty() ? std::string("City") : s.city_name) + " city tax", l.city_tax,
                y.city_tax, l.tip_city_carried, y.tip_city_carried);

    if (const json& list = entry(s.detail, "deductions"); list.is_array())
        for (const auto& d : list) {
            // at() throws when the key is missing, unlike the lenient entry() used elsewhere: a
            // listed deduction must have a name, a type and an amount.
            const std::string name = text_of(d.at("name"));
            const std::string type = text_of(d.at("type"));
            const auto it = s.ytd_deductions.find(name);
            t.deductions.push_back(
                {Cell::of(name + (type.starts_with("pretax") ? " (pre-tax)" : "")),
                 Cell::money(number_of(d.at("amount"))),
                 Cell::money(it == s.ytd_deductions.end() ? 0.0 : it->second)});
        }

    // Deductions from earlier pay have nothing on this check, so their current amount is 0.00.
    // They get rows of their own even if a name above is the same.
    for (const auto& [label, amount] : s.before.deduction_rows)
        t.deductions.push_back({Cell::of(label), Cell::money(0.0), Cell::money(amount)});

    // The figures keep their sign; "Less" or "Plus" in the label tells which way they count toward
    // net pay.
    const auto adjust = [&](const char* label, double current, double year) {
        if (current != 0.0 || year != 0.0)
            t.adjustments.push_back({Cell::of(label), Cell::money(current), Cell::money(year)});
    };
    // The cash tips of the year, earlier pay's too: the employee kept them, no check paid them.
    adjust("Less cash tips received", l.tips_cash, y.tips_cash);
    adjust("Plus reimbursement (not taxed)", l.reimburse, y.reimburse);
    adjust("Plus time bank paid out (taxed before)", l.tb_out, y.tb_out);
    return t;
}

// Gives back the list whole if it fits, else keeps the first rows and sums the rest in one row
// named `more_label`. Six deductions in a room of 4 become 3 rows and a sum of the other 3.
std::vector<TableRow> fit_deductions(const std::vector<TableRow>& deductions, int room,
                                     const std::string& more_label) {
    if (static_cast<long>(deductions.size()) <= std::max(room, 1))
        return deductions;
    // `room` may be zero or negative. Then nothing is kept and the whole list becomes one sum,
    // though a single deduction is still returned as it is.
    const auto kept = static_cast<std::size_t>(std::max(room - 1, 0));
    std::vector<TableRow> out(deductions.begin(),
                              deductions.begin() + static_cast<std::ptrdiff_t>(kept));
    double current = 0.0, year = 0.0;
    for (std::size_t i = kept; i < deductions.size(); ++i) {
        // Cells 1 and 2 are the current and yearly amounts of a row from tax_table; a cell without
        // an amount adds nothing.
        current += deductions[i][1].amount.value_or(0.0);
        year += deductions[i][2].amount.value_or(0.0);
    }
    out.push_back(
        {Cell::of(more_label), Cell::money(money::r2(current)), Cell::money(money::r2(year))});
    return out;
}

// Writes the sick balance as a sum the reader can follow, from stated_leave's figures rather than
// the raw ones, which needn't add up once rounded for display.
std::string sick_text(const StubData& s) {
    const json& before = entry(s.detail, "sick_before");
    const json& frontload = entry(s.detail, "sick_frontload");
    // A correction that takes hours back is the balance adjusted down.
    const double cs = number_of(entry(s.detail, "corr_sick"));
    // Balances stated as they can be used in full, with parts that add up to them.
    const engine::StatedLeave told =
        engine::stated_leave({number_of(entry(before, "balance")), -cs, s.line.sick_accrued,
                              s.line.sick_used, s.line.sick_balance});
    // The sign is written as a word of its own and the amount without it. An adjustment of -1.5
    // reads "- 1.50 correction", and a `cs` of 1.5 also raises the year's used hours by 1.50.
    const std::string correction =
        told.adjusted == 0.0
            ? ""
            : fmt::format("  {} {:.2f} correction", told.adjusted < 0.0 ? "-" : "+",
                          std::fabs(told.adjusted));
    std::string out = fmt::format(
        "Sick: start {:.2f}  + {} {:.2f}  - used {:.2f}{}  = balance {:.2f}   (YTD used {:.2f})",
        told.start, non_zero(frontload) ? "frontload" : "accrued", told.earned, told.used,
        correction, told.balance, number_of(entry(before, "used")) + s.line.sick_used + cs);
    if (non_zero(frontload))
        out += "   |   " + text_of(frontload.at("label"));
    return out;
}

// Lists each way the net was paid. Deposits can stand beside a check, but a payroll entered from
// an old program names that program instead of a check.
std::string payment_text(const StubData& s) {
    std::vector<std::string> parts;
    if (const json& deposits = entry(s.detail, "deposits");
        deposits.is_array() && !deposits.empty()) {
        std::vector<std::string> each;
        for (const auto& d : deposits) {
            // The stored last four digits are preferred; without them the account number goes
            // through nacha::mask before it is printed.
            const std::string last4 = text_of(entry(d, "account_last4"));
            each.push_back(
                title_case(text_of(d.at("acct_type"))) + " acct " +
                (last4.empty() ? nacha::mask(text_of(d.at("account"))) : "xxxx" + last4) + " " +
                money::dollars(number_of(d.at("amount"))));
        }
        parts.push_back("Paid by direct deposit: " + text::join(each, "; "));
    }
    if (const json& imported = entry(s.detail, "imported"); non_zero(imported)) {
        const json& number = entry(imported, "check_no");
        parts.push_back("Paid by your old payroll program" +
                        (non_zero(number) ? " (check #" + text_of(number) + ")" : "") + "  " +
                        money::dollars(s.line.net));
    } else if (s.line.check_amount != 0.0) {
        // A check with no number yet, or number 0, prints "____" in its place.
        parts.push_back("Paid by check #" +
                        (s.check_number && *s.check_number != 0 ? std::to_string(*s.check_number)
                                                                : std::string("____")) +
                        "  " + money::dollars(s.line.check_amount));
    }
    // Never empty, even for a line that pays nothing, so the payment line of the stub always has
    // text.
    return parts.empty() ? "Paid by: -" : text::join(parts, "  |  ");
}

std::string employer_taxes_text(const StubData& s) {
    return "Employer taxes (info): SS " + money::grouped(s.line.er_ss) + "  Medicare " +
           money::grouped(s.line.er_medicare) + "  FUTA " + money::grouped(s.line.futa) +
           "  MI UIA " + money::grouped(s.line.suta);
}

// Draws one whole stub. The top must come first, because its StubTop holds the positions and the
// row limit used from here on.
void draw_stub(pdf::PageWriter& w, float x, float y_top, float width, float height,
               const StubData& s, const std::string& more_label) {
    const StubTop top = draw_stub_top(w, x, y_top, width, height, s);
    const auto t = tax_table(s);
    // What is left for deductions after the taxes, the adjustments and the NET PAY row: of 20
    // rows, 6 taxes and 2 adjustments leave 20 - 6 - 2 - 1 = 11. It can fall below zero, which
    // fit_deductions accepts.
    const int room = top.max_rows - static_cast<int>(t.taxes.size()) -
                     static_cast<int>(t.adjustments.size()) - 1;
    std::vector<TableRow> rows = t.taxes;
    for (auto& d : fit_deductions(t.deductions, room, more_label))
        rows.push_back(std::move(d));
    rows.insert(rows.end(), t.adjustments.begin(), t.adjustments.end());
    rows.push_back({Cell::of("NET PAY"), Cell::money(s.line.net), Cell::money(s.ytd.net)});
    const float y2 =
        table(w, x + top.col_w + 12.0f, top.y, top.col_w, {"Taxes & deductions", "Current", "YTD"},
              rows, {top.tw[0], top.tw[1], top.tw[2]});

    // The smaller y is the lower one on the page, so the leave lines start under whichever table
    // is longer.
    float yb = std::min(top.y1, y2) - 2.0f;
    w.at(yb);
    w.text(x, "Leave (hours)", SMALL, true);
    w.text(x + 0.9f * INCH, sick_text(s), SMALL);
    w.at(yb - 9.5f);
    w.text(x + 0.9f * INCH,
           vacation_stub_text(s.detail, s.line.vac_accrued, s.line.vac_used, s.line.vac_balance),
           SMALL);
    yb -= 21.0f;
    if (!top.ftxt.empty()) {
        w.at(yb + 2.0f);
        w.text(x + 0.9f * INCH, top.ftxt, SMALL);
        yb -= 9.5f;
    }
    std::vector<std::string> footnotes;
    if (const json& note = entry(s.detail, "sick_size_note"); non_zero(note))
        footnotes.push_back("* " + pdf::pdf_safe(text_of(note)));
    // However many notes there are, they share one line, which is why `below` counts 8 points for
    // them once.
    if (!top.notes.empty())
        footnotes.push_back("* " + text::join(top.notes, ";  "));
    for (const auto& n : top.corr_notes)
        footnotes.push_back("* " + n);
    // a note or a payment line longer than the box shrinks, then is cut, rather than run off
    // the page (the oblique letters are as wide as the upright ones)
    for (const auto& f : footnotes) {
        w.at(yb + 3.0f);
        const float size = w.fitted_size(f, width, 6.5f, false, 5.5f);
        w.text_oblique(x, w.cut_to(f, width, size), size);
        yb -= 8.0f;
    }
    w.at(yb);
    w.text_in(x, width, top.payment, 7.0f);
    // This step down uses the extra 8 points draw_stub_top added to `below`; otherwise both texts
    // share the line, one at each edge.
    if (top.employer_below)
        w.at(yb - 8.0f);
    w.text_right(x + width, top.employer, 7.0f);
}

} // namespace tw::stubs
