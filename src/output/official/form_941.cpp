/*
 * Fills Form 941 for a quarter and, when the record asks for it, Schedule B, the liability by day.
 * form_941 builds one field map per page, adds a voucher page when a balance is due, and fills the
 * blank. If the record field says "schedule_b", it then calls schedule_b and merges that PDF
 * behind the form. Both read the year, fetch their blank and only then check the quarter, so a
 * year without a blank is reported before other faults in the record.
 */
#include "output/official/form_941.hpp"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/money.hpp"
#include "output/official/fill.hpp"
#include "output/official/form_record.hpp"

namespace tw::official_forms {

namespace {

// Suits fields whose number has no leading zero; Schedule B's first nine are padded to two digits
// and are formatted where they are used.
std::string field(int n) {
    return fmt::format("f1_{}[0]", n);
}

// Callers rely on the 1 to 4 range: quarter - 1 becomes a check box index, and the quarter also
// gives the calendar month.
int quarter_of(const json& f) {
    const long long q = record::whole_number(f, "quarter");
    if (q < 1 || q > 4)
        throw std::invalid_argument("The worksheet's quarter is not 1 to 4");
    return static_cast<int>(q);
}

int year_of_record(const json& f) {
    const long long y = record::whole_number(f, "year");
    if (y < 1000 || y > 9999)
        throw std::invalid_argument("The worksheet's year is not a four-digit year");
    return static_cast<int>(y);
}

// The month must be 1 to 12, since it indexes the table unchecked. 2000 and 2024 are leap years,
// 1900 is not.
int days_in(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

} // namespace

std::string schedule_b(const db::Row& company, const json& f,
                       const std::optional<std::string>& data_dir) {
    const int year = year_of_record(f);
    // The blank first: a year without one is refused as such, whatever the record holds.
    const std::string bytes = blank("941sb", year, data_dir);
    const int quarter = quarter_of(f);
    FieldMap v;
    v["f1_10[0]"] = db::form_names(company).first;
    // The index counts from 0 but the state from 1: quarter 3 switches "/3" on in c1_1[2].
    v[fmt::format("c1_1[{}]", quarter - 1)] = fmt::format("/{}", quarter);
    std::string digits;
    for (char c : record::column(company, "ein"))
        if (c >= '0' && c <= '9')
            digits += c;
    // One digit goes in each box, f1_01 to f1_09. An EIN without exactly nine digits leaves them
    // all empty, as ein_parts does on the other form.
    if (digits.size() == 9)
        for (int i = 0; i < 9; ++i)
            v[fmt::format("f1_{:02d}[0]", i + 1)] = std::string(1, digits[static_cast<size_t>(i)]);
    const std::string year_text = std::to_string(year);
    // The four-digit check on the year guarantees that all four positions exist.
    for (int i = 0; i < 4; ++i)
        v[field(11 + i)] = std::string(1, year_text[static_cast<size_t>(i)]);

    // Each pay date's liability summed in the order the dates first appear, rounded to cents
    // after every addition. A day the quarter doesn't have would land in another day's box or a
    // month's total, so it is refused before anything is filled.
    std::vector<std::pair<std::pair<int, int>, double>> days;
    // A missing or null list counts as empty and gives totals of zero. The array is a named local
    // because daily refers to it throughout the loop.
    const json empty = json::array();
    const json& daily = f.contains("daily") && !f["daily"].is_null() ? f["daily"] : empty;
    if (!daily.is_array())
        throw std::invalid_argument("The worksheet's daily liabilities are not a list");
    for (const auto& e : daily) {
        if (!e.is_array() || e.size() != 3)
            throw std::invalid_argument("A daily liability is not (month, day, amount)");
        // The record helpers look values up by key, so the three positions are given names to get
        // the same checks as the rest of the record.
        const json entry = {{"m", e[0]}, {"d", e[1]}, {"a", e[2]}};
        const long long m = record::whole_number(entry, "m");
        const long long d = record::whole_number(entry, "d");
        const double a = record::amount(entry, "a");
        // m is the month within the quarter: quarter 2 and month 3 give 3 * 1 + 3 = 6, June, so
        // day 31 is refused. Testing m first keeps the days_in lookup inside its table.
        if (m < 1 || m > 3 || d < 1 || d > days_in(year, 3 * (quarter - 1) + static_cast<int>(m)))
            throw FormError(fmt::format(
                "The worksheet holds a liability for day {} of month {} of the quarter, which "
                "Schedule B has no line for, so the form isn't filled in.",
                d, m));
        const std::pair<int, int> key{static_cast<int>(m), static_cast<int>(d)};
        auto it = days.begin();
        while (it != days.end() && it->first != key)
            ++it;
        // Two entries for the same date share one line: 100.10 and 50.25 on one day are written as
        // 150.35.
        if (it == days.end())
            days.emplace_back(key, money::r2(a));
        else
            it->second = money::r2(it->second + a);
    }
    // Each month has 31 pairs of boxes, then its total. Month 1 starts at 15, so day 31 takes 15 +
    // 60 = 75 and 76, and the total takes 77 and 78.
    static constexpr std::array<int, 3> base = {15, 79, 143};
    static constexpr std::array<int, 3> total_at = {77, 141, 205};
    std::array<double, 3> totals = {0.0, 0.0, 0.0};
    for (const auto& [key, a] : days) {
        const auto m = static_cast<std::size_t>(key.first - 1);
        const int b = base[m] + 2 * (key.second - 1);
        // The IRS named the cents box of the second month's first day "f1_80_[0]".
        put(v, field(b), b + 1 == 80 ? std::string("f1_80_[0]") : field(b + 1), a, true);
        totals[m] = money::r2(totals[m] + a);
    }
    // All three totals are written, so a month without liabilities shows zero while its day boxes
    // stay empty.
    for (std::size_t m = 0; m < 3; ++m)
        put(v, field(total_at[m]), field(total_at[m] + 1), totals[m], true);
    put(v, "f1_207[0]", "f1_208[0]", totals[0] + totals[1] + totals[2], true);
    return fill_blank(bytes, {{0, v}});
}

std::string form_941(const db::Row& company, const json& f,
                     const std::optional<std::string>& data_dir) {
    const int year = year_of_record(f);
    const std::string bytes = blank("941", year, data_dir);
    const int quarter = quarter_of(f);
    const auto [ein1, ein2] = ein_parts(record::column(company, "ein"));
    const auto [name, trade] = db::form_names(company);
    const Address a = addr(company);
    const std::string line16 = record::text(f, "line16");
    const std::string rec = record::text(f, "record");

    FieldMap p1 = {{"f1_1[0]", ein1},    {"f1_2[0]", ein2},     {"f1_3[0]", name},
                   {"f1_4[0]", trade},   {"f1_5[0]", a.street}, {"f1_6[0]", a.city},
                   {"f1_7[0]", a.state}, {"f1_8[0]", a.zip}};
    // Same pairing of index and state as on Schedule B.
    p1[fmt::format("c1_1[{}]", quarter - 1)] = fmt::format("/{}", quarter);
    p1["f1_12[0]"] = std::to_string(record::whole_number(f, "l1"));
    put(p1, "f1_13[0]", "f1_14[0]", record::amount(f, "l2"), true);
    put(p1, "f1_15[0]", "f1_16[0]", record::amount(f, "l3"), true);
    if (record::flag(f, "no_ss_med")) {
        p1["c1_3[0]"] = "/1";
    } else {
        // Column 1 then column 2 of lines 5a to 5d; each cents box follows its dollars box.
        static constexpr std::array<std::pair<const char*, int>, 8> cols = {{{"l5a1", 17},
                                                                             {"l5a2", 19},
                                                                             {"l5b1", 21},
                                                                             {"l5b2", 23},
                                                                             {"l5c1", 25},
                                                                             {"l5c2", 27},
                                                                             {"l5d1", 29},
                                                                             {"l5d2", 31}}};
        // A zero column is left empty, while the 5e total is written even when zero.
        for (const auto& [key, n] : cols)
            put(p1, field(n), field(n + 1), record::amount(f, key));
        put(p1, "f1_33[0]", "f1_34[0]", record::amount(f, "l5e"), true);
    }
    put(p1, "f1_37[0]", "f1_38[0]", record::amount(f, "l6"), true);
    put(p1, "f1_39[0]", "f1_40[0]", record::amount(f, "l7"));
    put(p1, "f1_43[0]", "f1_44[0]", record::amount(f, "l9"));
    put(p1, "f1_45[0]", "f1_46[0]", record::amount(f, "l10"), true);
    put(p1, "f1_49[0]", "f1_50[0]", record::amount(f, "l12"), true);
    put(p1, "f1_51[0]", "f1_52[0]", record::amount(f, "l13"), true);
    // Rounded before its sign is tested, so a residue below half a cent counts as zero. It then
    // goes in the first pair of boxes and brings no voucher.
    const double balance = money::r2(record::amount(f, "l12") - record::amount(f, "l13"));
    if (balance >= 0)
        put(p1, "f1_53[0]", "f1_54[0]", balance, true);
    else
        put(p1, "f1_55[0]", "f1_56[0]", -balance, true);

    FieldMap p2 = {{"f1_3[0]", name},
                   {"f1_1[0]", ein1},
                   {"f1_2[0]", ein2},
                   {"f2_15[0]", record::column(company, "phone")}};
    // Set when the three monthly amounts belong on the page; otherwise the record's months are
    // never read.
    bool month_rows = false;
    if (line16 == "small") {
        p2["c2_1[0]"] = "/1";
        // The "small" box can go with or without monthly amounts, depending on the record field.
        month_rows = rec == "months";
    } else if (line16 == "monthly") {
        p2["c2_1[1]"] = "/2";
        month_rows = true;
    } else {
        // Any other line16 text, not just one expected value, ends up ticking this third box.
        p2["c2_1[2]"] = "/3";
    }
    if (month_rows) {
        const auto months = record::amounts(f, "months", 3);
        put(p2, "f2_1[0]", "f2_2[0]", months[0], true);
        put(p2, "f2_3[0]", "f2_4[0]", months[1], true);
        put(p2, "f2_5[0]", "f2_6[0]", months[2], true);
        put(p2, "f2_7[0]", "f2_8[0]", months[0] + months[1] + months[2], true);
    }

    PageMap pages = {{0, p1}, {1, p2}};
    if (balance > 0) {
        FieldMap voucher = {{"f1_1[0]", ein1},
                            {"f1_2[0]", ein2},
                            {"f1_3[0]", name},
                            {"f4_5[0]", a.street},
                            {"f4_6[0]", fmt::format("{}, {} {}", a.city, a.state, a.zip)}};
        put(voucher, "f4_2[0]", "f4_3[0]", balance, true);
        // The voucher has its own quarter boxes, ticked to match page one.
        voucher[fmt::format("c4_1[{}]", quarter - 1)] = fmt::format("/{}", quarter);
        pages[2] = voucher;
    }
    std::string pdf = fill_blank(bytes, pages);
    // Schedule B's blank is needed only past this point, so other records can be filled without
    // it.
    if (rec != "schedule_b")
        return pdf;
    // The form goes first, so its pages lead and its top field keeps its name if the schedule uses
    // the same one.
    return merge({pdf, schedule_b(company, f, data_dir)});
}

} // namespace tw::official_forms
