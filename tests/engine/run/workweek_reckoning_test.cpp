// One reckoning of each workweek for every payroll that touches it: whatever order the payrolls
// of a shared week are sent, figured, finished, voided, redone or added in, the week's overtime is
// paid once and in full. The payrolls are finished through finalize, their hours from clock
// files (and typed) as the owner sends them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../timeclock/review_fixture.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/corrections/figure.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/run/void.hpp"
#include "engine/run/week_pay.hpp"
#include "engine/run/workweek_check.hpp"
#include "engine/timeclock/apply.hpp"
#include "payroll_fixture.hpp"
#include "store/db_migrate.hpp"
#include "store/statement_count.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/shares.hpp"
#include "timekeeping/workweeks/split.hpp"
#include "views/runs/ops.hpp"

namespace en = tw::engine;
namespace tc = tw::timeclock;
namespace db = tw::db;
using namespace payroll_test;

namespace {

// A shift: its day, the hour it starts (Detroit wall time) and its hours.
struct Shift {
    const char* day;
    double hours;
    int from = 8;
};
using Shifts = std::vector<Shift>;

struct Period {
    const char* ps;
    const char* pe;
    const char* pay;
    Shifts days;
};

// Workweeks from Wednesday midnight; an hourly cook at 21.40, overtime 32.10 (1.5 x 21.40).
//
// Weekly. The earlier payroll E (3/2-3/8) has 6 + 6 on 3/2, 3/3 (the workweek of 2/25) and 8 a
// day 3/4-3/7: 32 hours in the workweek of Wednesday 3/4 to Tuesday 3/10, 44 in all. The later L
// (3/9-3/15) has 10 + 9 on 3/9, 3/10 (19 in that workweek), then 5, 5, 5, 4 on 3/11-3/14: 38 in
// all. The shared week holds 51 hours, 11 of them overtime; no other week passes 40.
//   E: 44 x 21.40 = 941.60; with the 11: 33 x 21.40 + 11 x 32.10 = 706.20 + 353.10 = 1,059.30.
//   L: 38 x 21.40 = 813.20; with the 11: 27 x 21.40 + 11 x 32.10 = 577.80 + 353.10 = 930.90.
// Every two weeks. E (2/23-3/8) has 8 a day 2/23-2/27 first (16 in the week of 2/18, 24 in that
// of 2/25, which with 3/2, 3/3 holds 36): 84 in all, 84 x 21.40 = 1,797.60, with the 11
// 1,797.60 + 11 x 10.70 = 1,915.30. L (3/9-3/22) has the same 38 and 8 + 8 on 3/16, 3/17 (35 in
// the week of 3/11), then 6 a day 3/18-3/21 (24): 78 in all, 78 x 21.40 = 1,669.20, with the 11
// 1,669.20 + 117.70 = 1,786.90.
struct Freq {
    const char* name;
    Period e, l;
    double e_straight, l_straight;
};
const Shifts E_SHARED = {{"2026-03-02", 6}, {"2026-03-03", 6}, {"2026-03-04", 8},
                         {"2026-03-05", 8}, {"2026-03-06", 8}, {"2026-03-07", 8}};
const Shifts L_SHARED = {{"2026-03-09", 10}, {"2026-03-10", 9}, {"2026-03-11", 5},
                         {"2026-03-12", 5},  {"2026-03-13", 5}, {"2026-03-14", 4}};
Shifts plus(Shifts a, const Shifts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Freq WEEKLY{"weekly",
                  {"2026-03-02", "2026-03-08", "2026-03-13", E_SHARED},
                  {"2026-03-09", "2026-03-15", "2026-03-20", L_SHARED},
                  941.60,
                  813.20};
const Freq BIWEEKLY{"biweekly",
                    {"2026-02-23", "2026-03-08", "2026-03-13",
                     plus({{"2026-02-23", 8},
                           {"2026-02-24", 8},
                           {"2026-02-25", 8},
                           {"2026-02-26", 8},
                           {"2026-02-27", 8}},
                          E_SHARED)},
                    {"2026-03-09", "2026-03-22", "2026-03-27",
                     plus(L_SHARED, {{"2026-03-16", 8},
                                     {"2026-03-17", 8},
                                     {"2026-03-18", 6},
                                     {"2026-03-19", 6},
                                     {"2026-03-20", 6},
                                     {"2026-03-21", 6}})},
                    1797.60,
                    1669.20};
constexpr double OT_PAY = 117.70; // 11 x 10.70, the premium of the week's 11 overtime hours

class WorkweekReckoning : public PayrollDb {
public:
    using PayrollDb::exec;
    db::Connection& conn() { return conn_; }
    void make(const char* freq) {
        frequency = freq;
        tips = 0;
        sheet_.clear();
        co = company({{"pay_frequency", freq},
                      {"workweek_start_day", std::int64_t{2}},
                      {"tz_name", "America/Detroit"}});
        cook = employee(
            co, with(hourly("Ann", "Lee"), {{"hire_date", "2020-01-06"}, {"hourly_rate", 21.40}}));
    }
    db::Row company_row() { return *db::get_company(conn_, co); }
    void shift(std::int64_t iid, const Shift& s) {
        const auto from = tc::boundary(tw::dates::parse_date(s.day), s.from, 0, "America/Detroit");
        const auto to = from + std::chrono::seconds(static_cast<long long>(s.hours * 3600));
        const int out_min = static_cast<int>(s.from * 60 + s.hours * 60);
        insert("time_entries",
               {{"import_id", iid},
                {"employee_id", cook},
                {"work_date", s.day},
                {"time_in", fmt::format("{:02d}:00", s.from)},
                {"time_out", fmt::format("{:02d}:{:02d}", out_min / 60 % 24, out_min % 60)},
                {"hours", s.hours},
                {"start_at", tc::moment_text(from)},
                {"end_at", tc::moment_text(to)}});
    }
    std::int64_t draft(const Period& p) {
        const auto r =
            payroll(co, {{"period_start", p.ps}, {"period_end", p.pe}, {"pay_date", p.pay}});
        input(r, cook, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"tips_charged", tips}});
        return r;
    }
    // A clock file of the shifts for the period, reviewed, approved and sent to the draft.
    std::int64_t send(std::int64_t r, const Period& p, const Shifts& shifts,
                      const char* earlier = nullptr) {
        const auto iid = insert("time_imports", {{"company_id", co},
                                                 {"file_name", "clock.csv"},
                                                 {"status", "review"},
                                                 {"run_id", r},
                                                 {"period_start", p.ps},
                                                 {"period_end", p.pe}});
        for (const auto& s : shifts)
            shift(iid, s);
        approve_and_send(iid, r, earlier);
        return iid;
    }
    // An import under review: every exception approved, then sent to draft `r`.
    void approve_and_send(std::int64_t iid, std::int64_t r, const char* earlier = nullptr) {
        timeclock_review::approve_all(conn_, co, iid);
        for (const auto& x : timeclock_review::found(conn_, co, iid))
            if (!x.approved)
                ADD_FAILURE() << x.kind << ": " << x.detail;
        tc::apply_to_run(conn_, company_row(), iid, r,
                         earlier ? std::optional<std::string>(earlier) : std::nullopt);
    }
    // The shifts punched In and Out on the built-in time clock, at Detroit wall time (EST until
    // the clocks went forward at 02:00 on 3/8).
    void punch(const Shifts& shifts) {
        const auto at = [](const char* day, int minutes) {
            return fmt::format("{}T{:02d}:{:02d}:00{}", day, minutes / 60, minutes % 60,
                               std::string(day) < "2026-03-08" ? "-05:00" : "-04:00");
        };
        for (const auto& s : shifts) {
            const int in = s.from * 60, out = in + static_cast<int>(s.hours * 60);
            for (const auto& [when, kind] : {std::pair{in, "in"}, std::pair{out, "out"}})
                insert("clock_punches", {{"company_id", co},
                                         {"employee_id", cook},
                                         {"punch_at", at(s.day, when)},
                                         {"kind", kind}});
        }
    }
    // The period's punches made into an import for draft `r`, reviewed and sent.
    void send_punches(std::int64_t r, const Period& p, const char* earlier = nullptr) {
        approve_and_send(tw::punchclock::make_import(conn_, company_row(), p.ps, p.pe, r).import_id,
                         r, earlier);
    }
    std::int64_t typed(const Period& p, double wk1, double wk2 = 0) {
        const auto r =
            payroll(co, {{"period_start", p.ps}, {"period_end", p.pe}, {"pay_date", p.pay}});
        input(r, cook, {{"hours_wk1", wk1}, {"hours_wk2", wk2}, {"tips_charged", tips}});
        en::compute_run(conn_, r);
        return r;
    }
    std::int64_t paid(const Period& p) {
        const auto r = draft(p);
        send(r, p, p.days);
        en::finalize_run(conn_, r, true);
        return r;
    }
    void finish(std::int64_t r) { en::finalize_run(conn_, r, true); }
    db::Row line(std::int64_t r) {
        return *conn_.query_one("SELECT * FROM pay_lines WHERE run_id=? AND employee_id=?",
                                {r, cook});
    }
    // The same cook at a sister company of the same EIN ("Cafe").
    struct Sister {
        std::int64_t co = 0, cook = 0;
    };
    Sister sister() {
        // an EIN and an SSN of this row's own: the companies of earlier rows stay in the database
        const std::string ein = fmt::format("12-{:07d}", co),
                          ssn = fmt::format("123-45-{:04d}", co);
        exec("UPDATE companies SET ein=? WHERE id=?", {ein, co});
        exec("UPDATE employees SET ssn=? WHERE id=?", {ssn, cook});
        Sister s;
        s.co = company({{"name", "Cafe"},
                        {"ein", ein},
                        {"pay_frequency", frequency},
                        {"workweek_start_day", std::int64_t{2}},
                        {"tz_name", "America/Detroit"}});
        s.cook = employee(
            s.co, with(hourly("Ann", "Lee"),
                       {{"hire_date", "2020-01-06"}, {"hourly_rate", 21.40}, {"ssn", ssn}}));
        return s;
    }
    // What `act` does, done at the sister company to her.
    template <class Act> auto at(Sister s, Act act) {
        std::swap(co, s.co);
        std::swap(cook, s.cook);
        struct Back {
            WorkweekReckoning& t;
            Sister& s;
            ~Back() {
                std::swap(t.co, s.co);
                std::swap(t.cook, s.cook);
            }
        } back{*this, s};
        return act();
    }
    // The sister company's payroll of the period paid from the shifts' days put on its Timesheet.
    std::int64_t sister_from_timesheet(const Period& p) {
        return at(sister(), [&] {
            on_timesheet(p.days);
            const auto r = draft(p);
            en::apply_timesheet_to_drafts(conn_, company_row(), p.ps, p.pe);
            finish(r);
            return r;
        });
    }
    // The shifts' hours added to their days on this company's Timesheet.
    void on_timesheet(const Shifts& days) {
        const db::Row co_row = company_row();
        for (const auto& s : days)
            db::in_write_transaction(conn_, [&](db::Transaction&) {
                tw::timesheet::save_day(
                    conn_, co_row, tw::users::SignedIn{}, cook, tw::dates::parse_date(s.day),
                    {fmt::format("{}", sheet_[{cook, s.day}] += s.hours), {}, {}});
            });
    }
    // A draft of the period drawn from the Timesheet, figured.
    std::int64_t from_timesheet(const Period& p) {
        const auto r = draft(p);
        en::apply_timesheet_to_drafts(conn_, company_row(), p.ps, p.pe);
        en::compute_run(conn_, r);
        return r;
    }
    double gross(std::int64_t r) { return line(r).real("gross"); }
    // A bonus payroll of 500.00 for the period, `typed` hours in its hours box, figured.
    std::int64_t bonus_payroll(const Period& p, double typed) {
        const auto r = payroll(co, {{"period_start", p.ps},
                                    {"period_end", p.pe},
                                    {"pay_date", p.pay},
                                    {"run_type", "bonus"}});
        input(r, cook, {{"hours_wk1", typed}, {"hours_wk2", 0.0}, {"bonus", 500.0}});
        en::compute_run(conn_, r);
        return r;
    }
    // What event `act` says of the weeks payroll `run_id` touches that it leaves paid wrong.
    std::string said_after(std::int64_t run_id, const std::function<void()>& act) {
        const auto scope = en::week_scope(conn_, run_id);
        const auto before = en::weeks_paid_wrong(conn_, scope);
        act();
        return en::paid_wrong_said(
            en::newly_paid_wrong(before, en::weeks_paid_wrong(conn_, scope)));
    }
    // The cook salaried non-exempt: `salary` a period for 40 hours a week.
    void salaried(double salary) {
        exec("UPDATE employees SET pay_type='salary_nonexempt', salary_per_period=?, "
             "salary_hours_week=40, salary_method='fixed' WHERE id=?",
             {salary, cook});
    }
    // The cook tipped at the 2026 tipped cash minimum, 5.49 (full minimum 13.73: a tip credit
    // of 8.24, overtime cash wage 1.5 x 13.73 - 8.24 = 12.355), charged tips of 1,000.00 on every
    // payroll: more than the credit of any period's hours, so no top-up.
    void tipped() {
        exec("UPDATE companies SET feature_tips=1 WHERE id=?", {co});
        exec("UPDATE employees SET min_wage_class='tipped', hourly_rate=5.49 WHERE id=?", {cook});
        tips = 1000;
    }
    // `hours` worked on holiday `day` at `multiplier` on payroll `r`, figured again.
    void holiday_worked(std::int64_t r, const char* day, double hours, double multiplier) {
        insert("holiday_pay", {{"run_id", r},
                               {"employee_id", cook},
                               {"hkey", "spring"},
                               {"name", "Spring day"},
                               {"hdate", day},
                               {"kind", "worked"},
                               {"hours", hours},
                               {"multiplier", multiplier}});
        en::compute_run(conn_, r);
    }
    // A bonus payroll for the period paying the cook an earned bonus of `amount`, figured.
    std::int64_t earned_bonus_payroll(const Period& p, double amount) {
        const auto r = payroll(co, {{"period_start", p.ps},
                                    {"period_end", p.pe},
                                    {"pay_date", p.pay},
                                    {"run_type", "bonus"}});
        input(r, cook, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"bonus_nd", amount}});
        en::compute_run(conn_, r);
        return r;
    }
    const char* frequency = "weekly";
    double tips = 0;
    std::int64_t co = 0, cook = 0;
    std::map<std::pair<std::int64_t, std::string>, double> sheet_; // Timesheet hours by day
};

// Each order ends on the payroll it checks: its overtime hours and gross, worked by hand above
// (and beside each row where it differs).
struct Order {
    const char* what;
    // Runs the order; answers the payroll whose figures are checked.
    std::function<std::int64_t(WorkweekReckoning&, const Freq&)> run;
    double ot;
    // the payroll's gross from the frequency's straight figures
    std::function<double(const Freq&)> gross;
};

TEST_F(WorkweekReckoning, EveryOrderPaysTheWeeksOvertimeOnce) {
    const std::vector<Order> orders = {
        {"L finished from its file first, then E: E pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.l);
             return t.paid(f.e);
         },
         11, [](const Freq& f) { return f.e_straight + OT_PAY; }},
        {"E, then L: L pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.e);
             return t.paid(f.l);
         },
         11, [](const Freq& f) { return f.l_straight + OT_PAY; }},
        {"L, then E (11), then L voided and redone from the same file: none again",
         [](WorkweekReckoning& t, const Freq& f) {
             const auto l = t.paid(f.l);
             t.paid(f.e);
             en::void_run(t.conn(), l);
             // the file imported again and sent to the new payroll of the period
             const auto redo = t.draft(f.l);
             t.send(redo, f.l, f.l.days);
             t.finish(redo);
             return redo;
         },
         0, [](const Freq& f) { return f.l_straight; }},
        {"L, then E (11), then L voided and redone typed: none again",
         [](WorkweekReckoning& t, const Freq& f) {
             const auto l = t.paid(f.l);
             t.paid(f.e);
             en::void_run(t.conn(), l);
             // typed 38 (and 40) spread over the workdays: 7.6 a day, 15.2 in the week, which
             // holds 47.2 and owes 7.2, less than the 11 E paid
             const auto redo = f.l.days.size() > 6 ? t.typed(f.l, 38, 40) : t.typed(f.l, 38);
             t.finish(redo);
             return redo;
         },
         0, [](const Freq& f) { return f.l_straight; }},
        {"L, then E (11), then a Void & correct of L with Friday 5 -> 6 h sent to the copy: 39 h, "
         "none",
         [](WorkweekReckoning& t, const Freq& f) {
             const auto l = t.paid(f.l);
             t.paid(f.e);
             const auto copy = en::correct_run(t.conn(), l);
             Shifts fixed = f.l.days;
             for (auto& s : fixed)
                 if (std::string(s.day) == "2026-03-13")
                     s.hours = 6;
             t.send(copy, f.l, fixed, "replace");
             t.finish(copy);
             return copy;
         },
         // 39 x 21.40 = 834.60 weekly, 79 x 21.40 = 1,690.60 every two weeks
         0, [](const Freq& f) { return f.l_straight + 21.40; }},
        {"L's file sent, then E finished (L a draft: no overtime), then L figured and finished: "
         "L pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             const auto l = t.draft(f.l);
             t.send(l, f.l, f.l.days);
             t.paid(f.e);
             en::compute_run(t.conn(), l);
             t.finish(l);
             return l;
         },
         11, [](const Freq& f) { return f.l_straight + OT_PAY; }},
        {"a sister company of the same EIN paid E's days from its Timesheet, then this company's "
         "L from its file: L pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             t.sister_from_timesheet(f.e);
             return t.paid(f.l);
         },
         11, [](const Freq& f) { return f.l_straight + OT_PAY; }},
        {"E's file sent (a draft), L finished (E counts nothing yet: no overtime), then E's file "
         "replaced by one of 3, 3, 2 h in the week and E finished: the week holds 27, none",
         [](WorkweekReckoning& t, const Freq& f) {
             const auto e = t.draft(f.e);
             t.send(e, f.e, f.e.days);
             const auto l = t.paid(f.l);
             Shifts cut = f.e.days;
             for (auto& s : cut)
                 if (std::string(s.day) >= "2026-03-04")
                     s.hours = std::string(s.day) == "2026-03-06" ? 2 : 3;
             cut.pop_back(); // 3/7 worked no more
             t.send(e, f.e, cut, "replace");
             t.finish(e);
             return l;
         },
         0, [](const Freq& f) { return f.l_straight; }},
        {"E, L, then a third payroll of L's period with 4 h on Tuesday 3/10 18:00-22:00: the "
         "week holds 55, 15 overtime, 11 paid: 4 x 32.10",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.e);
             t.paid(f.l);
             const auto third = t.draft(f.l);
             t.send(third, f.l, {{"2026-03-10", 4, 18}});
             en::compute_run(t.conn(), third);
             return third;
         },
         4, [](const Freq&) { return 128.40; }},
        {"E, L, then a third payroll of E's period with 4 h on Friday 3/6: 4 x 32.10",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.e);
             t.paid(f.l);
             const auto third = t.draft(f.e);
             t.send(third, f.e, {{"2026-03-06", 4, 18}});
             en::compute_run(t.conn(), third);
             return third;
         },
         4, [](const Freq&) { return 128.40; }},
        {"E, L, then a third payroll of L's period typed 4 h: 0.8 a day, 1.6 in the week, all "
         "overtime: 1.6 x 32.10 + 2.4 x 21.40 = 51.36 + 51.36",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.e);
             t.paid(f.l);
             // every two weeks 4 in week 1 only: the same 0.8 a day on 3/9-3/13
             return t.typed(f.l, 4);
         },
         1.6, [](const Freq&) { return 102.72; }},
        {"E from the Timesheet, then L from its file: L pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             t.on_timesheet(f.e.days);
             t.finish(t.from_timesheet(f.e));
             return t.paid(f.l);
         },
         11, [](const Freq& f) { return f.l_straight + OT_PAY; }},
        {"E from the Timesheet, L, then another payroll of E's period drawn from the Timesheet: "
         "E paid every day of it",
         [](WorkweekReckoning& t, const Freq& f) {
             t.on_timesheet(f.e.days);
             t.finish(t.from_timesheet(f.e));
             t.paid(f.l);
             return t.from_timesheet(f.e);
         },
         0, [](const Freq&) { return 0.0; }},
        {"E, a bonus payroll of L's period with 20 h typed in its box (it pays none), then L: L "
         "pays the 11",
         [](WorkweekReckoning& t, const Freq& f) {
             t.paid(f.e);
             t.finish(t.bonus_payroll(f.l, 20));
             return t.paid(f.l);
         },
         11, [](const Freq& f) { return f.l_straight + OT_PAY; }},
    };
    int cells = 0;
    for (const Freq* f : {&WEEKLY, &BIWEEKLY})
        for (const auto& o : orders) {
            SCOPED_TRACE(fmt::format("{}: {}", f->name, o.what));
            make(f->name);
            std::int64_t r = 0;
            try {
                r = o.run(*this, *f);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_DOUBLE_EQ(line(r).real("ot_hours"), o.ot);
            EXPECT_NEAR(line(r).real("gross"), o.gross(*f), 0.001);
            ++cells;
        }
    EXPECT_EQ(cells, 28);
}

// The overtime note counts the weeks and payrolls it names: one week and one payroll are said as
// one, two payrolls as two. Weekly, as above.
TEST_F(WorkweekReckoning, TheOvertimeNoteSaysOneWeekAndOnePayrollAsOne) {
    const auto warnings = [&](std::int64_t r) {
        const auto detail = nlohmann::json::parse(line(r).text("detail"));
        std::vector<std::string> out;
        for (const auto& w : detail["warnings"])
            if (w.get<std::string>().rfind("Overtime", 0) == 0)
                out.push_back(w.get<std::string>());
        return out;
    };
    make("weekly");
    paid(WEEKLY.e);
    const auto l = paid(WEEKLY.l);
    EXPECT_EQ(warnings(l),
              std::vector<std::string>{
                  "Overtime 11.00 hours, worked out by workweek from the time clock import "
                  "(shifts split at the start of the workweek), counting 32.00 hours another "
                  "payroll paid in the same workweek: this payroll pays the overtime the week "
                  "still owes."});
    // a third payroll of L's period, from a file: 51 hours on two other payrolls
    const auto third = draft(WEEKLY.l);
    send(third, WEEKLY.l, {{"2026-03-10", 4, 18}});
    en::compute_run(conn_, third);
    EXPECT_EQ(warnings(third),
              std::vector<std::string>{
                  "Overtime 4.00 hours, worked out by workweek from the time clock import (shifts "
                  "split at the start of the workweek), counting 51.00 hours 2 other payrolls "
                  "paid in the same workweek: this payroll pays the overtime the week still "
                  "owes."});
    // typed 4: 0.8 a day on 3/9-3/13, in two workweeks: that of 3/4 (51 on E and L) and that of
    // 3/11 (L's other 19): 70 hours of 2 other payrolls in two weeks
    const auto typed_third = typed(WEEKLY.l, 4);
    const auto w = warnings(typed_third);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find(", and 70.00 hours that 2 other payrolls paid in the same workweeks were "
                        "counted with them: this payroll pays the overtime the weeks still owe."),
              std::string::npos)
        << w[0];
}

// Each event that leaves another finished payroll of a shared week paying more or less overtime
// than the week then owes says so and names the payroll to correct, or is refused. The figures as
// above: the week of 3/4 holds E's 32 and L's 19.
struct Event {
    const char* what;
    // Runs the event; answers what it said (the sentence, or the refusal).
    std::function<std::string(WorkweekReckoning&, const Freq&, std::int64_t& named)> run;
    const char* said; // a part of what it says
};

TEST_F(WorkweekReckoning, AnEventThatLeavesAWeekPaidWrongSaysSo) {
    const std::vector<Event> events = {
        {"L, then E (11), then L voided: E paid 11 in a week of 32",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t& named) {
             const auto l = t.paid(f.l);
             named = t.paid(f.e);
             return t.said_after(l, [&] { en::void_run(t.conn(), l); });
         },
         "now holds 32.00 hours and owes no overtime, but its finished payrolls pay 11.00"},
        {"L typed (38: 7.6 a day, 15.2 in the week), then E (47.2 in the week: 7.2), then L "
         "deleted: E paid 7.2 in a week of 32",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t& named) {
             const auto l = f.l.days.size() > 6 ? t.typed(f.l, 38, 40) : t.typed(f.l, 38);
             t.finish(l);
             named = t.paid(f.e);
             return t.said_after(l, [&] { en::delete_final_run(t.conn(), l); });
         },
         "now holds 32.00 hours and owes no overtime, but its finished payrolls pay 7.20"},
        {"E, then L (11), then a Void & correct of E cutting its week to 8 h: L paid 11 in a "
         "week of 27",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t& named) {
             const auto e = t.paid(f.e);
             named = t.paid(f.l);
             const auto copy = en::correct_run(t.conn(), e);
             Shifts cut = f.e.days;
             for (auto& s : cut)
                 if (std::string(s.day) >= "2026-03-04")
                     s.hours = 2;
             t.send(copy, f.e, cut, "replace");
             return t.said_after(copy, [&] { t.finish(copy); });
         },
         "now holds 27.00 hours and owes no overtime, but its finished payrolls pay 11.00"},
        {"L, then E (11), then Pay > Corrections gives L 2 more regular hours worked on "
         "03/10: the week already holds 51, so they are overtime",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t&) {
             const auto l = t.paid(f.l);
             t.paid(f.e);
             const auto paid = t.line(l);
             tw::corrections::TypedHours wanted{};
             wanted[tw::corrections::REG] = paid.real("reg_hours") + 2;
             const auto figured =
                 tw::corrections::figure(t.conn(), t.company_row(), paid.integer("id"), wanted,
                                         std::nullopt, tw::dates::parse_date("2026-03-10"));
             return fmt::format("{:.2f} of them overtime", figured.added_ot);
         },
         "2.00 of them overtime"},
        {"L, then E (11), then Pay > Corrections takes 4 regular hours worked on 03/06 back from "
         "E: the week then holds 47 and owes 7, so 4 of E's 11 overtime hours go back, 4 x 32.10 "
         "= 128.40 overpaid",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t&) {
             t.paid(f.l);
             const auto paid = t.line(t.paid(f.e));
             tw::corrections::TypedHours wanted{};
             wanted[tw::corrections::REG] = paid.real("reg_hours") - 4;
             const auto figured =
                 tw::corrections::figure(t.conn(), t.company_row(), paid.integer("id"), wanted,
                                         std::nullopt, tw::dates::parse_date("2026-03-06"));
             return fmt::format("{:.2f} overtime, {:.2f}", figured.added_ot, figured.total);
         },
         "-4.00 overtime, -128.40"},
        {"E, then Pay > Corrections takes 4 regular hours back from E without the day: refused, "
         "since they would stay in their week",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t&) {
             const auto paid = t.line(t.paid(f.e));
             tw::corrections::TypedHours wanted{};
             wanted[tw::corrections::REG] = paid.real("reg_hours") - 4;
             try {
                 tw::corrections::figure(t.conn(), t.company_row(), paid.integer("id"), wanted,
                                         tw::dates::parse_date("2026-03-20"));
             } catch (const tw::UserError& e) {
                 return std::string(e.what());
             }
             return std::string("figured");
         },
         "Enter the day of the hours taken back, in the pay period of the check."},
        {"E finished (L not yet: none), then the workweek's first day moved from Wednesday to "
         "Monday: E's own week of 3/2-3/8 now holds its 44 hours, 4 of them overtime unpaid",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t& named) {
             named = t.paid(f.e);
             const auto before = en::recent_weeks_paid_wrong(t.conn(), t.co);
             t.conn().execute("UPDATE companies SET workweek_start_day=0 WHERE id=?", {t.co});
             t.conn().commit();
             return en::paid_wrong_said(
                 en::newly_paid_wrong(before, en::recent_weeks_paid_wrong(t.conn(), t.co)));
         },
         "Ann Lee's workweek of 03/02/2026 to 03/08/2026 now holds 44.00 hours and owes 4.00 "
         "overtime hours, but its finished payrolls pay none: overtime the week owes is unpaid."},
        {"a Void & correct of L, E finished (none: L void), then the correction draft deleted: "
         "putting L back would leave the week's 11 unpaid, so it is refused",
         [&](WorkweekReckoning& t, const Freq& f, std::int64_t&) {
             const auto l = t.paid(f.l);
             const auto copy = en::correct_run(t.conn(), l);
             t.paid(f.e);
             try {
                 tw::views::runs::restore_original(t.conn(), *en::get_run(t.conn(), copy));
             } catch (const tw::UserError& e) {
                 return std::string(e.what());
             }
             return std::string("put back");
         },
         "can't be brought back as it was: Ann Lee's workweek of 03/04/2026 to 03/10/2026 now "
         "holds 51.00 hours and owes 11.00 overtime hours, but its finished payrolls pay none: "
         "overtime the week owes is unpaid."},
    };
    int cells = 0;
    for (const Freq* f : {&WEEKLY, &BIWEEKLY})
        for (const auto& e : events) {
            SCOPED_TRACE(fmt::format("{}: {}", f->name, e.what));
            make(f->name);
            std::int64_t named = 0;
            std::string said;
            try {
                said = e.run(*this, *f, named);
            } catch (const std::exception& x) {
                ADD_FAILURE() << x.what();
                continue;
            }
            EXPECT_NE(said.find(e.said), std::string::npos) << said;
            if (named != 0) {
                EXPECT_NE(said.find("Void & correct payroll #" + std::to_string(named)),
                          std::string::npos)
                    << said;
            }
            ++cells;
        }
    EXPECT_EQ(cells, 16);
}

// A week counts what each finished check of it paid, stored with the check as it was finished:
// never a payroll's inputs, the Timesheet, the frequency or the rate as they stand later. The
// figures as above (weekly unless told): the week of 3/4 holds E's 32 and L's 19.
TEST_F(WorkweekReckoning, ASecondPayrollOfAPeriodTakesNoTimesheetDayAFinishedCheckPaid) {
    make("weekly");
    on_timesheet(WEEKLY.e.days);
    const auto e = from_timesheet(WEEKLY.e);
    finish(e);
    EXPECT_NEAR(gross(e), 941.60, 0.001);
    paid(WEEKLY.l);
    // another payroll of E's period drawn from the Timesheet: E paid every day of it
    const auto second = from_timesheet(WEEKLY.e);
    EXPECT_DOUBLE_EQ(line(second).real("reg_hours") + line(second).real("ot_hours"), 0.0);
    // 4 hours typed on it: 0.8 a workday, 1.6 in the week of 2/25 (E's 12) and 2.4 in the week
    // of 3/4, which holds 51 already: 1.6 x 21.40 + 2.4 x 32.10 = 34.24 + 77.04
    exec("UPDATE run_inputs SET hours_wk1=4 WHERE run_id=? AND employee_id=?", {second, cook});
    en::apply_timesheet_to_drafts(conn_, company_row(), WEEKLY.e.ps, WEEKLY.e.pe);
    en::compute_run(conn_, second);
    EXPECT_DOUBLE_EQ(line(second).real("ot_hours"), 2.4);
    EXPECT_NEAR(gross(second), 111.28, 0.001);
}

TEST_F(WorkweekReckoning, OvertimeASisterCompanyPaidCountsAsPaidAndItsVoidSaysSo) {
    make("weekly");
    const auto e = paid(WEEKLY.e);
    const auto sister_l = sister_from_timesheet(WEEKLY.l);
    EXPECT_NEAR(
        conn_.query_one("SELECT gross FROM pay_lines WHERE run_id=?", {sister_l})->real("gross"),
        WEEKLY.l_straight + OT_PAY, 0.001); // 930.90
    // E voided: the week holds the sister's 19, whose check paid the 11
    const auto scope = en::week_scope(conn_, e);
    const auto before = en::weeks_paid_wrong(conn_, scope);
    en::void_run(conn_, e);
    const std::string said =
        en::paid_wrong_said(en::newly_paid_wrong(before, en::weeks_paid_wrong(conn_, scope)));
    EXPECT_NE(said.find("now holds 19.00 hours and owes no overtime, but its finished payrolls "
                        "pay 11.00"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Void & correct payroll #" + std::to_string(sister_l) + " (Cafe)"),
              std::string::npos)
        << said;
    // E made again pays its 44 straight: the sister paid the week's overtime
    const auto redo = paid(WEEKLY.e);
    EXPECT_DOUBLE_EQ(line(redo).real("ot_hours"), 0.0);
    EXPECT_NEAR(gross(redo), 941.60, 0.001);
}

// The employer's people are read once for a payroll's whole reckoning, not once per employee:
// the reckoning runs twice on every Finalize of hundreds.
TEST_F(WorkweekReckoning, TheEmployersPeopleAreReadOnceForAllTheEmployees) {
    make("weekly");
    sister();
    en::WeekScope scope;
    scope.company = company_row();
    scope.weeks = {WEEKLY.e.ps};
    scope.employees = {cook};
    for (const char* first : {"Bo", "Cy", "Di"})
        scope.employees.push_back(employee(co, hourly(first, "Ng")));
    db::testing::StatementsCounted counted;
    EXPECT_TRUE(en::weeks_paid_wrong(conn_, scope).empty());
    const auto people = std::count_if(
        counted.statements().begin(), counted.statements().end(),
        [](const std::string& sql) { return sql.find("id, ssn FROM employees") != sql.npos; });
    EXPECT_EQ(people, 1);
}

TEST_F(WorkweekReckoning, SalariedNonexemptOvertimeCountsWhatTheWeeksOtherChecksPaid) {
    make("weekly");
    // 856.00 a week for 40 hours: 21.40 an hour
    exec("UPDATE employees SET pay_type='salary_nonexempt', salary_per_period=856, "
         "salary_hours_week=40, salary_method='fixed' WHERE id=?",
         {cook});
    const auto l = paid(WEEKLY.l);
    EXPECT_NEAR(gross(l), 856.00, 0.001);
    // E pays the week's 11: 856.00 + 11 x 21.40 + 11 x 10.70 = 856.00 + 235.40 + 117.70
    const auto e = paid(WEEKLY.e);
    EXPECT_NEAR(gross(e), 1209.10, 0.001);
    en::void_run(conn_, l);
    const auto redo = paid(WEEKLY.l);
    EXPECT_NEAR(gross(redo), 856.00, 0.001);
}

TEST_F(WorkweekReckoning, ABonusPayrollsTypedHoursCountNowhere) {
    make("weekly");
    paid(WEEKLY.e);
    // a bonus payroll of L's period with 20 hours typed in its box: it pays none of them
    finish(bonus_payroll(WEEKLY.l, 20));
    const auto l = paid(WEEKLY.l);
    EXPECT_DOUBLE_EQ(line(l).real("ot_hours"), 11.0);
    EXPECT_NEAR(gross(l), 930.90, 0.001);
}

TEST_F(WorkweekReckoning, AFrequencyChangedAfterAFinishedCheckLeavesItsDaysWhereTheyWere) {
    make("biweekly");
    // every two weeks, 3/2-3/15 typed 40 + 40: 8 a workday, 24 of them in the week of 3/11
    const auto two = typed({"2026-03-02", "2026-03-15", "2026-03-20", {}}, 40, 40);
    finish(two);
    EXPECT_NEAR(gross(two), 1712.00, 0.001);
    exec("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {co});
    frequency = "weekly";
    // weekly 3/16-3/22 typed 50: 10 a workday, 20 on 3/16, 3/17 in the week of 3/11, which holds
    // 44: 46 x 21.40 + 4 x 32.10 = 984.40 + 128.40
    const auto weekly = typed({"2026-03-16", "2026-03-22", "2026-03-27", {}}, 50);
    EXPECT_DOUBLE_EQ(line(weekly).real("ot_hours"), 4.0);
    EXPECT_NEAR(gross(weekly), 1112.80, 0.001);
}

TEST_F(WorkweekReckoning, TheWeeksRegularRateIsEveryCheckOfTheWeeksStraightTimeOverItsHours) {
    // the rate lowered 22.00 -> 21.40 between E and L: (32 x 22.00 + 19 x 21.40) / 51 =
    // 21.7765; L owes 1,110.60 + 0.5 x 21.7765 x 11 = 1,230.37 for the week, less E's 704.00,
    // and its other week's 406.60: 932.97 (930.90 + 0.5 x 19.20 x 11 / 51 = 2.07)
    make("weekly");
    exec("UPDATE employees SET hourly_rate=22 WHERE id=?", {cook});
    const auto e = paid(WEEKLY.e);
    EXPECT_NEAR(gross(e), 968.00, 0.001);
    exec("UPDATE employees SET hourly_rate=21.40 WHERE id=?", {cook});
    EXPECT_NEAR(gross(paid(WEEKLY.l)), 932.97, 0.001);

    // an earned bonus of 100.00 on E, which paid no overtime: its share of the week,
    // 100 x 32 / 44 = 72.73, over the week's 51 hours raises the rate 1.4260: 0.5 x 1.4260 x 11
    // = 7.84 more than 930.90
    make("weekly");
    const auto e2 = draft(WEEKLY.e);
    exec("UPDATE run_inputs SET bonus_nd=100 WHERE run_id=?", {e2});
    send(e2, WEEKLY.e, WEEKLY.e.days);
    finish(e2);
    EXPECT_NEAR(gross(e2), 1041.60, 0.001);
    EXPECT_NEAR(gross(paid(WEEKLY.l)), 938.74, 0.001);
}

// Where a payroll's hours come from. `record` keeps the shifts where the source keeps hours
// worked apart from a payroll (the Timesheet, the built-in clock's punches; a clock file and
// typed boxes are the payroll's own); `bring` puts the period's hours into draft `r` and figures
// it: `shifts` are all a file or the typed boxes hold, `again` when they replace what the draft
// holds (the copy of a Void & correct).
struct Source {
    const char* name;
    bool typed; // hours typed without days: spread evenly over the workdays Monday to Friday
    std::function<void(WorkweekReckoning&, const Shifts&)> record;
    std::function<void(WorkweekReckoning&, std::int64_t, const Period&, const Shifts&, bool again)>
        bring;
};

const std::vector<Source> SOURCES = {
    {"typed hours", true, [](WorkweekReckoning&, const Shifts&) {},
     [](WorkweekReckoning& t, std::int64_t r, const Period& p, const Shifts& shifts, bool) {
         // the hours of each seven-day block of the period in its box
         double wk[2] = {0, 0};
         for (const auto& s : shifts)
             wk[tw::timeclock::week_index(s.day, p.ps) > 0 ? 1 : 0] += s.hours;
         t.exec("UPDATE run_inputs SET hours_wk1=?, hours_wk2=? WHERE run_id=?", {wk[0], wk[1], r});
         en::compute_run(t.conn(), r);
     }},
    {"Timesheet days", false, [](WorkweekReckoning& t, const Shifts& s) { t.on_timesheet(s); },
     [](WorkweekReckoning& t, std::int64_t r, const Period& p, const Shifts&, bool) {
         en::apply_timesheet_to_drafts(t.conn(), t.company_row(), p.ps, p.pe);
         en::compute_run(t.conn(), r);
     }},
    {"a clock file", false, [](WorkweekReckoning&, const Shifts&) {},
     [](WorkweekReckoning& t, std::int64_t r, const Period& p, const Shifts& shifts, bool again) {
         t.send(r, p, shifts, again ? "replace" : nullptr);
         en::compute_run(t.conn(), r);
     }},
    {"the built-in clock", false, [](WorkweekReckoning& t, const Shifts& s) { t.punch(s); },
     [](WorkweekReckoning& t, std::int64_t r, const Period& p, const Shifts&, bool again) {
         t.send_punches(r, p, again ? "replace" : nullptr);
         en::compute_run(t.conn(), r);
     }},
};

// What E and L of a source and frequency pay when neither pays the shared week's overtime (E's
// own overtime `e_ot` in another week included), and that week's overtime and its premium.
//   Days worked (the Timesheet, a clock file, the built-in clock): as above; the week of 3/4
//   holds 32 + 19 = 51, 11 x 10.70 = 117.70.
//   Typed hours, weekly: E's 44 are 8.8 a workday 3/2-3/6, 26.4 in the week of 3/4; L's 38 are
//   7.6 a day 3/9-3/13, 15.2 there: 41.6, 1.6 overtime, 1.6 x 10.70 = 17.12. Every two weeks E
//   types 40 + 44: 8 a day 2/23-2/27 (24 in the week of 2/25) and 8.8 3/2-3/6 (17.6 more there):
//   41.6 in the week of 2/25, E's own 1.6 overtime: 1,797.60 + 17.12 = 1,814.72; L types 38 + 40:
//   7.6 a day 3/9-3/13, 8 a day 3/16-3/20 (22.8 + 16 = 38.8 in the week of 3/11): none of its own.
struct Shape {
    double e_own, e_ot, l_own, ot, premium;
};
Shape shape(const Source& s, const Freq& f) {
    const bool weekly = &f == &WEEKLY;
    if (!s.typed)
        return {f.e_straight, 0, f.l_straight, 11, OT_PAY};
    return {weekly ? 941.60 : 1814.72, weekly ? 0 : 1.6, f.l_straight, 1.6, 17.12};
}
const Freq& other(const Freq& f) {
    return &f == &WEEKLY ? BIWEEKLY : WEEKLY;
}

// What the case's last check paid: its overtime hours and gross (or a correction's), and what
// the event said.
struct Got {
    double ot = 0, gross = 0;
    std::string said;
};

struct Cell {
    const char* what;
    std::function<Got(WorkweekReckoning&, const Freq&, const Source&)> run;
    // the overtime hours and gross worked by hand, from the source's and frequency's figures
    std::function<std::pair<double, double>(const Freq&, const Source&)> want;
    const char* said = ""; // a part of what the event says
    // the sources the case can't be built from, each with why
    std::vector<std::pair<std::string, const char*>> cannot = {};
};

// A finished payroll paid from a clock import is never deleted, only voided.
constexpr const char* FILE_KEPT =
    "a payroll paid from a clock import can't be deleted, only voided";

// Every source of hours times every event that can change what a shared week's checks pay,
// weekly and every two weeks: the last check pays what the week still owes, counted from what the
// week's finished checks paid, whatever order, source or event brought it there.
TEST_F(WorkweekReckoning, EverySourceTimesEveryEventPaysTheWeeksOvertimeOnce) {
    using T = WorkweekReckoning;
    const auto got = [](T& t, std::int64_t r) {
        return Got{t.line(r).real("ot_hours"), t.gross(r), {}};
    };
    // A payroll of the period from the source, figured; finished by paid().
    const auto from = [](T& t, const Source& s, const Period& p, const Shifts& shifts) {
        s.record(t, shifts);
        const auto r = t.draft(p);
        s.bring(t, r, p, shifts, false);
        return r;
    };
    const auto paid = [from](T& t, const Source& s, const Period& p) {
        const auto r = from(t, s, p, p.days);
        t.finish(r);
        return r;
    };
    // Made again from the hours the source still keeps (a file sent again, typed again).
    const auto again = [](T& t, const Source& s, const Period& p) {
        const auto r = t.draft(p);
        s.bring(t, r, p, p.days, false);
        t.finish(r);
        return r;
    };
    // Pay › Corrections gives E's check 2 more regular hours, worked on Friday 3/6; the open
    // draft (L) carries them.
    const auto two_more_on_friday = [](T& t, std::int64_t e) {
        tw::corrections::TypedHours wanted{};
        wanted[tw::corrections::REG] = t.line(e).real("reg_hours") + 2;
        en::save_correction(t.conn(), t.company_row(), t.line(e).integer("id"), wanted,
                            "Worked late, reported late", std::nullopt,
                            tw::dates::parse_date("2026-03-12"), std::nullopt,
                            tw::dates::parse_date("2026-03-06"));
    };
    // L carrying that correction: 13 overtime (days) or 3.6 (typed), and the correction's 42.80
    const auto l_carries = [](const Freq& f, const Source& s) {
        return s.typed ? std::pair{3.6, f.l_straight + 38.52 + 42.80}
                       : std::pair{13.0, f.l_straight + 139.10 + 42.80};
    };
    const auto l_pays = [](const Freq& f, const Source& s) {
        const Shape x = shape(s, f);
        return std::pair{x.ot, x.l_own + x.premium};
    };
    const auto e_pays = [](const Freq& f, const Source& s) {
        const Shape x = shape(s, f);
        return std::pair{x.e_ot + x.ot, x.e_own + x.premium};
    };
    const auto l_pays_none = [](const Freq& f, const Source& s) {
        return std::pair{0.0, shape(s, f).l_own};
    };
    // The figure of the frequency and source: days weekly, every two weeks; typed the same.
    const auto by = [](const Freq& f, const Source& s, double days_weekly, double days_biweekly,
                       double typed_weekly, double typed_biweekly) {
        const bool weekly = &f == &WEEKLY;
        return s.typed ? (weekly ? typed_weekly : typed_biweekly)
                       : (weekly ? days_weekly : days_biweekly);
    };
    // E figured with an earned bonus of 100.00, or with 8 h worked on the holiday 3/5 at 1.25x;
    // finished by the caller.
    const auto e_with_bonus = [from](T& t, const Source& s, const Freq& f) {
        const auto e = from(t, s, f.e, f.e.days);
        t.exec("UPDATE run_inputs SET bonus_nd=100 WHERE run_id=?", {e});
        en::compute_run(t.conn(), e);
        return e;
    };
    const auto e_with_premium = [from](T& t, const Source& s, const Freq& f) {
        const auto e = from(t, s, f.e, f.e.days);
        t.holiday_worked(e, "2026-03-05", 8, 1.25);
        return e;
    };
    const std::vector<Cell> cells = {
        {"E, then L: L pays the week's overtime (weekly 930.90)",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             return got(t, paid(t, s, f.l));
         },
         l_pays},
        {"void: L, then E (E pays the week's overtime), then L voided: E's check stands, and the "
         "void names it as paying overtime its week owes no more",
         [&](T& t, const Freq& f, const Source& s) {
             const auto l = paid(t, s, f.l);
             const auto e = paid(t, s, f.e);
             Got g = got(t, e);
             g.said = t.said_after(l, [&] { en::void_run(t.conn(), l); });
             EXPECT_NE(g.said.find("Void & correct payroll #" + std::to_string(e)),
                       std::string::npos);
             return g;
         },
         e_pays, "owes no overtime, but its finished payrolls pay"},
        {"redo after a void: L, then E (the overtime), L voided and made again: none (weekly "
         "813.20)",
         [&](T& t, const Freq& f, const Source& s) {
             const auto l = paid(t, s, f.l);
             paid(t, s, f.e);
             en::void_run(t.conn(), l);
             return got(t, again(t, s, f.l));
         },
         l_pays_none},
        {"redo after a void of the check that paid it: E, L (the overtime), L voided and made "
         "again: the overtime again",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             en::void_run(t.conn(), paid(t, s, f.l));
             return got(t, again(t, s, f.l));
         },
         l_pays},
        {"Void & correct: L, then E (the overtime), then L's copy with an hour more on Friday "
         "3/13 14:00-15:00: 39 h. Days: the week unchanged, none: weekly 834.60, every two weeks "
         "1,690.60. Typed 39 (and 40): 7.8 a day, 15.6 in the week, which holds 42 and owes 2, E "
         "paid 1.6: 0.4 x 10.70 = 4.28 more",
         [&](T& t, const Freq& f, const Source& s) {
             const auto l = paid(t, s, f.l);
             paid(t, s, f.e);
             const auto copy = en::correct_run(t.conn(), l);
             const Shifts extra = {{"2026-03-13", 1, 14}};
             s.record(t, extra);
             s.bring(t, copy, f.l, plus(f.l.days, extra), true);
             t.finish(copy);
             return got(t, copy);
         },
         [](const Freq& f, const Source& s) {
             return s.typed ? std::pair{0.4, f.l_straight + 21.40 + 4.28}
                            : std::pair{0.0, f.l_straight + 21.40};
         }},
        {"delete a final: E, L (the overtime), L (the latest) deleted and made again: the overtime "
         "again",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             en::delete_final_run(t.conn(), paid(t, s, f.l));
             return got(t, again(t, s, f.l));
         },
         l_pays,
         "",
         {{"a clock file", FILE_KEPT}, {"the built-in clock", FILE_KEPT}}},
        {"delete a draft: E, L figured (the overtime) and deleted as a draft, then L made again: "
         "the overtime",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             t.exec("DELETE FROM payroll_runs WHERE id=? AND status='draft'",
                    {from(t, s, f.l, f.l.days)});
             return got(t, again(t, s, f.l));
         },
         l_pays},
        {"a second payroll of E's period after E and L (it can be figured, not finished: E paid "
         "the period), with 4 h on Sunday 3/8 18:00-22:00. Days: all overtime, 4 x 32.10 = "
         "128.40. Typed 4: 0.8 a day 3/2-3/6, 2.4 in the week of 3/4 (all overtime) and 1.6 in "
         "that of 2/25: weekly 17.6 + 1.6, none: 2.4 x 32.10 + 1.6 x 21.40 = 77.04 + 34.24 = "
         "111.28; every two weeks 41.6 + 1.6 = 43.2 there, E paid 1.6 of its 3.2: 4 x 32.10",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             paid(t, s, f.l);
             return got(t, from(t, s, f.e, {{"2026-03-08", 4, 18}}));
         },
         [](const Freq& f, const Source& s) {
             if (s.typed && &f == &WEEKLY)
                 return std::pair{2.4, 111.28};
             return std::pair{4.0, 128.40};
         },
         "",
         {{"Timesheet days", "E paid the period, so the Timesheet refuses its days"}}},
        {"a third payroll of the week: E, L, that second payroll of E's period (a draft: it "
         "counts nothing), then one of L's period with 4 h on Tuesday 3/10 18:00-22:00. Days: "
         "all overtime, 128.40. Typed 4: 0.8 a day 3/9-3/13, 1.6 in the week (all overtime) and "
         "2.4 in that of 3/11: weekly 1.6 x 32.10 + 2.4 x 21.40 = 51.36 + 51.36 = 102.72; every "
         "two weeks 3/11's week holds 38.8 + 2.4, 1.2 more: 2.8 x 32.10 + 1.2 x 21.40 = 89.88 + "
         "25.68 = 115.56",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             paid(t, s, f.l);
             from(t, s, f.e, {{"2026-03-08", 4, 18}});
             return got(t, from(t, s, f.l, {{"2026-03-10", 4, 18}}));
         },
         [](const Freq& f, const Source& s) {
             if (s.typed)
                 return &f == &WEEKLY ? std::pair{1.6, 102.72} : std::pair{2.8, 115.56};
             return std::pair{4.0, 128.40};
         },
         "",
         {{"Timesheet days", "L paid 3/10, so the Timesheet refuses the day (\"Use the "
                             "Corrections page\"): the correction cells add such hours"}}},
        {"a bonus payroll of L's period with 20 h typed in its box (it pays none), between E and "
         "L: L pays the week's overtime",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             t.finish(t.bonus_payroll(f.l, 20));
             return got(t, paid(t, s, f.l));
         },
         l_pays},
        {"a sister company of the same EIN pays E from the same source, then this company's L: "
         "L pays the week's overtime",
         [&](T& t, const Freq& f, const Source& s) {
             t.at(t.sister(), [&] { return paid(t, s, f.e); });
             return got(t, paid(t, s, f.l));
         },
         l_pays},
        {"a pay frequency changed between E and L (weekly to every two weeks, or back): L, at "
         "the new frequency, pays the week's overtime. Days: weekly then every two weeks "
         "1,669.20 + 117.70 = 1,786.90, the other way 930.90; typed 1,669.20 + 17.12 = "
         "1,686.32, the other way 830.32",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             t.frequency = other(f).name;
             t.exec("UPDATE companies SET pay_frequency=? WHERE id=?", {t.frequency, t.co});
             return got(t, paid(t, s, other(f).l));
         },
         [](const Freq& f, const Source& s) {
             const Shape x = shape(s, f);
             return std::pair{x.ot, other(f).l_straight + x.premium};
         }},
        {"a rate lowered 22.00 -> 21.40 between E and L: the week's regular rate is its straight "
         "pay over its hours. Days: (32 x 22.00 + 19 x 21.40) / 51 = 21.7765, 0.5 x 21.7765 x 11 "
         "= 119.77 (weekly 932.97). Typed: (26.4 x 22.00 + 15.2 x 21.40) / 41.6 = 906.08 / 41.6 "
         "= 21.7808, 0.5 x 21.7808 x 1.6 = 17.42",
         [&](T& t, const Freq& f, const Source& s) {
             t.exec("UPDATE employees SET hourly_rate=22 WHERE id=?", {t.cook});
             paid(t, s, f.e);
             t.exec("UPDATE employees SET hourly_rate=21.40 WHERE id=?", {t.cook});
             return got(t, paid(t, s, f.l));
         },
         [](const Freq& f, const Source& s) {
             return std::pair{shape(s, f).ot, f.l_straight + (s.typed ? 17.42 : 119.77)};
         }},
        {"a correction after E and L gives L 2 more regular hours worked on Tuesday 3/10: the "
         "week is past 40, so both are overtime, 2 x 32.10 = 64.20",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             const auto l = paid(t, s, f.l);
             tw::corrections::TypedHours wanted{};
             wanted[tw::corrections::REG] = t.line(l).real("reg_hours") + 2;
             const auto figured = tw::corrections::figure(
                 t.conn(), t.company_row(), t.line(l).integer("id"), wanted,
                 tw::dates::parse_date("2026-03-27"), tw::dates::parse_date("2026-03-10"));
             return Got{figured.added_ot, figured.total, {}};
         },
         [](const Freq&, const Source&) {
             return std::pair{2.0, 64.20};
         }},
        {"a correction of E adding 2 h worked on Friday 3/6, carried on L: the week holds 2 more. "
         "The correction pays 2 x 21.40 = 42.80 (E's week then held 34, or 28.4 typed); L then "
         "owes 13 (days) or 3.6 (typed) overtime: 13 x 10.70 = 139.10, 3.6 x 10.70 = 38.52",
         [&](T& t, const Freq& f, const Source& s) {
             const auto e = paid(t, s, f.e);
             const auto l = from(t, s, f.l, f.l.days);
             two_more_on_friday(t, e);
             t.finish(l);
             return got(t, l);
         },
         l_carries},
        {"the payroll carrying that correction voided and made again: the correction's hours are "
         "unpaid again, the new payroll carries them and owes the same 13 (or 3.6)",
         [&](T& t, const Freq& f, const Source& s) {
             const auto e = paid(t, s, f.e);
             const auto l = from(t, s, f.l, f.l.days);
             two_more_on_friday(t, e);
             t.finish(l);
             en::void_run(t.conn(), l);
             return got(t, again(t, s, f.l));
         },
         l_carries},
        {"salaried non-exempt, 856.00 a week (1,712.00 every two weeks) for 40 h: L, then E pays "
         "the week's overtime at 1.5 x 21.40: days 11 x 32.10 = 353.10 more (weekly 1,209.10); "
         "typed 1.6 x 32.10 = 51.36, every two weeks with E's own 1.6: 102.72",
         [&](T& t, const Freq& f, const Source& s) {
             t.salaried(&f == &WEEKLY ? 856 : 1712);
             paid(t, s, f.l);
             return got(t, paid(t, s, f.e));
         },
         [](const Freq& f, const Source& s) {
             const Shape x = shape(s, f);
             const double salary = &f == &WEEKLY ? 856 : 1712;
             return std::pair{x.e_ot + x.ot, salary + (x.e_ot + x.ot) * 32.10};
         }},
        {"salaried non-exempt: L, then E (the overtime), L voided and made again: its salary alone",
         [&](T& t, const Freq& f, const Source& s) {
             t.salaried(&f == &WEEKLY ? 856 : 1712);
             const auto l = paid(t, s, f.l);
             paid(t, s, f.e);
             en::void_run(t.conn(), l);
             return got(t, again(t, s, f.l));
         },
         [](const Freq& f, const Source&) {
             return std::pair{0.0, &f == &WEEKLY ? 856.0 : 1712.0};
         }},
        // The week's regular rate counts what its other checks paid beyond their hours at this
        // check's rate, for every kind of worker. E's extra pay in the week of 3/4: an earned
        // bonus of 100.00 on its hours, 100 x 32 / 44 = 72.7273 (every two weeks 100 x 32 / 84 =
        // 38.0952; typed 100 x 26.4 / 44 = 60.00, or 100 x 26.4 / 84 = 31.4286); a premium of
        // 1.25x for 8 h on the holiday 3/5, 8 x 0.25 x 21.40 = 42.80, all in that week. L's
        // overtime hours are owed half of it over the week's hours: days 0.5 x X x 11 / 51, typed
        // 0.5 x X x 1.6 / 41.6.
        //   bonus: days 7.84 (every two weeks 4.11), typed 1.15 (0.60)
        //   premium: days 4.62, typed 0.82
        {"an hourly cook's E paid a holiday premium of 1.25x for 8 h on 3/5 (42.80, under 1.5x: "
         "it raises the week's regular rate), then L: L owes days 4.62, typed 0.82 more",
         [&](T& t, const Freq& f, const Source& s) {
             t.finish(e_with_premium(t, s, f));
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             // 930.90 + 4.62, 1,786.90 + 4.62; 830.32 + 0.82, 1,686.32 + 0.82
             return std::pair{shape(s, f).ot, by(f, s, 935.52, 1791.52, 831.14, 1687.14)};
         }},
        {"salaried non-exempt, an earned bonus of 100.00 on E, then L: the salary's regular rate "
         "21.40 is raised by the bonus's share of the week",
         [&](T& t, const Freq& f, const Source& s) {
             t.salaried(&f == &WEEKLY ? 856 : 1712);
             t.finish(e_with_bonus(t, s, f));
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             // 856.00 + 11 x 32.10 = 1,209.10 + 7.84; 1,712.00 + 353.10 = 2,065.10 + 4.11;
             // typed 856.00 + 1.6 x 32.10 = 907.36 + 1.15; 1,712.00 + 51.36 = 1,763.36 + 0.60
             return std::pair{shape(s, f).ot, by(f, s, 1216.94, 2069.21, 908.51, 1763.96)};
         }},
        {"salaried non-exempt, a holiday premium of 1.25x on E (42.80), then L",
         [&](T& t, const Freq& f, const Source& s) {
             t.salaried(&f == &WEEKLY ? 856 : 1712);
             t.finish(e_with_premium(t, s, f));
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             // 1,209.10 + 4.62; 2,065.10 + 4.62; 907.36 + 0.82; 1,763.36 + 0.82
             return std::pair{shape(s, f).ot, by(f, s, 1213.72, 2069.72, 908.18, 1764.18)};
         }},
        {"salaried non-exempt here, E's days paid hourly at 25.00 by a sister company of the "
         "same EIN, then L: the week's regular rate is both jobs'. Days: 32 x (25.00 - 21.40) = "
         "115.20 above the salary's rate, 0.5 x 115.20 x 11 / 51 = 12.42; typed 26.4 x 3.60 = "
         "95.04, 0.5 x 95.04 x 1.6 / 41.6 = 1.83",
         [&](T& t, const Freq& f, const Source& s) {
             t.salaried(&f == &WEEKLY ? 856 : 1712);
             const auto sis = t.sister();
             t.exec("UPDATE employees SET hourly_rate=25 WHERE id=?", {sis.cook});
             t.at(sis, [&] { return paid(t, s, f.e); });
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             // 1,209.10 + 12.42; 2,065.10 + 12.42; 907.36 + 1.83; 1,763.36 + 1.83
             return std::pair{shape(s, f).ot, by(f, s, 1221.52, 2077.52, 909.19, 1765.19)};
         }},
        // Tipped (the fixture's tipped()): L pays its straight hours at 5.49 and its overtime at
        // 12.355, with the 1,000.00 of tips. Days weekly 27 x 5.49 = 148.23, 11 x 12.355 =
        // 135.905 -> 135.91: 1,284.14; every two weeks 67 x 5.49 = 367.83: 1,503.74. Typed
        // weekly 36.4 x 5.49 = 199.836 -> 199.84, 1.6 x 12.355 = 19.768 -> 19.77: 1,219.61;
        // every two weeks 76.4 x 5.49 = 419.436 -> 419.44: 1,439.21. The week's other checks'
        // hours count at the regular rate 13.73 (cash wage and tip credit), so only their extra
        // pay raises it.
        {"tipped, an earned bonus of 100.00 on E, then L",
         [&](T& t, const Freq& f, const Source& s) {
             t.tipped();
             t.finish(e_with_bonus(t, s, f));
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             // + 7.84, 4.11, 1.15, 0.60 as above
             return std::pair{shape(s, f).ot, by(f, s, 1291.98, 1507.85, 1220.76, 1439.81)};
         }},
        {"tipped, a holiday premium of 1.25x on E (8 x 0.25 x 5.49 = 10.98), then L: days 0.5 x "
         "10.98 x 11 / 51 = 1.18, typed 0.5 x 10.98 x 1.6 / 41.6 = 0.21",
         [&](T& t, const Freq& f, const Source& s) {
             t.tipped();
             t.finish(e_with_premium(t, s, f));
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             return std::pair{shape(s, f).ot, by(f, s, 1285.32, 1504.92, 1219.82, 1439.42)};
         }},
        {"tipped here, E's days paid at 21.40 (no tip credit) by a sister company of the same "
         "EIN, then L: above the regular rate 13.73, days 32 x 7.67 = 245.44, 0.5 x 245.44 x 11 "
         "/ 51 = 26.47; typed 26.4 x 7.67 = 202.488, 0.5 x 202.488 x 1.6 / 41.6 = 3.89",
         [&](T& t, const Freq& f, const Source& s) {
             t.tipped();
             t.at(t.sister(), [&] { return paid(t, s, f.e); });
             return got(t, paid(t, s, f.l));
         },
         [by](const Freq& f, const Source& s) {
             return std::pair{shape(s, f).ot, by(f, s, 1310.61, 1530.21, 1223.50, 1443.10)};
         }},
        {"a correction of E taking back 4 regular hours worked on Friday 3/6, carried on L: the "
         "week holds 4 fewer. Days: 28 + 19 = 47, 7 overtime: L 31 x 21.40 + 7 x 32.10 = 663.40 + "
         "224.70 = 888.10 (every two weeks 1,669.20 + 7 x 10.70 = 1,744.10). Typed: 26.4 - 4 + "
         "15.2 = 37.6, none",
         [&](T& t, const Freq& f, const Source& s) {
             const auto e = paid(t, s, f.e);
             const auto l = from(t, s, f.l, f.l.days);
             tw::corrections::TypedHours wanted{};
             wanted[tw::corrections::REG] = t.line(e).real("reg_hours") - 4;
             en::save_correction(t.conn(), t.company_row(), t.line(e).integer("id"), wanted,
                                 "Paid a day's 4 hours too many", true,
                                 tw::dates::parse_date("2026-03-12"), std::nullopt,
                                 tw::dates::parse_date("2026-03-06"));
             en::compute_run(t.conn(), l);
             t.finish(l);
             return got(t, l);
         },
         [by](const Freq& f, const Source& s) {
             return std::pair{s.typed ? 0.0 : 7.0, by(f, s, 888.10, 1744.10, 813.20, 1669.20)};
         }},
        {"an earned bonus of 380.00 on a bonus payroll of L's period after E and L: it belongs to "
         "the weeks of the period by L's hours there. Days weekly: 380 x 19 / 38 = 190.00 in the "
         "week of 3/4, 0.5 x 190 x 11 / 51 = 20.49: 400.49; every two weeks 0.5 x 380 x 19 / 78 x "
         "11 / 51 = 9.98: 389.98. Typed weekly 0.5 x 380 x 15.2 / 38 x 1.6 / 41.6 = 2.92: 382.92; "
         "every two weeks 0.5 x 380 x 15.2 / 78 x 1.6 / 41.6 = 1.42: 381.42",
         [&](T& t, const Freq& f, const Source& s) {
             paid(t, s, f.e);
             paid(t, s, f.l);
             const auto b = t.earned_bonus_payroll(f.l, 380);
             t.finish(b);
             return got(t, b);
         },
         [by](const Freq& f, const Source& s) {
             return std::pair{0.0, by(f, s, 400.49, 389.98, 382.92, 381.42)};
         }},
    };
    int n = 0, left = 0;
    for (const Freq* f : {&WEEKLY, &BIWEEKLY})
        for (const auto& s : SOURCES)
            for (const auto& c : cells) {
                if (std::any_of(c.cannot.begin(), c.cannot.end(),
                                [&](const auto& x) { return x.first == s.name; })) {
                    ++left;
                    continue;
                }
                SCOPED_TRACE(fmt::format("{}, {}: {}", f->name, s.name, c.what));
                make(f->name);
                Got g;
                try {
                    g = c.run(*this, *f, s);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    continue;
                }
                const auto [ot, gross] = c.want(*f, s);
                EXPECT_NEAR(g.ot, ot, 0.0001);
                EXPECT_NEAR(g.gross, gross, 0.001);
                EXPECT_NE(g.said.find(c.said), std::string::npos) << g.said;
                ++n;
            }
    EXPECT_EQ(n, 2 * 4 * 27 - 8);
    EXPECT_EQ(left, 8);
}

// An earned bonus paid on a bonus payroll belongs to the workweeks of the payroll's period,
// shared by the hours the finished checks paid there; each week's share raises its regular rate,
// and the bonus check pays its overtime hours half the raise. Workweeks from Sunday, the periods
// from Sunday, typed hours: each week's hours are its own.
TEST_F(WorkweekReckoning, AnEarnedBonusOnABonusPayrollRaisesTheOvertimeOfItsWeeks) {
    struct Case {
        const char* what;
        const char* frequency;
        double rate;
        std::vector<Period> paid; // each paid typed, its hours in `hours`
        std::vector<std::vector<double>> hours;
        Period bonus;
        double amount, ot_pay;
    };
    std::vector<Period> quarter;
    std::vector<std::vector<double>> quarter_hours;
    // thirteen weeks of 1/4/2026 to 4/4/2026: 3 of 44 (12 overtime), 8 of 40, 2 of 36: 524
    std::vector<std::string> dates_of; // the periods' first, last and pay days, as text
    for (int i = 0; i < 13; ++i) {
        const auto ps = tw::dates::parse_date("2026-01-04") + std::chrono::days(7 * i);
        dates_of.push_back(tw::dates::iso(ps));
        dates_of.push_back(tw::dates::iso(ps + std::chrono::days(6)));
        dates_of.push_back(tw::dates::iso(ps + std::chrono::days(12)));
    }
    for (int i = 0; i < 13; ++i) {
        quarter.push_back({dates_of[3 * i].c_str(),
                           dates_of[3 * i + 1].c_str(),
                           dates_of[3 * i + 2].c_str(),
                           {}});
        quarter_hours.push_back({i < 3 ? 44.0 : i < 11 ? 40.0 : 36.0});
    }
    const std::vector<Case> cases = {
        // 20.00 an hour, 45 + 40 h: 80 x 20.00 + 5 x 30.00 = 1,750.00. The bonus of 340.00 over
        // the period's 85 h is 4.00 an hour, 180.00 of it in the first week, whose 5 overtime
        // hours are owed 0.5 x 180 x 5 / 45 = 10.00 more: 350.00
        {"two weeks",
         "biweekly",
         20.00,
         {{"2026-01-04", "2026-01-17", "2026-01-23", {}}},
         {{45, 40}},
         {"2026-01-04", "2026-01-17", "2026-01-30", {}},
         340.00,
         10.00},
        // a quarter's bonus of 600.00 over its 524 h: each week of 44 holds 600 x 44 / 524 of it
        // and owes 0.5 x (600 x 44 / 524) x 4 / 44 = 2.2901; three of them 0.5 x 600 x 12 / 524
        // = 6.8702: 6.87
        {"thirteen weeks",
         "weekly",
         21.40,
         quarter,
         quarter_hours,
         {"2026-01-04", "2026-04-04", "2026-04-10", {}},
         600.00,
         6.87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frequency = c.frequency;
        co = company({{"pay_frequency", c.frequency},
                      {"workweek_start_day", std::int64_t{6}},
                      {"tz_name", "America/Detroit"}});
        cook = employee(
            co, with(hourly("Bo", "Ng"), {{"hire_date", "2020-01-06"}, {"hourly_rate", c.rate}}));
        for (std::size_t i = 0; i < c.paid.size(); ++i) {
            const auto& h = c.hours[i];
            const auto r = typed(c.paid[i], h[0], h.size() > 1 ? h[1] : 0.0);
            finish(r);
            if (c.paid.size() == 1) {
                EXPECT_NEAR(gross(r), 1750.00, 0.001);
            }
        }
        const auto b = earned_bonus_payroll(c.bonus, c.amount);
        EXPECT_NEAR(line(b).real("ot_regrate_pay"), c.ot_pay, 0.001);
        EXPECT_NEAR(gross(b), c.amount + c.ot_pay, 0.001);
        const auto detail = nlohmann::json::parse(line(b).text("detail"));
        bool said = false;
        for (const auto& w : detail["warnings"])
            said = said || w.get<std::string>().find(fmt::format(
                               "Overtime on the regular rate: ${:.2f} extra, because the earned "
                               "bonus of ${:.2f} belongs to the workweeks it was earned in",
                               c.ot_pay, c.amount)) == 0;
        EXPECT_TRUE(said) << detail["warnings"].dump();
        finish(b);
    }
}

// The bonus check stores its share of each week: a later check of the week counts it in the
// week's regular rate. Weekly, from clock files: E, L, the bonus of 380.00 for L's period (190.00
// in the week of 3/4), then a third payroll of L's period with 4 h on 3/10: the week holds 55,
// the 4 are overtime, 4 x 32.10 = 128.40, and the share raises them 0.5 x 190 x 4 / 55 = 6.91.
// A bonus payroll before any check paid its period's hours says so and raises nothing.
TEST_F(WorkweekReckoning, ABonusChecksShareOfAWeekCountsForTheWeeksLaterChecks) {
    make("weekly");
    const auto early = earned_bonus_payroll(WEEKLY.l, 50);
    EXPECT_NEAR(gross(early), 50.00, 0.001);
    const auto detail = nlohmann::json::parse(line(early).text("detail"));
    bool said = false;
    for (const auto& w : detail["warnings"])
        said = said || w.get<std::string>().find("no finished paycheck paid hours worked from "
                                                 "03/09/2026 to 03/15/2026") != std::string::npos;
    EXPECT_TRUE(said) << detail["warnings"].dump();
    exec("DELETE FROM payroll_runs WHERE id=?", {early});

    paid(WEEKLY.e);
    paid(WEEKLY.l);
    const auto b = earned_bonus_payroll(WEEKLY.l, 380);
    finish(b);
    EXPECT_NEAR(gross(b), 400.49, 0.001);
    const auto third = draft(WEEKLY.l);
    send(third, WEEKLY.l, {{"2026-03-10", 4, 18}});
    en::compute_run(conn_, third);
    EXPECT_DOUBLE_EQ(line(third).real("ot_hours"), 4.0);
    EXPECT_NEAR(gross(third), 135.31, 0.001);
}

// Checks finished before their weeks were kept get their rows once, from what they paid, by the
// upgrade; a second upgrade adds none.
TEST_F(WorkweekReckoning, TheUpgradeStoresTheWeeksOfChecksFinishedBefore) {
    make("weekly");
    paid(WEEKLY.e);
    paid(WEEKLY.l);
    const auto rows = [&] {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT run_id, employee_id, week, days, hours, "
                                         "straight_pay, ot_hours, ot_premium, source FROM "
                                         "week_pay ORDER BY run_id, week"))
            out.push_back(fmt::format("{} {} {} {} {:.4f} {:.4f} {:.4f} {:.4f} {}",
                                      r.integer("run_id"), r.integer("employee_id"), r.text("week"),
                                      r.text("days"), r.real("hours"), r.real("straight_pay"),
                                      r.real("ot_hours"), r.real("ot_premium"), r.text("source")));
        return out;
    };
    const auto stored = rows();
    // E: 12 in the week of 2/25, 32 in that of 3/4; L: 19 there (its 11 overtime, 117.70
    // premium) and 19 in the week of 3/11
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_NE(stored[2].find(" 2026-03-04 "), std::string::npos) << stored[2];
    EXPECT_NE(stored[2].find(" 19.0000 406.6000 11.0000 117.7000 clock"), std::string::npos)
        << stored[2];
    exec("DELETE FROM week_pay");
    exec("DELETE FROM app_settings WHERE key='week_pay_filled'");
    db::hooks().fill_week_pay = [](db::Connection& c) { en::fill_week_pay(c); };
    db::migrate(conn_);
    EXPECT_EQ(rows(), stored);
    db::migrate(conn_);
    EXPECT_EQ(rows(), stored);
    db::hooks().fill_week_pay = nullptr;
}

} // namespace
