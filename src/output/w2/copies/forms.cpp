/*
 * Turns the payroll worksheet and the employee rows into one W-2 record per person, then spreads
 * each record over printed forms. employee_boxes takes amounts from the worksheet's totals and
 * prefers the employees table for names and addresses. forms then decides by year which amounts
 * sit in box 12 and which in box 14, and cuts the lists into forms. The record keeps qualified
 * overtime apart from box 12 because its place depends on that year. negative_amounts needs only
 * the record, so it can run before forms.
 */
#include "output/w2/copies/forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/money.hpp"
#include "core/text.hpp"
#include "output/reports/w2.hpp"
#include "store/id_lists.hpp"
#include "store/transaction.hpp"

namespace tw::w2forms {

namespace {

using money::r2;

// A column the row doesn't carry reads as empty. employee_boxes relies on this when it reads a
// person without an employees row through an empty Row.
std::string field(const db::Row& row, std::string_view column) {
    return row.has(column) ? row.text(column) : std::string();
}

bool is_suffix(std::string_view word) {
    for (const char* s : {"JR", "SR", "II", "III", "IV"})
        if (text::upper(word) == s)
            return true;
    return false;
}

// The position in BOX12_ORDER is the rank: "D" is 0, "TT" is 9. Unlisted codes share rank 99, so
// the sort in forms must be stable to keep them in their incoming order.
int order_of(const std::string& code) {
    for (std::size_t i = 0; i < BOX12_ORDER.size(); ++i)
        if (BOX12_ORDER[i] == code)
            return static_cast<int>(i);
    return 99;
}

} // namespace

// Compares with '0' and '9' rather than asking the locale, so dashes, blanks and the bytes of
// non-ASCII characters drop out: "12-3456789" gives "123456789".
std::string digits(std::string_view s) {
    std::string out;
    for (const char ch : s)
        if (ch >= '0' && ch <= '9')
            out += ch;
    return out;
}

// Scans back from the end. "Smith, Jr." loses its period, the word "Jr" starts at index 7, and
// dropping the blank and comma before it leaves "Smith", giving ("Smith", "JR"). Only one suffix
// is taken off.
std::pair<std::string, std::string> split_suffix(std::string_view last_name) {
    const std::string name = text::strip(last_name);
    // the last word, after the last run of blanks and commas, less one period after it
    std::size_t end = name.size();
    if (end > 0 && name[end - 1] == '.')
        --end;
    std::size_t start = end;
    while (start > 0 && name[start - 1] != ' ' && name[start - 1] != ',' && name[start - 1] != '\t')
        --start;
    const std::string word = name.substr(start, end - start);
    // A name that is nothing but a suffix word, such as "Jr", stays the last name. The name goes
    // back with its final period, since only the index moved.
    if (start == 0 || word.empty() || !is_suffix(word))
        return {name, ""};
    std::size_t keep = start;
    while (keep > 0 && (name[keep - 1] == ' ' || name[keep - 1] == ',' || name[keep - 1] == '\t'))
        --keep;
    // Only blanks or commas stood before the suffix, as in ", Jr"; splitting would leave no last
    // name.
    if (keep == 0)
        return {name, ""};
    return {name.substr(0, keep), text::upper(word)};
}

std::string mi_account(const db::Row& company) {
    const std::string acct = text::strip(field(company, "mi_withholding_acct"));
    if (!acct.empty())
        return acct;
    // An EIN that doesn't have exactly nine digits gives an empty ID rather than a partly
    // formatted one.
    const std::string ein = digits(field(company, "ein"));
    return ein.size() == 9 ? ein.substr(0, 2) + "-" + ein.substr(2) : std::string();
}

std::vector<W2Box> employee_boxes(db::Connection& conn, const db::Row& company, int year) {
    // Must live until the return below is done: the worksheet and the employees rows are two
    // reads, and the names and amounts should come from the same state of the database.
    const db::ReadSnapshot one_state(conn);
    return employee_boxes(conn, company, reports::w2_w3(conn, company, year));
}

std::vector<W2Box> employee_boxes(db::Connection& conn, const db::Row& company,
                                  const reports::W2Worksheet& ws) {
    const std::string state_id = mi_account(company);
    // Every person's printed columns in one pass, not a read a person: only the columns printed,
    // so the row's other sealed values stay closed.
    std::vector<std::int64_t> ids;
    ids.reserve(ws.employees.size());
    for (const reports::W2Person& p : ws.employees)
        ids.push_back(p.totals.employee_id);
    // Looked up by id below because the output follows the worksheet's order, not the order in
    // which the query returns rows.
    std::unordered_map<std::int64_t, db::Row> people;
    db::for_id_chunks(conn,
                      "SELECT id, first_name, middle_name, last_name, ssn, address, city, state, "
                      "zip, tip_occupation_code1, tip_occupation_code2 FROM employees WHERE id IN "
                      "(%IDS%)",
                      ids, {}, {}, [&](db::Row& row) {
                          // Read before the row is moved into the map.
                          const std::int64_t id = row.integer("id");
                          people.emplace(id, std::move(row));
                      });
    // Declared outside the loop because e refers to it whenever a person has no employees row;
    // each field then falls back to the worksheet or stays empty.
    const db::Row none;
    std::vector<W2Box> out;
    out.reserve(ws.employees.size());
    for (const reports::W2Person& p : ws.employees) {
        const reports::EmployeeTotals& t = p.totals;
        W2Box b;
        b.employee_id = t.employee_id;
        b.employee_ids = p.employee_ids;
        const auto found = people.find(t.employee_id);
        const db::Row& e = found == people.end() ? none : found->second;
        // The employees row wins, and the worksheet's value fills in where the row's is empty. The
        // middle name has no such fallback.
        const auto either = [&e](const char* column, const std::string& fallback) {
            const std::string v = field(e, column);
            return v.empty() ? fallback : v;
        };
        b.ssn = digits(either("ssn", t.ssn));
        b.first = text::strip(either("first_name", t.first_name));
        b.middle = text::strip(field(e, "middle_name"));
        std::tie(b.last, b.suffix) = split_suffix(either("last_name", t.last_name));
        b.address = either("address", t.address);
        b.city = either("city", t.city);
        b.state = either("state", t.state);
        b.zip = either("zip", t.zip);
        b.box[1] = r2(t.get("fit_wages"));
        b.box[2] = r2(t.get("fit"));
        // Box 3 leaves tips out: social security wages of 1,000.00 that include 200.00 of tips
        // print as 800.00. The difference is rounded once, after the subtraction.
        b.box[3] = r2(t.get("ss_wages") - t.get("ss_tips"));
        b.box[4] = r2(t.get("ss"));
        b.box[5] = r2(t.get("med_wages"));
        b.box[6] = r2(t.get("medicare") + t.get("addl_medicare"));
        b.box[7] = p.w2_extras.box7;
        // The worksheet may carry tips under its own code; renaming it to "TP" here lets forms and
        // the notice recognize tips by one fixed code.
        for (const auto& [code, amount] : p.w2_extras.box12)
            b.box12.emplace_back(code == ws.tip_code ? std::string("TP") : code, amount);
        if (!money::is_zero(t.get("ded_401k")))
            b.box12.emplace_back("D", r2(t.get("ded_401k")));
        // Kept out of box12 because forms puts it in box 12 or box 14 depending on the year.
        b.tt = reports::qualified_ot(t);
        b.retirement = p.w2_extras.box13;
        if (!money::is_zero(t.get("ded_125")))
            b.box14.emplace_back("Sec125", r2(t.get("ded_125")));
        b.state_id = state_id;
        b.box16 = r2(t.get("state_wages"));
        b.box17 = r2(t.get("mi_tax"));
        b.ttoc1 = text::upper(text::strip(field(e, "tip_occupation_code1")));
        b.ttoc2 = text::upper(text::strip(field(e, "tip_occupation_code2")));
        std::vector<reports::Locality> locs = t.localities;
        // Totals without a locality list still carry one city's figures, so they become a list of
        // one and pass the same filter below.
        if (locs.empty())
            locs.push_back({t.city_name, t.get("city_wages"), t.get("city_tax")});
        // A locality is dropped only when both amounts are zero; one with wages but no tax still
        // prints.
        for (const auto& l : locs)
            if (!money::is_zero(l.wages) || !money::is_zero(l.tax))
                b.localities.push_back({r2(l.wages), r2(l.tax), text::upper(text::strip(l.city))});
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<W2Form> forms(const W2Box& b, std::optional<int> year) {
    // With no year given this is false, so the new layout applies.
    const bool old_form = year && *year < NEW_W2_YEAR;
    Amounts items;
    double tips = 0.0;
    for (const auto& [code, amount] : b.box12) {
        if (money::is_zero(amount))
            continue;
        // Noted before the old-form skip below, since that year's form shows the tips in box 14
        // instead.
        if (code == "TP")
            tips = amount;
        if (old_form && (code == "TP" || code == "TT"))
            continue;
        items.emplace_back(code, amount);
    }
    // Sorting has to come before the split into forms, because the position in this list decides
    // which form an item lands on.
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
        return order_of(x.first) < order_of(y.first);
    });
    Amounts box14 = b.box14;
    std::vector<std::string> codes;
    if (old_form) {
        if (!money::is_zero(tips))
            box14.emplace_back("Cash tips", tips);
        if (!money::is_zero(b.tt))
            box14.emplace_back("Qual OT", b.tt);
    } else {
        // Added after the sort so that TT follows even codes that BOX12_ORDER doesn't list.
        if (!money::is_zero(b.tt))
            items.emplace_back("TT", b.tt);
        for (const std::string& c : {b.ttoc1, b.ttoc2})
            if (!c.empty())
                codes.push_back(c);
    }
    // Four box 12 items to a form (IRS General Instructions for Forms W-2 and W-3), and two
    // localities: a third city's wages and tax go on a further form, never left off.
    const std::size_t by_codes = (items.size() + 3) / 4;
    const std::size_t by_places = (b.localities.size() + 1) / 2;
    // Both divisions round up: five items give (5 + 3) / 4 = 2 and three localities give (3 + 1) /
    // 2 = 2, and the two lists share those two forms. The 1 gives a form to a person with neither.
    const std::size_t count = std::max<std::size_t>({1, by_codes, by_places});
    std::vector<W2Form> out;
    for (std::size_t i = 0; i < count; ++i) {
        W2Form f;
        f.first_form = i == 0;
        // Form i takes items 4i to 4i + 3, so the second form starts at item 4. Once the shorter
        // list has run out, its loop doesn't run and the form's boxes stay empty.
        for (std::size_t k = 4 * i; k < items.size() && k < 4 * i + 4; ++k)
            f.codes.push_back(items[k]);
        for (std::size_t k = 2 * i; k < b.localities.size() && k < 2 * i + 2; ++k)
            f.localities.push_back(b.localities[k]);
        f.box14 = box14;
        // The occupation codes explain the tips, so they go only on the form that carries TP,
        // which need not be the first.
        if (std::any_of(f.codes.begin(), f.codes.end(),
                        [](const auto& c) { return c.first == "TP"; }))
            f.ttoc = codes;
        out.push_back(std::move(f));
    }
    return out;
}

std::string print_name(const W2Box& b) {
    std::string suffix = b.suffix;
    if (suffix == "JR")
        suffix = "Jr";
    else if (suffix == "SR")
        suffix = "Sr";
    std::vector<std::string> parts;
    for (const std::string& p : {b.first, b.middle, b.last, suffix})
        if (!p.empty())
            parts.push_back(p);
    return text::join(parts, " ");
}

std::string fmt_money(double v) {
    if (money::is_zero(v))
        return "";
    return money::grouped(v);
}

std::vector<std::string> negative_amounts(const W2Box& b) {
    std::vector<std::pair<std::string, double>> shown;
    // Starts at 1 because box[0] is unused; index and box number are the same.
    for (int i = 1; i <= 11; ++i)
        shown.emplace_back(std::to_string(i), b.box[static_cast<std::size_t>(i)]);
    for (const auto& [code, amount] : b.box12)
        shown.emplace_back("12 code " + code, amount);
    shown.emplace_back("12 code TT", b.tt);
    for (const auto& [label, amount] : b.box14)
        shown.emplace_back("14 " + label, amount);
    shown.emplace_back("16", b.box16);
    shown.emplace_back("17", b.box17);
    for (const auto& l : b.localities) {
        shown.emplace_back("18", l.wages);
        shown.emplace_back("19", l.tax);
    }
    std::vector<std::string> out;
    for (const auto& [box, amount] : shown) {
        // whole cents as the file writes them: half a cent below zero is zero
        const double cents = std::nearbyint(amount * 100.0);
        // With the default rounding, -0.005 becomes -0.5 cents and then minus zero, which counts
        // as zero here and passes; -0.01 becomes -1 and is reported.
        if (cents >= 0)
            continue;
        // Boxes 12 and 14 come from the deductions; the others from the pay itself. The minus
        // sign proper: a hyphen before the figure reads as a dash in the sentence.
        const bool deduction = box.starts_with("12 ") || box.starts_with("14 ");
        out.push_back(fmt::format("{}'s box {} is \u2212{}; a W-2 can't show a negative amount. "
                                  "Correct the {} of the year before making the file.",
                                  print_name(b), box, money::grouped(-cents / 100.0),
                                  deduction ? "deductions" : "payrolls"));
    }
    return out;
}

std::string negative_amount(const W2Box& b) {
    const auto all = negative_amounts(b);
    return all.empty() ? "" : all.front();
}

} // namespace tw::w2forms
