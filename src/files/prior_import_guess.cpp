// The column guess of an earlier-pay file: header words first as whole names, then inside names,
// each hit kept only where the column's first values look like what the field holds.
#include <algorithm>
#include <set>
#include <stdexcept>

#include "files/emp_import.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"
#include "files/prior_import_detail.hpp"

namespace tw::prior_import {

namespace {

constexpr std::size_t LOOK_ROWS = 400;
constexpr double SHARE = 0.8;
constexpr std::size_t PERIOD_CELL_MAX = 12;

bool fica_name(const std::string& n) {
    return n == "fica" || n == "fica tax" || n == "ficatax" || n == "fica ee" ||
           n == "fica withheld";
}

// A cell refused only for a comma where its point belongs still belongs to an amount column:
// the column is matched, and each row then says its comma is why it can't be read, rather than
// the page asking for a column the file has.
bool amount_cell(const std::string& v) {
    try {
        return money(v).has_value();
    } catch (const InputError& e) {
        return std::string_view(e.what()) == DECIMAL_COMMA;
    }
}

template <class Test> bool share_fits(const std::vector<std::string>& values, Test test) {
    std::size_t n = 0;
    for (const std::string& v : values)
        if (test(v))
            ++n;
    return double(n) >= SHARE * double(values.size());
}

const Field& field_of(std::string_view key) {
    for (const Field& f : fields())
        if (f.key == key)
            return f;
    throw std::logic_error("no such field");
}

bool named(const Field& f, const std::string& name) {
    return std::find(f.words.begin(), f.words.end(), name) != f.words.end();
}

// The pay date's words that name a period's end: old programs that export no check date mean
// the pay date by them.
bool names_period_end(const std::string& name) {
    return name == "period end date" || name == "period ending" || name == "perend" ||
           name == "pe date";
}

// A period's end taken for the pay date while a column named only as a pay date ("Check date")
// is left beside it: that one is the pay date, the other the period's end. A period end alone
// stays the pay date.
void pay_date_beside_period_end(const std::vector<std::string>& names, const fileread::Grid& rows,
                                Mapping& out) {
    const Field& pay = field_of("pay_date");
    for (const auto& [c, key] : out)
        if (key == "period_end")
            return;
    for (auto& [c, key] : out) {
        if (key != "pay_date" || !names_period_end(names[std::size_t(c)]))
            continue;
        for (std::size_t d = 0; d < names.size(); ++d)
            if (!out.count(int(d)) && named(pay, names[d]) && !names_period_end(names[d]) &&
                fits("pay_date", samples(rows, d))) {
                key = "period_end";
                out[int(d)] = "pay_date";
                return;
            }
    }
}

// Characters as the file holds them (UTF-8 sequences count once).
std::size_t chars(const std::string& s) {
    return fileread::detail::from_utf8(s).size();
}

} // namespace

std::vector<std::string> samples(const fileread::Grid& rows, std::size_t i, std::size_t n) {
    std::vector<std::string> out;
    const std::size_t upto = std::min(rows.size(), LOOK_ROWS);
    for (std::size_t r = 0; r < upto && out.size() < n; ++r)
        if (i < rows.width(r) && !fileread::detail::strip_view(rows.cell(r, i)).empty())
            out.emplace_back(rows.cell(r, i));
    return out;
}

bool fits(std::string_view key, const std::vector<std::string>& values) {
    if (values.empty())
        return true;
    if (is_numeric(key) || is_paycheck_key(key))
        return share_fits(values, amount_cell);
    if (key == "ssn")
        return share_fits(
            values, [](const std::string& v) { return ssn_like(fileread::detail::strip_utf8(v)); });
    if (key == "pay_date" || key == "period_start" || key == "period_end")
        return share_fits(values, [](const std::string& v) { return is_date(v); });
    if (key == "year")
        return std::all_of(values.begin(), values.end(), [](const std::string& v) {
            return detail::year_form(fileread::detail::strip_utf8(v));
        });
    if (key == "quarter" || key == "month")
        return std::all_of(values.begin(), values.end(),
                           [](const std::string& v) { return chars(v) <= PERIOD_CELL_MAX; });
    return true;
}

Mapping guess_mapping(const std::vector<std::string>& header, const fileread::Grid& rows) {
    std::vector<std::string> names;
    for (const std::string& h : header)
        names.push_back(emp_import::norm(h));
    Mapping out;
    std::set<std::string, std::less<>> used;
    for (const bool whole : {true, false}) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::string& n = names[c];
            if (n.empty() || out.count(int(c)))
                continue;
            for (const Field& f : fields()) {
                if (used.count(f.key))
                    continue;
                if (!whole && ((f.key == "pay_date" && not_pay_date(n)) ||
                               (is_numeric(f.key) && amount_refused(n))))
                    continue;
                const bool hit =
                    std::any_of(f.words.begin(), f.words.end(), [&](const std::string& w) {
                        if (whole)
                            return w == n;
                        return w.size() > 2 && !is_exact_only(w) &&
                               emp_import::contains_words(n, w);
                    });
                if (!hit || !fits(f.key, samples(rows, c)))
                    continue;
                out[int(c)] = f.key;
                used.insert(f.key);
                break;
            }
        }
    }
    pay_date_beside_period_end(names, rows, out);
    // One FICA column beside no Medicare column holds both taxes: it is split later.
    if (!used.count("medicare"))
        for (auto& [c, key] : out)
            if (key == "ss" && fica_name(names[std::size_t(c)]))
                key = std::string(FICA_COMBINED);
    return out;
}

} // namespace tw::prior_import
