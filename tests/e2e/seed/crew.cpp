/*
 * Fills a database with one company and a large crew whose names, rates, hours and punches all
 * follow from the loop index, so every run gives the same people. Dates are the exception: they
 * are counted from the Monday of the current week. Hours, time off and the holiday are stored
 * before the payroll is created and calculated, and punches come last. The employee ids gathered
 * on the way serve the punches and are printed at the end.
 */
#include "crew.hpp"

#include <array>
#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "people.hpp"
#include "store/setting_keys.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/records.hpp"

namespace tw::e2e_seed {

namespace {

// At most 500, which is 25 first names times 20 last names: a larger crew would index past the end
// of LAST.
constexpr int CREW = 500;
// Must not exceed CREW, because the punches take the first entries of the id list.
constexpr int ON_THE_CLOCK = 100;

constexpr std::array<const char*, 25> FIRST = {
    "Ada",  "Ben",  "Cara", "Dan",  "Eve",  "Finn", "Gail", "Hal", "Ida",
    "Jon",  "Kay",  "Leo",  "Mia",  "Ned",  "Opal", "Pete", "Rae", "Sam",
    "Tess", "Umar", "Vera", "Walt", "Xena", "Yuri", "Zoe"};
constexpr std::array<const char*, 20> LAST = {"Abbott", "Barnes", "Carver", "Dalton", "Ellis",
                                              "Foster", "Garner", "Hayes",  "Irwin",  "Jensen",
                                              "Keller", "Lowell", "Mercer", "Nolan",  "Osgood",
                                              "Porter", "Quinn",  "Ramsey", "Sutter", "Tolliver"};
constexpr std::array<const char*, 4> LOCATIONS = {"North", "South", "East", "West"};

} // namespace

void seed_crew(db::Connection& c, const std::string& db_path) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "workweek_start_day, payday_day, feature_checks, check_method, clock_on) VALUES "
              "('Northshore Staffing', '200 Lake St', 'Marquette', 'MI', '49855', 'weekly', 0, "
              "4, 1, 'printed', 1)");
    // Read before any other insert, which would replace the last row id.
    const std::int64_t company = c.last_insert_rowid();
    const dates::Date today = dates::local_today();
    // Weekdays count from 0 for Monday, so on a Thursday three days are taken off; on a Monday the
    // date stays.
    const dates::Date monday = today - std::chrono::days(dates::weekday(today));
    // Day n of this workweek as ISO text: 0 is Monday and 6 is Sunday.
    auto day = [&](int n) { return dates::iso(monday + std::chrono::days(n)); };
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (int i = 0; i < CREW; ++i) {
        Person p;
        // The first name changes with each person and the last name after every 25, so no full
        // name repeats. Person 27 is Cara Barnes, at 17 an hour, in West.
        p.first = FIRST[static_cast<std::size_t>(i) % FIRST.size()];
        p.last = LAST[static_cast<std::size_t>(i) / FIRST.size()];
        p.rate = 17 + i % 9;
        p.location = LOCATIONS[static_cast<std::size_t>(i) % LOCATIONS.size()];
        p.week_schedule = MON_TO_FRI_8H;
        p.street = "1 Bay St";
        p.city = "Marquette";
        p.zip = "49855";
        const std::int64_t id = add_person(c, company, p);
        ids.push_back(id);
        // Unique five-digit PINs, published below.
        c.execute("UPDATE employees SET clock_pin = ? WHERE id = ?",
                  {std::to_string(30000 + i * 7), id});
        // The week's first days typed: Monday 8, Tuesday 7.5 to 8.25, every other Wednesday 8,
        // every tenth person 4 sick hours on Tuesday.
        auto typed = [&](int n, double worked, double sick) {
            c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, "
                      "sick) VALUES (?, ?, ?, ?, ?)",
                      {company, id, day(n), worked, sick});
        };
        // For person 13 this stores 8 hours on Monday, then 7.75 worked and 4 sick on Tuesday;
        // being odd, 13 gets no Wednesday row.
        typed(0, 8, 0);
        typed(1, 7.5 + 0.25 * (i % 4), i % 10 == 3 ? 4 : 0);
        if (i % 2 == 0)
            typed(2, 8, 0);
        // Twenty people, one for each last name, have Thursday off; their typed hours end by
        // Wednesday, so the two never share a day.
        if (i % 25 == 0)
            c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, status) VALUES (?, ?, 'vacation', ?, ?, 8, 'approved')",
                      {company, id, day(3), day(3)});
    }
    c.execute("INSERT INTO company_holidays (company_id, hkey, paid, premium) VALUES (?, "
              "'independence', 1, 1)",
              {company});
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
    engine::NewRun run;
    run.company_id = company;
    run.period_start = day(0);
    run.period_end = day(6);
    // Day 11 is the Friday after the period ends, which agrees with the company's payday_day of 4.
    run.pay_date = day(11);
    const std::int64_t run_id = engine::create_run(c, run);
    // Calculated only now, when the week's hours, vacation and holiday are already in the tables.
    engine::compute_run(c, run_id);
    punchclock::publish(c, db_path);
    // A hundred of them clocked in this morning, after yesterday's shift.
    const auto co = c.query_one("SELECT * FROM companies WHERE id = ?", {company});
    // On a Monday this is the Sunday of the workweek before, so those punches fall outside the
    // payroll's period.
    const std::string yesterday = dates::iso(today - std::chrono::days(1));
    for (int i = 0; i < ON_THE_CLOCK; ++i) {
        const std::int64_t id = ids[static_cast<std::size_t>(i)].get<std::int64_t>();
        // Yesterday's pair closes a shift of eight and a half hours; today's "in" has no "out",
        // which leaves the person on the clock.
        for (const auto& [on, at, kind] :
             {std::tuple{yesterday, "07:00", "in"}, std::tuple{yesterday, "15:30", "out"},
              std::tuple{dates::iso(today), "07:00", "in"}})
            punchclock::add_punch(c, *co, id, on, at, kind, "Card left at home", "owner", today);
    }
    // The ids keep the order of the loop, so a reader can work out each person's PIN from the
    // position: entry 2 has 30014.
    std::cout
        << nlohmann::ordered_json{{"run_id", run_id}, {"week", day(0)}, {"employees", ids}}.dump()
        << std::endl;
}

} // namespace tw::e2e_seed
