#include "output/stubs/pay_stub.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/rules/timebank.hpp"
#include "output/pdf/printing.hpp"
#include "output/stubs/stub_tables.hpp"

namespace tw::stubs {

namespace {

constexpr float INCH = 72.0f;
constexpr float SMALL = 7.5f;

const json& entry(const json& from, const char* key) {
    static const json none;
    if (!from.is_object())
        return none;
    const auto it = from.find(key);
    return it == from.end() ? none : *it;
}

double number_of(const json& v) {
    if (v.is_null())
        return 0.0;
    const auto n = numbers::read_number(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

// Absent, null, false, zero and empty count as zero.
bool non_zero(const json& v) {
    if (v.is_null())
        return false;
    if (v.is_object() || v.is_array() || v.is_string())
        return !v.empty();
    if (v.is_boolean())
        return v.get<bool>();
    return number_of(v) != 0.0;
}

std::string text_of(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
}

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

TableRow row(const std::string& label, Cell hours, Cell rate, double current, double ytd) {
    return {Cell::of(label), std::move(hours), std::move(rate), Cell::money(current),
            Cell::money(ytd)};
}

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

std::string pay_basis(const StubData& s) {
    std::string type = text_of(entry(s.detail, "pay_type"));
    if (type.empty())
        type = s.employee.pay_type;
    if (type == "salary_exempt" || type == "salary_nonexempt") {
        double amount = number_of(entry(entry(s.detail, "salary_nonexempt"), "salary"));
        if (amount == 0.0)
            amount = number_of(entry(s.detail, "salary_per_period"));
        if (amount == 0.0)
            amount = s.employee.salary_per_period;
        // the header shows the salary before any proration
        if (const double full = number_of(entry(entry(s.detail, "salary_prorate"), "full"));
            full != 0.0)
            amount = full;
        return "Salary $" + pdf::money(amount) + "/paycheck";
    }
    return fmt::format("Rate ${:.2f}/hr", s.line.rate);
}

std::string w4_text(pdf::PageWriter& w, const StubData& s, float room) {
    std::string fed =
        "Fed: " + title_case(s.employee.filing_status) + (s.employee.step2 ? " (Step 2)" : "");
    const json& step3 = entry(entry(s.detail, "fit_worksheet"), "step3");
    if (non_zero(step3))
        if (const double total = number_of(entry(step3, "total")); total != 0.0)
            fed += "  Step 3: $" + text::group_thousands(fmt::format("{:.0f}", total)) + "/yr";
    const std::string full = fed + "   MI exemptions: " + s.employee.mi_exemptions;
    if (w.text_width(full, SMALL) > room)
        return fed + "  MI ex: " + s.employee.mi_exemptions;
    return full;
}

std::vector<TableRow> earnings_rows(const StubData& s) {
    const auto& l = s.line;
    const auto& y = s.ytd;
    const std::string type = text_of(entry(s.detail, "pay_type"));
    const bool exempt = type == "salary_exempt";
    const json& sn = entry(s.detail, "salary_nonexempt");
    const auto sy = [&](const char* part) {
        const auto it = s.sn_ytd.find(part);
        return it == s.sn_ytd.end() ? 0.0 : it->second;
    };
    std::vector<TableRow> rows;
    const auto leave_rows = [&](bool layout_a) {
        for (const auto& r : LEAVE_ROWS) {
            const double pay = fig(l, r.pay), year = fig(y, r.pay);
            const double hours = r.hours ? fig(l, r.hours) : 0.0;
            const bool exempt_sick = !layout_a && exempt && r.hours &&
                                     std::string(r.hours) == "sick_hours" && hours != 0.0;
            if (pay == 0.0 && year == 0.0 && !exempt_sick)
                continue;
            Cell rate = blank();
            if (!layout_a && r.hours && !exempt)
                rate = Cell::money(l.rate);
            if (!layout_a && std::string(r.pay) == "sick_pay")
                if (const double sr = number_of(entry(s.detail, "sick_rate")); sr != 0.0)
                    rate = Cell::money(sr);
            rows.push_back(row(r.label, r.hours ? Cell::money(hours) : blank(),
                               layout_a ? blank() : rate, pay, year));
        }
    };
    if (type == "salary_nonexempt" && non_zero(sn)) {
        rows.push_back(row(salary_row_label(s.detail), blank(), blank(),
                           number_of(entry(sn, "salary")), sy("salary")));
        const double xs = number_of(entry(sn, "extra_straight"));
        const double rr = number_of(entry(sn, "regular_rate"));
        if (xs != 0.0 || sy("extra_straight") != 0.0) {
            const bool both = xs != 0.0 && rr != 0.0;
            rows.push_back(row("Extra straight time",
                               both ? Cell::money(money::r2(xs / rr)) : blank(),
                               both ? Cell::money(rr) : blank(), xs, sy("extra_straight")));
        }
        const double op = number_of(entry(sn, "ot_premium"));
        const double oh = number_of(entry(sn, "ot_hours"));
        if (op != 0.0 || sy("ot_premium") != 0.0) {
            const bool both = op != 0.0 && oh != 0.0;
            rows.push_back(row("Overtime premium", oh != 0.0 ? Cell::money(oh) : blank(),
                               both ? Cell::money(rounding::r4(op / oh)) : blank(), op,
                               sy("ot_premium")));
        }
        // the year's pay of each kind that did not come as salary parts
        const double other_regular = money::r2(y.reg_pay - (sy("salary") + sy("extra_straight")));
        if (std::fabs(other_regular) >= 0.005)
            rows.push_back(row("Other regular pay", blank(), blank(), 0.0, other_regular));
        const double other_ot = money::r2(y.ot_pay - sy("ot_premium"));
        if (std::fabs(other_ot) >= 0.005)
            rows.push_back(row("Other overtime pay", blank(), blank(), 0.0, other_ot));
        leave_rows(true);
    } else {
        const auto ot = overtime_row(l.ot_hours, l.ot_pay, l.rate);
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
    common("Less OT covered", blank(), -l.ot_credit, -y.ot_credit);
    common("Overtime on regular rate (bonus)", blank(), l.ot_regrate_pay, y.ot_regrate_pay);
    common("Cash tips (reported)", blank(), l.tips_cash, y.tips_cash);
    common("Charged tips", blank(), l.tips_charged, y.tips_charged);
    common("Tip credit top-up", blank(), l.tip_topup, y.tip_topup);
    common("Prevailing wage pay", blank(), l.pw_pay, y.pw_pay);
    common("Cash in lieu of fringe", blank(), l.pw_cash, y.pw_cash);
    common("Corrections (earlier checks)", blank(), l.corr_pay, y.corr_pay);
    common("Overpayment repayment", blank(), -l.overpay_recovery, -y.overpay_recovery);
    const double paid_hours =
        money::r2(l.reg_hours + l.ot_hours + l.sick_hours + l.vac_hours + l.holiday_hours);
    rows.push_back(row("GROSS PAY", paid_hours != 0.0 ? Cell::money(paid_hours) : blank(), blank(),
                       l.gross, y.gross));
    return rows;
}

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
            while (cents.back() == '0')
                cents.pop_back();
            if (cents.back() == '.')
                cents.pop_back();
            parts.push_back(g(miles) + " miles x " + cents + " cents = $" +
                            pdf::money(number_of(entry(r, "mileage"))));
        }
        if (const double other = number_of(entry(r, "other")); other != 0.0) {
            const json& what = entry(r, "what");
            parts.push_back("other expenses $" + pdf::money(other) +
                            (non_zero(what) ? " (" + pdf::pdf_safe(text_of(what)) + ")" : ""));
        }
        notes.push_back("Reimbursement: " + text::join(parts, "; "));
    }
    if (std::string bank = timebank::stub_text(d); !bank.empty())
        notes.push_back(std::move(bank));
    const json& extra = entry(d, "extra_withholding");
    if (const double amount = number_of(entry(extra, "fit_pct_amount")); amount != 0.0)
        notes.push_back("Federal includes extra " + g(number_of(entry(extra, "fit_pct"))) +
                        "% of gross: $" + pdf::money(amount));
    if (const double amount = number_of(entry(extra, "mi_pct_amount")); amount != 0.0)
        notes.push_back("Michigan includes extra " + g(number_of(entry(extra, "mi_pct"))) +
                        "% of gross: $" + pdf::money(amount));
    return notes;
}

int max_rows(float height, float below) {
    const double room = (static_cast<double>(height) - pdf::STUB_FIXED_PT - below) / 9.5;
    return std::max(3, static_cast<int>(std::floor(room)));
}

StubTop draw_stub_top(pdf::PageWriter& w, float x, float y_top, float width, float height,
                      const StubData& s) {
    StubTop top;
    float y = y_top - 14.0f;
    w.at(y);
    w.text(x, s.company.name, 10.0f, true);
    w.text_right(x + width, "EARNINGS STATEMENT", 10.0f, true);
    w.at(y - 10.0f);
    w.text(x,
           s.company.address + ", " + s.company.city + ", " + s.company.state + " " + s.company.zip,
           SMALL);
    w.text_right(x + width,
                 "Period " + s.period_start + " to " + s.period_end + "   Pay date " + s.pay_date,
                 SMALL);

    y -= 26.0f;
    w.at(y);
    std::string name = s.employee.first_name + " " + s.employee.last_name;
    if (const std::string number = text::strip(s.employee.employee_number); !number.empty())
        name += "   #" + number;
    // smaller by half points down to 6 until it fits 2.2 inches; never cut
    w.text(x, name, w.fitted_size(name, 2.2f * INCH, 8.5f, true, 6.0f), true);
    w.text(x + 2.3f * INCH, "SSN " + s.ssn_masked, SMALL);
    w.text(x + 3.6f * INCH, pay_basis(s), SMALL);
    w.text(x + 4.8f * INCH, w4_text(w, s, width - 4.8f * INCH), SMALL);

    y -= 6.0f;
    top.y = y;
    top.col_w = width / 2.0f - 6.0f;
    const float c = top.col_w;
    top.notes = stub_notes(s);
    top.ftxt = floating_stub_text(s.detail);
    if (const json& corrections = entry(s.detail, "corrections"); corrections.is_array())
        for (const auto& each : corrections)
            top.corr_notes.push_back(pdf::pdf_safe(text_of(entry(each, "text"))));
    top.below = (top.ftxt.empty() ? 0.0f : 9.5f) +
                (non_zero(entry(s.detail, "sick_size_note")) ? 8.0f : 0.0f) +
                (top.notes.empty() ? 0.0f : 8.0f) +
                8.0f * static_cast<float>(top.corr_notes.size());
    top.max_rows = max_rows(height, top.below);
    const auto earn = fit_rows(earnings_rows(s), top.max_rows, "Other earnings", 5);
    top.y1 = table(w, x, y, c, {"Earnings", "Hours", "Rate", "Current", "YTD"}, earn,
                   {c * 0.34f, c * 0.14f, c * 0.14f, c * 0.19f, c * 0.19f});
    top.tw = {c * 0.52f, c * 0.24f, c * 0.24f};
    return top;
}

} // namespace tw::stubs
