// The sick-time policy on a date: frontload and accrual choices, the carryover cap into each
// year, caps written as the tax table writes them, and the pay-stub note on a size change.
#include <gtest/gtest.h>

#include "engine/leave/sick_policy.hpp"
#include "esta_fixture.hpp"

namespace en = tw::engine;
using namespace esta_test;

namespace {

// GoogleTest builds a new instance for each TEST_F, so nothing a test keeps in the fixture's
// members reaches the next one. The tests store companies, years and payrolls first and then ask
// for the policy.
class SickPolicy : public EstaDb {
protected:
    // Reads the company's row anew on each call, so a test that changes stored data has to call
    // this again to see the effect. The default date makes 2026 the current year, and the expected
    // year lists and caps below are built around it.
    en::SickPolicy policy(std::int64_t id, const char* as_of = "2026-06-15",
                          const json& tt = table()) {
        return en::sick_policy(conn_, row(id), tt, day(as_of));
    }
};

// Expected caps per year: 'S' the small cap (40), 'L' the large cap (72).
std::string caps_text(const en::CarryCapsByYear& caps) {
    // Joins the years in the order the container yields them, so one string comparison checks the
    // caps and also which years are listed. A cap that is neither 40 nor 72 shows as "?".
    std::string out;
    for (const auto& [year, cap] : caps.years)
        out += std::to_string(year) + (cap == 72.0 ? "L " : cap == 40.0 ? "S " : "? ");
    // A missing fallback prints as -1, which no real cap would give. The cast drops any fraction,
    // so a fallback of 72.5 would print as 72.
    return out + "default " + std::to_string(static_cast<int>(caps.fallback.value_or(-1)));
}

} // namespace

TEST_F(SickPolicy, FrontloadingTheMinimumOverridesTheCompanysOwnChoices) {
    // The stored choices contradict the result on purpose: accrue, 24 hours and a rate of 0.05 are
    // all set, yet sick_small_frontload together with a large size must give frontload, 72 hours
    // and no rate.
    const auto id = company("esta_force_large = 1, sick_small_frontload = 1, sick_method = "
                            "'accrue', sick_frontload_hours = 24, sick_accrual_rate = 0.05");
    const auto pol = policy(id);
    EXPECT_FALSE(pol.small_employer);
    EXPECT_EQ(pol.method, "frontload");
    EXPECT_EQ(pol.frontload_hours, 72.0);
    // Nothing carries over under this choice, so the policy's own cap is 0. It is a separate
    // figure from carryover_caps, which keeps the 72 hours for each year.
    EXPECT_EQ(pol.carryover_cap.value, 0.0);
    EXPECT_EQ(pol.usage_cap.value, 72.0);
    EXPECT_TRUE(pol.small_frontload);
    EXPECT_FALSE(pol.accrual_rate);
    // The stored 24 hours are replaced without a note, unlike the plain frontload cases in the
    // next test, where raising 24 hours is explained.
    EXPECT_EQ(pol.frontload_note, "");
    // The rate is the inverse of the table's hours worked per hour earned: 30 hours worked earn
    // one hour, so 1 / 30. A double comparison with tolerance is used because that fraction has no
    // exact binary form.
    EXPECT_DOUBLE_EQ(pol.min_rate, 1.0 / 30.0);
    // The caps into each year still come from the table.
    EXPECT_EQ(pol.carryover_caps.fallback, 72.0);
    EXPECT_EQ(en::cap_for_year(pol.carryover_caps, 2027), 72.0);
    // ASSERT rather than EXPECT, because the next line dereferences the size and must not run when
    // there is none.
    ASSERT_TRUE(pol.size);
    EXPECT_EQ(pol.size->source, "manual");
}

TEST_F(SickPolicy, FrontloadHoursAndTheirNote) {
    struct Case {
        const char* settings;
        double hours;
        const char* note;
    };
    // Hours below the minimum for the company's size are raised to it, 40 for a small employer and
    // 72 for a large one, while 56.5 stands. The note appears when the method is frontload and a
    // real figure was raised. NULL, '' and 0 count as no figure, so they take the minimum
    // silently. 39.96 shows that the comparison uses the unrounded figure: it is below 40 and is
    // raised, though the note's one decimal prints it as 40.0.
    const Case cases[] = {
        {"sick_method = 'frontload', sick_frontload_hours = 24", 40.0,
         "Frontload raised from 24.0 to the 40-hour minimum for a small employer."},
        {"sick_method = 'accrue', sick_frontload_hours = 24", 40.0, ""},
        {"sick_method = 'frontload', sick_frontload_hours = NULL", 40.0, ""},
        {"sick_method = 'frontload', sick_frontload_hours = ''", 40.0, ""},
        {"sick_method = 'frontload', sick_frontload_hours = 0", 40.0, ""},
        {"sick_method = 'frontload', sick_frontload_hours = 56.5", 56.5, ""},
        {"sick_method = 'frontload', sick_frontload_hours = 39.96", 40.0,
         "Frontload raised from 40.0 to the 40-hour minimum for a small employer."},
        {"sick_method = 'frontload', sick_frontload_hours = 60, esta_force_large = 1", 72.0,
         "Frontload raised from 60.0 to the 72-hour minimum for a large employer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto pol = policy(company(c.settings));
        EXPECT_EQ(pol.frontload_hours, c.hours);
        EXPECT_EQ(pol.frontload_note, c.note);
        // Choosing frontload as the method is not the same as the sick_small_frontload setting, so
        // the flag stays false in every case here.
        EXPECT_FALSE(pol.small_frontload);
    }
}

TEST_F(SickPolicy, RatesModesAndDefaults) {
    struct Case {
        const char* settings;
        std::optional<double> rate;
        const char* method;
    };
    // NULL, '', zero and negative rates all read as no rate of the company's own. An empty method
    // means accrue, and a rate stored as the text '0.04' is read as a number. The last row also
    // shows that choosing frontload by method keeps the rate, unlike the override in the first
    // test.
    const Case cases[] = {
        {"sick_accrual_rate = NULL", std::nullopt, "accrue"},
        {"sick_accrual_rate = ''", std::nullopt, "accrue"},
        {"sick_accrual_rate = 0", std::nullopt, "accrue"},
        {"sick_accrual_rate = -0.1", std::nullopt, "accrue"},
        {"sick_accrual_rate = 0.05, sick_method = ''", 0.05, "accrue"},
        {"sick_accrual_rate = '0.04', sick_method = 'frontload'", 0.04, "frontload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto pol = policy(company(c.settings));
        EXPECT_EQ(pol.accrual_rate, c.rate);
        EXPECT_EQ(pol.method, c.method);
    }
    // An empty stored mode does not fall back to the schema's default: '' gives "full", while a
    // company created without the setting gets "prorate". Treating the two alike would change how
    // mid-year hires are handled.
    auto pol = policy(company("sick_midyear_mode = '', sick_prorate_method = ''"));
    EXPECT_EQ(pol.midyear_mode, "full");
    EXPECT_EQ(pol.prorate_method, "days");
    pol = policy(company()); // the schema's defaults
    EXPECT_EQ(pol.midyear_mode, "prorate");
    EXPECT_EQ(pol.prorate_method, "days");
    EXPECT_EQ(pol.frontload_hours, 40.0);
    // The minimum rate of a table that gives no figure is 0.
    EXPECT_EQ(
        policy(company(), "2026-06-15", table(R"({"hours_worked_per_hour_accrued": 0})")).min_rate,
        0.0);
    // Stored figures that are no finite number reach the caller.
    EXPECT_THROW(policy(company("sick_frontload_hours = 'nan'")), std::invalid_argument);
    // Unreadable text and infinity are refused, not treated as a missing rate, so a damaged
    // setting can't pass for the default.
    EXPECT_THROW(policy(company("sick_accrual_rate = 'lots'")), std::invalid_argument);
    EXPECT_THROW(policy(company("sick_accrual_rate = 'inf'")), std::invalid_argument);
}

TEST_F(SickPolicy, CarryoverCapsByYear) {
    // A large year in 2025 only, small in 2026.
    const auto was_large = company();
    // A large year gives the large cap to itself and to the year after it, so 2025 yields 2025L
    // and 2026L and 2027 is small again. The list opens at 2024, the year before the large one,
    // and runs to 2028, two years past the policy's date.
    conn_.execute("INSERT INTO esta_years (company_id, year, large) VALUES (?, 2025, 1)",
                  {was_large});
    conn_.commit();
    auto pol = policy(was_large);
    EXPECT_EQ(caps_text(pol.carryover_caps), "2024S 2025L 2026L 2027S 2028S default 40");

    // Large now (2026) with no rows.
    const auto large_now = company("esta_force_large = 1");
    pol = policy(large_now);
    // The present size also sets the default, so 2026 and the later years are all L. 2025 stays S
    // because no row marks it or 2024 as large.
    EXPECT_EQ(caps_text(pol.carryover_caps), "2025S 2026L 2027L 2028L default 72");

    // A row marked not large is a small year.
    const auto not_large = company();
    // The row exists but is not large, so it neither raises a cap nor extends the list backwards:
    // the list starts at 2025, not at 2024 as with the large row above.
    conn_.execute("INSERT INTO esta_years (company_id, year, large) VALUES (?, 2025, 0)",
                  {not_large});
    conn_.commit();
    pol = policy(not_large);
    EXPECT_EQ(caps_text(pol.carryover_caps), "2025S 2026S 2027S 2028S default 40");
    EXPECT_EQ(en::cap_for_year(pol.carryover_caps, 2031),
              40.0); // beyond the listed years: the default

    // An old large year reaches back: every year from the one before it is listed.
    const auto old = company();
    // 2022 is large, so 2022 and 2023 are L and 2024 drops back to S, although the list continues
    // without a gap to 2028.
    conn_.execute("INSERT INTO esta_years (company_id, year, large) VALUES (?, 2022, 1)", {old});
    conn_.commit();
    EXPECT_EQ(caps_text(policy(old).carryover_caps),
              "2021S 2022L 2023L 2024S 2025S 2026S 2027S 2028S default 40");
}

TEST_F(SickPolicy, CapsKeepHowTheTableWritesThem) {
    // The flag records that the figure was written with a decimal point. It adds ".0" to a whole
    // number and changes nothing for 72.5, whose fraction is printed anyway.
    EXPECT_EQ((en::TableFigure{40.0, true}.text()), "40.0");
    EXPECT_EQ((en::TableFigure{40.0, false}.text()), "40");
    EXPECT_EQ((en::TableFigure{72.5, true}.text()), "72.5");
    const auto id = company();
    EXPECT_EQ(policy(id).usage_cap.text(), "40");
    // JSON 40 and 40.0 are equal as numbers but must keep their own spelling, because the cap's
    // text ends up in sentences on the pay stub.
    const auto floats = table(R"({"small_usage_cap": 40.0, "small_carryover_cap": 40.0})");
    const auto pol = policy(id, "2026-06-15", floats);
    EXPECT_EQ(pol.usage_cap.text(), "40.0");
    EXPECT_EQ(pol.carryover_cap.text(), "40.0");
}

TEST_F(SickPolicy, StubNoteOnAChangeOfSize) {
    const auto id = company("esta_increase_timing = 'immediate'");
    // Twelve employees plus the one added next make the 13 workers quoted in the note. That is
    // over 10, and the immediate timing lets the larger cap apply without waiting.
    employees(id, 12);
    const auto emp = employee(id);
    const auto earlier = payroll(id, "2026-03-02", "2026-03-08", "2026-03-13");
    // The cap a paycheck was made under is kept in the line's JSON detail. The note compares this
    // stored 40 with the cap of the policy passed in.
    line(earlier, emp, 500.0, R"({"sick_cap": 40})");
    const auto run = payroll(id, "2026-03-09", "2026-03-15", "2026-03-20", "draft");

    // The previous paycheck of the year had the 40-hour cap; now 72 by the count.
    auto pol = policy(id, "2026-03-20");
    EXPECT_EQ(en::sick_size_note(conn_, emp, run, "2026-03-20", pol),
              "Michigan sick time: company now counts 13 workers (over 10); 72-hour "
              "large-employer rules apply to all employees.");

    // No change of cap: no note, unless a frontload is topped up.
    const auto small = company();
    const auto emp2 = employee(small);
    line(payroll(small, "2026-03-02", "2026-03-08", "2026-03-13"), emp2, 500.0,
         R"({"sick_cap": 40})");
    const auto run2 = payroll(small, "2026-03-09", "2026-03-15", "2026-03-20", "draft");
    const auto floats = table(R"({"small_usage_cap": 40.0})");
    auto pol2 = policy(small, "2026-03-20", floats); // 40 against 40.0: the same cap
    // The caps are compared as numbers, so the stored 40 equals the table's 40.0 and no change is
    // reported. A comparison of their texts would print a note here.
    EXPECT_EQ(en::sick_size_note(conn_, emp2, run2, "2026-03-20", pol2), "");
    // The last argument says that a frontload was topped up, which asks for the note even though
    // the cap is the same. The sentence repeats the cap as the table writes it, hence 40.0 here
    // and 40 with the standard table below.
    EXPECT_EQ(en::sick_size_note(conn_, emp2, run2, "2026-03-20", pol2, true),
              "Michigan sick time: back to small-employer rules (40.0-hour caps); hours already "
              "earned are kept.");
    EXPECT_EQ(
        en::sick_size_note(conn_, emp2, run2, "2026-03-20", policy(small, "2026-03-20"), true),
        "Michigan sick time: back to small-employer rules (40-hour caps); hours already "
        "earned are kept.");

    // A policy without a size says nothing.
    en::SickPolicy bare;
    EXPECT_EQ(en::sick_size_note(conn_, emp2, run2, "2026-03-20", bare, true), "");
}

TEST_F(SickPolicy, StubNoteForTheRuleAndForOtherReasons) {
    // The company entered 20 weeks from before it used the program, so there is no date to quote
    // and the note names that earlier time instead. The large rules last through the end of the
    // year after the one in which the weeks were reached.
    const auto id = company("esta_preapp_year = 2026, esta_preapp_weeks_cur = 20");
    const auto emp = employee(id);
    const auto run = payroll(id, "2026-03-09", "2026-03-15", "2026-03-20", "draft");
    EXPECT_EQ(en::sick_size_note(conn_, emp, run, "2026-03-20", policy(id, "2026-03-20"), true),
              "Michigan sick time: company passed 20 weeks over 10 workers on before Tallyworth; "
              "72-hour large-employer rules apply to all employees through December 31, 2027.");

    const auto ruled = company();
    // Twenty weeks of 11 workers starting Monday, January 5: the twentieth begins on May 18 and
    // ends on Sunday, May 24, which is the date the note gives.
    weeks(ruled, day("2026-01-05"), 20, 11);
    const auto emp2 = employee(ruled);
    const auto run2 = payroll(ruled, "2026-06-01", "2026-06-07", "2026-06-12", "draft");
    EXPECT_EQ(
        en::sick_size_note(conn_, emp2, run2, "2026-06-12", policy(ruled, "2026-06-12"), true),
        "Michigan sick time: company passed 20 weeks over 10 workers on May 24, 2026; 72-hour "
        "large-employer rules apply to all employees through December 31, 2027.");

    const auto forced = company("esta_force_large = 1");
    const auto emp3 = employee(forced);
    const auto run3 = payroll(forced, "2026-06-01", "2026-06-07", "2026-06-12", "draft");
    // A size forced by setting has neither a worker count nor a passing date behind it, so the
    // note states the rule alone, with no reason and no end date.
    EXPECT_EQ(
        en::sick_size_note(conn_, emp3, run3, "2026-06-12", policy(forced, "2026-06-12"), true),
        "Michigan sick time: 72-hour large-employer rules apply to all employees.");
}

TEST_F(SickPolicy, StubNoteLooksOnlyAtTheYearsEarlierFinishedPaychecks) {
    const auto id = company("esta_force_large = 1");
    const auto emp = employee(id);
    const auto run = payroll(id, "2026-03-09", "2026-03-15", "2026-03-20", "final");
    const auto pol = policy(id, "2026-03-20");
    // Each call queries the lines again while the policy stays the same, so the rows added between
    // calls are what changes the answer.
    auto note = [&] { return en::sick_size_note(conn_, emp, run, "2026-03-20", pol); };
    // The payroll itself, a later one, one of last year, a voided one and a bad detail.
    line(run, emp, 500.0, R"({"sick_cap": 40})");
    line(payroll(id, "2026-03-16", "2026-03-22", "2026-03-27"), emp, 500.0, R"({"sick_cap": 40})");
    // Belongs to 2026 by its pay date, although its period lies wholly in 2025. Its 72 equals the
    // present cap, so the note stays empty as long as none of the 40-hour lines around it is
    // counted.
    line(payroll(id, "2025-12-22", "2025-12-28", "2026-01-02", "final"), emp, 500.0,
         R"({"sick_cap": 72})");
    line(payroll(id, "2025-12-15", "2025-12-21", "2025-12-26"), emp, 500.0, R"({"sick_cap": 40})");
    line(payroll(id, "2026-02-02", "2026-02-08", "2026-02-13", "void"), emp, 500.0,
         R"({"sick_cap": 40})");
    EXPECT_EQ(note(), ""); // the latest counted one (January 2) had 72
    line(payroll(id, "2026-02-09", "2026-02-15", "2026-02-20"), emp, 500.0, "{not json");
    EXPECT_EQ(note(), ""); // unreadable: no cap, no note, no failure
    // Paid on the same day as the payroll in question and still counted: only that payroll itself
    // is left out. The cap stored as the text "40" is read as a number, so 40 against 72 brings
    // the note.
    line(payroll(id, "2026-03-02", "2026-03-08", "2026-03-20"), emp, 500.0,
         R"({"sick_cap": "40"})");
    EXPECT_EQ(note(), "Michigan sick time: 72-hour large-employer rules apply to all employees.");
}

TEST_F(SickPolicy, EachPersonsPreviousCapReadForThePayrollAtOnce) {
    const auto id = company();
    // One employee per situation, so the map compared below shows which rule failed by whose entry
    // is wrong.
    const auto newest = employee(id), older = employee(id), twice = employee(id),
               none = employee(id), last_year = employee(id);
    line(payroll(id, "2025-12-15", "2025-12-21", "2025-12-26"), last_year, 500.0,
         R"({"sick_cap": 72})");
    const auto march = payroll(id, "2026-03-02", "2026-03-08", "2026-03-13");
    line(march, older, 500.0, R"({"sick_cap": 72})");
    line(march, twice, 500.0, R"({"sick_cap": 40})");
    // Two lines on one payroll: the first kept counts.
    const auto april = payroll(id, "2026-04-06", "2026-04-12", "2026-04-17");
    line(april, twice, 500.0, R"({"sick_cap": 72})");
    line(april, twice, 100.0, R"({"sick_cap": 40})");
    // Two payrolls of one pay date: the later made counts.
    const auto may_a = payroll(id, "2026-05-04", "2026-05-10", "2026-05-15");
    // The second of two payrolls with one pay date. Its line is stored before the first one's, so
    // the expected 40 proves that the order of the payrolls decides, not the order of the lines.
    const auto may_b = payroll(id, "2026-05-04", "2026-05-10", "2026-05-15");
    line(may_b, newest, 500.0, R"({"sick_cap": 40})");
    line(may_a, newest, 500.0, R"({"sick_cap": 72})");
    // Newer than both May 15 payrolls, but void; counting it would turn the expected 40 into 72.
    line(payroll(id, "2026-05-11", "2026-05-17", "2026-05-22", "void"), newest, 500.0,
         R"({"sick_cap": 72})");
    line(payroll(id, "2026-06-01", "2026-06-07", "2026-06-12"), older, 500.0,
         R"({"sick_cap": 40})"); // paid after the payroll
    const auto run = payroll(id, "2026-05-18", "2026-05-24", "2026-05-29", "draft");
    // Puts all five people on the payroll, including the two for whom nothing is to be found.
    for (const auto emp : {newest, older, twice, none, last_year})
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, include) VALUES (?, ?, 1)",
                      {run, emp});
    conn_.commit();
    const auto caps = en::previous_caps_for_run(conn_, run, "2026-05-29");
    // People with no counted paycheck this year have no entry at all: that holds for none, and for
    // last_year, who was last paid in December 2025.
    const std::map<std::int64_t, std::optional<double>> expected{
        {newest, 40.0}, {older, 72.0}, {twice, 72.0}};
    EXPECT_EQ(caps.by_employee, expected);

    // A payroll of the newest two without them all, the rest found in the year's lines.
    line(payroll(id, "2026-05-11", "2026-05-17", "2026-05-22"), twice, 500.0, "{}");
    // The newest line decides even when it holds no cap. The "{}" detail gives an entry with an
    // empty value, and the search does not go back to the 72 from April.
    const std::map<std::int64_t, std::optional<double>> then{
        {newest, 40.0}, {older, 72.0}, {twice, std::nullopt}};
    EXPECT_EQ(en::previous_caps_for_run(conn_, run, "2026-05-29").by_employee, then);
}
