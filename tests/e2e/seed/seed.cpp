// Makes a data folder for the payroll page's browser walk: the password set, the agreement
// accepted, the shipped tax tables, one biweekly company with three employees (two hourly, one
// with a bank account, and one salaried), three earlier finished payrolls of their scheduled
// hours (so unusual figures get "Check this" warnings) and a draft payroll whose period ends
// today. Prints the ids as JSON. With --newer-table-reminder the tax-table reminders also say that
// the update source has a newer table, a reminder that can be snoozed whatever the date.
//
// tw_e2e_seed <data folder> <password> [--newer-table-reminder]
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/finalize.hpp"
#include "engine/run_compute.hpp"
#include "engine/run_setup.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/protect.hpp"
#include "store/setting_keys.hpp"
#include "taxes/taxtables_store.hpp"
#include "web/agreement.hpp"

using namespace tw;

int main(int argc, char** argv) {
    const bool newer_reminder = argc == 4 && std::string(argv[3]) == "--newer-table-reminder";
    if (argc != 3 && !newer_reminder) {
        std::cerr << "usage: tw_e2e_seed <data folder> <password> [--newer-table-reminder]\n";
        return 2;
    }
    try {
        const std::string db_path = std::string(argv[1]) + "/payroll.db";
        protect::setup(db_path, std::string_view(argv[2]));
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        db::init_db(c);
        users::ensure_owner(c);
        taxtables::after_schema(c, TW_SOURCE_DIR "/tax_tables");
        c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
                  "feature_direct_deposit, feature_checks, check_method) VALUES ('Maple Street "
                  "Bakery', '12 Maple St', 'Lansing', 'MI', '48933', 'biweekly', 1, 1, "
                  "'printed')");
        const std::int64_t company = c.last_insert_rowid();
        struct Emp {
            const char *first, *last, *pay_type;
            double rate, salary;
        };
        nlohmann::ordered_json ids = nlohmann::ordered_json::array();
        for (const Emp& e :
             {Emp{"Ann", "Able", "hourly", 18.5, 0}, Emp{"Ben", "Baker", "hourly", 22.0, 0},
              Emp{"Cara", "Cole", "salary_exempt", 0, 2400}}) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address, "
                      "city, state, zip, hire_date, pay_type, hourly_rate, salary_per_period, "
                      "scheduled_hours_week, scheduled_days_week, filing_status, active) VALUES "
                      "(?, ?, ?, ?, '1 Oak St', 'Lansing', 'MI', '48933', '2024-01-08', ?, ?, ?, "
                      "40, 5, 'single', 1)",
                      {company, std::string(e.first), std::string(e.last),
                       fieldcrypt::seal(c, db::Value(std::string("123-45-6789"))),
                       std::string(e.pay_type), e.rate, e.salary});
            ids.push_back(c.last_insert_rowid());
        }
        c.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
                  "prenote_status) VALUES (?, ?, ?, 'checking', 'verified')",
                  {ids[1].get<std::int64_t>(),
                   fieldcrypt::seal(c, db::Value(std::string("072000326"))),
                   fieldcrypt::seal(c, db::Value(std::string("000123456789")))});
        c.commit();
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
        if (newer_reminder)
            db::set_setting(c, setting_keys::REMOTE_SUMMARY,
                            db::Value(std::string(
                                R"([{"state": "newer", "year": 2031, "version": "2031.1"}])")));

        const dates::Date today = dates::local_today();
        auto draft = [&](dates::Date end) {
            engine::NewRun run;
            run.company_id = company;
            run.period_start = dates::iso(end - std::chrono::days(13));
            run.period_end = dates::iso(end);
            run.pay_date = dates::iso(end + std::chrono::days(3));
            run.use_schedule = true;
            return engine::create_run(c, run);
        };
        for (int back = 3; back >= 1; --back) {
            const std::int64_t past = draft(today - std::chrono::days(14 * back));
            engine::compute_run(c, past);
            engine::finalize_run(c, past);
        }
        const std::int64_t run_id = draft(today);
        std::cout << nlohmann::ordered_json{{"run_id", run_id}, {"employees", ids}}.dump()
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "seeding failed: " << e.what() << "\n";
        return 1;
    }
}
