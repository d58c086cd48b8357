// A reviewed time clock import sent to its draft payroll: the hours written into each line by
// week, piece and workweek overtime, who gets a line, the earlier files, the refusals, and the
// paychecks figured from the hours, to the cent.
#include <gtest/gtest.h>

#include "engine/run/week_pay.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/timeclock/apply.hpp"
#include "payroll_fixture.hpp"
#include "review_fixture.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/fixes.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/workweeks/shares.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;
using namespace payroll_test;

namespace {

class SendHours : public PayrollDb {
protected:
    void TearDown() override {
        tc::testing::before_lock = nullptr;
        tc::testing::while_locked = nullptr;
        PayrollDb::TearDown();
    }
    // A company of the frequency with Monday workweeks from midnight, in Detroit.
    void make(const char* freq) {
        co = company({{"pay_frequency", freq}, {"workweek_start_day", std::int64_t{0}}});
        ann = employee(co, with(hourly("Ann", "Lee"), {{"hire_date", "2020-01-06"}}));
    }
    std::int64_t run(const char* ps, const char* pe, const Cols& more = {}) {
        return payroll(co, with({{"period_start", ps}, {"period_end", pe}}, more));
    }
    std::int64_t import(const char* ps, const char* pe, const char* file = "clock.csv",
                        const char* status = "review", db::Value run_id = {}) {
        return insert("time_imports", {{"company_id", co},
                                       {"file_name", file},
                                       {"status", status},
                                       {"period_start", ps},
                                       {"period_end", pe},
                                       {"run_id", run_id}});
    }
    // A shift from `in` for `hours` hours on the day (Detroit wall time), as the file gives it.
    std::int64_t shift(std::int64_t iid, std::int64_t emp, const std::string& day, int in,
                       double hours) {
        const auto d = tw::dates::parse_date(day);
        const auto from = tc::boundary(d, in, 0, "America/Detroit");
        const auto to = from + std::chrono::seconds(static_cast<long long>(hours * 3600));
        char in_text[16], out_text[16];
        std::snprintf(in_text, sizeof in_text, "%02d:00", in);
        const int out_min = static_cast<int>(in * 60 + hours * 60);
        std::snprintf(out_text, sizeof out_text, "%02d:%02d", (out_min / 60) % 24, out_min % 60);
        return insert("time_entries", {{"import_id", iid},
                                       {"employee_id", emp},
                                       {"work_date", day},
                                       {"time_in", in_text},
                                       {"time_out", out_text},
                                       {"hours", hours},
                                       {"start_at", tc::moment_text(from)},
                                       {"end_at", tc::moment_text(to)}});
    }
    // A row of total hours only, without punches.
    void hours_only(std::int64_t iid, std::int64_t emp, const std::string& day, double hours) {
        insert("time_entries", {{"import_id", iid},
                                {"employee_id", emp},
                                {"work_date", day},
                                {"hours", hours},
                                {"src", "hours"}});
    }
    // `hours` on each weekday from `first` for `days` days.
    void weekdays(std::int64_t iid, std::int64_t emp, const char* first, int days, double hours) {
        auto d = tw::dates::parse_date(first);
        for (int i = 0; i < days; ++i, d += std::chrono::days(1)) {
            const auto wd = std::chrono::weekday(std::chrono::sys_days(d)).iso_encoding();
            if (wd <= 5)
                shift(iid, emp, tw::dates::iso(d), 8, hours);
        }
    }
    db::Row company_row() { return *db::get_company(conn_, co); }
    std::vector<tc::ImportException> found(std::int64_t iid) {
        return timeclock_review::found(conn_, co, iid);
    }
    void approve_all(std::int64_t iid) { timeclock_review::approve_all(conn_, co, iid); }
    tc::Sent send(std::int64_t iid, std::int64_t run_id,
                  const std::optional<std::string>& earlier = std::nullopt) {
        return tc::apply_to_run(conn_, company_row(), iid, run_id, earlier);
    }
    db::Row line(std::int64_t run_id, std::int64_t emp) {
        return *conn_.query_one("SELECT * FROM run_inputs WHERE run_id=? AND employee_id=?",
                                {run_id, emp});
    }
    double gross(std::int64_t run_id, std::int64_t emp) {
        return conn_
            .query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?",
                       {run_id, emp})
            ->real("gross");
    }
    std::string status(std::int64_t iid) {
        return conn_.query_one("SELECT status FROM time_imports WHERE id=?", {iid})->text("status");
    }
    std::int64_t co = 0, ann = 0;
};

// Ann, 20.00 an hour, on the clock from 08:00 on weekdays. Overtime is 1.5 x 20.00 = 30.00.
struct Freq {
    const char* freq;
    const char* ps;
    const char* pe;
    double hours_per_day; // the first week; 8 after
    double wk1, wk2;
    const char* week_hours;
    double ot;
    const char* ot_weeks;
    double gross;
};

class SendByFrequency : public SendHours, public ::testing::WithParamInterface<Freq> {};

TEST_P(SendByFrequency, HoursGoIntoTheLineAndThePaycheck) {
    const Freq& f = GetParam();
    make(f.freq);
    const auto r = run(f.ps, f.pe);
    input(r, ann, {{"hours_wk1", 12.0}, {"hours_wk2", 3.0}}); // typed before: replaced
    const auto iid = import(f.ps, f.pe);
    auto d = tw::dates::parse_date(f.ps);
    const auto pe = tw::dates::parse_date(f.pe);
    for (int i = 0; d <= pe; ++i, d += std::chrono::days(1)) {
        const auto wd = std::chrono::weekday(std::chrono::sys_days(d)).iso_encoding();
        if (wd <= 5)
            shift(iid, ann, tw::dates::iso(d), 8, i < 7 ? f.hours_per_day : 8);
    }
    approve_all(iid);
    const auto sent = send(iid, r);
    EXPECT_EQ(sent.employees, 1) << f.freq;
    EXPECT_EQ(sent.hours, f.wk1 + f.wk2) << f.freq;
    EXPECT_EQ(sent.not_figured, "") << f.freq;
    const auto l = line(r, ann);
    EXPECT_EQ(l.real("hours_wk1"), f.wk1) << f.freq;
    EXPECT_EQ(l.real("hours_wk2"), f.wk2) << f.freq;
    EXPECT_EQ(l.text("week_hours"), f.week_hours) << f.freq;
    EXPECT_EQ(l.real("ot_hours"), f.ot) << f.freq;
    EXPECT_EQ(l.text("ot_weeks"), f.ot_weeks) << f.freq;
    EXPECT_EQ(l.integer("include"), 1) << f.freq;
    EXPECT_EQ(l.text("sched_base") + l.text("sched_last"), "") << f.freq;
    EXPECT_EQ(status(iid), "applied") << f.freq;
    EXPECT_DOUBLE_EQ(gross(r, ann), f.gross) << f.freq;
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, SendByFrequency,
    ::testing::Values(
        // Monday to Friday 8 hours: 40 x 20.00 = 800.00.
        Freq{"weekly", "2026-02-16", "2026-02-22", 8, 40, 0, "", 0, R"({"2026-02-16": 0.0})",
             800.00},
        // Week 1 nine hours a day (45, 5 over 40), week 2 eight (40):
        // 80 x 20.00 + 5 x 30.00 = 1,750.00.
        Freq{"biweekly", "2026-02-16", "2026-03-01", 9, 45, 40, "", 5,
             R"({"2026-02-16": 5.0, "2026-02-23": 0.0})", 1750.00},
        // 1 to 15 March: pieces 03-01 (Sunday), 03-02..03-08, 03-09..03-15; 8
        // hours each weekday: [0, 40, 40], 80 hours, 80 x 20.00 = 1,600.00.
        Freq{"semimonthly", "2026-03-01", "2026-03-15", 8, 80, 0, "[0.0, 40.0, 40.0]", 0,
             R"({"2026-03-02": 0.0, "2026-03-09": 0.0})", 1600.00}),
    [](const ::testing::TestParamInfo<Freq>& p) { return std::string(p.param.freq); });

TEST_F(SendHours, RefusalsWriteNothingButTheLink) {
    make("biweekly");
    const auto other_co = company({{"name", "Other"}});
    struct Case {
        const char* name;
        Cols run;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"final", {{"status", "final"}}, "Pick a draft payroll."},
        {"voided", {{"status", "void"}}, "Pick a draft payroll."},
        {"another company", {{"company_id", other_co}}, "Pick a draft payroll."},
        {"bonus", {{"run_type", "bonus"}}, "bonus"},
        {"a day off",
         {{"period_end", "2026-03-02"}},
         "The payroll's period (2026-02-16 to "
         "2026-03-02) is not the import's period "
         "(2026-02-16 to 2026-03-01)."},
    };
    for (const auto& c : cases) {
        const auto r = run("2026-02-16", "2026-03-01", c.run);
        const auto iid = import("2026-02-16", "2026-03-01");
        weekdays(iid, ann, "2026-02-16", 14, 8);
        approve_all(iid);
        try {
            send(iid, r);
            ADD_FAILURE() << c.name;
        } catch (const tw::UserError& e) {
            if (c.want == "bonus")
                EXPECT_EQ(std::string(e.what()),
                          "Payroll #" + std::to_string(r) +
                              " is a bonus / off-cycle payroll: it pays only bonuses, not hours. "
                              "Send the time clock hours to the regular payroll for 2026-02-16 "
                              "to 2026-03-01.");
            else
                EXPECT_EQ(std::string(e.what()), c.want) << c.name;
        }
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=?", {r}), 0) << c.name;
        EXPECT_EQ(status(iid), "review") << c.name;
    }
    EXPECT_THROW(send(import("2026-02-16", "2026-03-01"), 9999), tw::UserError);
}

TEST_F(SendHours, OpenExceptionsAreCountedAndTheLinkStays) {
    make("biweekly");
    const auto r = run("2026-02-16", "2026-03-01");
    const auto iid = import("2026-02-16", "2026-03-01");
    weekdays(iid, ann, "2026-02-16", 14, 8);
    approve_all(iid);
    // A row of nobody the company knows.
    insert(
        "time_entries",
        {{"import_id", iid}, {"raw_employee", "Zed"}, {"work_date", "2026-02-17"}, {"hours", 8.0}});
    auto refusal = [&] {
        try {
            send(iid, r);
        } catch (const tw::UserError& e) {
            return std::string(e.what());
        }
        return std::string("sent");
    };
    EXPECT_EQ(refusal(), "1 exception still needs a fix or approval.");
    EXPECT_EQ(
        conn_.query_one("SELECT run_id FROM time_imports WHERE id=?", {iid})->integer("run_id"), r);
    // A very long Saturday shift: long, a long day and a high week, none approved.
    shift(iid, ann, "2026-02-21", 5, 15);
    EXPECT_EQ(refusal(), "4 exceptions still need a fix or approval.");
    EXPECT_EQ(status(iid), "review");
}

// Creating the payroll would give a line only to the employees employed during its period; so
// does sending hours, and the lines it gives are named.
TEST_F(SendHours, LinesOnlyForThoseEmployedDuringThePeriod) {
    make("biweekly");
    const auto bob = employee(co, with(hourly("Bob", "Ray"), {{"hire_date", "2026-02-20"}}));
    const auto cy = employee(co, with(hourly("Cy", "Doe"), {{"hire_date", "2026-03-05"}}));
    const auto dee = employee(
        co, with(hourly("Dee", "Fox"), {{"hire_date", "2019-01-01"}, {"term_date", "2026-02-10"}}));
    const auto r = run("2026-02-16", "2026-03-01");
    input(r, ann);
    const auto iid = import("2026-02-16", "2026-03-01");
    weekdays(iid, ann, "2026-02-16", 14, 8);
    weekdays(iid, bob, "2026-02-23", 7, 8);
    approve_all(iid);
    const auto sent = send(iid, r);
    EXPECT_EQ(sent.added, (std::vector<std::string>{"Bob Ray"}));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=? AND employee_id IN "
                    "(?, ?)",
                    {r, cy, dee}),
              0);
    // Bob: week 2 only, 40 x 20.00 = 800.00.
    EXPECT_DOUBLE_EQ(gross(r, bob), 800.00);
    EXPECT_NE(tc::sent_message(sent, r).find("Added to the payroll: Bob Ray."), std::string::npos);
}

// An approval of an inactive employee's hours adds their line only while those hours are still
// in the file.
TEST_F(SendHours, AnInactiveEmployeesApprovalActsOnlyWhileItsHoursStand) {
    make("biweekly");
    const auto bob = employee(co, with(hourly("Bob", "Ray"), {{"active", std::int64_t{0}}}));
    for (const bool left_out : {false, true}) {
        const auto r = run("2026-02-16", "2026-03-01");
        input(r, ann);
        const auto iid = import("2026-02-16", "2026-03-01");
        weekdays(iid, ann, "2026-02-16", 14, 8);
        weekdays(iid, bob, "2026-02-16", 7, 8);
        approve_all(iid); // approves "inact:<bob>"
        if (left_out)
            exec("UPDATE time_entries SET excluded=1 WHERE import_id=? AND employee_id=?",
                 {iid, bob});
        const auto sent = send(iid, r);
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id=? AND employee_id=?",
                        {r, bob}),
                  left_out ? 0 : 1)
            << left_out;
        if (!left_out) {
            EXPECT_DOUBLE_EQ(line(r, bob).real("hours_wk1"), 40.0);
            EXPECT_EQ(sent.added, (std::vector<std::string>{"Bob Ray"}));
        }
    }
}

TEST_F(SendHours, AReplacedFileIsNamedAndSoAreThoseWhoKeptItsHours) {
    make("biweekly");
    const auto bob = employee(co, with(hourly("Bob", "Ray"), {{"hire_date", "2020-01-06"}}));
    const auto r = run("2026-02-16", "2026-03-01");
    const auto first = import("2026-02-16", "2026-03-01", "clock.csv");
    weekdays(first, ann, "2026-02-16", 14, 8);
    weekdays(first, bob, "2026-02-16", 14, 8);
    approve_all(first);
    send(first, r);
    // A corrected copy without Bob: the owner must answer, then replaces it.
    const auto second = import("2026-02-16", "2026-03-01", "clock.csv");
    weekdays(second, ann, "2026-02-16", 14, 7);
    approve_all(second);
    EXPECT_THROW(send(second, r), tc::EarlierImportChoice);
    const auto sent = send(second, r, "replace");
    EXPECT_EQ(status(first), "superseded");
    EXPECT_EQ(sent.replaced, (std::vector<std::string>{"clock.csv"}));
    EXPECT_EQ(sent.kept, (std::vector<std::string>{"Bob Ray"}));
    EXPECT_DOUBLE_EQ(line(r, ann).real("hours_wk1"), 35.0);
    EXPECT_DOUBLE_EQ(line(r, bob).real("hours_wk1"), 40.0);
    // Ann 70 x 20.00 = 1,400.00.
    EXPECT_DOUBLE_EQ(gross(r, ann), 1400.00);
    const std::string msg = tc::sent_message(sent, r);
    EXPECT_NE(msg.find("Replaced the earlier file clock.csv."), std::string::npos) << msg;
    EXPECT_NE(msg.find("Kept the hours of Bob Ray from the replaced file; check them."),
              std::string::npos)
        << msg;
}

// Presidents Day (Monday, February 16, 2026) pays 2x for hours worked. Ann's paycheck: 80 hours
// at 20.00 = 1,600.00, the day off 8 hours at 20.00 = 160.00, and her 08:00 to 16:00 shift on the
// holiday (2 - 1) x 20.00 x 8 = 160.00 more: 1,920.00. A second clock's file with the same shift
// is the same time worked: its hours and its premium count once.
TEST_F(SendHours, AHolidayShiftOnTwoClocksEarnsItsPremiumOnce) {
    make("biweekly");
    insert("company_holidays",
           {{"company_id", co}, {"hkey", "presidents"}, {"paid", 1}, {"premium", 2.0}});
    exec("UPDATE employees SET scheduled_hours_day=8 WHERE id=?", {ann});
    const auto r = run("2026-02-16", "2026-03-01");
    input(r, ann);
    const auto front = import("2026-02-16", "2026-03-01", "front-door.csv");
    weekdays(front, ann, "2026-02-16", 14, 8);
    approve_all(front);
    send(front, r);
    EXPECT_DOUBLE_EQ(gross(r, ann), 1920.00);

    const auto back = import("2026-02-16", "2026-03-01", "back-door.csv");
    shift(back, ann, "2026-02-16", 8, 8);
    approve_all(back);
    send(back, r); // another clock whose punches meet the first's: added, nothing asked
    EXPECT_EQ(status(front), "applied");
    EXPECT_EQ(status(back), "applied");
    EXPECT_DOUBLE_EQ(line(r, ann).real("hours_wk1") + line(r, ann).real("hours_wk2"), 80.0);
    EXPECT_DOUBLE_EQ(conn_
                         .query_one("SELECT hours FROM holiday_pay WHERE run_id=? AND "
                                    "employee_id=? AND kind='worked'",
                                    {r, ann})
                         ->real("hours"),
                     8.0);
    tw::engine::compute_run(conn_, r);
    EXPECT_DOUBLE_EQ(gross(r, ann), 1920.00);
}

// A weekly company with workweeks from Wednesday; Ann at 16.00. The payroll of 3/9-3/15 is
// finished first with 45 hours typed, 9 a day Monday to Friday: 18 of them on 3/9 and 3/10, in
// the workweek of Wednesday 3/4, paid at straight time (45 x 16.00 = 720.00). Then the payroll of
// 3/2-3/8 gets a clock file: 9 + 9 on 3/2 and 3/3, 8 + 8 + 8 + 5.5 = 29.5 on 3/4-3/7. The
// workweek of 3/4 holds 29.5 + 18 = 47.5 hours: 7.5 overtime, paid by this payroll:
// 47.5 x 16.00 = 760.00 + 7.5 x 8.00 = 60.00, 820.00.
TEST_F(SendHours, AWorkweekSharedWithAFinishedLaterPayrollPaysItsOvertime) {
    co = company({{"pay_frequency", "weekly"}, {"workweek_start_day", std::int64_t{2}}});
    ann = employee(
        co, with(hourly("Ann", "Lee"), {{"hire_date", "2020-01-06"}, {"hourly_rate", 16.0}}));
    const auto later = run("2026-03-09", "2026-03-15", {{"pay_date", "2026-03-20"}});
    input(later, ann, {{"hours_wk1", 45.0}});
    tw::engine::compute_run(conn_, later);
    EXPECT_DOUBLE_EQ(gross(later, ann), 720.00);
    tw::engine::store_week_pay(conn_, later);
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {later});

    const auto r = run("2026-03-02", "2026-03-08", {{"pay_date", "2026-03-13"}});
    input(r, ann);
    const auto file = import("2026-03-02", "2026-03-08");
    for (const auto& [day, hours] :
         std::vector<std::pair<const char*, double>>{{"2026-03-02", 9},
                                                     {"2026-03-03", 9},
                                                     {"2026-03-04", 8},
                                                     {"2026-03-05", 8},
                                                     {"2026-03-06", 8},
                                                     {"2026-03-07", 5.5}})
        shift(file, ann, day, 8, hours);
    approve_all(file);
    send(file, r);
    EXPECT_DOUBLE_EQ(line(r, ann).real("ot_hours"), 7.5);
    tw::engine::compute_run(conn_, r);
    EXPECT_DOUBLE_EQ(gross(r, ann), 820.00);
}

// Ann's hours file gives 8 hours Monday to Thursday, 32 a week: 64 x 20.00 = 1,280.00. The same
// file read again under another clock's name has no punches to count once: sending it asks,
// naming the earlier file, Ann and the days they share, and its exceptions show the hours of both
// files together. Replacing keeps 1,280.00; adding pays both as the owner chose: 64 hours a
// week, 40 x 20.00 + 24 x 30.00 = 1,520.00 a week, 3,040.00 (48 hours of overtime).
TEST_F(SendHours, TheSameHoursOnlyFileUnderAnotherClockNameIsAskedAbout) {
    make("biweekly");
    const char* const days[] = {"2026-02-16", "2026-02-17", "2026-02-18", "2026-02-19",
                                "2026-02-23", "2026-02-24", "2026-02-25", "2026-02-26"};
    struct Case {
        const char* answer;
        double gross;
        const char* first_status;
    };
    for (const Case& c :
         {Case{"replace", 1280.00, "superseded"}, Case{"add", 3040.00, "applied"}}) {
        const auto r = run("2026-02-16", "2026-03-01");
        input(r, ann);
        const auto first = import("2026-02-16", "2026-03-01", "clock-a.csv");
        for (const char* d : days)
            hours_only(first, ann, d, 8);
        approve_all(first);
        send(first, r);
        EXPECT_DOUBLE_EQ(gross(r, ann), 1280.00) << c.answer;

        const auto second = import("2026-02-16", "2026-03-01", "clock-b.csv");
        for (const char* d : days)
            hours_only(second, ann, d, 8);
        std::vector<std::string> overtime; // as the review shows it, before any payroll is picked
        for (const auto& x : found(second))
            if (x.kind == "overtime")
                overtime.push_back(x.detail);
        EXPECT_EQ(overtime,
                  (std::vector<std::string>{
                      "workweek Mon 2026-02-16 to Sun 2026-02-22: 64.00 hours, 24.00 overtime in "
                      "this payroll.",
                      "workweek Mon 2026-02-23 to Sun 2026-03-01: 64.00 hours, 24.00 overtime in "
                      "this payroll."}))
            << c.answer;
        approve_all(second);
        try {
            send(second, r);
            ADD_FAILURE() << "sent without asking";
        } catch (const tc::EarlierImportChoice& e) {
            EXPECT_EQ(std::string(e.what()),
                      "This payroll already has hours from clock-a.csv for the same employees on "
                      "some of the same days. clock-a.csv and this file both have Ann Lee on "
                      "2026-02-16, 2026-02-17, 2026-02-18, 2026-02-19, 2026-02-23 and 3 more "
                      "days. If this file is a corrected copy of it, pick Replace the earlier "
                      "file; if it comes from another time clock, pick Add to it. Replacing "
                      "keeps 64.00 hours in this payroll; adding keeps 128.00, the time both "
                      "files hold counted once.");
        }
        EXPECT_EQ(status(second), "review") << c.answer;
        EXPECT_DOUBLE_EQ(gross(r, ann), 1280.00) << c.answer;

        send(second, r, std::string(c.answer));
        EXPECT_EQ(status(first), c.first_status) << c.answer;
        tw::engine::compute_run(conn_, r);
        EXPECT_DOUBLE_EQ(gross(r, ann), c.gross) << c.answer;
        exec("UPDATE payroll_runs SET status='void' WHERE id=?", {r});
    }
}

// An import whose hours are in a payroll that stands is never moved to another payroll of the
// period: the first would keep hours whose file no longer names it. Once it is void, it may go.
TEST_F(SendHours, AnImportInAPayrollThatStandsStaysThere) {
    make("biweekly");
    const auto first = run("2026-02-16", "2026-03-01");
    const auto second = run("2026-02-16", "2026-03-01");
    input(first, ann);
    input(second, ann);
    const auto iid = import("2026-02-16", "2026-03-01");
    weekdays(iid, ann, "2026-02-16", 14, 8);
    approve_all(iid);
    send(iid, first);
    const double typed = line(second, ann).real("hours_wk1");
    for (const char* held : {"draft", "finalizing", "final"}) {
        exec("UPDATE payroll_runs SET status=? WHERE id=?", {std::string(held), first});
        try {
            send(iid, second);
            ADD_FAILURE() << held;
        } catch (const tw::UserError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "These hours are already in payroll #" + std::to_string(first) +
                          ". Delete or void that payroll first, or import the file again to send "
                          "it to another payroll.")
                << held;
        }
        EXPECT_DOUBLE_EQ(line(second, ann).real("hours_wk1"), typed) << held;
    }
    exec("UPDATE payroll_runs SET status='void' WHERE id=?", {first});
    const auto sent = send(iid, second);
    EXPECT_EQ(sent.employees, 1);
    // 80 x 20.00 = 1,600.00 on the second payroll.
    EXPECT_DOUBLE_EQ(gross(second, ann), 1600.00);
    EXPECT_EQ(
        conn_.query_one("SELECT run_id FROM time_imports WHERE id=?", {iid})->integer("run_id"),
        second);
}

TEST_F(SendHours, TheMessageCountsEmployeesAndHours) {
    tc::Sent s;
    s.employees = 1;
    s.hours = 7.5;
    EXPECT_EQ(tc::sent_message(s, 12), "Hours for 1 employee (7.50 in all) are in the payroll. "
                                       "Check them, then Calculate and Finalize.");
    s.not_figured = "Only draft payrolls can be recalculated.";
    EXPECT_EQ(tc::sent_message(s, 12),
              "Hours for 1 employee (7.50 in all) are in payroll #12, but it couldn't be "
              "recalculated: Only draft payrolls can be recalculated. Open the payroll and click "
              "Calculate.");
}

// A Finalize that commits between sending's first checks and its writes: the hours never reach
// the finished payroll.
TEST_F(SendHours, AFinalizeInBetweenKeepsTheHoursOut) {
    make("biweekly");
    const auto r = run("2026-02-16", "2026-03-01");
    input(r, ann);
    const auto iid = import("2026-02-16", "2026-03-01");
    weekdays(iid, ann, "2026-02-16", 14, 9);
    approve_all(iid);
    exec("UPDATE time_imports SET run_id=? WHERE id=?", {r, iid});
    tw::engine::compute_run(conn_, r);
    tc::testing::before_lock = [&] {
        tw::testing::TestThread([&] {
            auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                tw::engine::finalize_run(other, r, true);
            } catch (const std::exception& err) {
                ADD_FAILURE() << err.what();
            }
            other.close();
        }).join();
    };
    EXPECT_THROW(send(iid, r), tw::UserError);
    EXPECT_EQ(conn_.query_one("SELECT status FROM payroll_runs WHERE id=?", {r})->text("status"),
              "final");
    EXPECT_DOUBLE_EQ(line(r, ann).real("hours_wk1"), 40.0);
    EXPECT_EQ(status(iid), "review");
}

// A fix sent from another window while the hours are being written waits, then is refused: the
// applied import keeps the rows the payroll was paid from.
TEST_F(SendHours, AFixDuringSendingIsRefused) {
    make("biweekly");
    const auto r = run("2026-02-16", "2026-03-01");
    input(r, ann);
    const auto iid = import("2026-02-16", "2026-03-01");
    weekdays(iid, ann, "2026-02-16", 14, 7);
    const auto e =
        conn_.query_one("SELECT MIN(id) AS id FROM time_entries WHERE import_id=?", {iid})
            ->integer("id");
    approve_all(iid);
    std::string said;
    tw::testing::TestThread fixer;
    tc::testing::while_locked = [&] {
        fixer = tw::testing::TestThread([&] {
            auto other = db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                said = tc::fix_entry(other, *db::get_company(other, co), iid, e,
                                     {{"action", "exclude"}});
            } catch (const tw::UserError& err) {
                said = std::string("refused: ") + err.what();
            }
            other.close();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    const auto sent = send(iid, r);
    fixer.join();
    EXPECT_EQ(sent.employees, 1);
    EXPECT_EQ(said.rfind("refused: ", 0), 0u) << said;
    EXPECT_EQ(
        count("SELECT COUNT(*) AS n FROM time_entries WHERE import_id=? AND excluded=1", {iid}), 0);
    EXPECT_DOUBLE_EQ(line(r, ann).real("hours_wk1"), 35.0);
    EXPECT_DOUBLE_EQ(line(r, ann).real("hours_wk2"), 35.0);
}

} // namespace
