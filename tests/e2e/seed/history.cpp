/*
 * Creates a company with two employees and writes a short change history for them straight into
 * the log table. The entries have fixed times in rising order, so what a walk reads does not
 * depend on the day it runs. The employees must exist first, since each entry refers to one by id.
 */
#include "history.hpp"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "people.hpp"
#include "store/audit.hpp"
#include "store/setting_keys.hpp"

namespace tw::e2e_seed {

void seed_history(db::Connection& c) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency) VALUES "
              "('Maple Street Bakery', '12 Maple St', 'Lansing', 'MI', '48933', 'biweekly')");
    const std::int64_t company = c.last_insert_rowid();
    Person ann;
    ann.first = "Ann";
    ann.last = "Able";
    ann.rate = 18.5;
    Person ben;
    ben.first = "Ben";
    ben.last = "Baker";
    ben.rate = 22.0;
    const std::int64_t a = add_person(c, company, ann);
    const std::int64_t b = add_person(c, company, ben);
    // Writes one log row. The employee's id is bound twice, as the changed entity and as the
    // employee it belongs to, and both values pass through audit::mask with their field's name
    // before they are stored.
    auto change = [&](const std::string& at, const std::string& kind, std::int64_t emp,
                      const std::string& field, const std::string& old_v, const std::string& new_v,
                      const std::string& note) {
        c.execute("INSERT INTO change_log (at, company_id, who, win_user, kind, entity, "
                  "entity_id, employee_id, field, old_value, new_value, note) VALUES "
                  "(?,?,'owner','pat',?,'employee',?,?,?,?,?,?)",
                  {at, company, kind, emp, emp, field, audit::mask(field, old_v),
                   audit::mask(field, new_v), note});
    };
    // The new value matches the 18.5 that Ann's own record holds.
    change("2026-03-02 09:14:05", "pay", a, "rate", "17.75", "18.5", "Yearly raise");
    // The two account numbers differ in their last digit alone.
    change("2026-03-03 10:02:41", "bank", b, "account", "000123456780", "000123456789",
           "New account at the credit union");
    // An empty old value stands for something newly added. The new one starts with an equals sign,
    // which a spreadsheet would take for a formula and show as 5.
    change("2026-03-05 15:30:00", "deduction", a, "name", "", "=2+3", "");
    change("2026-03-09 08:45:12", "w4", b, "filing_status", "single", "married", "");
    change("2026-03-12 11:20:33", "employee", a, "phone", "517-555-0100", "517-555-0199", "");
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
    // The ids are printed under first names, so a walk can open either employee without searching.
    std::cout << nlohmann::ordered_json{{"ann", a}, {"ben", b}}.dump() << std::endl;
}

} // namespace tw::e2e_seed
