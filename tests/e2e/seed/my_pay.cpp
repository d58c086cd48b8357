// The My pay walk's company, Birch Lane Bakery: weekly (workweek from Monday, paid the Friday
// after the week), with Ann Able ($20 an hour, vacation kept by the hour: 40 hours given this
// year, none earned per hour, so only what she takes moves it) and Ben Baker ($22), both Monday
// to Friday 8 hours. Ann signs in as "ann" with the employee role. The day she will ask for is
// the first weekday after today; the week before its week is finished, its own week is a draft.
#include "my_pay.hpp"

#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"

#include "people.hpp"

namespace tw::e2e_seed {

namespace {

using std::chrono::days;

dates::Date next_weekday(dates::Date d) {
    do
        d += days(1);
    while (dates::weekday(d) > 4);
    return d;
}

} // namespace

void seed_my_pay(db::Connection& c, const std::string& db_path, const std::string& password) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "workweek_start_day, payday_day, feature_checks, check_method, paid_before_app) "
              "VALUES ('Birch Lane Bakery', '9 Birch Ln', 'Marquette', 'MI', '49855', 'weekly', "
              "0, 4, 1, 'printed', 'no')");
    const std::int64_t company = c.last_insert_rowid();
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const char* first : {"Ann", "Ben"}) {
        Person p;
        p.first = first;
        p.last = std::string(first) == "Ann" ? "Able" : "Baker";
        p.rate = std::string(first) == "Ann" ? 20 : 22;
        p.week_schedule = MON_TO_FRI_8H;
        p.street = "4 Spruce St";
        p.city = "Marquette";
        p.zip = "49855";
        ids.push_back(add_person(c, company, p));
    }
    const std::int64_t ann = ids[0].get<std::int64_t>();
    c.execute("UPDATE employees SET ssn_last4 = '6789', vac_method = 'per_hour', vac_rate = 0 "
              "WHERE id = ?",
              {ann});

    const dates::Date today = dates::local_today();
    const dates::Date ask = next_weekday(today);
    const dates::Date monday = ask - days(dates::weekday(ask));
    c.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) VALUES "
              "(?, 'vacation', ?, 40, 'Vacation for the year')",
              {ann, dates::iso(monday - days(28))});
    c.execute("INSERT INTO app_users (username, display_name, role, employee_id, created_by) "
              "VALUES ('ann', 'Ann Able', 'employee', ?, 'owner')",
              {ann});
    c.commit();
    vault::set_user_password(db_path, *vault::get_key(db_path), "ann", std::string_view(password));
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));

    auto week = [&](dates::Date start) {
        engine::NewRun run;
        run.company_id = company;
        run.period_start = dates::iso(start);
        run.period_end = dates::iso(start + days(6));
        run.pay_date = dates::iso(start + days(11));
        run.use_schedule = true;
        return engine::create_run(c, run);
    };
    const std::int64_t last = week(monday - days(7));
    engine::compute_run(c, last);
    // Near New Year the pay date falls in a year whose tax table isn't shipped yet.
    engine::finalize_run(c, last, /*confirm_table=*/true);
    const std::int64_t draft = week(monday);
    // A paycheck of last year, finished, so My pay offers that year's W-2.
    const int last_year = static_cast<int>(std::chrono::year_month_day(today).year()) - 1;
    const std::string old_pay = std::to_string(last_year) + "-12-18";
    c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
              "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
              {company, std::to_string(last_year) + "-12-08", std::to_string(last_year) + "-12-14",
               old_pay});
    c.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 800, 640)",
              {c.last_insert_rowid(), ann});
    c.commit();
    std::cout << nlohmann::ordered_json{{"employees", ids},
                                        {"user", "ann"},
                                        {"user_password", password},
                                        {"last_run_id", last},
                                        {"run_id", draft},
                                        {"period_start", dates::iso(monday)},
                                        {"period_end", dates::iso(monday + days(6))},
                                        {"pay_date", dates::iso(monday + days(11))},
                                        {"ask_day", dates::iso(ask)},
                                        {"other_day", dates::iso(ask + days(7))},
                                        {"w2_year", last_year}}
                     .dump()
              << std::endl;
}

} // namespace tw::e2e_seed
