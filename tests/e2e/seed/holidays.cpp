// The holiday pay walk's company: weekly (workweek from Monday, paid Friday), no holidays chosen
// yet (the walk chooses them on the Holidays pages) and a 90-day wait for new hires. Ann Able and
// Ben Baker (hourly, $20, a saved week of Monday to Friday 8 hours), Cara Cole (salaried exempt)
// and Dan Dale (hourly like Ann, hired 2026-10-05, so still waiting at Thanksgiving), with a draft
// payroll for 2026-11-23 to 2026-11-29 paid 2026-12-04.
#include "holidays.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/run_setup.hpp"
#include "store/fieldcrypt.hpp"
#include "store/setting_keys.hpp"

namespace tw::e2e_seed {

namespace {

constexpr const char* EIGHTS =
    R"({"mon": {"kind": "fixed", "hours": 8.0}, "tue": {"kind": "fixed", "hours": 8.0}, )"
    R"("wed": {"kind": "fixed", "hours": 8.0}, "thu": {"kind": "fixed", "hours": 8.0}, )"
    R"("fri": {"kind": "fixed", "hours": 8.0}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";

} // namespace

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
        c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address, city, "
                  "state, zip, hire_date, pay_type, hourly_rate, salary_per_period, "
                  "scheduled_hours_week, scheduled_days_week, week_schedule, filing_status, "
                  "active) VALUES (?, ?, ?, ?, '3 Elm St', 'Grand Rapids', 'MI', '49503', ?, ?, "
                  "?, ?, 40, 5, ?, 'single', 1)",
                  {company, std::string(e.first), std::string(e.last),
                   fieldcrypt::seal(c, db::Value(std::string("123-45-6789"))), std::string(e.hired),
                   std::string(e.pay_type), e.rate, e.salary, std::string(hourly ? EIGHTS : "")});
        ids.push_back(c.last_insert_rowid());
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
