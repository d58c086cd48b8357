// The who's-off walk's company, Juniper Hardware, with every kind of row the Dashboard's list
// has, all dated from today so the list always shows them: Dot Dale's automatic birthday day
// off on the first weekday three or more days out, Plant Day (a paid day of the company's own)
// on the first weekday a week after that, and Eli Eaton's 16 hours of vacation from tomorrow,
// waiting for a decision.
#include "whos_off.hpp"

#include <chrono>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/setting_keys.hpp"

#include "people.hpp"

namespace tw::e2e_seed {

namespace {

dates::Date weekday_from(dates::Date d) {
    while (dates::weekday(d) > 4)
        d += std::chrono::days(1);
    return d;
}

} // namespace

void seed_whos_off(db::Connection& c) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "paid_before_app, float_birthday, float_birthday_rule) VALUES ('Juniper "
              "Hardware', '8 Elm St', 'Alpena', 'MI', '49707', 'weekly', 'no', 1, 'auto')");
    const std::int64_t company = c.last_insert_rowid();
    const dates::Date today = dates::local_today();
    const dates::Date birthday = weekday_from(today + std::chrono::days(3));
    const dates::Date plant_day = weekday_from(birthday + std::chrono::days(7));
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const char* first : {"Dot", "Eli"}) {
        Person p;
        p.first = first;
        p.last = std::string(first) == "Dot" ? "Dale" : "Eaton";
        p.rate = 19;
        p.week_schedule = MON_TO_FRI_8H;
        p.street = "3 Oak St";
        p.city = "Alpena";
        p.zip = "49707";
        ids.push_back(add_person(c, company, p));
    }
    // Born in 1992, a leap year, so any month and day has a birthday.
    c.execute("UPDATE employees SET birth_date = ? WHERE id = ?",
              {"1992" + dates::iso(birthday).substr(4), ids[0].get<std::int64_t>()});
    c.execute("INSERT INTO custom_holidays (company_id, name, rule, once_date, paid) VALUES (?, "
              "'Plant Day', 'once', ?, 1)",
              {company, dates::iso(plant_day)});
    const std::int64_t holiday = c.last_insert_rowid();
    c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
              "end_date, amount, unit, status) VALUES (?, ?, 'vacation', ?, ?, 16, 'hours', "
              "'pending')",
              {company, ids[1].get<std::int64_t>(), dates::iso(today + std::chrono::days(1)),
               dates::iso(today + std::chrono::days(2))});
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
    std::cout << nlohmann::ordered_json{{"employees", ids},
                                        {"birthday", dates::iso(birthday)},
                                        {"holiday", holiday},
                                        {"plant_day", dates::iso(plant_day)}}
                     .dump()
              << std::endl;
}

} // namespace tw::e2e_seed
