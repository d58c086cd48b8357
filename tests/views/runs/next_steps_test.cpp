// The "Next steps" card of a finished payroll: each step's sentence and link from what the page
// gathered, with the dates worked by hand on a calendar.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "views/runs/next_steps.hpp"

namespace tw::views::runs {
namespace {

using dates::parse_date;

// Riverside Grill's first payroll, paid Friday 12/18/2026: Marcus $1,470.22 by deposit, two
// checks $128.90 + $985.17 = $1,114.07; the federal deposit $1,095.96, Michigan $186.22, the
// city $73.44; monthly depositor, monthly Michigan returns; finalized Thursday 12/10/2026.
NextStepsFacts grill() {
    // The baseline that the two card tests and the city tests start from. Facts not set here, such
    // as bank_file, handwritten, federal_due, mi_due, city_due, city_due_day and extra_holidays,
    // keep their defaults, and the expected texts below rely on that: no bank file made yet, no
    // dates handed over, the city due on the 15th.
    NextStepsFacts f;
    f.pay_date = parse_date("2026-12-18");
    // Earlier than every date the steps name, the first being Wed 12/16/2026, so no sentence says
    // that a day has passed. A case that wants that wording moves this date.
    f.today = parse_date("2026-12-10");
    // Above zero this brings the bank file step; the cases that set it to 0 expect no such step,
    // even when a bank file is on record.
    f.dd_total = 1470.22;
    f.check_total = 1114.07;
    f.checks = 2;
    // Below $100,000 the depositor schedule sets the date. One case raises this to exactly
    // 100000.00 with the schedule still monthly, and the date becomes the next business day: paid
    // Friday 12/18, due Monday 12/21, not 01/15/2027.
    f.federal = 1095.96;
    f.mi_tax = 186.22;
    f.city_tax = 73.44;
    f.cities = {"Detroit"};
    f.depositor_schedule = "monthly";
    f.mi_filing_frequency = "monthly";
    // This route ends up in the step's post field, with a label of its own, while the routes for
    // checks, stubs and cash needed end up in links. A mix-up between the two fails the
    // comparison.
    f.make_bank_file = "/payroll/7/ach";
    f.checks_pdf = "/payroll/7/checks.pdf";
    f.stubs = "/payroll/7/stubs.pdf";
    f.email_stubs = "/payroll/7/email";
    f.cash_needed = "#cash-needed";
    return f;
}

// Has no closing full stop, because the cases where the day to send has passed go on with ", and
// Wed 12/16/2026 has passed." It stands before BANK since constants in one source file are
// initialized from top to bottom, and BANK copies its text.
const std::string BANK_WHY = "banks need a direct-deposit file one or two banking days before "
                             "the pay date, Fri 12/18/2026 (your bank's set-up sheet says which)";
// The day to send is two banking days before the pay date: from Friday 12/18 back over Thursday
// 12/17 to Wednesday 12/16. The values fill text, links, post, post_label and done by position, so
// a change in the order of NextStep's fields breaks every constant here.
const NextStep BANK = {"Make the bank deposit file ($1,470.22) and send it to your bank by Wed "
                       "12/16/2026: " +
                           BANK_WHY + ".",
                       {},
                       "/payroll/7/ach",
                       "Make the bank deposit file",
                       false};
const NextStep CHECKS = {"Print the 2 checks ($1,114.07) and hand them out on the pay date, Fri "
                         "12/18/2026.",
                         {{"Print the checks", "/payroll/7/checks.pdf"}},
                         "",
                         "",
                         false};
// Carries no amount and no date, so cases that change the pay date or the totals can still use it
// unchanged. Only a missing e-mail route alters it.
const NextStep STUBS = {
    "Give each employee a pay stub: print them, or e-mail them to those who "
    "get theirs by e-mail.",
    {{"Print pay stubs", "/payroll/7/stubs.pdf"}, {"E-mail pay stubs", "/payroll/7/email"}},
    "",
    "",
    false};
// Stops right after "by " so that each case can add its own date and reason. It holds the baseline
// amount, so the $100,000 case has to spell out its whole sentence.
const std::string FEDERAL_WHAT = "Deposit the federal taxes, $1,095.96 (income tax, Social "
                                 "Security and Medicare), through EFTPS by ";
const std::string FEDERAL_TAIL = ".";
// Paid in December, so the monthly rule gives January 15, 2027. That is a Friday and a business
// day, so nothing is added about moving the date.
const NextStep FEDERAL = {FEDERAL_WHAT +
                              "Fri 01/15/2027: as a monthly depositor, by the 15th of the month "
                              "after the pay date" +
                              FEDERAL_TAIL,
                          {},
                          "",
                          "",
                          false};
// Michigan's date is the 20th of the month after the pay date, here Wednesday 01/20/2027, five
// days later than the federal and city dates. An extra holiday on the 15th therefore leaves this
// step alone.
const NextStep MICHIGAN = {"Pay Michigan Treasury the $186.22 of Michigan income tax withheld with "
                           "your monthly withholding return, due Wed 01/20/2027.",
                           {},
                           "",
                           "",
                           false};
// Names Detroit's payee, so it fits only while cities is the baseline's {"Detroit"}. The test that
// varies the cities builds the sentence itself.
const std::string CITY_WHAT = "Pay the $73.44 of city income tax withheld to Michigan Treasury "
                              "(Detroit's, with Form 5323) by ";
const NextStep CITY = {
    CITY_WHAT + "Fri 01/15/2027: the 15th of the month after the pay date.", {}, "", "", false};
// Closes the list in every case, whichever other steps drop out.
const NextStep REST = {"Unemployment taxes (Michigan UIA, FUTA) and the deductions to send on are "
                       "listed under Cash needed.",
                       {{"Cash needed", "#cash-needed"}},
                       "",
                       "",
                       false};

// One row of the table: change edits a fresh copy of the baseline, and want is the complete list
// of steps in order, so a step that wrongly appears, vanishes or moves also fails.
struct Case {
    const char* name;
    std::function<void(NextStepsFacts&)> change;
    std::vector<NextStep> want;
};

// Takes the step by value, so the shared constant stays as it is for later cases. Links, post,
// post_label and done carry over: use it only where nothing but the sentence differs.
NextStep with_text(NextStep s, std::string text) {
    s.text = std::move(text);
    return s;
}

TEST(NextSteps, ListEachStepWithItsDateAndLink) {
    // The order is bank file, checks, stubs, federal, Michigan, city, then the rest. A step that
    // doesn't apply is left out and the later ones move up; no empty entry holds its place.
    const std::vector<Case> cases = {
        {"the first payroll",
         [](NextStepsFacts&) {},
         {BANK, CHECKS, STUBS, FEDERAL, MICHIGAN, CITY, REST}},
        {"the bank file made: done, to download",
         [](NextStepsFacts& f) {
             // A bank file on record marks the step done and trades the post button for a download
             // link. The step stays in the list because the file may still have to be uploaded.
             f.bank_file = true;
             // Plain text already in the page's date format; the expected sentence shows it
             // exactly as given.
             f.bank_file_on = "12/10/2026";
         },
         {{"Bank deposit file made 12/10/2026 ($1,470.22). Upload it on your bank's website by "
           "Wed 12/16/2026 if it isn't sent yet: " +
               BANK_WHY + ".",
           {{"Download it", "#checks"}},
           "",
           "",
           true},
          CHECKS,
          STUBS,
          FEDERAL,
          MICHIGAN,
          CITY,
          REST}},
        {"the bank file made, the day to send it passed",
         [](NextStepsFacts& f) {
             // Later than both the day to send, 12/16, and the pay date, so "by Wed 12/16/2026"
             // turns into "today". The tax dates fall in January 2027 and keep their usual
             // sentences.
             f.today = parse_date("2026-12-28");
             f.bank_file = true;
             f.bank_file_on = "12/28/2026";
         },
         {{"Bank deposit file made 12/28/2026 ($1,470.22). Upload it on your bank's website today "
           "if it isn't sent yet: " +
               BANK_WHY + ", and Wed 12/16/2026 has passed.",
           {{"Download it", "#checks"}},
           "",
           "",
           true},
          CHECKS,
          STUBS,
          FEDERAL,
          MICHIGAN,
          CITY,
          REST}},
        {"the day to send the bank file passed",
         [](NextStepsFacts& f) { f.today = parse_date("2026-12-17"); },
         {with_text(BANK,
                    "Make the bank deposit file ($1,470.22) and send it to your bank today: " +
                        BANK_WHY + ", and Wed 12/16/2026 has passed."),
          CHECKS, STUBS, FEDERAL, MICHIGAN, CITY, REST}},
        {"checks written by hand, one of them, no e-mail, no city tax",
         [](NextStepsFacts& f) {
             // With no deposit total and, below, no city tax, five of the seven steps remain.
             f.dd_total = 0;
             // Checks written by hand have nothing to print, so the step links to the place where
             // their numbers are recorded, not to the PDF. The single check also tests "1 check"
             // and "its number" against the plural.
             f.handwritten = true;
             f.checks = 1;
             f.check_total = 985.17;
             // An empty route means no e-mail link, and the sentence drops its words about e-mail
             // too, so the text never offers what the links lack.
             f.email_stubs.clear();
             f.city_tax = 0;
         },
         {{"Write the 1 check ($985.17) by hand for the pay date, Fri 12/18/2026, and record its "
           "number.",
           {{"Record the checks", "#checks"}},
           "",
           "",
           false},
          {"Give each employee a pay stub.",
           {{"Print pay stubs", "/payroll/7/stubs.pdf"}},
           "",
           "",
           false},
          FEDERAL,
          MICHIGAN,
          REST}},
        {"semiweekly, quarterly Michigan returns",
         [](NextStepsFacts& f) {
             // Friday 12/18 falls in the Wednesday to Friday group, so the deposit is due the
             // following Wednesday, 12/23.
             f.depositor_schedule = "semiweekly";
             // December ends the fourth quarter, so the quarterly return is due on the same
             // 01/20/2027 as the monthly one. Only the word "quarterly" tells the two sentences
             // apart here.
             f.mi_filing_frequency = "quarterly";
         },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Wed 12/23/2026: as a semiweekly depositor, by the Wednesday "
                                 "after a Wednesday, Thursday or Friday pay date, or the Friday "
                                 "after one on Saturday to Tuesday" +
                                 FEDERAL_TAIL),
          with_text(MICHIGAN, "Pay Michigan Treasury the $186.22 of Michigan income tax withheld "
                              "with your quarterly withholding return, due Wed 01/20/2027."),
          CITY, REST}},
        {"a deposit of $100,000: the next business day",
         [](NextStepsFacts& f) { f.federal = 100000.00; },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, "Deposit the federal taxes, $100,000.00 (income tax, Social Security "
                             "and Medicare), through EFTPS by Mon 12/21/2026: a deposit of "
                             "$100,000 or more is due the next business day" +
                                 FEDERAL_TAIL),
          MICHIGAN, CITY, REST}},
        {"finalized after the due dates",
         [](NextStepsFacts& f) {
             // One day after the latest due date, Michigan's 01/20, so all three tax steps get the
             // extra sentence. The original date stays in the text, and the steps stay not done.
             f.today = parse_date("2027-01-21");
             // The file on record must not bring the step back: with dd_total at 0 the list starts
             // with the checks.
             f.bank_file = true;
             f.bank_file_on = "12/16/2026";
             f.dd_total = 0; // nothing by deposit after all
         },
         {CHECKS, STUBS, with_text(FEDERAL, FEDERAL.text + " That day has passed: deposit it now."),
          with_text(MICHIGAN, MICHIGAN.text + " That day has passed: pay it now."),
          with_text(CITY, CITY.text + " That day has passed: pay it now."), REST}},
        // Paid Friday 01/01/2027: the 15th of February 2027 is Presidents' Day and the 20th a
        // Saturday, so the cash needed gives Tue 02/16 and Mon 02/22.
        {"the cash needed's dates, moved past a holiday and a weekend",
         [](NextStepsFacts& f) {
             f.pay_date = parse_date("2027-01-01");
             f.today = parse_date("2026-12-29");
             f.dd_total = 0;
             // No checks means no checks step. With the deposit and city totals also at 0, only
             // the stubs, the two tax steps and the closing one are left.
             f.checks = 0;
             f.check_total = 0;
             f.city_tax = 0;
             // A date handed over that equals the rule's own moved date keeps the rule's
             // explanation. Compare the case further down where the date differs and the
             // explanation changes.
             f.federal_due = parse_date("2027-02-16");
             f.mi_due = parse_date("2027-02-22");
         },
         {STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Tue 02/16/2027: as a monthly depositor, by the 15th of the "
                                 "month after the pay date, moved past a weekend or legal "
                                 "holiday."),
          with_text(MICHIGAN, "Pay Michigan Treasury the $186.22 of Michigan income tax withheld "
                              "with your monthly withholding return, due Mon 02/22/2027, moved "
                              "past a weekend or holiday."),
          REST}},
        // Without Cash needed's dates the card keeps to the same business-day calendar: the
        // same payroll of Friday 01/01/2027 is due Tue 02/16 and Mon 02/22.
        {"the rules' dates without cash needed, moved past a holiday and a weekend",
         [](NextStepsFacts& f) {
             // federal_due and mi_due stay unset, yet the expected steps match the previous case
             // word for word. Change the two together.
             f.pay_date = parse_date("2027-01-01");
             f.today = parse_date("2026-12-29");
             f.dd_total = 0;
             f.checks = 0;
             f.check_total = 0;
             f.city_tax = 0;
         },
         {STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Tue 02/16/2027: as a monthly depositor, by the 15th of the "
                                 "month after the pay date, moved past a weekend or legal "
                                 "holiday."),
          with_text(MICHIGAN, "Pay Michigan Treasury the $186.22 of Michigan income tax withheld "
                              "with your monthly withholding return, due Mon 02/22/2027, moved "
                              "past a weekend or holiday."),
          REST}},
        // Paid Tuesday 12/22/2026 by a semiweekly depositor: three business days after the
        // period are Wednesday, Thursday and, past Christmas on Friday, Monday 12/28.
        {"a semiweekly deposit past Christmas",
         [](NextStepsFacts& f) {
             // Tuesday belongs to the Saturday to Tuesday group, whose Friday is Christmas, hence
             // Monday 12/28. The bank file counts back over Monday 12/21 to Friday 12/18. Michigan
             // and the city go by the month of the pay date, still December, so their constants
             // fit.
             f.pay_date = parse_date("2026-12-22");
             f.today = parse_date("2026-12-17");
             f.depositor_schedule = "semiweekly";
         },
         {{"Make the bank deposit file ($1,470.22) and send it to your bank by Fri 12/18/2026: "
           "banks need a direct-deposit file one or two banking days before the pay date, Tue "
           "12/22/2026 (your bank's set-up sheet says which).",
           {},
           "/payroll/7/ach",
           "Make the bank deposit file",
           false},
          with_text(CHECKS, "Print the 2 checks ($1,114.07) and hand them out on the pay date, "
                            "Tue 12/22/2026."),
          STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Mon 12/28/2026: as a semiweekly depositor, by the Wednesday "
                                 "after a Wednesday, Thursday or Friday pay date, or the Friday "
                                 "after one on Saturday to Tuesday, moved past a weekend or "
                                 "legal holiday."),
          MICHIGAN,
          CITY,
          REST}},
        // An extra closed day of the agency details counts too: the 15th of January 2027 closed
        // moves the monthly deposit to Tuesday 01/19 (Monday the 18th is Martin Luther King Day).
        {"an extra holiday of the agency details",
         [](NextStepsFacts& f) { f.extra_holidays = "2027-01-15"; },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Tue 01/19/2027: as a monthly depositor, by the 15th of the "
                                 "month after the pay date, moved past a weekend or legal "
                                 "holiday."),
          MICHIGAN,
          with_text(CITY, CITY_WHAT + "Tue 01/19/2027: the 15th of the month after the pay date, "
                                      "moved past a weekend or holiday."),
          REST}},
        {"the cash needed's date on the rule's own day",
         [](NextStepsFacts& f) {
             // Both dates equal what the rules give without any move, so the sentences must match
             // the baseline's, with no words about a weekend or holiday.
             f.federal_due = parse_date("2027-01-15");
             f.mi_due = parse_date("2027-01-20");
         },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Fri 01/15/2027: as a monthly depositor, by the 15th of the "
                                 "month after the pay date."),
          with_text(MICHIGAN, "Pay Michigan Treasury the $186.22 of Michigan income tax withheld "
                              "with your monthly withholding return, due Wed 01/20/2027."),
          CITY, REST}},
        // Company Setup says monthly, but the lookback made the company semiweekly.
        {"the cash needed's date by another schedule",
         [](NextStepsFacts& f) { f.federal_due = parse_date("2026-12-23"); },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, FEDERAL_WHAT +
                                 "Wed 12/23/2026: the date Cash needed works out from your "
                                 "deposit schedule and the deposits before this one."),
          MICHIGAN, CITY, REST}},
        {"schedules not chosen: no date made up",
         [](NextStepsFacts& f) {
             // An empty schedule means none was chosen: the step still shows its amount, but asks
             // for the setting where the date would stand. The city's date depends on neither
             // setting and stays.
             f.depositor_schedule.clear();
             f.mi_filing_frequency.clear();
         },
         {BANK, CHECKS, STUBS,
          with_text(FEDERAL, "Deposit the federal taxes, $1,095.96 (income tax, Social Security "
                             "and Medicare), through EFTPS by the date your federal deposit "
                             "schedule sets: choose monthly or semiweekly in Company Setup."),
          with_text(MICHIGAN, "Pay Michigan Treasury the $186.22 of Michigan income tax withheld "
                              "with your withholding return, by the date Treasury gave you: "
                              "choose how often you file in Company Setup."),
          CITY, REST}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's changes can't leak into the next.
        NextStepsFacts f = grill();
        c.change(f);
        const auto got = next_steps(f);
        // Must be an ASSERT: the loop below indexes want by got's size, and after a mere EXPECT a
        // longer got would read past the end. A failure here leaves the test, so the cases after
        // it don't run.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Adds the step's position to the case name in a failure message.
            SCOPED_TRACE(i);
            // Fields are compared one at a time, so a failure names the one that differs and shows
            // both values.
            EXPECT_EQ(got[i].text, c.want[i].text);
            EXPECT_EQ(got[i].links, c.want[i].links);
            EXPECT_EQ(got[i].post, c.want[i].post);
            EXPECT_EQ(got[i].post_label, c.want[i].post_label);
            EXPECT_EQ(got[i].done, c.want[i].done);
        }
    }
}

// The city's step gives the date Tax Payments and Cash needed give, from the same rule: the
// agency details' due day of the month after the pay date, on the business-day calendar.
TEST(NextSteps, TheCityTaxIsDueByTheCitysDayOfTheNextMonth) {
    // want holds only what follows CITY_WHAT: the date and its reason. An empty city_due leaves
    // the date to be worked out from due_day.
    struct CityCase {
        const char* name;
        const char* pay_date;
        int due_day;
        std::optional<dates::Date> city_due;
        std::string want;
    };
    // The days 15, 31 and 22 also check the endings "15th", "31st" and "22nd". In the last case
    // the rule would give Wednesday 04/15/2026, so the 04/30 handed over can't be explained by it
    // and the reason names Tax Payments instead.
    const std::vector<CityCase> cases = {
        // February 15, 2026 is a Sunday and the 16th Presidents' Day.
        {"moved past a Sunday and a holiday", "2026-01-23", 15, std::nullopt,
         "Tue 02/17/2026: the 15th of the month after the pay date, moved past a weekend or "
         "holiday."},
        {"Cash needed's date, the same", "2026-01-23", 15, parse_date("2026-02-17"),
         "Tue 02/17/2026: the 15th of the month after the pay date, moved past a weekend or "
         "holiday."},
        // A day past February's end is its last day: Saturday the 28th, so Monday March 2.
        {"a day past a short month's end", "2026-01-23", 31, std::nullopt,
         "Mon 03/02/2026: the 31st of the month after the pay date, moved past a weekend or "
         "holiday."},
        {"another due day", "2026-03-20", 22, std::nullopt,
         "Wed 04/22/2026: the 22nd of the month after the pay date."},
        {"Tax Payments' own date", "2026-03-20", 15, parse_date("2026-04-30"),
         "Thu 04/30/2026: the date Tax Payments gives."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextStepsFacts f = grill();
        f.pay_date = parse_date(c.pay_date);
        // Needed because the baseline's today, 12/10/2026, is later than every due date in this
        // table and would add the words about a day that has passed.
        f.today = parse_date("2026-01-01");
        f.city_due_day = c.due_day;
        f.city_due = c.city_due;
        const auto got = next_steps(f);
        // With all seven steps present the city's is at index 5, just before the closing one. The
        // size is asserted first so that the index is valid.
        ASSERT_EQ(got.size(), 7u);
        EXPECT_EQ(got[5].text, CITY_WHAT + c.want);
        EXPECT_TRUE(got[5].links.empty());
    }
}

// Each city's tax is named with that city's own payee: a city the payroll withholds nothing for
// is never named.
TEST(NextSteps, TheCityStepNamesTheCitiesThePayrollWithholdsFor) {
    // Names that differ only in capitals or outer spaces count as one city: "Grand Rapids" and "
    // grand rapids " give a single payee in the first spelling. With no names the tax is still
    // above zero, so the step stays and says "to each city".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Grand Rapids"}, "to the City of Grand Rapids by"},
        {{"Detroit"}, "to Michigan Treasury (Detroit's, with Form 5323) by"},
        {{"Detroit", "Grand Rapids"},
         "to Michigan Treasury (Detroit's, with Form 5323) and the City of Grand Rapids by"},
        {{"Grand Rapids", " grand rapids ", "Lansing"},
         "to the City of Grand Rapids and the City of Lansing by"},
        {{}, "to each city by"},
    };
    for (const auto& [cities, want] : cases) {
        SCOPED_TRACE(want);
        NextStepsFacts f = grill();
        // Only the names change. The amount stays the payroll's $73.44 in total, however many
        // cities are listed.
        f.cities = cities;
        const auto got = next_steps(f);
        ASSERT_EQ(got.size(), 7u);
        // The whole sentence is spelled out because CITY_WHAT already contains Detroit's payee.
        EXPECT_EQ(got[5].text, "Pay the $73.44 of city income tax withheld " + want +
                                   " Fri 01/15/2027: the 15th of the month after the pay date.");
        // The comparison above covers this too, but a failure here says directly that Detroit was
        // named for a payroll that withholds only for Grand Rapids.
        if (cities.size() == 1 && cities[0] == "Grand Rapids") {
            EXPECT_EQ(got[5].text.find("Detroit"), std::string::npos);
        }
    }
}

// Calls the date rule directly, without the card. Counting starts the day before the pay date and
// stops at the second banking day. For Monday 01/04/2027 it skips Sunday, Saturday and New Year's
// Day, counts Thursday 12/31 and lands on Wednesday 12/30. With 11/24/2026 closed as an extra
// holiday, a pay date of 11/27 counts Wednesday 11/25, skips the 24th and lands on Monday 11/23.
TEST(NextSteps, TheBankFileGoesTwoBankingDaysBeforeThePayDate) {
    // Each pair is the pay date and the expected day to send. The Saturday row shows that a pay
    // date which is no banking day itself needs no special step, as the count only looks at the
    // days before it.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-12-18", "2026-12-16"}, // Friday: Thursday, Wednesday
        {"2026-11-24", "2026-11-20"}, // Tuesday: Monday, Friday
        {"2026-11-27", "2026-11-24"}, // Friday after Thanksgiving: Wednesday, Tuesday
        {"2027-01-04", "2026-12-30"}, // Monday after New Year's Day: Thursday, Wednesday
        {"2026-12-19", "2026-12-17"}, // a Saturday pay date: Friday, Thursday
    };
    for (const auto& [pay, by] : cases)
        EXPECT_EQ(dates::iso(bank_file_send_by(parse_date(pay))), by) << pay;
    // An extra holiday of the agency details is no banking day either.
    EXPECT_EQ(dates::iso(bank_file_send_by(parse_date("2026-11-27"), "2026-11-24")), "2026-11-23");
}

} // namespace
} // namespace tw::views::runs
