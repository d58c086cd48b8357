/*
 * Turns the loosely typed values stored for an employee into the plain structs W4 and MiW4. Both
 * row overloads copy their named columns into a JSON object and hand it to the JSON overloads, so
 * a database row and a stored map go through the same conversions. Those conversions tell an
 * absent key from a null one where it matters, and let unrecognised status text fall back to a
 * default instead of failing.
 */
#include "taxes/formulas/w4.hpp"

#include <cmath>
#include <initializer_list>

#include "core/numbers.hpp"

namespace tw::taxcalc {
namespace {

using json = nlohmann::ordered_json;
using numbers::number_or_zero;
using numbers::truthy;

// Gives back a reference into `rec`, or to one shared null when the key is absent, so callers can
// read any key without a presence test. The reference is good only while `rec` lives.
const json& member(const json& rec, const char* key) {
    static const json null_value;
    if (!rec.is_object())
        return null_value;
    auto it = rec.find(key);
    return it == rec.end() ? null_value : *it;
}

// True for a key that holds null too, a difference `member` cannot show.
bool has(const json& rec, const char* key) {
    return rec.is_object() && rec.contains(key);
}

// Text of a stored value as the form checks compare it; empty for null.
std::string text_of(const json& v) {
    if (v.is_null())
        return "";
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The named columns a row holds, as a map of stored values.
json columns(const db::Row& row, std::initializer_list<const char*> keys) {
    // Starts as an object, not null, and columns the row lacks stay out of it, so `has` can still
    // report them absent.
    json values = json::object();
    for (const char* key : keys)
        if (row.has(key))
            values[key] = db::value_json(row[key]);
    return values;
}

} // namespace

// Matching is exact and case-sensitive: "MFJ" or a non-text value gives single.
taxtables::FilingStatus filing_status_of(const json& v) {
    using taxtables::FilingStatus;
    std::string s = v.is_string() ? v.get<std::string>() : "";
    if (s == "married_jointly" || s == "mfj" || s == "married")
        return FilingStatus::married_jointly;
    if (s == "head_of_household" || s == "hoh")
        return FilingStatus::head_of_household;
    return FilingStatus::single;
}

long count(const json& v) {
    if (!truthy(v))
        return 0;
    auto d = numbers::read_number(v);
    if (!d || !std::isfinite(*d))
        return 0;
    // Cuts toward zero: 2.9 counts as 2, and -0.5 becomes 0.
    double t = std::trunc(*d);
    if (t <= 0)
        return 0;
    // The cap comes before the cast because converting a double too large for a long is undefined.
    return t > 1e15 ? static_cast<long>(1e15) : static_cast<long>(t);
}

W4 read_w4(const json& w) {
    W4 out;
    const json& version = member(w, "w4_version");
    if (truthy(version) && text_of(version) == "pre2020")
        out.form = W4Form::pre2020;
    out.filing_status = filing_status_of(member(w, "filing_status"));
    const json& old = member(w, "w4_old_status");
    std::string old_text = truthy(old) ? text_of(old) : "single";
    out.old_status = old_text == "married"               ? OldStatus::married
                     : old_text == "married_single_rate" ? OldStatus::married_single_rate
                                                         : OldStatus::single;
    out.step2 = truthy(member(w, "step2"));
    out.fit_exempt = truthy(member(w, "fit_exempt"));
    out.nra = truthy(member(w, "nra"));
    // Assigned only when the key is there: a null value gives a count of 0, while a missing key
    // leaves the optional empty.
    if (has(w, "w4_children"))
        out.children = count(member(w, "w4_children"));
    if (has(w, "w4_other_deps"))
        out.other_deps = count(member(w, "w4_other_deps"));
    if (has(w, "w4_other_credits"))
        out.other_credits = number_or_zero(member(w, "w4_other_credits"));
    out.step3 = number_or_zero(member(w, "step3"));
    out.step4a = number_or_zero(member(w, "step4a"));
    out.step4b = number_or_zero(member(w, "step4b"));
    out.step4c = number_or_zero(member(w, "step4c"));
    out.allowances = count(member(w, "w4_allowances"));
    out.fit_extra_pct = number_or_zero(member(w, "fit_extra_pct"));
    return out;
}

W4 read_w4(const db::Row& employee) {
    // These names must match the keys the map overload reads; one left out here would silently
    // read as absent.
    return read_w4(
        columns(employee, {"w4_version", "filing_status", "w4_old_status", "step2", "fit_exempt",
                           "nra", "w4_children", "w4_other_deps", "w4_other_credits", "step3",
                           "step4a", "step4b", "step4c", "w4_allowances", "fit_extra_pct"}));
}

MiW4 read_mi_w4(const json& w) {
    MiW4 out;
    // Exemptions stay doubles and do not go through `count`, so no cut to whole numbers happens
    // here.
    out.exemptions = number_or_zero(member(w, "mi_exemptions"));
    out.additional = number_or_zero(member(w, "mi_additional"));
    out.extra_pct = number_or_zero(member(w, "mi_extra_pct"));
    out.exempt = truthy(member(w, "mi_exempt"));
    out.city_name = text_of(member(w, "city_name"));
    out.city_resident = truthy(member(w, "city_resident"));
    out.city_exemptions = number_or_zero(member(w, "city_exemptions"));
    return out;
}

MiW4 read_mi_w4(const db::Row& employee) {
    return read_mi_w4(
        columns(employee, {"mi_exemptions", "mi_additional", "mi_extra_pct", "mi_exempt",
                           "city_name", "city_resident", "city_exemptions"}));
}

} // namespace tw::taxcalc
