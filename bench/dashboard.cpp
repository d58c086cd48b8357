// The Dashboard as an owner meets it each morning: a company of 200 employees with two years of
// weekly payrolls behind it (104 finished payrolls, 20,800 paychecks), a draft of next week, a
// few requests for time off and pay from before the program answered, dispatched in-process
// through the real application over a real encrypted database.
#include <chrono>
#include <string>

#include "bench_app.hpp"
#include "core/dates.hpp"

namespace {

using namespace tw;

// Two seeded companies are each loaded once through an `/` request, so the cost of a long payroll
// history can be told apart from that of the Getting started list. Each struct fills its own
// database in its constructor, and a function-local static builds it on first use and keeps it for
// later calls. Seeding ends before page() is entered, so it stays out of the timed work. All dates
// are counted from today, which keeps the paydays and the time off recent whenever the bench runs.
constexpr int EMPLOYEES = 200;
constexpr int WEEKS = 104;

struct Office : bench::BenchApp {
    Office() {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, paid_before_app, payday_day) "
                  "VALUES ('Acme Tool', 'weekly', 'no', 4)");
        // Read the id straight after its own insert: the employee inserts below move
        // last_insert_rowid on.
        const std::int64_t company = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < EMPLOYEES; ++i) {
            const std::string n = std::to_string(1000 + i);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_type, hourly_rate, hire_date) VALUES (?, ?, ?, 1, 'hourly', 22.5, "
                      "'2020-01-06')",
                      {company, "Pat" + n, "Lee" + n});
            people.push_back(c.last_insert_rowid());
        }
        // Weekly payrolls paid on Fridays, the newest last week.
        const dates::Date today = dates::local_today();
        // Days since the latest Friday. iso_encoding runs from Monday 1 to Sunday 7, so Friday
        // gives (5 + 2) % 7 = 0, Saturday 1 and Thursday 6. On a Friday the 0 becomes 7 below, so
        // the newest finished payday is before today, never today itself.
        const int back = (static_cast<int>(std::chrono::weekday{today}.iso_encoding()) + 2) % 7;
        const dates::Date last_friday = today - std::chrono::days(back == 0 ? 7 : back);
        for (int w = WEEKS - 1; w >= 0; --w) {
            // Oldest first: w = 103 is 721 days before last_friday and w = 0 is last_friday
            // itself. The period runs from the Sunday 12 days before payday to the Saturday 6 days
            // before it, so successive weeks meet without a gap or an overlap.
            const dates::Date pd = last_friday - std::chrono::days(7 * w);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, 'final')",
                      {company, dates::iso(pd - std::chrono::days(12)),
                       dates::iso(pd - std::chrono::days(6)), dates::iso(pd)});
            const std::int64_t run = c.last_insert_rowid();
            for (std::size_t i = 0; i < people.size(); ++i) {
                // Each employee has 3 overtime hours every ninth week, staggered by index, which
                // gives 22 or 23 such lines a payroll. At 22.50 an hour, 40 hours make 900.00;
                // overtime at 33.75 adds 101.25, for a gross of 1,001.25 and a net of 775.00.
                const double ot = (i + w) % 9 == 0 ? 3.0 : 0.0;
                c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours, gross, "
                          "ot_pay, net, dd_amount, fit, ss, medicare, mi_tax, er_ss, "
                          "er_medicare, futa, suta) VALUES (?, ?, 40, ?, ?, ?, ?, ?, 80, 55.8, "
                          "13.05, 38.25, 55.8, 13.05, 0, 24.3)",
                          {run, people[i], ot, 900.0 + ot * 33.75, ot * 33.75, 700.0 + ot * 25,
                           700.0 + ot * 25});
            }
        }
        // The draft starts the day after the newest finished period ends (5 days before
        // last_friday against 6) and pays a week after last_friday, which is today at the
        // earliest.
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, ?, ?, ?, 'draft')",
                  {company, dates::iso(last_friday - std::chrono::days(5)),
                   dates::iso(last_friday + std::chrono::days(1)),
                   dates::iso(last_friday + std::chrono::days(7))});
        // Employees 0, 7, 14 up to 35 each get one day off, starting today and then every third
        // day up to 15 days ahead.
        for (int i = 0; i < 6; ++i)
            c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status) VALUES (?, ?, 'vacation', ?, ?, 8, "
                      "'hours', 'approved')",
                      {company, people[static_cast<std::size_t>(i * 7)],
                       dates::iso(today + std::chrono::days(i * 3)),
                       dates::iso(today + std::chrono::days(i * 3))});
        c.commit();
    }
};

// Built on the first call, so a run that filters this benchmark out doesn't pay for the seeding,
// and repeated calls by the library reuse the same database.
Office& office() {
    static Office o;
    return o;
}

// The same 200 people in a company that hasn't finished a payroll yet: the Dashboard also draws
// the Getting started list (all of them ready but one) beside who's off.
struct NewOffice : bench::BenchApp {
    NewOffice() {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, ein, address, zip) VALUES "
                  "('Birch Bakery', 'weekly', '38-5512204', '410 Birch St', '48933')");
        const std::int64_t company = c.last_insert_rowid();
        const dates::Date today = dates::local_today();
        for (int i = 0; i < EMPLOYEES; ++i) {
            const std::string n = std::to_string(1000 + i);
            // Only the last employee, i = 199, gets an empty value for hire_date; this is the one
            // left unready.
            c.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "pay_type, hourly_rate, hire_date, ssn_last4) VALUES (?, ?, ?, 1, "
                      "'hourly', 22.5, ?, ?)",
                      {company, "Pat" + n, "Lee" + n,
                       i == EMPLOYEES - 1 ? db::Value() : db::Value(std::string("2020-01-06")),
                       std::string("1234")});
            const std::int64_t id = c.last_insert_rowid();
            // Seven people match, i = 0, 33 up to 198. The integer division comes first, so i =
            // 198 gives 198 / 33 * 3 = 18 days from today.
            if (i % 33 == 0)
                c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                          "start_date, end_date, amount, unit, status) VALUES (?, ?, "
                          "'vacation', ?, ?, 8, 'hours', 'approved')",
                          {company, id, dates::iso(today + std::chrono::days(i / 33 * 3)),
                           dates::iso(today + std::chrono::days(i / 33 * 3))});
        }
        c.commit();
    }
};

NewOffice& new_office() {
    static NewOffice o;
    return o;
}

void BM_Dashboard(benchmark::State& state) {
    office().page(state, "/");
}

void BM_DashboardGettingStarted(benchmark::State& state) {
    new_office().page(state, "/");
}

} // namespace

BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardGettingStarted)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
