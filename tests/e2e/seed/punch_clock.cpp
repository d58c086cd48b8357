/*
 * Serves both ends of the punch clock walk: one function seeds a company and an employee with a
 * PIN, the other later reads back the punches stored in that data folder. Both print a single line
 * of JSON.
 */
#include "punch_clock.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "people.hpp"
#include "store/vault.hpp"
#include "timekeeping/punchclock/pins.hpp"

namespace tw::e2e_seed {

void seed_punch_clock(db::Connection& c, const std::string& db_path, const std::string& pin) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, clock_on) "
              "VALUES ('Birch Lane Bakery', '5 Birch Ln', 'Holland', 'MI', '49423', 'weekly', 1)");
    const std::int64_t company = c.last_insert_rowid();
    Person p;
    p.first = "Ann";
    p.last = "Baker";
    p.pay_type = "hourly";
    p.rate = 18.5;
    p.street = "1 Oak St";
    p.city = "Holland";
    p.zip = "49423";
    const auto ann = add_person(c, company, p);
    c.commit();
    // Runs after the commit, so that the new employee is already in the file at db_path for any
    // other connection that opens it.
    punchclock::set_pin(c, db_path, ann, pin, "owner");
    std::cout << nlohmann::ordered_json{{"company", company}, {"ann", ann}, {"pin", pin}}.dump()
              << "\n";
}

void print_punches(const std::string& db_path, const std::string& password) {
    // The --punches mode returns before main sets up protection or connects, so the unlocking
    // happens here, ahead of the connect.
    vault::unlock(db_path, password);
    auto c = db::connect(db_path);
    // Starts as an array so that a database without punches prints [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : c.query("SELECT employee_id, kind, punch_at, source FROM clock_punches "
                                 "ORDER BY punch_at, id"))
        out.push_back({{"employee_id", r.integer("employee_id")},
                       {"kind", r.text("kind")},
                       {"punch_at", r.text("punch_at")},
                       {"source", r.text("source")}});
    std::cout << out.dump() << "\n";
}

} // namespace tw::e2e_seed
