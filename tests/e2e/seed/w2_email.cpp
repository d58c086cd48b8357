/*
 * Fills a database with a small biweekly company, its employees and two finalized payrolls of last
 * year, then prints the employee ids and that year as JSON. The company row comes first because
 * its row id ties the employees and runs to it. Each payroll is created, computed and finalized in
 * that order, and the current company is set before the first one.
 */
#include "w2_email.hpp"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/dates.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "people.hpp"
#include "store/setting_keys.hpp"

namespace tw::e2e_seed {

void seed_w2_email(db::Connection& c, int smtp_port) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "email_pin_kind, email_smtp_host, email_smtp_port, email_security, "
              "email_username, email_from_address, email_from_name) VALUES ('Maple Street "
              "Bakery', '12 Maple St', 'Lansing', 'MI', '48933', 'biweekly', 'ssn_zip', "
              "'127.0.0.1', ?, 'none', '', 'payroll@maple.example', 'Maple Payroll')",
              {std::int64_t(smtp_port)});
    const std::int64_t company = c.last_insert_rowid();
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    struct Emp {
        const char *first, *last;
        double rate;
    };
    for (const Emp& e : {Emp{"Ann", "Able", 18.5}, Emp{"Ben", "Baker", 22.0}}) {
        Person p;
        p.first = e.first;
        p.last = e.last;
        p.rate = e.rate;
        p.street = "1 Oak St";
        p.city = "Lansing";
        p.zip = "48933";
        ids.push_back(add_person(c, company, p));
    }
    // The ids follow the order of the loop above, so `ids[0]` is Ann; Ben is given no address
    // here.
    c.execute("UPDATE employees SET email='ann@example.com' WHERE id=?",
              {ids[0].get<std::int64_t>()});
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));

    const auto today = std::chrono::year_month_day(dates::local_today());
    const int year = static_cast<int>(today.year()) - 1;
    for (const char* end : {"-11-08", "-11-22"}) {
        // Each date ends a 14-day period, both ends counted, paid five days later: 10-26 to 11-08
        // is paid 11-13, and 11-09 to 11-22 is paid 11-27. The periods meet without a gap or an
        // overlap.
        const dates::Date last = dates::parse_date(std::to_string(year) + end);
        engine::NewRun run;
        run.company_id = company;
        run.period_start = dates::iso(last - std::chrono::days(13));
        run.period_end = dates::iso(last);
        run.pay_date = dates::iso(last + std::chrono::days(5));
        run.use_schedule = true;
        const std::int64_t id = engine::create_run(c, run);
        engine::compute_run(c, id);
        engine::finalize_run(c, id, true); // last year is paid with the one table shipped
    }
    std::cout << nlohmann::ordered_json{{"employees", ids}, {"year", year}}.dump() << std::endl;
}

} // namespace tw::e2e_seed
