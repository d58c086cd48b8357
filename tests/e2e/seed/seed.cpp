// Makes a data folder for the payroll page's browser walk: the password set, the agreement
// accepted, the shipped tax tables, one biweekly company with three employees (two hourly, one
// with a bank account, and one salaried), three earlier finished payrolls of their scheduled
// hours (so unusual figures get "Check this" warnings) and a draft payroll whose period ends
// today. Prints the ids as JSON. With --newer-table-reminder the tax-table reminders also say that
// the update source has a newer table, a reminder that can be snoozed whatever the date.
//
// With --timesheet it makes instead a weekly company (workweek from Monday, paid Friday) with two
// hourly employees at the locations North and South (South's with an approved vacation day on
// Monday 2026-06-29) and a salaried one, Independence Day paid (observed Friday 2026-07-03), a
// supervisor "sam" limited to North (password SUPERVISOR_PASSWORD), and a calculated draft
// payroll for 2026-06-29 to 2026-07-05.
//
// With --holidays it makes the holiday pay walk's company instead (see holidays.cpp), with
// --time-off the time-off walk's (see time_off.cpp), with --my-pay the My pay walk's, whose
// employee signs in as "ann" with EMPLOYEE_PASSWORD (see my_pay.cpp).
//
// With --history it makes the change history walk's company (see history.cpp).
//
// With --no-payrolls it makes the same biweekly company and employees without any payroll, for a
// walk that finishes its own.
//
// With --crew it makes a company of 500 hourly employees with a typed week, a draft payroll and
// the built-in clock's PINs and punches, for the walk that times those pages (see crew.cpp).
//
// With --punch-clock it makes the punch clock walk's company (the clock on, Ann Baker with a clock
// PIN, the clock file published); with --punches it prints instead the clock punches of an
// existing data folder, opened with the password.
//
// tw_e2e_seed <data folder> <password> [--newer-table-reminder | --timesheet | --holidays |
//                                       --time-off | --whos-off | --my-pay | --punch-clock |
//                                       --punches | --history | --no-payrolls | --w2-email |
//                                       --stub-email | --forms | --crew]
// With --forms it makes the forms walk's company with a downloaded Form 940 installed (see
// forms.cpp). With --w2-email it makes the W-2 e-mail walk's company (see w2_email.cpp), its mail
// going to the loopback port in TW_SEED_SMTP_PORT; --stub-email the usual company and payrolls with
// their stubs e-mailed to that port (see stub_email.cpp).
//
// tw_e2e_seed --publications <folder> [--implausible] [--changed-2026]
// writes instead the agencies' documents for 2026 (the shipped figures) and 2027 (a plausible
// rise) where the loopback HTTPS stand-in serves them, and needs no data folder: --implausible
// puts 2027's wage base off the $300 grid, --changed-2026 changes one 2026 figure (see
// publications.cpp).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "crew.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "forms.hpp"
#include "history.hpp"
#include "holidays.hpp"
#include "my_pay.hpp"
#include "people.hpp"
#include "publications.hpp"
#include "punch_clock.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/protect.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"
#include "stub_email.hpp"
#include "taxes/tables/store.hpp"
#include "time_off.hpp"
#include "w2_email.hpp"
#include "web/agreement.hpp"
#include "whos_off.hpp"

using namespace tw;

namespace {

constexpr const char* SUPERVISOR_PASSWORD = "Quiet-Meadow-Lantern-Brook-47";
constexpr const char* EMPLOYEE_PASSWORD = "Copper-Willow-Garden-Harbor-58";

// The Timesheet walk's company; prints its ids.
void seed_timesheet(db::Connection& c, const std::string& db_path) {
    c.execute("INSERT INTO companies (name, address, city, state, zip, pay_frequency, "
              "workweek_start_day, payday_day, feature_checks, check_method) VALUES ('Lakeview "
              "Hardware', '40 Shore Rd', 'Traverse City', 'MI', '49684', 'weekly', 0, 4, 1, "
              "'printed')");
    const std::int64_t company = c.last_insert_rowid();
    struct Emp {
        const char *first, *last, *location, *pay_type;
        double rate, salary;
    };
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const Emp& e : {Emp{"Ann", "Able", "North", "hourly", 18.5, 0},
                         Emp{"Ben", "Baker", "South", "hourly", 22.0, 0},
                         Emp{"Cara", "Cole", "North", "salary_exempt", 0, 1000}}) {
        e2e_seed::Person p;
        p.first = e.first;
        p.last = e.last;
        p.pay_type = e.pay_type;
        p.rate = e.rate;
        p.salary = e.salary;
        p.location = e.location;
        p.street = "1 Bay St";
        p.city = "Traverse City";
        p.zip = "49684";
        ids.push_back(e2e_seed::add_person(c, company, p));
    }
    c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
              "end_date, amount, status) VALUES (?, ?, 'vacation', '2026-06-29', '2026-06-29', "
              "8, 'approved')",
              {company, ids[1].get<std::int64_t>()});
    c.execute("INSERT INTO company_holidays (company_id, hkey, paid, premium) VALUES (?, "
              "'independence', 1, 1)",
              {company});
    c.execute("INSERT INTO app_users (username, display_name, role, locations) VALUES ('sam', "
              "'Sam Shift', 'supervisor', 'North')");
    c.commit();
    vault::set_user_password(db_path, *vault::get_key(db_path), "sam",
                             std::string_view(SUPERVISOR_PASSWORD));
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
    engine::NewRun run;
    run.company_id = company;
    run.period_start = "2026-06-29";
    run.period_end = "2026-07-05";
    run.pay_date = "2026-07-10";
    const std::int64_t run_id = engine::create_run(c, run);
    engine::compute_run(c, run_id);
    std::cout << nlohmann::ordered_json{{"run_id", run_id},
                                        {"employees", ids},
                                        {"supervisor", "sam"},
                                        {"supervisor_password", SUPERVISOR_PASSWORD}}
                     .dump()
              << std::endl;
}

// The publications mode: answers the exit code.
int seed_publications(int argc, char** argv) {
    e2e_seed::PublicationChoices choices;
    bool understood = argc >= 3;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--implausible")
            choices.implausible = true;
        else if (flag == "--changed-2026")
            choices.changed_2026 = true;
        else
            understood = false;
    }
    if (!understood) {
        std::cerr << "usage: tw_e2e_seed --publications <folder> [--implausible] "
                     "[--changed-2026]\n";
        return 2;
    }
    try {
        e2e_seed::write_publications(argv[2], choices);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "seeding failed: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--publications")
        return seed_publications(argc, argv);
    const std::string mode = argc == 4 ? argv[3] : "";
    const bool newer_reminder = mode == "--newer-table-reminder";
    if (argc != 3 && !newer_reminder && mode != "--timesheet" && mode != "--holidays" &&
        mode != "--time-off" && mode != "--whos-off" && mode != "--my-pay" &&
        mode != "--punch-clock" && mode != "--punches" && mode != "--history" &&
        mode != "--no-payrolls" && mode != "--w2-email" && mode != "--stub-email" &&
        mode != "--forms" && mode != "--crew") {
        std::cerr << "usage: tw_e2e_seed <data folder> <password> [--newer-table-reminder | "
                     "--timesheet | --holidays | --time-off | --whos-off | --my-pay | "
                     "--punch-clock | --punches | --history | --no-payrolls | --w2-email | "
                     "--stub-email | --forms | --crew]\n"
                     "       tw_e2e_seed --publications <folder> [--implausible] "
                     "[--changed-2026]\n";
        return 2;
    }
    try {
        const std::string db_path = std::string(argv[1]) + "/payroll.db";
        if (mode == "--punches") {
            e2e_seed::print_punches(db_path, argv[2]);
            return 0;
        }
        protect::setup(db_path, std::string_view(argv[2]));
        agreement::accept(db_path);
        auto c = db::connect(db_path);
        db::init_db(c);
        users::ensure_owner(c);
        taxtables::after_schema(c, TW_SOURCE_DIR "/tax_tables");
        if (mode == "--timesheet") {
            seed_timesheet(c, db_path);
            return 0;
        }
        if (mode == "--holidays") {
            e2e_seed::seed_holidays(c);
            return 0;
        }
        if (mode == "--time-off") {
            e2e_seed::seed_time_off(c);
            return 0;
        }
        if (mode == "--w2-email") {
            const char* port = std::getenv("TW_SEED_SMTP_PORT");
            e2e_seed::seed_w2_email(c, port ? std::atoi(port) : 25);
            return 0;
        }
        if (mode == "--forms") {
            e2e_seed::seed_forms(c, argv[1]);
            return 0;
        }
        if (mode == "--history") {
            e2e_seed::seed_history(c);
            return 0;
        }
        if (mode == "--whos-off") {
            e2e_seed::seed_whos_off(c);
            return 0;
        }
        if (mode == "--crew") {
            e2e_seed::seed_crew(c, db_path);
            return 0;
        }
        if (mode == "--punch-clock") {
            e2e_seed::seed_punch_clock(c, db_path, "52817");
            return 0;
        }
        if (mode == "--my-pay") {
            e2e_seed::seed_my_pay(c, db_path, EMPLOYEE_PASSWORD);
            return 0;
        }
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
            e2e_seed::Person p;
            p.first = e.first;
            p.last = e.last;
            p.pay_type = e.pay_type;
            p.rate = e.rate;
            p.salary = e.salary;
            p.street = "1 Oak St";
            p.city = "Lansing";
            p.zip = "48933";
            ids.push_back(e2e_seed::add_person(c, company, p));
        }
        c.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
                  "prenote_status) VALUES (?, ?, ?, 'checking', 'verified')",
                  {ids[1].get<std::int64_t>(),
                   fieldcrypt::seal(c, db::Value(std::string("072000326"))),
                   fieldcrypt::seal(c, db::Value(std::string("000123456789")))});
        if (mode == "--stub-email") {
            const char* port = std::getenv("TW_SEED_SMTP_PORT");
            e2e_seed::seed_stub_email(c, company, ids, port ? std::atoi(port) : 25);
        }
        c.commit();
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));
        if (newer_reminder)
            db::set_setting(c, setting_keys::REMOTE_SUMMARY,
                            db::Value(std::string(
                                R"([{"state": "newer", "year": 2031, "version": "2031.1"}])")));

        if (mode == "--no-payrolls") {
            std::cout << nlohmann::ordered_json{{"run_id", nullptr}, {"employees", ids}}.dump()
                      << std::endl;
            return 0;
        }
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
            // Early in a year whose tax table isn't out yet, paid with the latest one, as the
            // page's tick for it does.
            engine::finalize_run(c, past, /*confirm_table=*/true);
        }
        const std::int64_t run_id = draft(today);
        // The forms walk fills the Form 941 of the last payroll's year on the tests' fixture
        // blank; "941": that blank alone, the walk adding the IRS's Schedule B itself.
        if (const char* blanks = std::getenv("TW_SEED_941_BLANKS"); blanks && *blanks) {
            const bool only_941 = std::string(blanks) == "941";
            e2e_seed::install_941_blanks(
                argv[1],
                static_cast<int>(std::chrono::year_month_day(today - std::chrono::days(11)).year()),
                !only_941);
        }
        std::cout << nlohmann::ordered_json{{"run_id", run_id}, {"employees", ids}}.dump()
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "seeding failed: " << e.what() << "\n";
        return 1;
    }
}
