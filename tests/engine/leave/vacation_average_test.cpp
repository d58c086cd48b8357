/*
 * Checks how the hours paid for a vacation week are worked out: hours from a chosen period divided
 * by a divisor, with fallbacks when the payroll history is too thin. The VacationDivisor tests
 * call the settings functions directly and need no database. The VacationAverage tests store
 * payrolls with paid(), adjust the company and employee structs held by the fixture, and then call
 * average(), which passes both to the engine along with the connection. Settings therefore come
 * from memory and hours from the tables, joined by the employee's id.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/leave/vacation_average.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;

namespace {

// Holds the settings in co_ and emp_, which tests change before calling average(). The stored rows
// supply just the ids that payrolls and lines refer to, so changing a name or setting in the
// structs does not touch the database.
class VacationAverage : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        // Has to come first, since the inserts below need the connection the base class prepares.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (1, 1, 'Ann', 'Lee')");
        // Must match the employee_id that paid() writes into each line, or the engine would find
        // no history.
        emp_.id = 1;
        emp_.first_name = "Ann";
        emp_.last_name = "Lee";
    }

    // A payroll with one line for the employee; answers the payroll's id.
    std::int64_t paid(const char* pay_date, const char* start, const char* end, double reg,
                      double ot = 0, double sick = 0, double holiday = 0,
                      const char* status = "final", const char* run_type = "regular") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (1, ?, ?, ?, ?, ?)",
                      {std::string(start), std::string(end), std::string(pay_date),
                       std::string(status), std::string(run_type)});
        // Read before the pay line is inserted, because that insert replaces the connection's last
        // row id.
        const std::int64_t run = conn_.last_insert_rowid();
        // Every line carries 99 vacation hours that no expected figure includes, so counting them
        // by mistake would show up in each test that has payrolls.
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, ot_hours, "
                      "sick_hours, holiday_hours, vac_hours) VALUES (?, 1, ?, ?, ?, ?, 99)",
                      {run, reg, ot, sick, holiday});
        return run;
    }

    // Without weeks, the engine works them out from the employee and company settings; exclude
    // names a payroll whose lines are to be left out.
    en::VacationAverage average(const char* pay_date,
                                std::optional<std::int64_t> exclude = std::nullopt,
                                std::optional<double> weeks = std::nullopt) {
        return en::vacation_average(conn_, co_, emp_, pay_date, exclude, weeks);
    }

    // Starting point for each test: no seniority steps, no divisor of the company's own, and the
    // previous calendar year as the basis.
    en::VacationCompany co_ = {"", "anniversary", std::nullopt, "prev_year"};
    en::VacationEmployee emp_;
};

} // namespace

TEST(VacationDivisor, SettingsAndAutomaticDivisor) {
    struct Case {
        std::optional<double> emp, company, weeks;
        double want;
        const char* source;
    };
    // The employee's divisor wins over the company's, and zero or a negative number counts as not
    // set. The automatic one is 52 minus the weeks of vacation, so 1.5 weeks gives 50.5. Weeks of
    // 0 or less, or of 52 or more, leave 52, which keeps the divisor above zero; 51.5 weeks still
    // gives 0.5.
    const Case cases[] = {
        {48, 50, 2, 48, "employee"},
        {0, 50, 2, 50, "company"},
        {std::nullopt, 50, 2, 50, "company"},
        {std::nullopt, std::nullopt, 2, 50, "auto"},
        {std::nullopt, 0, 1, 51, "auto"},
        {std::nullopt, std::nullopt, 1.5, 50.5, "auto"},
        {std::nullopt, std::nullopt, 0, 52, "auto"},
        {std::nullopt, std::nullopt, 52, 52, "auto"},
        {std::nullopt, std::nullopt, 60, 52, "auto"},
        {std::nullopt, std::nullopt, -1, 52, "auto"},
        {-5, -5, 51.5, 0.5, "auto"},
    };
    for (const auto& c : cases) {
        en::VacationCompany co;
        co.vac_divisor_default = c.company;
        en::VacationEmployee emp;
        emp.vac_divisor = c.emp;
        auto s = en::vac_settings(co, emp, c.weeks);
        // The weeks label the failing case; dereferencing is fine because every row of the table
        // gives them.
        EXPECT_EQ(s.divisor, c.want) << *c.weeks;
        EXPECT_EQ(s.divisor_source, c.source) << *c.weeks;
    }
    // without weeks given, the employee's fixed weeks
    en::VacationEmployee three;
    // 52 minus the 3 fixed weeks gives 49, with no company schedule involved.
    three.vac_weeks_per_year = 3;
    EXPECT_EQ(en::vac_settings({}, three).divisor, 49);
    EXPECT_EQ(en::auto_divisor(std::nullopt), 52);
}

TEST(VacationDivisor, Basis) {
    struct Case {
        const char* emp;
        const char* company;
        const char* want;
    };
    // An unknown basis on the employee does not fall through to the company's: "weekly" gives
    // prev_year even though the company says ytd. The company's choice applies only when the
    // employee's is empty.
    const Case cases[] = {{"", "", "prev_year"},
                          {"", "ytd", "ytd"},
                          {"weekly", "ytd", "prev_year"},
                          {"last_52", "ytd", "last_52"},
                          {"", "bogus", "prev_year"}};
    for (const auto& c : cases) {
        en::VacationCompany co;
        co.vac_avg_basis_default = c.company;
        en::VacationEmployee emp;
        emp.vac_avg_basis = c.emp;
        EXPECT_EQ(en::vac_settings(co, emp, 2).basis, c.want) << c.emp << "/" << c.company;
    }
}

TEST_F(VacationAverage, WorkedFigures) {
    // 1,248 hours worked in 2025 with one vacation week
    paid("2025-01-09", "2025-01-05", "2025-01-11", 40);
    // Regular and overtime hours are added: 40 + 1,000 + 208 = 1,248. The December 30 pay date
    // keeps this payroll in 2025.
    paid("2025-12-30", "2025-12-21", "2025-12-27", 1000, 208);
    paid("2026-01-09", "2026-01-04", "2026-01-10", 500); // this year: not in the basis
    auto a = average("2026-03-06", std::nullopt, 1);
    EXPECT_EQ(a.source, "app");
    EXPECT_EQ(a.period, "2025");
    EXPECT_EQ(a.basis_label, "Hours worked in the previous calendar year");
    EXPECT_EQ(a.basis_hours, 1248);
    // 1,248 / 51 is 24.4706, rounded to two decimals.
    EXPECT_EQ(a.avg, 24.47);
    EXPECT_EQ(a.divisor, 51);
    EXPECT_EQ(a.warning, "");
    // The division sign and the minus sign are the typographic characters, written as escapes so
    // that the expected text does not depend on how the source is saved.
    EXPECT_EQ(en::vac_avg_text(a), "1,248 hrs \u00f7 51 (52 \u2212 1 vacation week) = 24.47 hrs");
    EXPECT_EQ(en::divisor_text(a), "51 (52 \u2212 1 vacation week)");
}

TEST_F(VacationAverage, YearToDateAnnualized) {
    co_.vac_avg_basis_default = "ytd";
    // 520 hours on paychecks whose periods run from 2026-01-01 to 2026-04-18
    paid("2026-02-06", "2026-01-01", "2026-01-31", 200);
    // The 10 overtime hours are needed for the total: 200 + 160 + 160 = 520.
    paid("2026-03-06", "2026-02-01", "2026-02-28", 150, 10);
    paid("2026-04-24", "2026-03-01", "2026-04-18", 160);
    paid("2026-05-01", "2026-04-19", "2026-04-30", 80); // dated on the pay date: not before it
    auto a = average("2026-05-01", std::nullopt, 2);
    EXPECT_EQ(a.ytd_hours, 520);
    // January 1 to April 18 is 108 days, and 108 / 7 is 15.43 when rounded.
    EXPECT_EQ(a.ytd_weeks, 15.43);
    // Annualized from the unrounded weeks: 520 × 52 × 7 / 108 = 1,752.59. Using the rounded 15.43
    // would give 1,752.43.
    EXPECT_EQ(a.basis_hours, 1752.59);
    EXPECT_EQ(a.divisor, 50);
    EXPECT_EQ(a.avg, 35.05);
    EXPECT_EQ(a.period, "2026 to date");
    EXPECT_EQ(en::vac_avg_text(a), "1,752.59 hrs (520 hrs in 15.43 wks, annualized) \u00f7 50 "
                                   "(52 \u2212 2 vacation weeks) = 35.05 hrs");
}

TEST_F(VacationAverage, YearToDateShortPeriodIsOneWeek) {
    co_.vac_avg_basis_default = "ytd";
    // A period of three days would count as 3/7 of a week and inflate 24 hours to 2,912 a year.
    // The span is held to at least one week instead.
    paid("2026-01-09", "2026-01-05", "2026-01-07", 24);
    auto a = average("2026-02-01", std::nullopt, 0);
    EXPECT_EQ(a.ytd_weeks, 1);
    EXPECT_EQ(a.basis_hours, 1248); // 24 x 52
    EXPECT_EQ(a.avg, 24);
}

TEST_F(VacationAverage, LastFiftyTwoWeeks) {
    emp_.vac_avg_basis = "last_52";
    emp_.vac_divisor = 40;
    // The window is 52 weeks of 7 days, 364 days ending the day before the pay date, so it opens
    // on January 10, 2025. This payroll, paid on January 9, misses it by one day, while the next
    // is on the first day and counts.
    paid("2025-01-09", "2025-01-01", "2025-01-07", 7); // before the window
    paid("2025-01-10", "2025-01-02", "2025-01-08", 10);
    paid("2025-06-01", "2025-05-20", "2025-05-26", 30);
    paid("2026-01-09", "2026-01-01", "2026-01-07", 40); // the pay date itself: left out
    auto a = average("2026-01-09");
    EXPECT_EQ(a.period, "2025-01-10 to 2026-01-08");
    EXPECT_EQ(a.source, "app");
    EXPECT_EQ(a.basis_hours, 40);
    // 10 + 30 hours over the employee's own divisor of 40.
    EXPECT_EQ(a.avg, 1);
    EXPECT_EQ(en::divisor_text(a), "40");
    // With a divisor that was set by hand there are no vacation weeks to explain, so the bracket
    // is left out. The result keeps two decimals while the hours drop theirs.
    EXPECT_EQ(en::vac_avg_text(a), "40 hrs \u00f7 40 = 1.00 hrs");
}

TEST_F(VacationAverage, LastFiftyTwoWeeksNeedsAFullYearOfHistory) {
    emp_.vac_avg_basis = "last_52";
    emp_.scheduled_hours_week = 40;
    // Paid a week after the window opens on January 10, 2025, so the history does not cover 52
    // weeks and the scheduled hours are used, despite the 40 hours on record.
    paid("2025-01-17", "2025-01-09", "2025-01-15", 40);
    auto a = average("2026-01-09", std::nullopt, 2);
    EXPECT_EQ(a.source, "scheduled");
    EXPECT_EQ(a.avg, 40);
    // the history's first paycheck on exactly the window's first day is enough
    paid("2025-01-10", "2025-01-02", "2025-01-08", 40);
    EXPECT_EQ(average("2026-01-09", std::nullopt, 2).source, "app");
}

TEST_F(VacationAverage, PartialPreviousYearWarning) {
    const char* const warn = "This app has 2025 hours only from 2025-03-01; if Ann worked "
                             "earlier in 2025, enter 'Opening hours worked' instead.";
    paid("2025-03-07", "2025-03-01", "2025-03-07", 40);
    struct Case {
        const char* hire;
        const char* want;
    };
    // A hire date long before the history, or none at all, leaves room for unrecorded work, so
    // both warn. Someone hired on March 3, after the history starts on March 1, can't have earlier
    // hours in the year.
    const Case cases[] = {{"2019-05-01", warn}, {"", warn}, {"2025-03-03", ""}};
    for (const auto& c : cases) {
        emp_.hire_date = c.hire;
        auto a = average("2026-01-09", std::nullopt, 0);
        EXPECT_EQ(a.warning, c.want) << c.hire;
        EXPECT_EQ(a.basis_hours, 40) << c.hire; // the warning doesn't change the figure
    }
    // With no first name, the sentence says "the employee" instead of leaving a gap.
    emp_.first_name = "";
    emp_.hire_date = "";
    EXPECT_EQ(average("2026-01-09", std::nullopt, 0).warning,
              "This app has 2025 hours only from 2025-03-01; if the employee worked earlier in "
              "2025, enter 'Opening hours worked' instead.");
}

TEST_F(VacationAverage, NoWarningWhenHistoryStartsInTheFirstTwoWeeks) {
    // Judged by the start of the period, January 12, since the pay date of January 16 is already
    // past two weeks. The later gap until March does not matter, because only where the history
    // begins is looked at.
    paid("2025-01-16", "2025-01-12", "2025-01-18", 40);
    paid("2025-03-07", "2025-03-01", "2025-03-07", 40);
    EXPECT_EQ(average("2026-01-09", std::nullopt, 0).warning, "");
}

TEST_F(VacationAverage, LinesWithoutHoursAreStillHistory) {
    // A finished line counts as history even with zero hours. The average is then a true 0 from
    // the app, not the 40 scheduled hours, which are for an employee without enough history.
    paid("2025-06-06", "2025-06-01", "2025-06-07", 0);
    emp_.scheduled_hours_week = 40;
    auto a = average("2026-01-09", std::nullopt, 2);
    EXPECT_EQ(a.source, "app");
    EXPECT_EQ(a.avg, 0);
    EXPECT_EQ(a.basis_hours, 0);
}

TEST_F(VacationAverage, WhichLinesCount) {
    // The amounts differ widely so that a line counted wrongly can be recognized from the total
    // alone.
    const auto draft = paid("2025-02-07", "2025-02-01", "2025-02-07", 1000, 0, 0, 0, "draft");
    paid("2025-02-14", "2025-02-08", "2025-02-14", 2000, 0, 0, 0, "void");
    // Its 100 regular and 4 overtime hours count at once. The 8 sick and 16 holiday hours wait for
    // the include-paid setting, which takes the total from 130 to 154.
    paid("2025-03-07", "2025-03-01", "2025-03-07", 100, 4, 8, 16);
    paid("2025-03-14", "2025-03-08", "2025-03-14", 0, 0, 0, 0, "final", "bonus");
    const auto bonus_hours =
        paid("2025-03-21", "2025-03-15", "2025-03-21", 26, 0, 0, 0, "final", "bonus");
    co_.vac_divisor_default = 10;
    // regular and overtime hours of finished payrolls of any kind; never vacation hours
    EXPECT_EQ(average("2026-01-09").basis_hours, 130);
    emp_.vac_avg_include_paid = true;
    EXPECT_EQ(average("2026-01-09").basis_hours, 154);
    // the payroll being figured is left out even when finished; a draft id leaves out nothing
    EXPECT_EQ(average("2026-01-09", bonus_hours).basis_hours, 128);
    EXPECT_EQ(average("2026-01-09", draft).basis_hours, 154);
}

TEST_F(VacationAverage, FallsBackToOpeningThenScheduledHours) {
    // No payroll is stored in this test, so the typed opening figure stands in for the year's
    // hours and is divided like them: 1,200 / 50 = 24.
    emp_.vac_opening_hours = 1200;
    auto a = average("2026-01-09", std::nullopt, 2);
    EXPECT_EQ(a.source, "opening");
    EXPECT_EQ(a.basis_hours, 1200);
    EXPECT_EQ(a.avg, 24);
    EXPECT_EQ(a.warning, "");
    EXPECT_EQ(en::vac_avg_text(a), "1,200 opening hrs \u00f7 50 (52 \u2212 2 vacation weeks) = "
                                   "24.00 hrs");

    // Zero opening hours mean none were entered, so the next source is used. Scheduled hours are
    // already a week's figure: they are paid as they are, with no divisor, and basis_hours stays
    // empty.
    emp_.vac_opening_hours = 0;
    emp_.scheduled_hours_week = 40;
    a = average("2026-01-09", std::nullopt, 2);
    EXPECT_EQ(a.source, "scheduled");
    EXPECT_EQ(a.avg, 40);
    EXPECT_FALSE(a.basis_hours);
    EXPECT_EQ(a.warning, "Ann Lee: not enough hours history in the app for 'Hours worked in the "
                         "previous calendar year' - vacation week paid at scheduled hours per "
                         "week (40.00).");
    EXPECT_EQ(en::vac_avg_text(a), "40.00 hrs (scheduled hours per week)");

    // With no source left, the average is 0 and the warning changes to tell the user what to
    // enter. The empty last name must not leave a space before the colon.
    emp_.scheduled_hours_week = 0;
    emp_.last_name = "";
    a = average("2026-01-09", std::nullopt, 2);
    EXPECT_EQ(a.avg, 0);
    EXPECT_EQ(a.warning, "Ann: not enough hours history in the app for 'Hours worked in the "
                         "previous calendar year' - vacation week paid at 0 hours. Set the Weekly "
                         "schedule (or Usual hours per week) or 'Opening hours worked' on the "
                         "employee's page.");
}

TEST_F(VacationAverage, WeeksInEffectDriveTheAutomaticDivisor) {
    // one week until the fifth anniversary, two from it
    co_.vac_steps = "[[0.0, 1.0], [5.0, 2.0]]";
    // The fifth anniversary is March 1, 2026, between the two pay dates below, so the same hours
    // are divided by 51 before it and by 50 after it.
    emp_.hire_date = "2021-03-01";
    emp_.vac_opening_hours = 2040;
    auto before = average("2026-02-27");
    EXPECT_EQ(before.vac_weeks, 1);
    EXPECT_EQ(before.avg, 40); // 2,040 / 51
    auto after = average("2026-03-06");
    EXPECT_EQ(after.vac_weeks, 2);
    EXPECT_EQ(after.avg, 40.8); // 2,040 / 50
}

TEST_F(VacationAverage, HoursThatAreNotANumberStopTheFigure) {
    paid("2025-06-06", "2025-06-01", "2025-06-07", 10);
    // 9e999 is too large for a double, so SQLite stores infinity. The sum must then throw instead
    // of carrying an infinite average into pay.
    conn_.execute("UPDATE pay_lines SET reg_hours = 9e999");
    EXPECT_THROW(average("2026-01-09", std::nullopt, 2), std::invalid_argument);
    EXPECT_THROW(average("2026-13-01", std::nullopt, 2), std::invalid_argument);
}
