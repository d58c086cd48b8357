/*
 * Adds absent keys to a tax table in three steps: dependent credits, the defaults of the table's
 * year, then table_extras. A table without a federal object is returned untouched, before any of
 * them.
 */
#include "taxes/taxtables_normalize.hpp"

#include "taxes/number_text.hpp"
#include "taxes/table_extras.hpp"

namespace tw::taxtables {

using json = nlohmann::ordered_json;

const json& DEPENDENT_CREDIT_DEFAULTS() {
    static const json defaults = {{"child_under_17", 2200}, {"other_dependent", 500}};
    return defaults;
}

const std::map<long long, json>& YEAR_FEDERAL_DEFAULTS() {
    static const std::map<long long, json> defaults = {
        {2026, json{{"nra_addition", {{"annual", 16100}, {"annual_pre2020", 11800}}},
                    {"pre2020_allowance_value", 4300}}}};
    return defaults;
}

json& normalize(json& t) {
    if (!t.is_object())
        return t;
    const auto federal_it = t.find("federal");
    if (federal_it == t.end() || !federal_it->is_object())
        return t;
    json& federal = *federal_it;
    if (!federal.contains("dependent_credits"))
        federal["dependent_credits"] = json::object();
    // Taken after the insertion above because ordered_json keeps its members in a vector, where
    // adding one can move the others.
    json& credits = federal["dependent_credits"];
    if (credits.is_object()) {
        const json& defaults = DEPENDENT_CREDIT_DEFAULTS();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            if (!credits.contains(it.key()))
                credits[it.key()] = it.value();
    }
    const auto year_it = t.find("year");
    // A missing year becomes 0, which has no entry, so no year keys are added.
    const long long year = year_it == t.end() ? 0 : number_text::whole_number(*year_it);
    const auto& by_year = YEAR_FEDERAL_DEFAULTS();
    // Only whole keys are tested: a 2026 table with its own nra_addition keeps it as it is, even
    // without annual_pre2020 inside.
    if (const auto entry = by_year.find(year); entry != by_year.end())
        for (auto it = entry->second.begin(); it != entry->second.end(); ++it)
            if (!federal.contains(it.key()))
                federal[it.key()] = it.value();
    table_extras::fill(t);
    return t;
}

}  // namespace tw::taxtables
