/*
 * Works out which payment methods an agency or city is offered and keeps a company's choice for
 * each city. City names pass through city_key both when a method is saved and when it is looked
 * up, so differently typed forms of one name meet at the same entry. Each read of the stored
 * object goes through read_methods, which leaves out entries that hold no city method; a save
 * merges its values into that filtered result and writes the whole object back, which is how
 * unusable entries disappear.
 */
#include "taxes/taxpay/methods.hpp"

#include <algorithm>
#include <set>

#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {

namespace {

bool is_city_method(std::string_view method) {
    return std::find(CITY_METHODS.begin(), CITY_METHODS.end(), method) != CITY_METHODS.end();
}

// The saved object's members that hold a city method. Text that is not a JSON object (a value
// written by hand, or damaged) reads as none, so the next save writes a sound one.
std::map<std::string, std::string> read_methods(db::Connection& conn, const std::string& key) {
    std::map<std::string, std::string> out;
    std::string text = db::get_setting(conn, key);
    if (text.empty())
        return out;
    stored_json::json saved;
    try {
        saved = stored_json::loads(text);
    } catch (const std::exception&) {
        return out;
    }
    if (!saved.is_object())
        return out;
    // Each member is judged by itself, so one holding a number or an unknown method is passed over
    // while its neighbours still count. is_string comes first because get<std::string> throws on
    // another type.
    for (const auto& [city, method] : saved.items())
        if (method.is_string() && is_city_method(method.get<std::string>()))
            out[city] = method.get<std::string>();
    return out;
}

} // namespace

std::vector<MethodChoice> methods_for(std::string_view agency, std::string_view kind) {
    std::vector<MethodChoice> out;
    // The kind is tested as well as the agency because Detroit's tax goes to "mi", which is no
    // city agency: with kind "city" it still gets the short list, while "mi" alone gets all of
    // METHODS.
    const bool city = kind == "city" || is_city_agency(agency);
    for (const auto& [key, words] : METHODS)
        if (!city || is_city_method(key))
            out.emplace_back(key, method_label(key, agency));
    return out;
}

std::string city_key(std::string_view name) {
    // Bytes of a letter outside a-z (UTF-8 ones included) end a word like punctuation.
    const std::string plain = text::lower(text::strip_spaces(name));
    std::string out;
    // A separator is only remembered here and written when the next kept character arrives, so a
    // trailing run leaves nothing: "St. Clair!" gives "st", then "_clair", and the "!" is dropped.
    bool gap = false;
    for (const char c : plain) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !out.empty())
                out += '_';
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string city_agency(std::string_view name) {
    const std::string key = city_key(name);
    return key == "detroit" ? "mi" : "city_" + key;
}

std::string city_methods_setting(std::int64_t company_id) {
    return setting_keys::TAXPAY_CITY_METHODS_PREFIX + std::to_string(company_id);
}

std::map<std::string, std::string> city_methods(db::Connection& conn, std::int64_t company_id) {
    return read_methods(conn, city_methods_setting(company_id));
}

std::string city_method(db::Connection& conn, std::int64_t company_id, std::string_view name) {
    const auto saved = city_methods(conn, company_id);
    // A key passes through city_key unchanged ("grand_rapids" is split at its "_" and joined
    // again), which is why either form finds the entry.
    const auto it = saved.find(city_key(name));
    return it == saved.end() ? "electronic" : it->second;
}

std::vector<std::string> save_city_methods(db::Connection& conn, std::int64_t company_id,
                                           const CityMethodValues& values) {
    std::vector<std::string> out;
    for (const auto& [name, method] : values)
        if (!is_city_method(method))
            out.push_back("Pick a payment method for " + name + " city tax.");
    if (!out.empty())
        return out;
    const std::string key = city_methods_setting(company_id);
    // Read under the write lock: a save made meanwhile for other cities is kept, not lost.
    db::Transaction tx(conn);
    auto saved = read_methods(conn, key);
    for (const auto& [name, method] : values)
        saved[city_key(name)] = method;
    stored_json::json object = stored_json::json::object();
    for (const auto& [city, method] : saved)
        object[city] = method;
    stored_json::DumpOptions options;
    options.sort_keys = true;
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {key, stored_json::dumps(object, options)});
    tx.commit();
    return out;
}

std::vector<std::string> cities_withheld(db::Connection& conn, std::int64_t company_id) {
    std::vector<std::string> names;
    std::set<std::string> keys;
    const auto keep = [&](const db::Rows& rows) {
        for (const auto& row : rows) {
            std::string name = text::strip_spaces(db::column_text(row, "city_name"));
            // insert answers false for a key already met, so with "Detroit" among the employees
            // and "DETROIT" on a pay line only the employees' form is listed. The employees' query
            // must therefore run first.
            if (keys.insert(city_key(name)).second)
                names.push_back(std::move(name));
        }
    };
    // ORDER BY makes the form listed for a city typed several ways the same on every call.
    keep(conn.query("SELECT DISTINCT city_name FROM employees WHERE company_id=? AND "
                    "COALESCE(city_name,'')<>'' ORDER BY city_name",
                    {company_id}));
    keep(conn.query("SELECT DISTINCT pl.city_name FROM pay_lines pl JOIN payroll_runs r ON "
                    "r.id=pl.run_id WHERE r.company_id=? AND r.status='final' AND "
                    "COALESCE(pl.city_name,'')<>'' ORDER BY pl.city_name",
                    {company_id}));
    // Each query is ordered only within itself, so the joined list needs a sort of its own;
    // lowering both sides puts "ann arbor" before "Detroit".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return text::lower(a) < text::lower(b);
    });
    return names;
}

} // namespace tw::taxpay
