// The holiday pay walk's company: weekly (workweek from Monday, paid Friday), no holidays chosen
// yet (the walk chooses them on the Holidays pages) and a 90-day wait for new hires. Ann Able and
// Ben Baker (hourly, $20, a saved week of Monday to Friday 8 hours), Cara Cole (salaried exempt)
// and Dan Dale (hourly like Ann, hired 2026-10-05, so still waiting at Thanksgiving), with a draft
// payroll for 2026-11-23 to 2026-11-29 paid 2026-12-04.
#include "holidays.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/run/setup.hpp"
#include "store/setting_keys.hpp"

#include "people.hpp"

namespace tw::e2e_seed {

void seed_holidays(db::Connection& c) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "workweek_start_day, payday_day, feature_checks, check_method, hol_weekend, "
              "hol_waiting_days) VALUES ('Birch Lane Foods', '8 Birch Ln', 'Grand Rapids', 'MI', "
              "'49503', 'weekly', 0, 4, 1, 'printed', 'fri_mon', 90)");
    const std::int64_t company = c.last_insert_rowid();
    struct Emp {
        const char *first, *last, *pay_type, *hired;
        double rate, salary;
    };
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const Emp& e : {Emp{"Ann", "Able", "hourly", "2024-01-08", 20.0, 0},
                         Emp{"Ben", "Baker", "hourly", "2024-01-08", 20.0, 0},
                         Emp{"Cara", "Cole", "salary_exempt", "2024-01-08", 0, 1500},
                         Emp{"Dan", "Dale", "hourly", "2026-10-05", 20.0, 0}}) {
        const bool hourly = std::string(e.pay_type) == "hourly";
        Person p;
        p.first = e.first;
        p.last = e.last;
        p.pay_type = e.pay_type;
        p.rate = e.rate;
        p.salary = e.salary;
        p.hired = e.hired;
        p.week_schedule = hourly ? MON_TO_FRI_8H : "";
        p.street = "3 Elm St";
        p.city = "Grand Rapids";
        p.zip = "49503";
        ids.push_back(add_person(c, company, p));
    }
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
    engine::NewRun run;
    run.company_id = company;
    run.period_start = "2026-11-23";
    run.period_end = "2026-11-29";
    run.pay_date = "2026-12-04";
    run.use_schedule = true;
    const std::int64_t run_id = engine::create_run(c, run);
    std::cout << nlohmann::ordered_json{{"run_id", run_id}, {"employees", ids}}.dump() << std::endl;
}

} // namespace tw::e2e_seed
