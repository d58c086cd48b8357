/*
 * Prepares the city tax card and guards the stored city during a save. While the company's city
 * tax is off, city_fields may take the city out of the record, and city_warning later speaks only
 * of a city still in it, so the two must run in that order. For the page, city_context reads
 * today's tax table once and draws the city list, the rates and the home city from that one
 * document.
 */
#include "views/employees/city.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "taxes/tables/mi_cities.hpp"
#include "taxes/tables/store.hpp"

namespace tw::views::employees {

namespace {

// A company record without the setting counts as off, the same as a stored 0.
bool city_tax_on(const db::Row& company) {
    return company.has("feature_city_tax") && company.integer("feature_city_tax") != 0;
}

// The document of the tax table in force today; an empty one without any table.
json todays_table(web::Request& rq) {
    // No connection gives the same empty document as no table, so the callers need a single path
    // for "no cities".
    if (!rq.g.conn)
        return json::object();
    try {
        return taxtables::table_for_date(*rq.g.conn, rq.g.today).data;
    } catch (const std::runtime_error&) {
        return json::object(); // no table installed: the card shows no cities
    }
}

} // namespace

// With city tax on, the city is always left in the record. With it off, it stays only if the form
// sent `city_name` and the save isn't quiet; a hidden card sends nothing, and writing that would
// blank the stored city.
void city_fields(Save& s) {
    if (!city_tax_on(s.company) && (s.quiet || !s.form.has("city_name")))
        s.rec.erase("city_name"); // the stored city stays as it was
}

// Silent when the save has problems, since nothing can be said to be saved then. The city may also
// be absent, because city_fields erased it, or be null or empty.
void city_warning(Save& s) {
    if (!s.problems.empty() || s.quiet || city_tax_on(s.company))
        return;
    auto it = s.rec.find("city_name");
    if (it == s.rec.end() || !it->is_string() || it->get<std::string>().empty())
        return;
    s.notes.emplace_back("warning", it->get<std::string>() +
                                        " is saved as the city, but no city income tax is "
                                        "withheld until you turn on Withhold city income tax in "
                                        "Company Setup.");
}

// A document without the list, or with something other than an object there, gives an empty list.
// Sorting compares the raw text, so capitals come before small letters.
std::vector<std::string> city_names(const json& table_data) {
    std::vector<std::string> out;
    const json* cities = json_value::member_at(table_data, {"city", "cities"});
    if (!cities || !cities->is_object())
        return out;
    for (auto it = cities->begin(); it != cities->end(); ++it)
        out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

// The home city is worked out from the record's `city`, not from `city_name`. It stays empty when
// that is missing or isn't text.
json city_context(web::Request& rq, const json& rec) {
    const json data = todays_table(rq);
    std::string home;
    if (rec.is_object() && rec.contains("city") && rec["city"].is_string())
        home = mi_cities::taxing_city(rec["city"].get<std::string>(), data);
    return {{"cities", city_names(data)},
            {"city_rows", mi_cities::rows(data)},
            {"city_caveat", mi_cities::CAVEAT},
            {"city_list_url", std::string(mi_cities::TREASURY_LIST_URL)},
            {"city_home", home},
            // the tick box, worked out here: the template takes a stored 0 for ticked
            {"city_resident_ticked",
             rec.is_object() && numbers::truthy(rec.value("city_resident", json(0)))}};
}

} // namespace tw::views::employees
