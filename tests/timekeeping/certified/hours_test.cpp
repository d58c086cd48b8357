// Job hours and certified weeks: the week and its days, typed hours, one day's save with its
// checks, the lock of a day a payroll paid or is finalizing, the job's hours in order, the week's
// number given once, and two connections racing for a paid day and for week numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/certified/hours.hpp"

namespace tw::certpay {
namespace {

using dates::parse_date;

std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const CertError& e) {
        return e.what();
    }
    return "";
}

class CertHours : public testing::EncryptedDb {
protected:
    std::int64_t co_ = 0, dana_ = 0, lee_ = 0, pid_ = 0, elec_ = 0, lab_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        // The workweek starts on Sunday.
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Acme', 6)");
        co_ = conn_.last_insert_rowid();
        dana_ = employee("Dana", "Kowalski", 32.0);
        lee_ = employee("Lee", "Ortiz", 40.0);
        conn_.commit();
        pid_ = save_project(conn_, co_, {{"name", "Main St Bridge"}, {"wage_det", "MI20260001"}});
        elec_ = save_class(conn_, pid_, "Electrician", "38.50", "21.15");
        lab_ = save_class(conn_, pid_, "Laborer", "24.10", "15.40");
    }
    std::int64_t employee(const std::string& first, const std::string& last, double rate,
                          std::int64_t company = 0) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, hourly_rate) "
                      "VALUES (?, ?, ?, ?)",
                      {company ? company : co_, first, last, rate});
        return conn_.last_insert_rowid();
    }
    db::Row company() { return *db::get_company(conn_, co_); }
    void save(std::int64_t emp, std::int64_t cls, const char* day, std::string_view st,
              std::string_view ot, std::int64_t pid = 0) {
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            save_hours(conn_, company(), pid ? pid : pid_, emp, cls, parse_date(day), st, ot);
        });
    }
    std::optional<std::pair<double, double>> stored(std::int64_t emp, std::int64_t cls,
                                                    const char* day) {
        auto r = conn_.query_one("SELECT st, ot FROM cp_hours WHERE project_id=? AND "
                                 "employee_id=? AND class_id=? AND work_date=?",
                                 {pid_, emp, cls, day});
        if (!r)
            return std::nullopt;
        return std::pair{r->real("st"), r->real("ot")};
    }
    std::int64_t count(const std::string& table) {
        return conn_.query_one("SELECT COUNT(*) AS n FROM " + table)->integer("n");
    }
    // A payroll of the company over the period, with a pay line for each of `paid`.
    std::int64_t payroll(const std::string& status, const std::string& type, const char* start,
                         const char* end, const std::vector<std::int64_t>& paid) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {co_, start, end, end, status, type});
        const auto id = conn_.last_insert_rowid();
        for (auto e : paid)
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {id, e});
        conn_.commit();
        return id;
    }
};

TEST_F(CertHours, TheCertifiedWeekIsTheCompanysWorkweek) {
    // Sunday start: every day from Sunday 2025-01-05 to Saturday 2025-01-11 ends on the 11th.
    for (const char* day : {"2025-01-05", "2025-01-06", "2025-01-08", "2025-01-10", "2025-01-11"})
        EXPECT_EQ(dates::iso(week_end_for(company(), parse_date(day))), "2025-01-11") << day;
    EXPECT_EQ(dates::iso(week_end_for(company(), parse_date("2025-01-04"))), "2025-01-04");
    // The start day blank: Monday.
    conn_.execute("UPDATE companies SET workweek_start_day='' WHERE id=?", {co_});
    conn_.commit();
    EXPECT_EQ(dates::iso(week_end_for(company(), parse_date("2025-01-08"))), "2025-01-12");

    std::vector<std::string> days;
    for (auto d : week_days(parse_date("2025-01-05")))
        days.push_back(dates::iso(d));
    EXPECT_EQ(days,
              (std::vector<std::string>{"2024-12-30", "2024-12-31", "2025-01-01", "2025-01-02",
                                        "2025-01-03", "2025-01-04", "2025-01-05"}));
    EXPECT_EQ(dates::iso(week_days(std::string_view("2026-03-14")).front()), "2026-03-08");
    for (const char* bad : {"2026-02-30", "20250111", "2025-W02-6", " 2025-01-11", ""})
        EXPECT_THROW(week_days(std::string_view(bad)), std::invalid_argument) << bad;
}

TEST(CertHoursTyped, HoursAsTyped) {
    // Read as every box of hours is: never rounded, a sign taken ("-0" is 0 hours).
    const std::string st = "Straight-time hours: type a number of hours from 0 to 24, with at "
                           "most two places after the point.";
    const std::string st_comma =
        st + " A comma may only separate thousands: type a decimal point, like 1,234.50.";
    struct Case {
        const char* typed;
        double hours;
        std::string refused;
    } cases[] = {
        {" 7.5 ", 7.5, ""}, {"", 0, ""},       {"  ", 0, ""},  {"8", 8, ""},
        {"7.25", 7.25, ""}, {"24", 24, ""},    {"+8", 8, ""},  {"-0", 0, ""},
        {"8.125", 0, st},   {"24.004", 0, st}, {"1e1", 0, st}, {"24.01", 0, st},
        {"-1", 0, st},      {"1e400", 0, st},  {"abc", 0, st}, {"8,5", 0, st_comma},
        {"1,000", 0, st},   {"nan", 0, st},    {"inf", 0, st}, {"7.5h", 0, st},
    };
    for (const auto& c : cases) {
        double got = -1;
        EXPECT_EQ(refusal([&] { got = read_hours(c.typed, STRAIGHT_TIME); }), c.refused) << c.typed;
        if (c.refused.empty()) {
            EXPECT_EQ(got, c.hours) << c.typed;
        }
    }
    EXPECT_EQ(refusal([] { read_hours("24.01", OVERTIME); }),
              "Overtime hours: type a number of hours from 0 to 24, with at most two places "
              "after the point.");
}

TEST_F(CertHours, ADaysHoursAreStoredRewrittenAndRemoved) {
    save(dana_, elec_, "2026-03-09", " 7.5 ", "");
    EXPECT_EQ(stored(dana_, elec_, "2026-03-09"), (std::pair{7.5, 0.0}));
    const auto id =
        conn_.query_one("SELECT id FROM cp_hours WHERE employee_id=?", {dana_})->integer("id");
    // More places than the hours reader takes are refused, never rounded.
    EXPECT_THROW(save(dana_, elec_, "2026-03-09", "8.125", "7.13"), UserError);
    EXPECT_EQ(stored(dana_, elec_, "2026-03-09"), (std::pair{7.5, 0.0}));
    save(dana_, elec_, "2026-03-09", "8.12", "7.13");
    EXPECT_EQ(stored(dana_, elec_, "2026-03-09"), (std::pair{8.12, 7.13}));
    EXPECT_EQ(
        conn_.query_one("SELECT id FROM cp_hours WHERE employee_id=?", {dana_})->integer("id"),
        id); // rewritten in place
    // 12.33 and 11.67 make exactly 24. A worker's day holds 24 hours over every row and job:
    // 20 and 4 in two classifications fit, a hundredth more in either or on another job doesn't,
    // and the refusal writes nothing.
    save(dana_, lab_, "2026-03-10", "12.33", "11.67");
    save(lee_, elec_, "2026-03-10", "20", "");
    save(lee_, lab_, "2026-03-10", "4", "");
    const std::string too_many = "Lee Ortiz would have 24.01 hours on 2026-03-10 across the jobs "
                                 "and classifications; one day holds at most 24.";
    EXPECT_EQ(refusal([&] { save(lee_, lab_, "2026-03-10", "4", "0.01"); }), too_many);
    const auto road = save_project(conn_, co_, {{"name", "County Road 12"}, {"wage_det", "X1"}});
    const auto paver = save_class(conn_, road, "Paver", "30", "10");
    EXPECT_EQ(refusal([&] { save(lee_, paver, "2026-03-10", "0.01", "", road); }), too_many);
    EXPECT_EQ(stored(lee_, lab_, "2026-03-10"), (std::pair{4.0, 0.0}));
    EXPECT_EQ(count("cp_hours"), 4);
    // Another day, or another worker the same day, is its own.
    save(lee_, paver, "2026-03-11", "24", "", road);
    save(dana_, paver, "2026-03-09", "8.75", "", road); // 15.25 on the bridge: 24
    EXPECT_EQ(count("cp_hours"), 6);
    conn_.execute("DELETE FROM cp_hours WHERE project_id=?", {road});
    conn_.commit();
    // 0 and 0 removes the row; on a day without one it writes nothing.
    save(dana_, elec_, "2026-03-09", "0", "");
    EXPECT_FALSE(stored(dana_, elec_, "2026-03-09"));
    save(dana_, elec_, "2026-03-11", "", "0");
    EXPECT_EQ(count("cp_hours"), 3);
}

TEST_F(CertHours, RefusalsComeInOrderAndWriteNothing) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other_co = conn_.last_insert_rowid();
    const auto outsider = employee("Oz", "Out", 20, other_co);
    conn_.commit();
    const auto road = save_project(conn_, co_, {{"name", "Road"}, {"wage_det", "MI2"}});
    const auto operator_ = save_class(conn_, road, "Operator", "40", "");
    struct Case {
        std::int64_t emp, cls;
        const char *st, *ot;
        std::string refused;
    } cases[] = {
        {outsider, elec_, "8", "", "Pick the worker."},
        {dana_, operator_, "8", "", "Pick the classification."},
        {outsider, operator_, "x", "x", "Pick the worker."},
        {dana_, elec_, "abc", "24.01",
         "Straight-time hours: type a number of hours from 0 to 24, with at most two places "
         "after the point."},
        {dana_, elec_, "8", "abc",
         "Overtime hours: type a number of hours from 0 to 24, with at most two places after "
         "the point."},
        {dana_, elec_, "16", "9", "More than 24 hours in one day."},
        {dana_, elec_, "24", "0.01", "More than 24 hours in one day."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { save(c.emp, c.cls, "2026-03-09", c.st, c.ot); }), c.refused)
            << c.st << " " << c.ot;
    EXPECT_EQ(count("cp_hours"), 0);
    // The worker need not be active, nor the classification in use.
    conn_.execute("UPDATE employees SET active=0 WHERE id=?", {dana_});
    conn_.execute("UPDATE cp_classes SET active=0 WHERE id=?", {elec_});
    conn_.commit();
    save(dana_, elec_, "2026-03-09", "8", "");
    EXPECT_EQ(count("cp_hours"), 1);
}

TEST_F(CertHours, SavingHoursRunsOnlyInsideTheCallersTransaction) {
    EXPECT_THROW(
        save_hours(conn_, company(), pid_, dana_, elec_, parse_date("2026-03-09"), "8", ""),
        std::logic_error);
    EXPECT_EQ(count("cp_hours"), 0);
    // It never commits: the caller's rollback takes the day back.
    {
        db::Transaction tx(conn_);
        save_hours(conn_, company(), pid_, dana_, elec_, parse_date("2026-03-09"), "8", "");
        EXPECT_TRUE(stored(dana_, elec_, "2026-03-09"));
    }
    EXPECT_EQ(count("cp_hours"), 0);
}

TEST_F(CertHours, APaidDayKeepsItsHours) {
    save(dana_, elec_, "2026-03-10", "8", "");
    const auto run = payroll("final", "regular", "2026-03-08", "2026-03-14", {dana_, lee_});
    const std::string locked = "2026-03-10 was already paid in payroll #" + std::to_string(run) +
                               ": change it on the Corrections page.";
    // The same hours again pass, 8 and 8.0 alike, and 0 and 0 where nothing is stored.
    EXPECT_EQ(refusal([&] { save(dana_, elec_, "2026-03-10", "8", ""); }), "");
    EXPECT_EQ(refusal([&] { save(dana_, elec_, "2026-03-10", "8.00", "0"); }), "");
    EXPECT_EQ(refusal([&] { save(dana_, lab_, "2026-03-10", "", ""); }), "");
    // Any change is refused: other hours, removing them, hours in another classification.
    EXPECT_EQ(refusal([&] { save(dana_, elec_, "2026-03-10", "7.5", ""); }), locked);
    EXPECT_EQ(refusal([&] { save(dana_, elec_, "2026-03-10", "8", "0.5"); }), locked);
    EXPECT_EQ(refusal([&] { save(dana_, elec_, "2026-03-10", "0", "0"); }), locked);
    EXPECT_EQ(refusal([&] { save(dana_, lab_, "2026-03-10", "1", ""); }), locked);
    EXPECT_EQ(stored(dana_, elec_, "2026-03-10"), (std::pair{8.0, 0.0}));
    EXPECT_FALSE(stored(dana_, lab_, "2026-03-10"));
    // Days outside the period, and workers the payroll didn't pay, are open.
    save(dana_, elec_, "2026-03-15", "8", "");
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'New', "
                  "'Hire')",
                  {co_});
    const auto newcomer = conn_.last_insert_rowid();
    conn_.commit();
    save(newcomer, elec_, "2026-03-10", "8", "");
    // Voiding the payroll opens the day again.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {run});
    conn_.commit();
    save(dana_, elec_, "2026-03-10", "6", "");
    EXPECT_EQ(stored(dana_, elec_, "2026-03-10"), (std::pair{6.0, 0.0}));
}

TEST_F(CertHours, OnlyAFinishedOrFinalizingRegularPayrollLocksADay) {
    struct Case {
        const char *status, *type;
        bool locks;
    } cases[] = {{"final", "regular", true},      {"final", "", true},
                 {"finalizing", "regular", true}, {"finalizing", "", true},
                 {"draft", "regular", false},     {"void", "regular", false},
                 {"final", "bonus", false},       {"finalizing", "bonus", false}};
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM payroll_runs");
        conn_.execute("DELETE FROM cp_hours");
        conn_.commit();
        save(dana_, elec_, "2026-03-10", "8", "");
        const auto run = payroll(c.status, c.type, "2026-03-08", "2026-03-14", {dana_});
        const std::string why = refusal([&] { save(dana_, elec_, "2026-03-10", "9", ""); });
        if (!c.locks) {
            EXPECT_EQ(why, "") << c.status << " " << c.type;
            continue;
        }
        const std::string id = std::to_string(run);
        EXPECT_EQ(why, std::string(c.status) == "final"
                           ? "2026-03-10 was already paid in payroll #" + id +
                                 ": change it on the Corrections page."
                           : "2026-03-10 is paid in payroll #" + id +
                                 ", which is being finalized right now, so its hours can't be "
                                 "changed.")
            << c.status << " " << c.type;
        EXPECT_EQ(stored(dana_, elec_, "2026-03-10"), (std::pair{8.0, 0.0}));
    }
}

// A payroll being finalized holds the worker from its inputs before its lines are figured.
TEST_F(CertHours, AFinalizingPayrollLocksTheWorkersItHoldsInputsFor) {
    save(dana_, elec_, "2026-03-10", "8", "");
    const auto run = payroll("finalizing", "regular", "2026-03-08", "2026-03-14", {});
    save(dana_, elec_, "2026-03-10", "9", ""); // holds nobody: open
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, dana_});
    conn_.commit();
    EXPECT_NE(refusal([&] { save(dana_, elec_, "2026-03-10", "10", ""); }), "");
    EXPECT_EQ(refusal([&] { save(lee_, elec_, "2026-03-10", "10", ""); }), "");
    EXPECT_EQ(stored(dana_, elec_, "2026-03-10"), (std::pair{9.0, 0.0}));
}

// The worked week: Dana Kowalski 32 Electrician hours and 8 + 2 Laborer hours, Lee Ortiz 40 + 4
// Electrician hours, in the week Sunday 2026-03-08 to Saturday 2026-03-14.
TEST_F(CertHours, TheJobsHoursComeByWorkerClassificationAndDay) {
    for (const char* d : {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"}) {
        save(dana_, elec_, d, "8", "");
        save(lee_, elec_, d, "10", "");
    }
    save(dana_, lab_, "2026-03-13", "8", "");
    save(dana_, lab_, "2026-03-14", "", "2");
    save(lee_, elec_, "2026-03-13", "", "4");
    save(lee_, elec_, "2026-03-07", "8", ""); // the week before
    save(lee_, elec_, "2026-03-15", "8", ""); // the week after
    conn_.execute("UPDATE employees SET cp_worker_no='W-17', cp_apprentice=1, "
                  "cp_appr_level='Year 2' WHERE id=?",
                  {dana_});
    conn_.commit();
    const auto week = week_days(parse_date("2026-03-14"));
    const auto rows = hours(conn_, pid_, week.front(), week.back());
    std::vector<std::string> order;
    double st = 0, ot = 0;
    for (const auto& r : rows) {
        order.push_back(r.last_name + " " + r.class_name + " " + r.work_date.substr(5));
        st += r.st;
        ot += r.ot;
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"Kowalski Electrician 03-09", "Kowalski Electrician 03-10",
                                        "Kowalski Electrician 03-11", "Kowalski Electrician 03-12",
                                        "Kowalski Laborer 03-13", "Kowalski Laborer 03-14",
                                        "Ortiz Electrician 03-09", "Ortiz Electrician 03-10",
                                        "Ortiz Electrician 03-11", "Ortiz Electrician 03-12",
                                        "Ortiz Electrician 03-13"}));
    EXPECT_EQ(st, 80.0);
    EXPECT_EQ(ot, 6.0);
    const auto& first = rows.front();
    EXPECT_EQ(first.first_name, "Dana");
    EXPECT_EQ(first.hourly_rate, 32.0);
    EXPECT_EQ(first.base_rate, 38.5);
    EXPECT_EQ(first.fringe_rate, 21.15);
    EXPECT_EQ(first.cp_worker_no, "W-17");
    EXPECT_TRUE(first.cp_apprentice);
    EXPECT_EQ(first.cp_appr_level, "Year 2");
    EXPECT_EQ(first.project_id, pid_);
    EXPECT_EQ(first.class_id, elec_);
    EXPECT_FALSE(rows.back().cp_apprentice);
    // Another job's hours are not the job's.
    const auto road = save_project(conn_, co_, {{"name", "Road"}, {"wage_det", "MI2"}});
    EXPECT_TRUE(hours(conn_, road, week.front(), week.back()).empty());
}

TEST_F(CertHours, AWeeksNumberIsGivenOnceInTheOrderWeeksAreFirstNumbered) {
    const auto w1 = parse_date("2026-03-14"), w0 = parse_date("2026-03-07");
    EXPECT_FALSE(week_row(conn_, pid_, w1));
    EXPECT_EQ(payroll_no(conn_, pid_, w1), 1);
    EXPECT_EQ(payroll_no(conn_, pid_, w1), 1);
    EXPECT_EQ(payroll_no(conn_, pid_, w0), 2); // an earlier week numbered later
    EXPECT_EQ(count("cp_weeks"), 2);
    // Another job counts from 1.
    const auto road = save_project(conn_, co_, {{"name", "Road"}, {"wage_det", "MI2"}});
    EXPECT_EQ(payroll_no(conn_, road, w0), 1);
    // A stored week without a number gets the next one and keeps its remarks and mark.
    const auto w2 = parse_date("2026-03-21");
    conn_.execute("INSERT INTO cp_weeks (project_id, week_end, remarks, final) VALUES (?, ?, "
                  "'kept', 1)",
                  {pid_, dates::iso(w2)});
    conn_.commit();
    EXPECT_EQ(payroll_no(conn_, pid_, w2), 3);
    const auto w = week_row(conn_, pid_, w2);
    EXPECT_EQ(w->remarks, "kept");
    EXPECT_TRUE(w->final);
    // The unique index refuses a second week with a number already given.
    EXPECT_THROW(conn_.execute("INSERT INTO cp_weeks (project_id, week_end, payroll_no) VALUES "
                               "(?, '2026-03-28', 2)",
                               {pid_}),
                 db::DatabaseError);
    conn_.rollback();
}

TEST_F(CertHours, SavingAWeekNumbersItAndKeepsItsRemarks) {
    const auto w1 = parse_date("2026-03-14");
    // Past the form's room the remarks are refused whole, never cut: nothing is stored.
    EXPECT_EQ(refusal([&] {
                  save_week(conn_, pid_, w1, std::string(400, 'r') + " " + std::string(300, 'r'),
                            true);
              }),
              "The remarks hold 701 characters, more than the 600 the form has room for: "
              "shorten them.");
    EXPECT_FALSE(week_row(conn_, pid_, w1));
    // Counted in characters, not bytes, and after the blanks at both ends are dropped.
    const std::string full = std::string(598, 'r') + "éé";
    save_week(conn_, pid_, w1, " " + full + " ", true);
    auto w = week_row(conn_, pid_, w1);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->payroll_no, 1);
    EXPECT_EQ(w->remarks, full);
    EXPECT_TRUE(w->final);
    EXPECT_EQ(w->week_end, "2026-03-14");
    save_week(conn_, pid_, w1, " \t\u00a0 ", false);
    w = week_row(conn_, pid_, w1);
    EXPECT_EQ(w->remarks, "");
    EXPECT_FALSE(w->final);
    EXPECT_EQ(w->payroll_no, 1);
}

// The week page's one transaction: its hours, the week's number and remarks are committed
// together or not at all, and neither numbering nor saving a week commits the caller's work.
TEST_F(CertHours, AWeekSavedInsideTheCallersTransactionIsTheCallersToCommit) {
    const auto w1 = parse_date("2026-03-14");
    {
        db::Transaction tx(conn_);
        save_hours(conn_, company(), pid_, dana_, elec_, parse_date("2026-03-09"), "8", "");
        EXPECT_EQ(payroll_no(conn_, pid_, w1), 1);
        save_week(conn_, pid_, w1, "Rain on Friday.", false);
        EXPECT_TRUE(conn_.in_transaction());
        // An error after them: the destructor rolls everything back.
    }
    EXPECT_EQ(count("cp_hours"), 0);
    EXPECT_EQ(count("cp_weeks"), 0);
    db::in_write_transaction(conn_, [&](db::Transaction&) {
        save_hours(conn_, company(), pid_, dana_, elec_, parse_date("2026-03-09"), "8", "");
        save_week(conn_, pid_, w1, "Rain on Friday.", false);
    });
    EXPECT_EQ(count("cp_hours"), 1);
    EXPECT_EQ(week_row(conn_, pid_, w1)->payroll_no, 1);
    EXPECT_EQ(week_row(conn_, pid_, w1)->remarks, "Rain on Friday.");
}

// Two windows number weeks of one job at the same moment: every week gets a number of its own.
TEST_F(CertHours, TwoConnectionsNumberingWeeksAtOnceNeverShareANumber) {
    constexpr int WEEKS = 12;
    std::atomic<bool> go{false};
    std::vector<std::int64_t> got_a, got_b;
    auto numberer = [&](int first, std::vector<std::int64_t>& got) {
        auto c = db::connect(db_path_, testing::TEST_DB_KEY);
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < WEEKS; ++i)
            got.push_back(payroll_no(
                c, pid_, parse_date("2026-01-03") + std::chrono::days{7 * (first + 2 * i)}));
        c.close();
    };
    tw::testing::TestThread a(numberer, 0, std::ref(got_a)), b(numberer, 1, std::ref(got_b));
    go = true;
    a.join();
    b.join();
    std::set<std::int64_t> all(got_a.begin(), got_a.end());
    all.insert(got_b.begin(), got_b.end());
    EXPECT_EQ(all.size(), std::size_t{2 * WEEKS});
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * WEEKS);
    EXPECT_EQ(count("cp_weeks"), 2 * WEEKS);
}

// A payroll finalized in one window while the job hours of a day it pays are changed in
// another: the hours stored afterwards are always the hours the paycheck was figured with.
TEST_F(CertHours, APaidDaysHoursNeverDifferFromWhatItsPaycheckWasFiguredWith) {
    constexpr int ROUNDS = 8;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string day = dates::iso(parse_date("2026-01-06") + std::chrono::days{7 * round});
        const std::string start =
            dates::iso(parse_date("2026-01-04") + std::chrono::days{7 * round});
        const std::string end = dates::iso(parse_date("2026-01-10") + std::chrono::days{7 * round});
        save(dana_, elec_, day.c_str(), "8", "");
        const auto run = payroll("draft", "regular", start.c_str(), end.c_str(), {dana_});
        std::atomic<bool> go{false};
        double figured_with = -1;
        std::string refused;
        // The finalizer: the claim, the paycheck figured from the job hours, then final, all
        // under one write lock as finalizing is.
        tw::testing::TestThread finalizer([&] {
            auto c = db::connect(db_path_, testing::TEST_DB_KEY);
            while (!go)
                std::this_thread::yield();
            // Odd rounds mostly let the change in first, even ones the claim.
            if (round % 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            db::Transaction tx(c);
            ASSERT_EQ(tx.execute("UPDATE payroll_runs SET status='finalizing' WHERE id=? AND "
                                 "status='draft'",
                                 {run}),
                      1);
            figured_with = c.query_one("SELECT COALESCE(SUM(st),0) AS h FROM cp_hours WHERE "
                                       "employee_id=? AND work_date=?",
                                       {dana_, day})
                               ->real("h");
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            tx.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {run});
            tx.commit();
            c.close();
        });
        tw::testing::TestThread changer([&] {
            auto c = db::connect(db_path_, testing::TEST_DB_KEY);
            const auto co = *db::get_company(c, co_);
            while (!go)
                std::this_thread::yield();
            if (round % 2 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            try {
                db::in_write_transaction(c, [&](db::Transaction&) {
                    save_hours(c, co, pid_, dana_, elec_, parse_date(day), "10", "");
                });
            } catch (const CertError& e) {
                refused = e.what();
            }
            c.close();
        });
        go = true;
        finalizer.join();
        changer.join();
        const double now = stored(dana_, elec_, day.c_str())->first;
        EXPECT_EQ(now, figured_with) << "round " << round;
        if (!refused.empty()) {
            EXPECT_EQ(now, 8.0);
            EXPECT_EQ(refused, day + " was already paid in payroll #" + std::to_string(run) +
                                   ": change it on the Corrections page.");
        }
    }
}

} // namespace
} // namespace tw::certpay
