/*
 * Turns a tax-table document into the typed TaxTable, failing at once with the dotted path of the
 * first figure that is missing or unreadable. read_table drives it: required() fetches single
 * figures, while federal() and cities() build the parts that have optional members or lists. They
 * look members up through find() and read values through number_at(), so the error sentences share
 * one wording. A table that comes back has all its required figures; what may be left out becomes
 * 0, an empty optional or an empty map.
 */
#include "taxes/formulas/tax_table.hpp"

#include "core/json_value.hpp"

#include <initializer_list>

#include "core/numbers.hpp"

namespace tw::taxtables {
namespace {

using json = nlohmann::ordered_json;

// {"fica", "ss_rate"} becomes "fica.ss_rate", the form the error sentences use.
std::string dotted(std::initializer_list<std::string_view> keys) {
    std::string out;
    for (auto k : keys) {
        if (!out.empty())
            out += '.';
        out += k;
    }
    return out;
}

// Doesn't return, which is why callers go on to dereference the pointer they have just tested
// without an else branch.
[[noreturn]] void missing(const std::string& path) {
    throw TaxTableError("The tax table is missing " + path + ".");
}

[[noreturn]] void not_a_number(const std::string& path) {
    throw TaxTableError("The tax table's " + path + " is not a number.");
}

// The member at the end of `keys`, or nullptr when a key is absent or a step is not a map.
const json* find(const json& doc, std::initializer_list<std::string_view> keys) {
    return json_value::member_at(doc, keys);
}

double number_at(const json& v, const std::string& path) {
    auto d = numbers::read_number(v);
    if (!d)
        not_a_number(path);
    return *d;
}

// A figure the formulas cannot do without.
double required(const json& doc, std::initializer_list<std::string_view> keys) {
    // The key is looked for before the value is read, so an absent figure and an unreadable one
    // are reported differently.
    const json* v = find(doc, keys);
    if (!v)
        missing(dotted(keys));
    return number_at(*v, dotted(keys));
}

// A figure that may be left out: absent when the key is not there.
std::optional<double> optional(const json& section, std::string_view key, const std::string& path) {
    // Leaving the key out is allowed, but a key that is there must hold a number: number_at()
    // throws instead of treating bad content as absent.
    if (!section.is_object())
        return std::nullopt;
    auto it = section.find(key);
    if (it == section.end())
        return std::nullopt;
    return number_at(*it, path + "." + std::string(key));
}

// Rows keep the document's order and aren't sorted. An empty list is reported as missing, since no
// tax can be looked up in it.
Schedule schedule(const json& doc, std::string_view set, std::string_view status) {
    std::string path = dotted({"federal", "brackets", set, status});
    const json* rows = find(doc, {"federal", "brackets", set, status});
    if (!rows || !rows->is_array() || rows->empty())
        missing(path);
    Schedule out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        // One bad row refuses the whole table. Columns past the third are ignored.
        if (!row.is_array() || row.size() < 3)
            throw TaxTableError("The tax table's " + path +
                                " rows must be [at_least, base_tax, rate].");
        out.push_back({number_at(row[0], path), number_at(row[1], path), number_at(row[2], path)});
    }
    return out;
}

// Values are matched to members by position, so the order must stay that of ScheduleSet. All three
// statuses are needed in both the standard and the step2 set.
ScheduleSet schedule_set(const json& doc, std::string_view set) {
    return {schedule(doc, set, "married_jointly"), schedule(doc, set, "single"),
            schedule(doc, set, "head_of_household")};
}

FederalFigures federal(const json& doc) {
    // Must come before the indexing below: operator[] on a const json object has undefined
    // behavior for an absent key, where find() gives nullptr.
    if (!find(doc, {"federal"}))
        missing("federal");
    const json& fed = doc["federal"];
    FederalFigures f;
    f.standard = schedule_set(doc, "standard");
    f.step2 = schedule_set(doc, "step2");
    f.step2_adjustment_married_jointly =
        required(doc, {"federal", "step2_unchecked_adjustment", "married_jointly"});
    f.step2_adjustment_other = required(doc, {"federal", "step2_unchecked_adjustment", "other"});
    // Optional amounts: an empty or false section counts as none at all.
    const json* dc = find(fed, {"dependent_credits"});
    if (dc && numbers::truthy(*dc)) {
        // An absent credit becomes 0, whereas the nra_addition amounts below stay empty optionals,
        // so a reader can tell "not in the table" from 0.
        f.child_credit = optional(*dc, "child_under_17", "federal.dependent_credits").value_or(0.0);
        f.other_dependent_credit =
            optional(*dc, "other_dependent", "federal.dependent_credits").value_or(0.0);
    }
    const json* nra = find(fed, {"nra_addition"});
    if (nra && numbers::truthy(*nra)) {
        f.nra_annual = optional(*nra, "annual", "federal.nra_addition");
        f.nra_annual_pre2020 = optional(*nra, "annual_pre2020", "federal.nra_addition");
    }
    const json* av = find(fed, {"pre2020_allowance_value"});
    if (av && numbers::truthy(*av))
        f.pre2020_allowance_value = number_at(*av, "federal.pre2020_allowance_value");
    return f;
}

// A document without cities is valid and gives an empty map. Once a city is listed, though, both
// of its rates are needed, and a missing one stops the whole table from loading.
std::map<std::string, CityRates, std::less<>> cities(const json& doc) {
    std::map<std::string, CityRates, std::less<>> out;
    const json* cs = find(doc, {"city", "cities"});
    if (!cs || !cs->is_object())
        return out;
    for (const auto& [name, entry] : cs->items()) {
        const std::string path = "city.cities." + name;
        auto rate = [&](std::string_view key) {
            const json* v = find(entry, {key});
            if (!v)
                missing(path + "." + std::string(key));
            return number_at(*v, path + "." + std::string(key));
        };
        CityRates r;
        r.resident = rate("resident");
        r.nonresident = rate("nonresident");
        if (const json* ex = find(entry, {"exemption"})) {
            // Null or empty text counts as an exemption of 0; any other content has to read as a
            // number.
            bool empty =
                ex->is_null() || (ex->is_string() && ex->get_ref<const std::string&>().empty());
            r.exemption = empty ? 0.0 : number_at(*ex, path + ".exemption");
        }
        out.emplace(name, r);
    }
    return out;
}

} // namespace

// `single` leaves the switch by break and shares the final return, which also gives the function a
// result for a value outside the listed ones.
const Schedule& ScheduleSet::of(FilingStatus status) const {
    switch (status) {
    case FilingStatus::married_jointly:
        return married_jointly;
    case FilingStatus::head_of_household:
        return head_of_household;
    case FilingStatus::single:
        break;
    }
    return single;
}

// Gives nullptr for a city the table doesn't list; the name must match exactly. The pointer leads
// into this table's map and is good only as long as the table is.
const CityRates* TaxTable::city(std::string_view name) const {
    auto it = cities.find(name);
    return it == cities.end() ? nullptr : &it->second;
}

// The braced lists fill their structs by position, so a figure added or moved here has to follow
// the member order in the struct; two swapped numbers would compile without complaint.
TaxTable read_table(const json& doc) {
    TaxTable t;
    t.federal = federal(doc);
    t.fica = {required(doc, {"fica", "ss_rate"}), required(doc, {"fica", "ss_wage_base"}),
              required(doc, {"fica", "medicare_rate"}),
              required(doc, {"fica", "addl_medicare_rate"}),
              required(doc, {"fica", "addl_medicare_threshold"})};
    t.futa = {required(doc, {"futa", "rate"}), required(doc, {"futa", "wage_base"})};
    t.suta = {required(doc, {"suta", "wage_base_qualified"}),
              required(doc, {"suta", "wage_base_delinquent"}),
              required(doc, {"suta", "new_employer_rate"})};
    t.michigan = {required(doc, {"michigan", "rate"}),
                  required(doc, {"michigan", "exemption_amount"})};
    // The one section read here that may be absent altogether.
    t.cities = cities(doc);
    t.sick = {required(doc, {"sick", "hours_worked_per_hour_accrued"}),
              required(doc, {"sick", "small_employer_max_employees"}),
              required(doc, {"sick", "small_usage_cap"}),
              required(doc, {"sick", "large_usage_cap"}),
              required(doc, {"sick", "small_carryover_cap"}),
              required(doc, {"sick", "large_carryover_cap"})};
    t.overtime = {required(doc, {"overtime", "weekly_threshold_hours"}),
                  required(doc, {"overtime", "multiplier"})};
    return t;
}

} // namespace tw::taxtables
