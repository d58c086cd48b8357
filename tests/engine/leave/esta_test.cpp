// The employer size for earned sick time: the decision and its rule dates, the countdown and the
// notice, the weekly recount from finished payrolls, and the remembered switches of size.
#include <gtest/gtest.h>

#include "engine/leave/esta.hpp"
#include "esta_fixture.hpp"
#include "store/transaction.hpp"

namespace en = tw::engine;
using namespace esta_test;
using std::chrono::days;

namespace {

// An absent date becomes "none", so the decision table can hold plain strings and a failed
// comparison prints readable text.
std::string opt(const std::optional<Date>& d) {
    return d ? iso(*d) : "none";
}

// The suite takes its name from this class, as TEST_F uses the fixture's class name; it adds
// nothing to EstaDb.
class Esta : public EstaDb {};

// One row of the decision table: the company, its recorded weeks and the date asked for, with
// the answer worked out by hand from the rule (Mondays: 2025-01-06 and 2026-01-05 start the
// first workweeks; the 20th recorded week of 2026 starts 2026-05-18 and ends 2026-05-24).
struct DecisionCase {
    const char* name;
    // Active employees added without an SSN, so each one counts. This is the count of today and
    // does not have to agree with the recorded weeks, which are all written with 11 people.
    int employees;
    const char* settings; // SQL assignments, or ""
    // How many consecutive workweeks over the limit to record in each year, from that year's first
    // Monday.
    int weeks_2025, weeks_2026;
    const char* as_of;
    bool large;
    const char* source;
    // Whether the 20-workweek rule itself is met on the date, kept apart from the final answer:
    // the "your choice" row is large by source "manual" while the rule is met as well.
    bool law_large;
    // Dates as opt() writes them. The size lasts to the end of the year after the one that passed
    // the rule, and small is allowed the next day: passed 2026-05-24, large until 2027-12-31,
    // small from 2028-01-01.
    const char *passed_on, *large_until, *small_allowed_from;
    const char* label;
    // In these rows the warning is set only for small companies with 15 or more weeks this year.
    // Reducing is possible when the count is at most 10 and the rule is not met, even if the
    // company is kept large.
    bool warn, can_reduce_now;
    // These totals include the weeks before the program, so 19 recorded weeks plus
    // esta_preapp_weeks_cur = 1 give 20.
    int weeks_current, weeks_prior;
};

// The rows show the order of precedence: the manual choice beats the rule, the rule beats the
// count, and a kept switch applies when neither makes the company large. The rule starts the day
// after its 20th week ends: on 2026-05-24 a company with 20 weeks is still small by count, on
// 2026-05-25 it is large by law. If both years qualify, this year's dates are shown even on
// 2026-05-20, when last year's weeks are what makes it large.
const DecisionCase DECISIONS[] = {
    {"nothing recorded", 3, "", 0, 0, "2026-06-15", false, "count", false, "none", "none", "none",
     "small employer: 3 employees", false, true, 0, 0},
    {"exactly the limit is not over", 10, "", 0, 0, "2026-06-15", false, "count", false, "none",
     "none", "none", "small employer: 10 employees", false, true, 0, 0},
    {"one over the limit waits for the rule", 11, "", 0, 0, "2026-06-15", false, "count", false,
     "none", "none", "none", "small employer: 11 employees", false, false, 0, 0},
    {"one over with immediate timing", 11, "esta_increase_timing = 'immediate'", 0, 0, "2026-06-15",
     true, "count", false, "none", "none", "none", "large employer: 11 employees", false, false, 0,
     0},
    {"additional people count now", 10,
     "esta_increase_timing = 'immediate', esta_additional_employees = 1", 0, 0, "2026-06-15", true,
     "count", false, "none", "none", "none", "large employer: 11 employees", false, false, 0, 0},
    {"negative additional people count as none", 10,
     "esta_increase_timing = 'immediate', esta_additional_employees = -5", 0, 0, "2026-06-15",
     false, "count", false, "none", "none", "none", "small employer: 10 employees", false, true, 0,
     0},
    {"one employee is singular", 1, "", 0, 0, "2026-06-15", false, "count", false, "none", "none",
     "none", "small employer: 1 employee", false, true, 0, 0},
    {"your choice wins over everything", 2,
     "esta_force_large = 1, esta_decrease_policy = 'law', esta_large_since = ''", 20, 0,
     "2026-06-15", true, "manual", true, "2025-05-25", "2026-12-31", "2027-01-01",
     "large employer: your choice", false, false, 0, 20},
    {"a recorded switch is kept", 3, "esta_large_since = '2026-02-01'", 0, 0, "2026-06-15", true,
     "kept", false, "none", "none", "none", "large employer: kept after having 11+ workers", false,
     true, 0, 0},
    {"a recorded switch is not kept under the law policy", 3,
     "esta_large_since = '2026-02-01', esta_decrease_policy = 'law'", 0, 0, "2026-06-15", false,
     "count", false, "none", "none", "none", "small employer: 3 employees", false, true, 0, 0},
    {"the rule met this year", 11, "", 0, 20, "2026-06-15", true, "law", true, "2026-05-24",
     "2027-12-31", "2028-01-01", "large employer: over 10 workers in 20+ workweeks", false, false,
     20, 0},
    {"not on the last day of the week that met the rule", 11, "", 0, 20, "2026-05-24", false,
     "count", false, "2026-05-24", "2027-12-31", "2028-01-01", "small employer: 11 employees", true,
     false, 20, 0},
    {"the day after that week", 11, "", 0, 20, "2026-05-25", true, "law", true, "2026-05-24",
     "2027-12-31", "2028-01-01", "large employer: over 10 workers in 20+ workweeks", false, false,
     20, 0},
    {"the rule met last year lasts this year", 4, "", 20, 0, "2026-06-15", true, "law", true,
     "2025-05-25", "2026-12-31", "2027-01-01", "large employer: over 10 workers in 20+ workweeks",
     false, false, 0, 20},
    {"the rule met both years takes this year's dates", 4, "", 20, 20, "2026-06-15", true, "law",
     true, "2026-05-24", "2027-12-31", "2028-01-01",
     "large employer: over 10 workers in 20+ workweeks", false, false, 20, 20},
    {"the rule met last year and this year's week not ended", 4, "", 20, 20, "2026-05-20", true,
     "law", true, "2026-05-24", "2027-12-31", "2028-01-01",
     "large employer: over 10 workers in 20+ workweeks", false, false, 20, 20},
    {"the rule beats a count waiting for it", 11, "esta_increase_timing = 'immediate'", 0, 20,
     "2026-06-15", true, "law", true, "2026-05-24", "2027-12-31", "2028-01-01",
     "large employer: over 10 workers in 20+ workweeks", false, false, 20, 0},
    {"19 recorded weeks plus one before the program", 4,
     "esta_preapp_year = 2026, esta_preapp_weeks_cur = 1", 0, 19, "2026-06-15", true, "law", true,
     "2026-05-17", "2027-12-31", "2028-01-01", "large employer: over 10 workers in 20+ workweeks",
     false, false, 20, 0},
    {"20 weeks before the program alone have no date", 4,
     "esta_preapp_year = 2026, esta_preapp_weeks_cur = 20", 0, 0, "2026-03-02", true, "law", true,
     "none", "2027-12-31", "2028-01-01", "large employer: over 10 workers in 20+ workweeks", false,
     false, 20, 0},
    {"weeks before the program of the year before", 4,
     "esta_preapp_year = 2026, esta_preapp_weeks_prev = 20", 0, 0, "2026-03-02", true, "law", true,
     "none", "2026-12-31", "2027-01-01", "large employer: over 10 workers in 20+ workweeks", false,
     false, 0, 20},
    {"weeks before the program stop counting two years on", 4,
     "esta_preapp_year = 2025, esta_preapp_weeks_cur = 20, esta_preapp_weeks_prev = 20", 0, 0,
     "2027-03-01", false, "count", false, "none", "none", "none", "small employer: 4 employees",
     false, true, 0, 0},
    {"14 weeks over give no warning", 4, "", 0, 14, "2026-06-15", false, "count", false, "none",
     "none", "none", "small employer: 4 employees", false, true, 14, 0},
    {"15 weeks over give the warning", 4, "", 0, 15, "2026-06-15", false, "count", false, "none",
     "none", "none", "small employer: 4 employees", true, true, 15, 0},
};

} // namespace

TEST_F(Esta, DecisionTableAndRuleDates) {
    for (const auto& c : DECISIONS) {
        // Names the failing row, since every row runs through the same assertions.
        SCOPED_TRACE(c.name);
        // Each row has a new company in the same database. That is enough to keep rows apart,
        // because weeks and employees are stored by company and these companies have no EIN in
        // common.
        const auto id = company(c.settings);
        employees(id, c.employees);
        // The weeks are over the limit whatever the number of current employees, so a row can have
        // 4 people now and 20 weeks over 10 behind it.
        weeks(id, day("2025-01-06"), c.weeks_2025, 11);
        weeks(id, day("2026-01-05"), c.weeks_2026, 11);
        const auto st = en::esta_status(conn_, row(id), table(), day(c.as_of));
        EXPECT_EQ(st.large, c.large);
        EXPECT_EQ(st.small_employer, !c.large);
        EXPECT_EQ(st.source, c.source);
        EXPECT_EQ(st.law_large, c.law_large);
        EXPECT_EQ(opt(st.passed_on), c.passed_on);
        EXPECT_EQ(opt(st.large_until), c.large_until);
        EXPECT_EQ(opt(st.small_allowed_from), c.small_allowed_from);
        EXPECT_EQ(st.label, c.label);
        EXPECT_EQ(st.warn, c.warn);
        EXPECT_EQ(st.can_reduce_now, c.can_reduce_now);
        EXPECT_EQ(st.weeks_over_current, c.weeks_current);
        EXPECT_EQ(st.weeks_over_prior, c.weeks_prior);
        // The classification, caps and frontload have no columns of their own in the table: they
        // must follow from the final size, whichever source decided it.
        EXPECT_EQ(st.classification, c.large ? "Large employer" : "Small employer");
        EXPECT_EQ(st.usage_cap.value, c.large ? 72.0 : 40.0);
        EXPECT_EQ(st.carryover_cap.value, c.large ? 72.0 : 40.0);
        EXPECT_EQ(st.frontload_min, c.large ? 72.0 : 40.0);
        // This flag looks at today's count alone. With 11 employees under the default timing it is
        // true although the company is still small.
        EXPECT_EQ(st.over, st.count > 10);
        EXPECT_EQ(iso(st.as_of), c.as_of);
    }
}

TEST_F(Esta, CountsAndFieldsOfTheRecord) {
    const auto id = company("esta_additional_employees = 2, esta_preapp_year = 2026, "
                            "esta_preapp_weeks_cur = 3, esta_preapp_weeks_prev = 4");
    // 8 active employees and 2 additional people make exactly 10, which is at the limit and so not
    // over it.
    employees(id, 8);
    employee(id, "", 0); // inactive: never counted
    // These 5 weeks and the 3 from before the program give the 8 of this year. Last year's 4 come
    // from the program setting alone, as no week of 2025 is recorded.
    weeks(id, day("2026-01-05"), 5, 11);
    weeks(id, day("2026-03-02"), 2, 10); // at the limit: not over
    const auto st = en::esta_status(conn_, row(id), table(), day("2026-06-15"));
    EXPECT_EQ(st.limit, 10);
    EXPECT_EQ(st.active, 8);
    EXPECT_EQ(st.additional, 2);
    EXPECT_EQ(st.count, 10);
    EXPECT_FALSE(st.over);
    EXPECT_EQ(st.weeks_over_current, 8);
    EXPECT_EQ(st.weeks_over_prior, 4);
    EXPECT_EQ(st.preapp_current, 3);
    EXPECT_EQ(st.preapp_prior, 4);
    EXPECT_EQ(st.year, 2026);
    EXPECT_EQ(st.timing, "law");
    EXPECT_TRUE(st.keep);
    EXPECT_EQ(st.weeks_text, "Weeks over 10 workers: 8 of 20 this year (4 last year)");
    // A limit written as a float is cut to a whole number.
    EXPECT_EQ(en::esta_status(conn_, row(id), table(R"({"small_employer_max_employees": 9.7})"),
                              day("2026-06-15"))
                  .limit,
              9);
    // A table without the limit is an error. It must not quietly turn into a default size.
    EXPECT_THROW(en::esta_status(conn_, row(id), json::parse(R"({"sick": {}})"), day("2026-06-15")),
                 std::exception);
}

TEST_F(Esta, AWeekBelongsToTheYearItStartsIn) {
    const auto id = company();
    // This Monday week runs to 2026-01-04, so four of its days fall in 2026. It still counts for
    // 2025 alone and is never split or counted twice.
    weeks(id, day("2025-12-29"), 1, 11);
    EXPECT_EQ(en::over_weeks(conn_, {id}, 2025, 10).size(), 1u);
    EXPECT_TRUE(en::over_weeks(conn_, {id}, 2026, 10).empty());
    // The second argument is the first day of the workweek, with 0 for Monday and 6 for Sunday.
    // Thursday 2026-01-01 goes back to Monday 2025-12-29.
    EXPECT_EQ(iso(en::week_start(day("2026-01-01"), 0)), "2025-12-29");
    EXPECT_EQ(iso(en::week_start(day("2026-01-04"), 6)), "2026-01-04"); // Sunday start
    // A Saturday is the last day of a Sunday week, so it goes back the full six days and crosses
    // into the year before.
    EXPECT_EQ(iso(en::week_start(day("2026-01-03"), 6)), "2025-12-28");
}

TEST_F(Esta, OneEmployerUnderOneEin) {
    const auto a = company("ein = '38-1234567'");
    // The same number without its dash: the two spellings must be matched as one employer.
    const auto b = company("ein = '381234567'");
    const auto other = company("ein = '38-7654321'");
    // A demo company shares the EIN but stays outside the group, in both directions: its 3 people
    // are not added to the others, and theirs are not added to it.
    const auto demo = company("ein = '38-1234567', is_demo = 1");
    employee(a, "111-22-3333");
    employee(b, "111223333"); // the same person
    employee(a, "");          // without a full SSN each record counts
    employee(b, "");
    employee(a, "000000000");
    employee(b, "000000000");
    employee(a, "111223334");
    // The same SSN as in company b but under another EIN. People are matched within one employer
    // only, so this record still counts there.
    employee(other, "111223333");
    employees(demo, 3);
    // The person in both companies counts once, the four records without a full SSN count one
    // each, and the last person of company a adds one: 1 + 4 + 1 = 6. Asking from either company
    // gives the same number.
    EXPECT_EQ(en::esta_headcount(conn_, row(a)).active, 6);
    EXPECT_EQ(en::esta_headcount(conn_, row(b)).active, 6);
    EXPECT_EQ(en::esta_headcount(conn_, row(other)).active, 1);
    EXPECT_EQ(en::esta_headcount(conn_, row(demo)).active, 3);

    // Paid people add up over the companies; the additional people count once.
    weeks(a, day("2026-01-05"), 1, 9, 6, 3);
    weeks(b, day("2026-01-05"), 1, 5, 2, 3); // 6 + 2 + 3 = 11: over
    // This week tells the two ways of adding apart. The companies name 3 and 2 additional people
    // and the larger figure is used once; adding both would give 5 + 2 + 3 + 2 = 12 and count the
    // week as over.
    weeks(a, day("2026-01-12"), 1, 8, 5, 3);
    weeks(b, day("2026-01-12"), 1, 4, 2, 2); // 5 + 2 + 3 = 10: not over
    weeks(a, day("2026-01-19"), 1, 9, 0, 0); // an old row without its parts counts its headcount
    weeks(b, day("2026-01-19"), 1, 2, 2, 0); // 9 + 2 = 11: over
    // The ids passed in are added up as one employer, and the weeks come back in date order.
    const auto over = en::over_weeks(conn_, {a, b}, 2026, 10);
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(iso(over[0]), "2026-01-05");
    EXPECT_EQ(iso(over[1]), "2026-01-19");
    // Asked from company b alone, the status finds the other company through the EIN and reaches
    // the same two weeks.
    EXPECT_EQ(en::esta_status(conn_, row(b), table(), day("2026-06-15")).weeks_over_current, 2);
    // Alone, company a was over in none of them.
    EXPECT_TRUE(en::over_weeks(conn_, {a}, 2026, 10).empty());
}

TEST_F(Esta, CountdownWhileSmall) {
    // 12 weeks over, the last recorded 25 weeks before the year's last workweek (Dec 28, 2026).
    const auto id = company();
    employees(id, 11);
    // The twelfth week starts on 2026-07-06, the week that holds the date asked for. Counting
    // therefore goes on from 2026-07-13: 20 - 12 = 8 more weeks, the last of them starting on
    // 2026-08-31 and ending on 2026-09-06.
    weeks(id, day("2026-04-20"), 12, 11);
    auto st = en::esta_status(conn_, row(id), table(), day("2026-07-08"));
    EXPECT_EQ(st.weeks_needed, 8);
    EXPECT_EQ(st.weeks_left_in_year, 25);
    EXPECT_EQ(opt(st.projected_week), "2026-08-31");
    EXPECT_EQ(st.countdown_text,
              "After 8 more workweeks over 10 workers this year, the 72-hour caps start. If you "
              "stay over 10, the 20th is the week of August 31, 2026, so the first payroll after "
              "September 6, 2026 would switch everyone to 72 hours.");

    // One more week needed: the singular.
    const auto one = company();
    employees(one, 11);
    // The last of these weeks starts on 2026-05-11. The week of the date asked for, from
    // 2026-05-18, is not recorded yet, so it can itself be the 20th.
    weeks(one, day("2026-01-05"), 19, 11);
    st = en::esta_status(conn_, row(one), table(), day("2026-05-20"));
    EXPECT_EQ(st.weeks_needed, 1);
    EXPECT_EQ(opt(st.projected_week), "2026-05-18");
    // Only the opening is compared, as that is where the singular shows; the first case above
    // covers the full sentence.
    EXPECT_EQ(st.countdown_text.substr(0, 60),
              "After 1 more workweek over 10 workers this year, the 72-hour");

    // One week left and more needed: the count starts over.
    const auto late = company();
    // The fifth week starts on 2026-12-21, which leaves only the week of 2026-12-28. With 15
    // needed and 1 left, no projected week may be given. The company has no employees: the
    // recorded weeks are enough to bring up the text.
    weeks(late, day("2026-11-23"), 5, 11);
    st = en::esta_status(conn_, row(late), table(), day("2026-12-23"));
    EXPECT_EQ(st.weeks_needed, 15);
    EXPECT_EQ(st.weeks_left_in_year, 1);
    EXPECT_EQ(opt(st.projected_week), "none");
    EXPECT_EQ(st.countdown_text,
              "15 more workweeks over 10 workers are needed, and only 1 workweek is left this "
              "year, so the 20-workweek rule can't be met this year: the count starts over on "
              "January 1, 2027.");

    // Nothing recorded this year: the weeks to come start with the week of the date asked for.
    const auto quiet = company();
    employees(quiet, 4);
    // This Wednesday lies in the week of 2026-12-14, so that week and those of the 21st and 28th
    // make the 3 left. With 4 employees and no week over the limit there is no text, though the
    // numbers are still filled in.
    st = en::esta_status(conn_, row(quiet), table(), day("2026-12-16"));
    EXPECT_EQ(st.weeks_needed, 20);
    EXPECT_EQ(st.weeks_left_in_year, 3);
    EXPECT_EQ(opt(st.projected_week), "none");
    EXPECT_EQ(st.countdown_text, "");
}

TEST_F(Esta, CountdownIsEmptyWhenLarge) {
    const auto forced = company("esta_force_large = 1");
    const auto ruled = company();
    weeks(ruled, day("2026-01-05"), 20, 11);
    // One company is large by choice and the other by the rule. Both must give zeros, so a page
    // cannot show a countdown to something that already applies.
    for (auto id : {forced, ruled}) {
        const auto st = en::esta_status(conn_, row(id), table(), day("2026-07-01"));
        EXPECT_TRUE(st.large);
        EXPECT_EQ(st.weeks_needed, 0);
        EXPECT_EQ(opt(st.projected_week), "none");
        EXPECT_EQ(st.weeks_left_in_year, 0);
        EXPECT_EQ(st.countdown_text, "");
    }
    // Twenty weeks recorded but the last not ended: nothing needed, no projected week.
    const auto st = en::esta_status(conn_, row(ruled), table(), day("2026-05-22"));
    EXPECT_FALSE(st.large);
    EXPECT_EQ(st.weeks_needed, 0);
    EXPECT_EQ(opt(st.projected_week), "none");
}

TEST_F(Esta, NoticeTexts) {
    // Without a status there is no notice, so a caller can pass on an empty optional.
    EXPECT_EQ(en::esta_notice(std::nullopt), "");

    const auto forced = company("esta_force_large = 1");
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(forced), table(), day("2026-07-01"))),
              "You chose to treat this company as a large employer, so every employee gets the "
              "72-hour sick time caps (and a 72-hour frontload if you frontload).");

    // Small and over the limit, waiting for the rule, with the countdown inside.
    const auto waiting = company();
    employees(waiting, 12);
    weeks(waiting, day("2026-04-13"), 12, 11);
    auto st = en::esta_status(conn_, row(waiting), table(), day("2026-07-08"));
    // The expected text takes the countdown from the status, so this checks where it is placed in
    // the notice; its wording is checked in CountdownWhileSmall.
    EXPECT_EQ(en::esta_notice(st),
              "You count 12 workers now. Tallyworth is waiting for the 20-workweek rule: 12 of 20 "
              "workweeks this year had more than 10 workers. " +
                  st.countdown_text +
                  " To switch now (the cautious reading of 'any week over 10'), choose '72-hour "
                  "caps at the next payroll' in Company Setup.");

    // Back to small with the early warning.
    const auto back = company("esta_reduced_on = '2026-03-02', esta_decrease_policy = 'law'");
    employees(back, 4);
    // 15 weeks is the lowest number that gives the warning. The notice then has two parts, the
    // return to small and the warning, and both must appear in this order.
    weeks(back, day("2026-01-05"), 15, 11);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(back), table(), day("2026-07-08"))),
              "Small-employer rules (40-hour caps) apply again since March 2, 2026, as you chose "
              "in Company Setup. Hours employees already earned were not taken away; hours earned "
              "while you were a large employer still carry over up to 72. Early warning: 15 of 20 "
              "workweeks this year had more than 10 workers. At 20, every employee moves to the "
              "large-employer 72-hour rules on the next payroll.");

    // Large by the count since a recorded date.
    const auto counted = company("esta_increase_timing = 'immediate', esta_large_since = "
                                 "'2026-03-02', esta_additional_employees = 1");
    employees(counted, 10);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(counted), table(), day("2026-07-08"))),
              "You now count 11 workers (10 in Tallyworth + 1 others), more than 10, so "
              "michigan's large-employer sick time rules apply to all employees since March 2, "
              "2026: 72-hour use and carryover caps, and 72 hours if you frontload (employees who "
              "already got a smaller frontload this year get the difference on their next "
              "paycheck). This started with the first payroll after the count went over 10.");

    // Large by the rule met before the program, last year.
    const auto before = company("esta_preapp_year = 2026, esta_preapp_weeks_prev = 20");
    employees(before, 4);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(before), table(), day("2026-12-20"))),
              "Your company passed 20 workweeks over 10 workers before you started Tallyworth "
              "(last year). Michigan's large-employer sick time rules apply to all employees: "
              "72-hour use and carryover caps, and 72 hours if you frontload (employees who "
              "already got a smaller frontload this year get the difference on their next "
              "paycheck). Large-employer status lasts through December 31, 2026. You count 4 "
              "workers now: the 40-hour caps can return on January 1, 2027, 12 days from now, "
              "but only if fewer than 20 workweeks in 2026 have more than 10 workers. Tallyworth "
              "then keeps the 72-hour caps unless you choose 'Return to 40-hour caps when "
              "allowed' in Company Setup.");

    // The rule met this year, over the limit, return date today.
    const auto ruled = company("esta_decrease_policy = 'law'");
    employees(ruled, 11);
    weeks(ruled, day("2026-01-05"), 20, 11);
    st = en::esta_status(conn_, row(ruled), table(), day("2026-07-08"));
    // The status itself would give 2028-01-01. Changing the field reaches the "today" wording, and
    // the year named at the end follows it: the year before 2026 is 2025. The notice is built from
    // the record it is given, so large_until keeps its own date.
    st.small_allowed_from = day("2026-07-08");
    EXPECT_EQ(en::esta_notice(st),
              "Your company passed 20 workweeks over 10 workers on May 24, 2026 (this year). "
              "Michigan's large-employer sick time rules apply to all employees: 72-hour use and "
              "carryover caps, and 72 hours if you frontload (employees who already got a smaller "
              "frontload this year get the difference on their next paycheck). Large-employer "
              "status lasts through December 31, 2027. If you drop to 10 or fewer, the 40-hour "
              "caps can return on July 8, 2026, today, but only if fewer than 20 workweeks in "
              "2025 have more than 10 workers.");

    // Kept: "now" when the law allows it, else once the count is at the limit.
    const auto kept = company("esta_large_since = '2026-02-01'");
    // With 4 people the law allows the return at once. The 8 added below make 12, and the text
    // changes from "now" to "once you have 10 or fewer" while the source stays the kept switch.
    employees(kept, 4);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(kept), table(), day("2026-07-08"))),
              "You count 4 workers now (10 or fewer), but Tallyworth keeps the large-employer "
              "72-hour caps for all employees, as set in Company Setup. Michigan would let you "
              "return to 40-hour caps now; hours already earned are never taken away.");
    employees(kept, 8);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(kept), table(), day("2026-07-08"))),
              "You count 12 workers now (the 20-workweek rule is not met), but Tallyworth keeps "
              "the large-employer 72-hour caps for all employees, as set in Company Setup. "
              "Michigan would let you return to 40-hour caps once you have 10 or fewer; hours "
              "already earned are never taken away.");

    // Small, under the limit, nothing to say.
    const auto calm = company();
    employees(calm, 2);
    EXPECT_EQ(en::esta_notice(en::esta_status(conn_, row(calm), table(), day("2026-07-08"))), "");
}

// The recount works from the payrolls on file each time instead of adding to the stored number,
// which is why the same period can be recounted after a bonus, a draft or a void.
TEST_F(Esta, RecountCountsEachWeekFromFinishedPayrolls) {
    const auto id = company("esta_additional_employees = 2");
    const auto e1 = employee(id), e2 = employee(id), e3 = employee(id);
    // A weekly payroll matching the workweek records exactly one week.
    const auto w1 = payroll(id, "2026-03-02", "2026-03-08", "2026-03-13");
    line(w1, e1);
    line(w1, e2);
    line(w1, e3, 0.0); // no pay: not counted
    // A bonus payroll of the same week: each person once.
    const auto bonus = payroll(id, "2026-03-02", "2026-03-08", "2026-03-13", "final", "bonus");
    line(bonus, e1, 100.0);
    // The third employee has a paid line only in this draft. If drafts were read, the paid count
    // below would be 3 instead of 2.
    const auto draft = payroll(id, "2026-03-02", "2026-03-08", "2026-03-13", "draft");
    line(draft, e3);
    // The recount leaves the commit to its caller, so the test commits here and after each later
    // recount.
    en::esta_recount_weeks(conn_, row(id), day("2026-03-02"), day("2026-03-08"));
    conn_.commit();
    EXPECT_EQ(text("SELECT COUNT(*) FROM esta_weeks WHERE company_id = ?", {id}), "1");
    // Two people were paid and two additional people are set, so the headcount stored is 4.
    EXPECT_EQ(text("SELECT week_start || ' ' || headcount || ' ' || paid || ' ' || additional "
                   "FROM esta_weeks WHERE company_id = ?",
                   {id}),
              "2026-03-02 4 2 2");

    // The additional people of a recorded week stay as first recorded; a new week takes the
    // setting as it is now.
    set(id, "esta_additional_employees = 5");
    const auto w2 = payroll(id, "2026-03-09", "2026-03-15", "2026-03-20");
    line(w2, e1);
    // The span covers both weeks and the record is read anew, so the changed setting is seen. The
    // first week still keeps its 2, and the new one gets 1 paid + 5 additional = 6.
    en::esta_recount_weeks(conn_, row(id), day("2026-03-02"), day("2026-03-15"));
    conn_.commit();
    EXPECT_EQ(text("SELECT headcount || ' ' || additional FROM esta_weeks WHERE week_start = "
                   "'2026-03-02'"),
              "4 2");
    EXPECT_EQ(text("SELECT headcount || ' ' || additional FROM esta_weeks WHERE week_start = "
                   "'2026-03-09'"),
              "6 5");

    // Voiding one of two payrolls of a week leaves it counted from the other; voiding the only
    // one deletes the week.
    status(bonus, "void");
    status(w2, "void");
    en::esta_recount_weeks(conn_, row(id), day("2026-03-02"), day("2026-03-15"));
    conn_.commit();
    EXPECT_EQ(text("SELECT paid FROM esta_weeks WHERE week_start = '2026-03-02'"), "2");
    EXPECT_EQ(text("SELECT paid FROM esta_weeks WHERE week_start = '2026-03-09'"), "(none)");
}

TEST_F(Esta, RecountWeeksStartOnTheLearnedWorkweekDay) {
    const auto id = company("pay_frequency = 'semimonthly'");
    const auto e1 = employee(id);
    // The first finished payroll starts on a Sunday, so workweeks start on Sundays.
    const auto first = payroll(id, "2026-03-01", "2026-03-15", "2026-03-20");
    line(first, e1);
    const auto second = payroll(id, "2026-03-16", "2026-03-31", "2026-04-03");
    line(second, e1);
    // This local variable hides the fixture's weeks() helper for the rest of the test. The period
    // starts on a Monday, so a Monday workweek would also give three weeks; only the start dates
    // prove the Sunday rule.
    const auto weeks = en::period_weeks(conn_, id, day("2026-03-16"), day("2026-03-31"));
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(iso(weeks[0]), "2026-03-15"); // before the period
    EXPECT_EQ(iso(weeks[2]), "2026-03-29");
    en::esta_recount_weeks(conn_, row(id), day("2026-03-16"), day("2026-03-31"));
    conn_.commit();
    // Only the weeks touching the recounted period are written. Those of 2026-03-01 and 2026-03-08
    // have a finished payroll too but lie outside it. The inner ORDER BY gives group_concat its
    // rows in date order.
    EXPECT_EQ(text("SELECT group_concat(week_start) FROM (SELECT week_start FROM esta_weeks "
                   "ORDER BY week_start)"),
              "2026-03-15,2026-03-22,2026-03-29");
    // An old-program payroll never sets the workweek.
    const auto old = company();
    // This payroll starts on a Wednesday. The week found starts on Monday 2026-01-05, the default,
    // and not on the day the imported period began.
    payroll(old, "2026-01-07", "2026-01-13", "2026-01-16", "final", "imported");
    EXPECT_EQ(iso(en::period_weeks(conn_, old, day("2026-01-07"), day("2026-01-13"))[0]),
              "2026-01-05");
}

TEST_F(Esta, RecountWritesInsideTheCallersTransaction) {
    const auto id = company();
    const auto e1 = employee(id);
    line(payroll(id, "2026-03-02", "2026-03-08", "2026-03-13"), e1);
    {
        tw::db::Transaction outer(conn_);
        en::esta_recount_weeks(conn_, row(id), day("2026-03-02"), day("2026-03-08"));
        EXPECT_TRUE(conn_.in_transaction());
        EXPECT_EQ(text("SELECT COUNT(*) FROM esta_weeks"), "1");
        // The row was visible inside the transaction and must vanish with it. If the recount had
        // committed, this rollback would have nothing to undo and the last count would be 1.
        outer.rollback();
    }
    EXPECT_EQ(text("SELECT COUNT(*) FROM esta_weeks"), "0");
}

TEST_F(Esta, RefreshRecordsSwitchesOfSize) {
    const auto id = company("esta_increase_timing = 'immediate'");
    employees(id, 11);
    // The record is passed to the refresh and changed by it, so it needs a variable of its own.
    auto rec = row(id);
    auto st = en::esta_refresh(conn_, rec, table(), day("2026-04-03"));
    EXPECT_TRUE(st.large);
    EXPECT_EQ(st.source, "count");
    EXPECT_EQ(st.large_since, "2026-04-03");
    EXPECT_EQ(rec.text("esta_large_since"), "2026-04-03"); // the caller's record follows
    // In SQLite, joining with NULL gives NULL, so this result also shows that esta_reduced_on
    // holds text and not NULL after a switch to large.
    EXPECT_EQ(
        text("SELECT esta_large_since || '|' || esta_reduced_on FROM companies WHERE id = ?", {id}),
        "2026-04-03|");
    EXPECT_FALSE(conn_.in_transaction()); // its own work is committed
    // Another day changes nothing.
    en::esta_refresh(conn_, rec, table(), day("2026-04-10"));
    EXPECT_EQ(text("SELECT esta_large_since FROM companies WHERE id = ?", {id}), "2026-04-03");
    // A second refresh in the same year adds no second row; otherwise the list would read
    // "2026,2026".
    EXPECT_EQ(
        text("SELECT group_concat(year) FROM esta_years WHERE company_id = ? AND large = 1", {id}),
        "2026");

    // Under the law policy a refresh after the count drops returns to small.
    set(id, "esta_decrease_policy = 'law'");
    // Two people leave, so 9 remain, under the limit. The statement goes around the fixture
    // helpers and needs its own commit.
    conn_.execute("UPDATE employees SET active = 0 WHERE id IN (SELECT id FROM employees WHERE "
                  "company_id = ? LIMIT 2)",
                  {id});
    conn_.commit();
    // The policy was changed in the database, so the record must be read again; the refresh would
    // otherwise get the old settings.
    rec = row(id);
    st = en::esta_refresh(conn_, rec, table(), day("2026-05-01"));
    EXPECT_FALSE(st.large);
    EXPECT_EQ(st.reduced_on, "2026-05-01");
    // A NULL would show up here as the word 'null'. The expected text therefore checks that the
    // switch date is emptied, in the same step that records the return.
    EXPECT_EQ(text("SELECT COALESCE(esta_large_since, 'null') || '|' || esta_reduced_on FROM "
                   "companies WHERE id = ?",
                   {id}),
              "|2026-05-01");
    EXPECT_EQ(rec.text("esta_reduced_on"), "2026-05-01");
}

TEST_F(Esta, RefreshRecordsLargeYearsButNoSwitchForYourChoice) {
    const auto id = company("esta_force_large = 1");
    auto rec = row(id);
    en::esta_refresh(conn_, rec, table(), day("2026-04-03"));
    // Large years are noted by the year of the date passed in, whatever the order of the calls, so
    // 2025 is added after 2026.
    en::esta_refresh(conn_, rec, table(), day("2025-11-14")); // an earlier pay date's year
    EXPECT_EQ(text("SELECT group_concat(year) FROM (SELECT year FROM esta_years WHERE company_id "
                   "= ? AND large = 1 ORDER BY year)",
                   {id}),
              "2025,2026");
    // A size that comes from the manual choice is no switch to remember. If a date were stored,
    // the company would be kept large after the choice is taken back.
    EXPECT_EQ(text("SELECT COALESCE(esta_large_since, '') FROM companies WHERE id = ?", {id}), "");
}

TEST_F(Esta, RefreshNeverCommitsTheCallersTransaction) {
    const auto id = company("esta_increase_timing = 'immediate'");
    employees(id, 11);
    auto rec = row(id);
    {
        tw::db::Transaction outer(conn_);
        // This write by the caller comes first, so that a commit inside the refresh would make a
        // half-finished change permanent.
        outer.execute("UPDATE companies SET name = 'Half done' WHERE id = ?", {id});
        const auto st = en::esta_refresh(conn_, rec, table(), day("2026-04-03"));
        EXPECT_TRUE(st.large);
        EXPECT_TRUE(conn_.in_transaction()); // the caller's transaction is still open
        // Another connection sees nothing of it yet.
        auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        EXPECT_EQ(other.query_one("SELECT name FROM companies WHERE id = ?", {id})->text("name"),
                  "Acme Tool");
        outer.rollback();
    }
    EXPECT_EQ(text("SELECT name || '|' || COALESCE(esta_large_since, '') FROM companies WHERE id "
                   "= ?",
                   {id}),
              "Acme Tool|");
    // The rollback must take the noted year with it, not only the columns of the company.
    EXPECT_EQ(text("SELECT COUNT(*) FROM esta_years"), "0");
    // Also with Python-style implicit transaction opened by a plain write.
    conn_.execute("UPDATE companies SET name = 'Pending' WHERE id = ?", {id});
    en::esta_refresh(conn_, rec, table(), day("2026-04-03"));
    EXPECT_TRUE(conn_.in_transaction());
    conn_.rollback();
    EXPECT_EQ(text("SELECT name FROM companies WHERE id = ?", {id}), "Acme Tool");
}

TEST_F(Esta, RefreshWithNothingToRecordOnlyReads) {
    const auto id = company("esta_force_large = 1");
    auto rec = row(id);
    en::esta_refresh(conn_, rec, table(), day("2026-04-03")); // notes the large year
    // Another connection holds the write lock (a payroll being finished, say): a page that
    // only shows the size must not wait for it or fail.
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    // SQLite allows one writer at a time, and this uncommitted update holds that place until the
    // rollback at the end.
    tw::db::Transaction busy(other);
    busy.execute("UPDATE companies SET name = 'Busy' WHERE id = ?", {id});
    // A refresh that tried to write would now have to wait for the lock or fail. The limit of two
    // seconds catches the wait, and a steady clock is not moved by changes of the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto st = en::esta_refresh(conn_, rec, table(), day("2026-04-10"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(st.large);
    EXPECT_FALSE(conn_.in_transaction());
    busy.rollback();
}

// A void of an old payroll refreshes the size as of that old pay date; the dashboard then
// refreshes as of today. The switch to large recorded first must survive both.
TEST_F(Esta, OutOfOrderRefreshKeepsTheOriginalSwitchDate) {
    // The law policy lets the size go back to small, so a refresh out of order could wrongly end
    // the switch or move its date; under the default policy the company would be kept large.
    const auto id = company("esta_decrease_policy = 'law'");
    std::vector<std::int64_t> staff;
    for (int i = 0; i < 11; ++i)
        staff.push_back(employee(id));
    std::vector<std::int64_t> runs;
    for (int w = 0; w < 21; ++w) {
        // Each run is a Monday week paid on the Friday after it ends. For w = 20 it starts on
        // 2026-05-25, ends on 2026-05-31 and is paid on 2026-06-05.
        const Date start = day("2026-01-05") + days{7 * w};
        const auto run = payroll(id, iso(start).c_str(), iso(start + days{6}).c_str(),
                                 iso(start + days{11}).c_str());
        // All 11 people are paid in every week, one over the limit, so each of the 21 weeks
        // counts.
        for (auto e : staff)
            line(run, e);
        en::esta_recount_weeks(conn_, row(id), start, start + days{6});
        conn_.commit();
        runs.push_back(run);
    }
    // The 21st payroll (pay date 2026-06-05) is the first after the rule was met.
    auto rec = row(id);
    // The date recorded is the one passed to the first refresh that finds the company large, not
    // the end of the 20th week, 2026-05-24.
    auto st = en::esta_refresh(conn_, rec, table(), day("2026-06-05"));
    EXPECT_EQ(st.source, "law");
    EXPECT_EQ(rec.text("esta_large_since"), "2026-06-05");

    // The third payroll is voided and corrected: its week still counts.
    status(runs[2], "void");
    const auto fixed = payroll(id, "2026-01-19", "2026-01-25", "2026-01-30");
    for (auto e : staff)
        line(fixed, e);
    en::esta_recount_weeks(conn_, row(id), day("2026-01-19"), day("2026-01-25"));
    conn_.commit();
    // On this date the company is small, but the date lies before the recorded switch. Writing it
    // down would make an old state look like a new return to small.
    st = en::esta_refresh(conn_, rec, table(), day("2026-01-30"));
    EXPECT_FALSE(st.large); // small on that old date, as the rule was not yet met
    EXPECT_EQ(text("SELECT esta_large_since || '|' || COALESCE(esta_reduced_on, '') FROM "
                   "companies WHERE id = ?",
                   {id}),
              "2026-06-05|");

    // Today: still large by the rule, since the date first recorded.
    st = en::esta_refresh(conn_, rec, table(), day("2026-07-01"));
    EXPECT_EQ(st.source, "law");
    EXPECT_EQ(st.large_since, "2026-06-05");
    EXPECT_EQ(text("SELECT esta_large_since || '|' || COALESCE(esta_reduced_on, '') FROM "
                   "companies WHERE id = ?",
                   {id}),
              "2026-06-05|");

    // A real drop (a void that leaves 19 weeks) is recorded on the date it is noticed in order.
    status(runs[4], "void");
    status(runs[5], "void");
    en::esta_recount_weeks(conn_, row(id), day("2026-02-02"), day("2026-02-15"));
    conn_.commit();
    st = en::esta_refresh(conn_, rec, table(), day("2026-02-13")); // before the switch: no record
    EXPECT_EQ(text("SELECT esta_large_since FROM companies WHERE id = ?", {id}), "2026-06-05");
    // This is the first refresh dated after the switch that finds the company small, so the return
    // gets this date. The 11 people still employed do not make it large, as the default timing
    // waits for the rule.
    st = en::esta_refresh(conn_, rec, table(), day("2026-07-02"));
    EXPECT_FALSE(st.large);
    EXPECT_EQ(text("SELECT COALESCE(esta_large_since, '') || '|' || esta_reduced_on FROM "
                   "companies WHERE id = ?",
                   {id}),
              "|2026-07-02");
    // And an old date after that return records nothing either.
    en::esta_refresh(conn_, rec, table(), day("2026-06-20"));
    EXPECT_EQ(text("SELECT COALESCE(esta_large_since, '') || '|' || esta_reduced_on FROM "
                   "companies WHERE id = ?",
                   {id}),
              "|2026-07-02");
}
