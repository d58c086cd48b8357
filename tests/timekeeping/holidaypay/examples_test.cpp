// Worked examples of a week with hours worked on a premium holiday: each choice's total, the
// sentences and lines that explain it, and the number texts they are written with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timekeeping/holidaypay/examples.hpp"

#include "core/money.hpp"

namespace hol = tw::holidays;

// Worked examples at $10 an hour, overtime 1.5x over 40 unless the case says otherwise.
TEST(HolidayExamples, TotalsOfEachChoice) {
    // Filled by position: the first seven numbers follow the argument order of calc_example, the
    // last five are the expected results. The first example under "hours" is 40 × 10 + 8 × 20 + 8
    // × 10 = 640; "none" pays the 8 holiday hours at 25, which makes 680.
    struct Case {
        const char* what;
        double rate, ot_mult, threshold, hol_mult, hol_hours, week_hours, day_off;
        // The totals stand in the order of ex.results. holiday_day is the pay for work on the
        // holiday plus the day-off pay: 160 + 80 = 240 in the first case.
        double hours, dollars, none, cheapest, holiday_day;
    };
    const std::vector<Case> cases = {
        {"the calculator's first example", 10, 1.5, 40, 2.0, 8, 48, 8, 640, 640, 680, 640, 240},
        {"other days alone over 40", 10, 1.5, 40, 2.0, 8, 52, 8, 700, 680, 740, 680, 240},
        {"half the holiday at overtime", 10, 1.5, 40, 2.0, 8, 44, 0, 520, 520, 540, 520, 160},
        {"a 1.5x holiday in a long week", 10, 1.5, 40, 1.5, 8, 60, 0, 700, 700, 740, 700, 120},
        {"straight time", 10, 1.5, 40, 1.0, 8, 48, 0, 520, 520, 520, 520, 80},
        {"no overtime", 10, 1.5, 40, 2.0, 8, 36, 0, 440, 440, 440, 440, 160},
        {"a 2.0x overtime rule", 10, 2.0, 40, 1.5, 8, 48, 0, 600, 600, 600, 600, 120},
        {"uneven figures", 17.35, 1.5, 40, 2.5, 7.25, 46.5, 7.5, 1125.58, 1125.58, 1181.97, 1125.58,
         444.59},
    };
    // "hours" and "dollars" part when other days alone pass 40. At 52 hours, "hours" pays 400 + 60
    // + 160 + 80 = 700, while "dollars" lets the $80 holiday extra cover the whole $60 overtime
    // extra and comes to 680.
    for (const auto& c : cases) {
        const auto ex = hol::calc_example(c.rate, c.ot_mult, c.threshold, c.hol_mult, c.hol_hours,
                                          c.week_hours, c.day_off);
        ASSERT_EQ(ex.results.size(), 3u);
        EXPECT_EQ(ex.results[0].code, "hours");
        EXPECT_EQ(ex.results[1].code, "dollars");
        EXPECT_EQ(ex.results[2].code, "none");
        // Compared exactly, so totals must already be rounded to the cent: the uneven case sums to
        // 1125.58125 and has to come out as 1125.58.
        EXPECT_EQ(ex.results[0].total, c.hours) << c.what;
        EXPECT_EQ(ex.results[1].total, c.dollars) << c.what;
        EXPECT_EQ(ex.results[2].total, c.none) << c.what;
        EXPECT_EQ(ex.cheapest, c.cheapest) << c.what;
        EXPECT_EQ(ex.holiday_day, c.holiday_day) << c.what;
        for (const auto& r : ex.results) {
            // extra is the cost above the cheapest choice. The small tolerance absorbs what
            // subtracting two doubles can leave behind.
            EXPECT_NEAR(r.extra, r.total - c.cheapest, 0.001) << c.what << " " << r.code;
            double sum = 0;
            for (const auto& l : r.lines)
                sum += l.amount;
            EXPECT_NEAR(sum, r.total, 0.01) << c.what << " " << r.code; // the lines add up
        }
    }
    // The uneven case again, now with extra compared exactly, so it must be rounded to the cent as
    // well. 6.5 hours over 40 at an overtime extra of 8.675 make 56.3875, shown as 56.39.
    const auto uneven = hol::calc_example(17.35, 1.5, 40, 2.5, 7.25, 46.5, 7.5);
    EXPECT_EQ(uneven.results[2].extra, 56.39);
    EXPECT_EQ(uneven.results[0].extra, 0.0);
    EXPECT_EQ(uneven.results[1].extra, 0.0);
}

TEST(HolidayExamples, TheFirstExampleLineByLine) {
    const auto ex = hol::calc_example(10, 1.5, 40, 2.0, 8, 48, 8);
    // Treating the holiday as the last day worked decides which hours are over 40. Here the other
    // days fill the 40, so all 8 holiday hours are overtime.
    EXPECT_EQ(ex.setup,
              "The week: 48 hours worked: 40 hours on other days (that reaches 40), and 8 "
              "hours on the holiday. Hours worked on the holiday count toward the 40, so "
              "8 hours are over 40: 8 holiday hours worked at overtime. (The overtime "
              "rules only look at the week's total of hours worked; here the holiday is "
              "shown as the last day worked.)");
    EXPECT_EQ(ex.rates, "The rates: regular $10.00 an hour; overtime 1.5x = $15.00 an hour; the "
                        "holiday 2x = $20.00 an hour.");
    EXPECT_EQ(ex.dayoff, "Holiday pay for the day off: 8 hours × $10.00 = $80.00. It is paid under "
                         "every choice and never counts toward the 40, because it is not time "
                         "worked.");
    // The same closing line under all three choices, because day-off pay does not depend on how
    // the holiday and overtime combine.
    const hol::ExampleLine day_off{"Holiday pay for the day off (not worked): 8 hours × $10.00",
                                   80};
    using Lines = std::vector<hol::ExampleLine>;
    // The expected list is wrapped in parentheses because the macro would otherwise split it at
    // the commas inside the braces.
    EXPECT_EQ(
        ex.results[0].lines,
        (Lines{{"40 hours on other days × $10.00 (reaches 40)", 400},
               {"8 holiday hours worked at overtime × $20.00 (the higher rate, not both)", 160},
               day_off}));
    // Starts from all hours at the regular rate and adds the extras: 480 + 80 + 0 + 80 = 640. The
    // overtime line stays in the list at 0, so the reader sees that $40.00 was owed and covered.
    EXPECT_EQ(ex.results[1].lines,
              (Lines{{"All 48 hours worked × $10.00", 480},
                     {"Holiday extra: 8 hours × $10.00", 80},
                     {"Overtime extra: 8 hours × $5.00 = $40.00, less the $40.00 covered by the "
                      "holiday extra",
                      0},
                     day_off}));
    // Both extras land on the same hours: 20 + 5 = 25 an hour, so 400 + 200 + 80 = 680, which is
    // 40 more than the other two.
    EXPECT_EQ(ex.results[2].lines,
              (Lines{{"40 hours on other days × $10.00 (reaches 40)", 400},
                     {"8 holiday hours worked at overtime × $25.00 ($20.00 holiday + $5.00 "
                      "overtime extra)",
                      200},
                     day_off}));
    EXPECT_EQ(ex.results[0].how,
              "No hour gets both the holiday rate and overtime: a holiday hour worked at overtime "
              "gets the higher of the two, the holiday rate ($20.00), which beats overtime "
              "($15.00).");
    EXPECT_TRUE(ex.results[1].how.ends_with(
        "The law lets the holiday extra count as payment of the overtime extra, so no overtime "
        "extra is added."));
    EXPECT_EQ(ex.results[2].how,
              "The holiday hours get the holiday rate, and every hour over 40 also gets overtime. "
              "A holiday hour worked at overtime gets $25.00: the holiday rate $20.00 plus the "
              "overtime extra $5.00 ($15.00 − $10.00).");
    EXPECT_EQ(ex.results[0].name, "Each hour once, at the higher of the two rates (recommended)");
    EXPECT_EQ(ex.hol_rate, 20.0);
    EXPECT_EQ(ex.ot_rate, 15.0);
    EXPECT_EQ(ex.day_pay, 80.0);
    EXPECT_EQ(ex.hol_work_pay, 160.0);
}

TEST(HolidayExamples, SentencesThatChangeWithTheWeek) {
    // Of the 12 hours over 40, 8 are the holiday's and 4 come from other days, so the sentence has
    // to name both kinds.
    const auto long_week = hol::calc_example(10, 1.5, 40, 2.0, 8, 52, 8);
    EXPECT_NE(long_week.setup.find("44 hours on other days (that alone is over 40)"),
              std::string::npos);
    EXPECT_NE(
        long_week.setup.find(": 8 holiday hours worked at overtime and 4 hours on other days."),
        std::string::npos);
    EXPECT_EQ(long_week.results[0].lines[1].text,
              "4 more hours on other days, over 40 × $15.00 (overtime)");
    // Here "dollars" is the cheapest at 680, so the choice named as recommended costs 20 more.
    EXPECT_EQ(long_week.results[0].extra, 20.0);

    // The holiday straddles the limit: 36 hours on other days leave 4 holiday hours up to 40 and 4
    // above. They get separate lines although both are paid $20.00.
    const auto half = hol::calc_example(10, 1.5, 40, 2.0, 8, 44, 0);
    EXPECT_EQ(
        half.results[0].lines,
        (std::vector<hol::ExampleLine>{
            {"36 hours on other days × $10.00", 360},
            {"4 holiday hours worked, not over 40, × $20.00 (2x)", 80},
            {"4 holiday hours worked at overtime × $20.00 (the higher rate, not both)", 80}}));
    EXPECT_EQ(half.dayoff, "No holiday pay for a day off in this example.");

    // The holiday extra covers only part of the overtime: 20 hours × $5 = $100 owed, less 8 × $5 =
    // $40, leaves $60 to add.
    const auto partly = hol::calc_example(10, 1.5, 40, 1.5, 8, 60, 0);
    EXPECT_TRUE(partly.results[1].how.ends_with("so only the $60.00 it doesn't cover is added."));
    EXPECT_TRUE(
        partly.results[0].how.ends_with("the higher of the two, $15.00 (they are the same)."));

    // At 1.0x the holiday rate is $10.00, so overtime is the higher one. There is no holiday extra
    // to set against overtime either, so "dollars" opens with the wording that "none" uses in the
    // first example.
    const auto straight = hol::calc_example(10, 1.5, 40, 1.0, 8, 48, 0);
    EXPECT_TRUE(straight.results[0].how.ends_with("the higher of the two, overtime ($15.00)."));
    EXPECT_TRUE(straight.results[1].how.starts_with("The holiday hours get the holiday rate"));

    // The setup changes its wording when nothing is over 40, and the three choices share one
    // explanation.
    const auto short_week = hol::calc_example(10, 1.5, 40, 2.0, 8, 36, 0);
    EXPECT_EQ(short_week.setup, "The week: 36 hours worked, 28 on other days and 8 on the holiday. "
                                "That is not over 40, so there is no overtime and all three "
                                "choices pay the same.");
    for (const auto& r : short_week.results) {
        EXPECT_EQ(
            r.how,
            "No hours over 40 this week, so there is no overtime: every choice pays the same.");
        EXPECT_EQ(r.extra, 0.0);
    }

    // a 1.5x premium under a 2.0x overtime rule covers nothing: the lines give way to the total
    const auto high_ot = hol::calc_example(10, 2.0, 40, 1.5, 8, 48, 0);
    // Both extras are paid in full: 8 × $10 for overtime and 8 × $5 for the holiday make the
    // combined 120, and 480 + 120 = 600 under each choice.
    EXPECT_EQ(high_ot.results[0].lines,
              (std::vector<hol::ExampleLine>{
                  {"Hours worked at the regular rate: 48 × $10.00", 480},
                  {"Overtime extra, holiday extra and holiday pay (combined)", 120}}));

    // With no holiday hours and no day off, calc_example drops the holiday lines altogether,
    // whereas calc_under keeps its holiday line at 0.
    const auto no_holiday = hol::calc_example(10, 1.5, 40, 2.0, 0, 44, 0);
    for (const auto& r : no_holiday.results)
        for (const auto& l : r.lines)
            EXPECT_EQ(l.text.find("holiday"), std::string::npos) << l.text;
}

TEST(HolidayExamples, AWeekAtOrUnderTheThreshold) {
    // calc_under takes no overtime multiplier, because overtime starts above the threshold and
    // exactly 40 hours still has none. The total is 320 + 160 + 80 = 560.
    const auto exact = hol::calc_under(10, 40, 2.0, 8, 40, 8);
    EXPECT_EQ(exact.setup, "The week: 40 hours worked, 32 hours on other days and 8 hours on the "
                           "holiday. That is exactly 40, so there is no overtime and all three "
                           "choices pay the same.");
    EXPECT_EQ(exact.lines,
              (std::vector<hol::ExampleLine>{
                  {"32 hours on other days × $10.00", 320},
                  {"8 hours worked on the holiday × $20.00 (2x)", 160},
                  {"Holiday pay for the day off (not worked): 8 hours × $10.00", 80}}));
    EXPECT_EQ(exact.total, 560.0);
    EXPECT_NE(hol::calc_under(10, 40, 2.0, 8, 36, 8).setup.find("That is under 40,"),
              std::string::npos);
    // without holiday hours the holiday line still shows, at 0
    const auto none = hol::calc_under(10, 40, 2.0, 0, 36, 0);
    // Two lines, not three: a day off of 0 hours gets no line, while the holiday line stays.
    ASSERT_EQ(none.lines.size(), 2u);
    EXPECT_EQ(none.lines[1], (hol::ExampleLine{"0 hours worked on the holiday × $20.00 (2x)", 0}));
    EXPECT_EQ(none.total, 360.0);
    const auto uneven = hol::calc_under(17.35, 40, 2.5, 7.25, 37.5, 7.5);
    EXPECT_EQ(uneven.total, 969.43); // 30.25 x 17.35 + 7.25 x 43.375 + 7.5 x 17.35
}

TEST(HolidayExamples, NumberTexts) {
    // dollars() keeps two decimals, groups thousands and puts the minus before the dollar sign.
    // hours_text() rounds to at most two decimals, drops trailing zeros and does not group.
    struct Case {
        double x;
        const char* money;
        const char* hours;
    };
    // 2.675 tells the two roundings apart: the stored double lies just below it, so hours_text
    // gives 2.67, while dollars still rounds the half cent up to $2.68.
    for (const Case& c :
         {Case{1234.5, "$1,234.50", "1234.5"}, Case{-5, "-$5.00", "-5"}, Case{8, "$8.00", "8"},
          Case{7.25, "$7.25", "7.25"}, Case{7.333, "$7.33", "7.33"}, Case{0, "$0.00", "0"},
          Case{2.675, "$2.68", "2.67"}, Case{0.004, "$0.00", "0"},
          Case{1234567.891, "$1,234,567.89", "1234567.89"},
          Case{-1234.5, "-$1,234.50", "-1234.5"}}) {
        EXPECT_EQ(tw::money::dollars(c.x), c.money) << c.x;
        EXPECT_EQ(hol::hours_text(c.x), c.hours) << c.x;
    }
}
