/*
 * Captures the pay and tax terms a check is figured with, stores them as JSON, reads them back and
 * words how they differ from the employee's record today. The TERMS table drives it all: capture,
 * reading, laying terms over a row and comparing each walk it, so a term added there reaches all
 * four. of_line takes a check's terms from the JSON kept on its pay line, or rebuilds them from
 * the line and the current record; put_on then writes them over a row, while differences and
 * changed_sentence turn them into text for the reader. The code keeps no state besides that
 * constant table.
 */
#include "engine/corrections/paid_with.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::paid_with {

// clang-format off
const std::array<Term, 29> TERMS = {{
    {"pay_type", "Pay type", Kind::pay_type},
    {"hourly_rate", "Hourly rate", Kind::rate},
    {"salary_per_period", "Salary per paycheck", Kind::money},
    {"salary_per_year", "Salary per year", Kind::money},
    {"salary_hours_week", "Hours a week the salary pays for", Kind::hours},
    {"state", "State of residence", Kind::text},
    {"city_name", "City for city tax", Kind::text},
    {"city_resident", "Lives in that city", Kind::flag},
    {"city_exemptions", "City exemptions", Kind::count},
    {"w4_version", "W-4 form", Kind::w4_version},
    {"filing_status", "W-4 filing status", Kind::filing_status},
    {"step2", "W-4 Step 2 (multiple jobs) ticked", Kind::flag},
    {"step3", "W-4 Step 3 dependents amount", Kind::money},
    {"w4_children", "W-4 children under 17", Kind::count},
    {"w4_other_deps", "W-4 other dependents", Kind::count},
    {"w4_other_credits", "W-4 other credits", Kind::money},
    {"step4a", "W-4 Step 4(a) other income", Kind::money},
    {"step4b", "W-4 Step 4(b) deductions", Kind::money},
    {"step4c", "W-4 Step 4(c) extra withholding", Kind::money},
    {"fit_extra_pct", "Extra federal withholding (% of gross)", Kind::percent},
    {"fit_exempt", "Exempt from federal withholding", Kind::flag},
    {"fit_exempt_year", "Year of the exempt W-4", Kind::year},
    {"w4_allowances", "Allowances (2019 or earlier W-4)", Kind::count},
    {"w4_old_status", "Marital status (2019 or earlier W-4)", Kind::old_status},
    {"nra", "Nonresident alien", Kind::flag},
    {"mi_exemptions", "Michigan exemptions", Kind::count},
    {"mi_additional", "Additional Michigan withholding", Kind::money},
    {"mi_extra_pct", "Extra Michigan withholding (% of gross)", Kind::percent},
    {"mi_exempt", "Exempt from Michigan withholding", Kind::flag},
}};
// clang-format on

const Term* term(std::string_view column) {
    // The pointer returned leads into the constant table, so it stays valid and the caller must
    // not free it; an unknown column gives null, to be tested before use.
    for (const auto& t : TERMS)
        if (column == t.column)
            return &t;
    return nullptr;
}

namespace {

// JSON booleans become the integers 1 and 0; null, lists and objects become a database null.
db::Value to_value(const json& v) {
    if (v.is_number_integer() || v.is_boolean())
        return db::Value(v.is_boolean() ? std::int64_t{v.get<bool>()} : v.get<std::int64_t>());
    // Integers also pass this test, so they have to be taken first or a count of 2 would turn into
    // a double.
    if (v.is_number())
        return db::Value(v.get<double>());
    if (v.is_string())
        return db::Value(v.get<std::string>());
    return db::Value();
}

// A stored value read as the number it holds; empty text and null are none.
std::optional<double> number_in(const json& v) {
    if (v.is_null() || (v.is_string() && text::strip(v.get<std::string>()).empty()))
        return std::nullopt;
    const std::optional<double> n = db::value_number(to_value(v));
    // NaN and infinity count as no number, so shown says "none" for them rather than printing
    // them.
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

std::string text_in(const json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return "";
    return db::value_text(to_value(v));
}

// A number with no trailing zeros after the point: 40, 37.5, 24.5025.
std::string plain(double v) {
    // Four fixed decimals guarantee a point, which stops the trimming: 40 becomes "40.0000", then
    // "40.", then "40", its own zero kept.
    std::string s = fmt::format("{:.4f}", rounding::r4(v));
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.00001 rounds to zero but can keep its sign, "-0.0000", which
    // trims to "-0".
    return s == "-0" ? "0" : s;
}

} // namespace

// Every term gets an entry: a column the row lacks is held as null, so a partial row still gives a
// full set.
Terms of_employee(const db::Row& emp) {
    Terms out;
    for (const auto& t : TERMS)
        out.values[t.column] = emp.has(t.column) ? db::value_json(emp[t.column]) : json(nullptr);
    return out;
}

std::string to_stored(const Terms& terms) {
    return stored_json::dumps(json{{"from_check", terms.from_check}, {"terms", terms.values}});
}

// Blank text means no terms were kept and gives nothing, while text that is there but malformed
// throws, so the two cases stay apart for the caller.
std::optional<Terms> from_stored(std::string_view stored) {
    if (text::strip(std::string(stored)).empty())
        return std::nullopt;
    const json doc = stored_json::loads(stored, 8);
    if (!doc.is_object() || !doc.contains("terms") || !doc["terms"].is_object())
        throw std::invalid_argument("stored pay terms are not a record of terms");
    Terms out;
    // A record without the from_check key counts as taken from the check; only a stored false
    // value marks it as rebuilt.
    out.from_check = !doc.contains("from_check") || numbers::truthy(doc["from_check"]);
    // Walking TERMS rather than the stored keys drops keys the table doesn't have and fills those
    // missing from the record with null.
    for (const auto& t : TERMS) {
        const auto it = doc["terms"].find(t.column);
        const json v = it == doc["terms"].end() ? json(nullptr) : *it;
        // Only single values pass: a list or object would otherwise be turned silently into a
        // database null by to_value.
        if (!(v.is_null() || v.is_number() || v.is_string() || v.is_boolean()))
            throw std::invalid_argument(std::string("stored pay term ") + t.column +
                                        " is not a value");
        out.values[t.column] = v;
    }
    return out;
}

// Kept terms win outright, with nothing mixed in from today's record. Kept terms that are
// malformed throw out of here, unlike an unreadable detail, which is passed over.
Terms of_line(const db::Row& pay_line, const db::Row& emp_now) {
    if (pay_line.has("paid_with"))
        if (auto kept = from_stored(pay_line.text("paid_with")))
            return *kept;
    // A line figured before lines kept their terms: what it recorded itself, the rest as the
    // record stands.
    Terms out = of_employee(emp_now);
    // Marks the set as rebuilt, since some of its values may be today's rather than those of the
    // payday; to_stored carries the mark along.
    out.from_check = false;
    json detail = json::object();
    if (pay_line.has("detail")) {
        try {
            detail = stored_json::loads(pay_line.text("detail"));
        } catch (const std::invalid_argument&) {
            // An unreadable detail records nothing: the record's values stand for it.
            detail = json::object();
        }
    }
    // Readable JSON that is no object, such as [1], records nothing either.
    if (!detail.is_object())
        detail = json::object();
    // The pay type has to be settled before the rate below, which depends on it. The line's own
    // type goes first: if it says hourly at 18.50 and the employee is now salaried, the terms come
    // out hourly at 18.50.
    std::string pay_type = text_in(out.values["pay_type"]);
    if (const auto p = detail.find("pay_type");
        p != detail.end() && p->is_string() && !p->get<std::string>().empty()) {
        pay_type = p->get<std::string>();
        out.values["pay_type"] = pay_type;
    }
    if (const auto r = detail.find("city_resident"); r != detail.end())
        out.values["city_resident"] = *r;
    if (pay_line.has("city_name"))
        out.values["city_name"] = pay_line.text("city_name");
    // Only an hourly line's rate is the rate it was paid at; a salaried line keeps its regular
    // rate there.
    if (pay_type == "hourly" && pay_line.has("rate") && !pay_line.is_null("rate"))
        out.values["hourly_rate"] = pay_line.real("rate");
    return out;
}

// Changes the row in place, and only in columns it already has. A term missing from the set is
// written as null, not left at the row's value.
void put_on(db::Row& row, const Terms& terms) {
    for (const auto& t : TERMS) {
        if (!row.has(t.column))
            continue;
        const auto it = terms.values.find(t.column);
        row.at(t.column) = it == terms.values.end() ? db::Value() : to_value(*it);
    }
}

// The wording is also what differences compares, so a change here changes which terms count as
// changed. Codes not listed fall to the last wording of their kind, for example "Hourly" for an
// empty pay type.
std::string shown(const Term& t, const json& value) {
    const std::string typed = text_in(value);
    const std::optional<double> n = number_in(value);
    switch (t.kind) {
    case Kind::pay_type:
        if (typed == "salary_exempt")
            return "Salaried, exempt from overtime";
        if (typed == "salary_nonexempt")
            return "Salaried, non-exempt";
        return "Hourly";
    case Kind::filing_status:
        if (typed == "married_jointly" || typed == "mfj" || typed == "married")
            return "Married filing jointly";
        if (typed == "head_of_household" || typed == "hoh")
            return "Head of household";
        return "Single or Married filing separately";
    case Kind::w4_version:
        return typed == "pre2020" ? "2019 or earlier" : "2020 or later";
    case Kind::old_status:
        if (typed == "married")
            return "Married";
        if (typed == "married_single_rate")
            return "Married, but withhold at higher Single rate";
        return "Single";
    case Kind::money:
        return n ? money::dollars(*n) : "none";
    case Kind::rate:
        // Cents are enough when rounding to two and four places agree: 18.5 shows as $18.50, but
        // 24.5025 shows as $24.5025, not cut to $24.50.
        return n ? "$" + (rounding::r2(*n) == rounding::r4(*n) ? fmt::format("{:.2f}", *n)
                                                               : plain(*n))
                 : "none";
    case Kind::hours:
    case Kind::count:
        return n ? plain(*n) : "none";
    case Kind::percent:
        return n ? plain(*n) + "%" : "none";
    case Kind::year:
        // A year of 0 is shown like an empty one.
        return n && *n != 0 ? plain(*n) : "none";
    case Kind::flag:
        return numbers::truthy(value) ? "Yes" : "No";
    case Kind::text:
        return text::strip(typed).empty() ? "none" : text::strip(typed);
    }
    return typed;
}

// Compares what a reader would see, not the raw values: "mfj" and "married" both read "Married
// filing jointly", so they are no difference, nor are 2 and 2.0 as a count. The results follow the
// order of TERMS.
std::vector<Difference> differences(const Terms& terms, const db::Row& emp_now) {
    std::vector<Difference> out;
    const Terms now = of_employee(emp_now);
    for (const auto& t : TERMS) {
        const auto it = terms.values.find(t.column);
        const std::string then = shown(t, it == terms.values.end() ? json(nullptr) : *it);
        const std::string today = shown(t, now.values[t.column]);
        if (then != today)
            out.push_back({t.column, t.label, then, today});
    }
    return out;
}

// No differences give an empty string, so the caller can test it to leave the notice out. One part
// reads, for example, "Hourly rate $18.50 on the check, $20.00 today".
std::string changed_sentence(const std::string& name, const std::vector<Difference>& diffs) {
    if (diffs.empty())
        return "";
    std::vector<std::string> parts;
    for (const auto& d : diffs)
        parts.push_back(std::string(d.label) + " " + d.on_check + " on the check, " + d.today +
                        " today");
    return name + "'s record has changed since this check was paid (" + text::join(parts, "; ") +
           "). This correction pays with what the check was paid with; change it below if the "
           "check itself was wrong.";
}

} // namespace tw::paid_with
