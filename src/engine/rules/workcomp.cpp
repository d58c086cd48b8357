#include "engine/rules/workcomp.hpp"

#include <cmath>
#include <exception>
#include <set>

#include "core/numbers.hpp"
#include "core/read_probe.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"

namespace tw::workcomp {
namespace {

std::string text_of(const stored_json::json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A typed rate without the white space at both ends. A "$" or a comma alone is typed, not
// blank: it is read, and refused, never taken for a rate of 0.
std::string cleaned_rate(std::string_view typed) {
    return text::strip_spaces(typed);
}

// Every run of white space (the Unicode spaces a pasted code may carry too) one blank, none at
// either end.
std::string single_spaced(std::string_view s) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = text::space_at(s, i)) {
            gap = true;
            i += n;
            continue;
        }
        if (gap && !out.empty())
            out += ' ';
        gap = false;
        out += s[i++];
    }
    return out;
}

} // namespace

std::optional<double> rate_of(std::string_view typed) {
    const std::string cleaned = cleaned_rate(typed);
    if (cleaned.empty())
        return std::nullopt;
    // Dollars per $100 as a rate of dollars is typed: "$2.15", a comma only between thousands
    // (so "0,35" is refused, never 35), every place kept; no sign, no exponent.
    read_probe::note(cleaned, read_probe::RATE);
    const auto r = numbers::read_amount(cleaned, {.exponent = false});
    if (!r || *r > 100)
        return std::nullopt;
    return r;
}

FormRead from_form(const std::function<std::optional<std::string>(const std::string&)>& field) {
    FormRead out;
    std::set<std::string> taken;
    for (int n = 1; n <= MAX_CLASSES; ++n) {
        const std::string num = std::to_string(n);
        const std::string code =
            text::truncate(single_spaced(field("wc_code_" + num).value_or("")), 12);
        const std::string name =
            text::truncate(single_spaced(field("wc_name_" + num).value_or("")), 60);
        const std::string rate_text = cleaned_rate(field("wc_rate_" + num).value_or(""));
        if (code.empty() && name.empty() && rate_text.empty())
            continue;
        // One sentence per box, the code's first: the rate is read whenever one is typed, so
        // nothing typed in a row is dropped unread.
        const std::optional<double> rate = rate_text.empty() ? 0.0 : rate_of(rate_text);
        const bool code_taken = !code.empty() && taken.count(code);
        if (code.empty())
            out.errors.emplace_back("wc_code_" + num, "Workers' comp row " + num +
                                                          ": type the class code (like 8832).");
        else if (code_taken)
            out.errors.emplace_back("wc_code_" + num,
                                    "Workers' comp class code " + code + " is typed twice.");
        if (!rate)
            out.errors.emplace_back(
                "wc_rate_" + num,
                (code.empty() ? "Workers' comp row " + num : "Workers' comp class " + code) +
                    ": the rate is dollars per $100 of payroll, from 0 to 100 "
                    "(like 0.35).");
        if (code.empty() || code_taken || !rate)
            continue;
        // Remembered only once the row is taken: a refused row's code doesn't block a later one.
        taken.insert(code);
        out.classes.push_back({code, name, *rate + 0.0});
    }
    return out;
}

std::string to_stored(const std::vector<Class>& list) {
    if (list.empty())
        return "";
    stored_json::json arr = stored_json::json::array();
    for (const auto& c : list)
        arr.push_back({{"code", c.code}, {"name", c.name}, {"rate", c.rate}});
    return stored_json::dumps(arr);
}

std::vector<Class> classes(const db::Row& company) {
    std::vector<Class> out;
    if (!company.has("wc_classes"))
        return out;
    stored_json::json doc;
    try {
        doc = stored_json::loads(db::value_text(company["wc_classes"]));
    } catch (const std::exception&) {
        return out; // unreadable: no classes
    }
    if (!doc.is_array())
        return out;
    for (const auto& item : doc) {
        if (!item.is_object())
            continue;
        Class c;
        c.code = item.contains("code") ? text::strip_spaces(text_of(item, "code")) : "";
        if (c.code.empty())
            continue;
        c.name = text::strip_spaces(text_of(item, "name"));
        if (item.contains("rate"))
            if (auto r = numbers::read_number(item["rate"]); r && std::isfinite(*r))
                c.rate = *r;
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

// The month and day in `year`, or March 1 when that day doesn't exist there (February 29).
dates::Date on_or_march(std::chrono::month m, std::chrono::day d, std::chrono::year year) {
    const std::chrono::year_month_day ymd{year, m, d};
    if (ymd.ok())
        return dates::Date{ymd};
    return dates::Date{std::chrono::year_month_day{year, std::chrono::March, std::chrono::day{1}}};
}

} // namespace

std::pair<dates::Date, dates::Date> policy_year(const db::Row& company, dates::Date today) {
    using namespace std::chrono;
    const year_month_day now{today};
    const auto start = dates::read_date(text::strip(db::column_text(company, "wc_policy_start")));
    if (!start)
        return {dates::Date{now.year() / January / 1}, dates::Date{now.year() / December / 31}};
    const year_month_day s{*start};
    dates::Date first = on_or_march(s.month(), s.day(), now.year());
    // on the anniversary itself the new policy year has begun
    if (first > today)
        first = on_or_march(s.month(), s.day(), now.year() - years{1});
    // The next year begins on the start's own month and day, never on the March 1 that stood in
    // for a missing February 29, so one year ends the day before the next begins.
    const dates::Date next =
        on_or_march(s.month(), s.day(), year_month_day{first}.year() + years{1});
    return {first, next - days{1}};
}

} // namespace tw::workcomp
