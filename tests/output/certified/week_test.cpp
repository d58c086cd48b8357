// The week's WH-347 record checked against the worked week figured by hand: its rows, entry
// numbers and pay, the paycheck that reports each worker's week, the checks that turn into
// problems, the notes, apprentices and plans.
#include <gtest/gtest.h>

#include "cert_week_fixture.hpp"
#include "core/rounding.hpp"
#include "timekeeping/certified/overtime.hpp"

namespace tw::certpay {
namespace {

TEST_F(CertWeek, TheWorkedWeekToTheCent) {
    worked_week();
    payroll("final", "regular", "2026-03-08", "2026-03-14",
            {{dana_, dana_line()}, {lee_, lee_line()}});
    const WeekRecord w = the_week();
    EXPECT_EQ(dates::iso(w.start), "2026-03-08");
    EXPECT_EQ(dates::iso(w.end), "2026-03-14");
    ASSERT_EQ(w.rows.size(), 3u);
    struct Want {
        int entry;
        const char *last, *cls;
        double st, ot, rate_st, rate_ot, fringe_credit, cash, gross;
        std::array<double, 7> st_days, ot_days;
    } want[] = {
        {1,
         "Kowalski",
         "Electrician",
         32,
         0,
         38.50,
         57.75,
         467.20,
         209.60,
         1441.60,
         {0, 8, 8, 8, 8, 0, 0},
         {0, 0, 0, 0, 0, 0, 0}},
        // her own rate is above the Laborer's basic rate: it is the rate paid
        {1,
         "Kowalski",
         "Laborer",
         8,
         2,
         32.00,
         48.00,
         146.00,
         0.00,
         352.00,
         {0, 0, 0, 0, 0, 8, 0},
         {0, 0, 0, 0, 0, 0, 2}},
        {2,
         "Ortiz",
         "Electrician",
         40,
         4,
         40.00,
         60.00,
         0.00,
         864.60,
         2704.60,
         {0, 10, 10, 10, 10, 0, 0},
         {0, 0, 0, 0, 0, 4, 0}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WeekRow& r = w.rows[i];
        EXPECT_EQ(r.entry, want[i].entry);
        EXPECT_EQ(r.last, want[i].last);
        EXPECT_EQ(r.cls, want[i].cls);
        EXPECT_EQ(r.status, "J");
        EXPECT_EQ(r.st, want[i].st);
        EXPECT_EQ(r.ot, want[i].ot);
        EXPECT_EQ(r.st_days, want[i].st_days);
        EXPECT_EQ(r.ot_days, want[i].ot_days);
        EXPECT_EQ(r.pay.rate_st, want[i].rate_st);
        EXPECT_EQ(r.pay.rate_ot, want[i].rate_ot);
        EXPECT_EQ(r.pay.fringe_credit, want[i].fringe_credit);
        EXPECT_EQ(r.pay.cash, want[i].cash);
        EXPECT_EQ(r.pay.gross, want[i].gross);
        ASSERT_TRUE(r.line);
        EXPECT_EQ(r.pnote, "");
    }
    EXPECT_EQ(w.rows[0].pay.pw_pay, 208.00);
    // the paycheck's columns on each worker's first row only
    ASSERT_TRUE(w.rows[0].all);
    EXPECT_FALSE(w.rows[1].all);
    ASSERT_TRUE(w.rows[2].all);
    const AllWork& dana = *w.rows[0].all;
    EXPECT_EQ(dana.gross, 1793.60);
    EXPECT_EQ(dana.tax, 229.35);
    EXPECT_EQ(dana.fica, 137.21);
    EXPECT_EQ(dana.other, 50.00);
    EXPECT_EQ(dana.total, 416.56);
    EXPECT_EQ(dana.net, 1377.04);
    EXPECT_EQ(dana.period, "2026-03-08 to 2026-03-14");
    EXPECT_EQ(w.rows[2].all->total, 621.86);
    EXPECT_EQ(w.rows[2].all->net, 2082.74);
    EXPECT_EQ(w.totals.st, 80.0);
    EXPECT_EQ(w.totals.ot, 6.0);
    EXPECT_EQ(w.totals.gross, 4498.20);
    EXPECT_TRUE(w.problems.empty()) << w.problems.front();
    EXPECT_TRUE(w.notes.empty());
    EXPECT_TRUE(w.apprentices.empty());
    ASSERT_EQ(w.plans.size(), 2u);
    EXPECT_EQ(w.plans[0].name, "Health");
    EXPECT_EQ(w.plans[1].name, "Pension");
    EXPECT_EQ(w.rows[0].credits.at(health_), 6.40);
    EXPECT_FALSE(w.week);
}

// Dana's paycheck paid her 2 Laborer overtime hours on the weighted regular rate of her week:
// straight time 32 x 38.50 + 10 x 32.00 = 1,552.00 over 42 hours = 36.952381, each overtime hour
// 32.00 + 0.5 x 36.952381 = 50.476190 (50.4762 shown), 4.95 more than 1.5 x 32.00 paid in all:
// 1,793.60 + 4.95 = 1,798.55. The Laborer row is paid 8 x 32.00 + 2 x 50.476190 = 356.952381 ->
// 356.95, so her rows 1,441.60 + 356.95 = 1,798.55 total what the paycheck paid.
TEST_F(CertWeek, TheRowsShowOvertimeOnTheWeightedRegularRateThePaycheckPaid) {
    worked_week();
    auto dana = dana_line();
    dana["gross"] = 1798.55;
    dana["ot_regrate_pay"] = 4.95;
    const I run = payroll("final", "regular", "2026-03-08", "2026-03-14",
                          {{dana_, dana}, {lee_, lee_line()}});
    const nlohmann::ordered_json detail = {
        {WEIGHTED_WEEKS,
         {{{"week", "2026-03-08"}, {"regular", 1552.0 / 42.0}, {"multiplier", 1.5}}}}};
    conn_.execute("UPDATE pay_lines SET detail = ? WHERE run_id = ? AND employee_id = ?",
                  {detail.dump(), run, dana_});
    conn_.commit();
    const WeekRecord w = the_week();
    ASSERT_EQ(w.rows.size(), 3u);
    const WeekRow& elec = w.rows[0];
    const WeekRow& lab = w.rows[1];
    EXPECT_EQ(elec.cls, "Electrician");
    EXPECT_EQ(elec.pay.rate_ot, 57.75); // no overtime on the row: as before
    EXPECT_EQ(elec.pay.gross, 1441.60);
    EXPECT_EQ(lab.cls, "Laborer");
    EXPECT_EQ(lab.pay.rate_st, 32.00);
    EXPECT_EQ(lab.pay.rate_ot, 50.4762);
    EXPECT_EQ(lab.pay.gross, 356.95);
    ASSERT_TRUE(elec.all);
    EXPECT_EQ(elec.all->gross, 1798.55);
    EXPECT_EQ(rounding::r2(elec.pay.gross + lab.pay.gross), elec.all->gross);
    // Lee's paycheck paid his overtime at 1.5 times his rate: his row stands.
    EXPECT_EQ(w.rows[2].pay.rate_ot, 60.00);
    EXPECT_EQ(w.totals.gross, 4503.15); // 1,798.55 + 2,704.60
    EXPECT_TRUE(w.problems.empty()) << w.problems.front();
}

TEST_F(CertWeek, TheWeekSaysHowEachWorkersOvertimeIsPaid) {
    worked_week();
    const std::string weighted =
        "overtime on the weighted average regular rate of all the week's work (29 CFR 778.115): "
        "no agreement in advance to pay it at the rate of the work done in it.";
    // an agreement made on the week's first day covers it; one made on its Monday does not
    conn_.execute("UPDATE employees SET cp_ot_agreed = '2026-03-08' WHERE id = ?", {lee_});
    conn_.execute("UPDATE employees SET cp_ot_agreed = '2026-03-09' WHERE id = ?", {dana_});
    conn_.commit();
    const WeekRecord w = the_week();
    EXPECT_EQ(w.overtime,
              (std::vector<std::string>{
                  "Dana Kowalski: " + weighted,
                  "Lee Ortiz: overtime hours at 1.5 times the rate of the work done in them, as "
                  "agreed in advance on 2026-03-08 (29 CFR 778.419)."}));
    // the week before, Lee's agreement was not made yet
    days(lee_, elec_, "2026-03-01", {0, 8, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(the_week("2026-03-07").overtime, std::vector<std::string>{"Lee Ortiz: " + weighted});
}

TEST_F(CertWeek, APaycheckShortOfWhatTheHoursCallForIsAProblem) {
    worked_week();
    struct Case {
        double pw_pay, pw_cash;
        bool problem;
    } cases[] = {
        // figured when Dana had only 28 Electrician hours
        {182.00, 183.40, true},
        {208.00, 209.59, true},
        {208.00, 209.595, false}, // within half a cent
        {208.00, 209.60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pw_cash);
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        auto line = dana_line();
        line["pw_pay"] = c.pw_pay;
        line["pw_cash"] = c.pw_cash;
        payroll("final", "regular", "2026-03-08", "2026-03-14",
                {{dana_, line}, {lee_, lee_line()}});
        const WeekRecord w = the_week();
        ASSERT_EQ(w.problems.size(), c.problem ? 1u : 0u);
        if (c.pw_pay == 182.00) {
            EXPECT_EQ(w.problems[0],
                      "Dana Kowalski's paycheck for 2026-03-08 to 2026-03-14 paid $365.40 of "
                      "prevailing wage pay and cash for fringe benefits; the job's hours call for "
                      "$417.60. Pay the difference on the Corrections page.");
        }
    }
}

TEST_F(CertWeek, JobOvertimeThePaycheckDidntPayAsOvertimeIsAProblem) {
    worked_week();
    for (double paid : {3.99, 3.995, 4.0}) {
        SCOPED_TRACE(paid);
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        auto line = lee_line();
        line["ot_hours"] = paid;
        payroll("final", "regular", "2026-03-08", "2026-03-14",
                {{dana_, dana_line()}, {lee_, line}});
        const WeekRecord w = the_week();
        if (paid == 3.99) {
            ASSERT_EQ(w.problems.size(), 1u);
            EXPECT_EQ(w.problems[0],
                      "Lee Ortiz has 4.00 overtime hours on the job but the paycheck for "
                      "2026-03-08 to 2026-03-14 paid 3.99 overtime hours: overtime is the hours "
                      "over 40 in the workweek. Correct the job's hours or the payroll's.");
        } else {
            EXPECT_TRUE(w.problems.empty());
        }
    }
}

TEST_F(CertWeek, ATwoWeekPaycheckReportsOnTheWeekItEndsAndChecksBothWeeksOvertime) {
    // week 1: 3 overtime hours on the job; week 2: the worked week (Lee 4 overtime)
    days(lee_, elec_, "2026-03-01", {0, 10, 10, 10, 10, 3, 0}, {0, 0, 0, 0, 0, 3, 0});
    worked_week();
    auto line = lee_line();
    line["ot_hours"] = 4.0;    // only week 2's overtime was paid as overtime
    line["pw_cash"] = 1768.50; // 90 hours x 19.65: the cash is paid in full
    payroll("final", "regular", "2026-03-01", "2026-03-14", {{lee_, line}});
    const WeekRecord first = the_week("2026-03-07");
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_FALSE(first.rows[0].line);
    EXPECT_EQ(first.rows[0].pnote, "paid with the paycheck for the period ending 2026-03-14");
    ASSERT_EQ(first.notes.size(), 1u);
    EXPECT_EQ(first.notes[0],
              "Lee Ortiz: paid with the paycheck for the period ending 2026-03-14.");
    const WeekRecord second = the_week();
    ASSERT_TRUE(second.rows[2].all);
    EXPECT_EQ(second.rows[2].all->gross, 2704.60);
    EXPECT_EQ(second.rows[2].all->period, "2026-03-01 to 2026-03-14");
    // the paycheck paid 4 of the period's 7 overtime hours as overtime
    ASSERT_EQ(second.problems.size(), 1u);
    EXPECT_EQ(second.problems[0],
              "Lee Ortiz has 7.00 overtime hours on certified jobs in the paycheck's period but "
              "the paycheck for 2026-03-01 to 2026-03-14 paid 4.00 overtime hours: overtime is "
              "the hours over 40 in the workweek. Correct the job's hours or the payroll's.");
    // Dana has no paycheck at all
    EXPECT_EQ(second.notes, std::vector<std::string>{"Dana Kowalski: not paid yet."});
}

TEST_F(CertWeek, WhichPaycheckReportsTheWeek) {
    worked_week();
    struct Case {
        const char* name;
        const char *status, *type, *start, *end;
        bool reports;
        const char* note;
    } cases[] = {
        {"final regular ending in the week", "final", "regular", "2026-03-08", "2026-03-14", true,
         ""},
        {"run type not set", "final", "null", "2026-03-08", "2026-03-14", true, ""},
        {"empty run type", "final", "", "2026-03-09", "2026-03-13", true, ""},
        {"draft ending in the week", "draft", "regular", "2026-03-08", "2026-03-14", false,
         "not paid yet"},
        {"bonus ending in the week", "final", "bonus", "2026-03-08", "2026-03-14", false,
         "not paid yet"},
        {"draft holding the week end", "draft", "regular", "2026-03-08", "2026-03-21", false,
         "paid with the paycheck for the period ending 2026-03-21"},
        {"final ending before the week", "final", "regular", "2026-03-01", "2026-03-07", false,
         "not paid yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        payroll(c.status, c.type, c.start, c.end, {{lee_, lee_line()}});
        const Paycheck p =
            paycheck(conn_, lee_, dates::parse_date("2026-03-14"), dates::parse_date("2026-03-08"));
        EXPECT_EQ(p.line.has_value(), c.reports);
        EXPECT_EQ(p.note, c.note);
        if (p.line) {
            EXPECT_EQ(p.line->text("period_end"), c.end);
            EXPECT_EQ(p.line->real("gross"), 2704.60);
        }
    }
}

TEST_F(CertWeek, TwoPaychecksEndingInTheWeekShowTheLaterAndSayWhich) {
    worked_week();
    auto early = lee_line();
    early["gross"] = 100.0;
    payroll("final", "regular", "2026-03-01", "2026-03-10", {{lee_, early}});
    payroll("final", "regular", "2026-03-11", "2026-03-14", {{lee_, lee_line()}});
    payroll("final", "regular", "2026-03-08", "2026-03-14", {{dana_, dana_line()}});
    const WeekRecord w = the_week();
    ASSERT_TRUE(w.rows[2].all);
    EXPECT_EQ(w.rows[2].all->period, "2026-03-11 to 2026-03-14");
    EXPECT_EQ(w.rows[2].all->gross, 2704.60);
    const std::string two =
        "Lee Ortiz has 2 paychecks ending this week (periods 2026-03-11 to 2026-03-14 and "
        "2026-03-01 to 2026-03-10): the WH-347 shows the one for 2026-03-11 to 2026-03-14 and "
        "names the other in its remarks; check the other's pay and hours yourself.";
    EXPECT_NE(std::find(w.problems.begin(), w.problems.end(), two), w.problems.end());
    EXPECT_EQ(w.notes, std::vector<std::string>{
                           "Lee Ortiz: this payroll shows the paycheck for 2026-03-11 to "
                           "2026-03-14; the paycheck for 2026-03-01 to 2026-03-10 also ended "
                           "this week."});
}

TEST_F(CertWeek, TheIdentifyingNumberIsNeverTheWholeSsn) {
    struct Case {
        const char *own, *ssn, *want;
    } cases[] = {
        {"EMP-0001-ABCDEF", "123-45-6789", "EMP-0001-ABC"}, // 15 characters: the first 12
        {"  E 7  ", "123-45-6789", "E 7"},
        {"", "123-45-6789", "6789"},
        {"", "", ""},
        {"", "12-3", ""},
    };
    for (const auto& c : cases) {
        HourRow h;
        h.cp_worker_no = c.own;
        h.ssn = c.ssn;
        EXPECT_EQ(worker_no(h), c.want) << c.own << "/" << c.ssn;
    }
}

TEST_F(CertWeek, OrderEntriesApprenticesAndSalariedWorkers) {
    // two workers named alike, one a registered apprentice without a registration
    const I a1 = employee("Ann", "Berg", "hourly", 20.0, "Marie");
    const I a2 = employee("Ann", "Berg", "hourly", 21.0);
    const I sam = employee("Sam", "Ward", "salary_exempt", std::nullopt);
    conn_.execute("UPDATE employees SET cp_apprentice = 1, cp_appr_program = 'IBEW Local 665', "
                  "cp_appr_level = '2nd year' WHERE id = ?",
                  {a2});
    conn_.commit();
    days(a1, lab_, "2026-03-08", {0, 8}, {0, 0});
    days(a2, elec_, "2026-03-08", {0, 8}, {0, 0});
    days(a2, lab_, "2026-03-08", {0, 0, 8}, {0, 0, 0});
    days(sam, elec_, "2026-03-08", {0, 8}, {0, 0});
    days(sam, lab_, "2026-03-08", {0, 0, 8}, {0, 0, 0});
    const WeekRecord w = the_week();
    ASSERT_EQ(w.rows.size(), 5u);
    // Berg (a2) Electrician, Berg (a1) Laborer, Berg (a2) Laborer, Ward x 2
    EXPECT_EQ(w.rows[0].employee_id, a2);
    EXPECT_EQ(w.rows[1].employee_id, a1);
    EXPECT_EQ(w.rows[2].employee_id, a2);
    EXPECT_EQ(w.rows[0].entry, 1);
    EXPECT_EQ(w.rows[1].entry, 2);
    EXPECT_EQ(w.rows[2].entry, 1);
    EXPECT_EQ(w.rows[3].entry, 3);
    EXPECT_EQ(w.rows[1].mi, "M");
    EXPECT_EQ(w.rows[0].status, "RA");
    EXPECT_EQ(w.rows[0].appr_level, "2nd year");
    EXPECT_EQ(w.rows[1].status, "J");
    // the salaried worker still has rows, figured with an own rate of 0
    EXPECT_EQ(w.rows[3].pay.rate_st, 38.50);
    const std::string salaried = "Sam Ward is salaried: certified payroll is for hourly workers "
                                 "(change How is this person paid? on their page).";
    const std::string apprentice =
        "Ann Berg is paid as a registered apprentice: type the apprenticeship program and "
        "whether it is registered with OA or an SAA on their page (Certified payroll).";
    EXPECT_EQ(w.problems, (std::vector<std::string>{salaried, salaried, apprentice, apprentice}));
    EXPECT_EQ(w.apprentices, (std::vector<Apprentice>{{"IBEW Local 665", "", "Electrician"},
                                                      {"IBEW Local 665", "", "Laborer"}}));
    // nobody of this week has a credit: no plan is claimed
    EXPECT_TRUE(w.plans.empty());
    EXPECT_EQ(w.notes.size(), 3u);
}

TEST_F(CertWeek, AnEmptyWeekAndItReadsOnly) {
    const WeekRecord w = the_week();
    EXPECT_TRUE(w.rows.empty());
    EXPECT_TRUE(w.problems.empty());
    EXPECT_TRUE(w.notes.empty());
    EXPECT_TRUE(w.plans.empty());
    EXPECT_EQ(w.totals.st + w.totals.ot + w.totals.gross, 0.0);
    EXPECT_FALSE(w.week);
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM cp_weeks")->integer("n"), 0);
    save_week(conn_, bridge_, dates::parse_date("2026-03-14"), "Rain all week", true);
    const WeekRecord saved = the_week();
    ASSERT_TRUE(saved.week);
    EXPECT_EQ(saved.week->payroll_no, 1);
    EXPECT_TRUE(saved.week->final);
    EXPECT_THROW(the_week("2026-02-30"), std::invalid_argument);
}

} // namespace
} // namespace tw::certpay
