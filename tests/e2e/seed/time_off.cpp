// The time-off walk's company: weekly (workweek from Monday, paid Friday), no holidays chosen yet,
// with Ann Able and Ben Baker (hourly, $20, a saved week of Monday to Friday 8 hours) and last
// week's payroll (2026-08-31 to 09-06) finished, so the New payroll page offers the week of Labor
// Day, 2026-09-07 to 09-13, paid 09-18. Approved for that week: Ben's personal day on Wednesday
// 09-09 and Ann's 8 hours of vacation on Tuesday 09-08, from the 40 hours she has for the year.
#include "time_off.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "store/setting_keys.hpp"

#include "people.hpp"

namespace tw::e2e_seed {

void seed_time_off(db::Connection& c) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "workweek_start_day, payday_day, feature_checks, check_method, paid_before_app) "
              "VALUES ('Cedar Point Books', '21 Lake Ave', 'Holland', 'MI', '49423', 'weekly', 0, "
              "4, 1, 'printed', 'no')");
    const std::int64_t company = c.last_insert_rowid();
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const char* first : {"Ann", "Ben"}) {
        Person p;
        p.first = first;
        p.last = std::string(first) == "Ann" ? "Able" : "Baker";
        p.rate = 20;
        p.week_schedule = MON_TO_FRI_8H;
        p.street = "5 Pine St";
        p.city = "Holland";
        p.zip = "49423";
        ids.push_back(add_person(c, company, p));
    }
    // Ann's vacation for the year, so her 8 hours are paid from a balance.
    c.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) VALUES "
              "(?, 'vacation', '2026-01-01', 40, 'Vacation for 2026')",
              {ids[0].get<std::int64_t>()});
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));

    engine::NewRun last;
    last.company_id = company;
    last.period_start = "2026-08-31";
    last.period_end = "2026-09-06";
    last.pay_date = "2026-09-11";
    last.use_schedule = true;
    const std::int64_t last_id = engine::create_run(c, last);
    engine::compute_run(c, last_id);
    engine::finalize_run(c, last_id);

    c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
              "end_date, amount, unit, status, decided_at) VALUES (?, ?, 'floating', "
              "'2026-09-09', '2026-09-09', 1, 'days', 'approved', CURRENT_TIMESTAMP)",
              {company, ids[1].get<std::int64_t>()});
    c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
              "end_date, amount, unit, status, decided_at) VALUES (?, ?, 'vacation', "
              "'2026-09-08', '2026-09-08', 8, 'hours', 'approved', CURRENT_TIMESTAMP)",
              {company, ids[0].get<std::int64_t>()});
    c.commit();
    std::cout << nlohmann::ordered_json{{"last_run_id", last_id}, {"employees", ids}}.dump()
              << std::endl;
}

} // namespace tw::e2e_seed
