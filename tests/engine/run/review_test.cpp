// The "Check this" warnings of a draft payroll, their fingerprints, and the ticks kept on its
// lines: limits, averages and texts checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/review.hpp"
#include "store/transaction.hpp"

namespace en = tw::engine;
using json = nlohmann::ordered_json;

namespace {

// A history of lines with the given hours worked, newest first.
std::vector<en::HistoryLine> hours_history(const std::vector<double>& hours) {
    // The position in the given list becomes both the order and the rank: the first value gets rn
    // 1. Hours are the one figure that varies. Gross, net, rate and pay date are the same on each
    // line, so {40, 10} still yields two lines of 800.00 gross, and a test that needs other money
    // must overwrite it afterwards.
    std::vector<en::HistoryLine> h;
    int rn = 1;
    for (double v : hours) {
        en::HistoryLine l;
        l.employee_id = 12;
        l.reg_hours = v;
        l.rate = 20.0;
        l.gross = 800.0;
        l.net = 640.0;
        l.pay_date = "2026-01-09";
        l.rn = rn++;
        h.push_back(l);
    }
    return h;
}

// The rate, gross and net match those of hours_history, so with the default 40 hours against a
// history of 40s no comparison has anything to report. A test then moves one figure and can put
// the warning down to it. Changing the hours does not recompute gross or net.
en::ReviewFigures plain_line(double hours = 40.0) {
    en::ReviewFigures l;
    l.employee_id = 12;
    l.reg_hours = hours;
    l.rate = 20.0;
    l.gross = 800.0;
    l.net = 640.0;
    return l;
}

// The period runs from the 5th to the 11th with both ends counted, seven days, which makes the
// limit without a schedule exactly 80 hours. With company_history set, the checks that wait for a
// first finished payroll are on; tests of that waiting turn it off themselves.
en::ReviewContext context() {
    en::ReviewContext ctx;
    ctx.company_history = true;
    ctx.period_start = "2026-01-05";
    ctx.period_end = "2026-01-11";
    return ctx;
}

// The texts of the warnings of one kind.
std::vector<std::string> texts(const std::vector<en::ReviewWarning>& ws, const std::string& key) {
    // Comparing the result with a one-element list checks the count as well as the wording, so a
    // warning given twice fails too. Warnings of other kinds are dropped here and go unnoticed;
    // tests that must rule them out use keys() or look at the whole list.
    std::vector<std::string> out;
    for (const auto& w : ws)
        if (w.key == key)
            out.push_back(w.text);
    return out;
}

// Order and repeats are kept, so an equality on this list says that exactly these warnings came,
// in this order, and no other.
std::vector<std::string> keys(const std::vector<en::ReviewWarning>& ws) {
    std::vector<std::string> out;
    for (const auto& w : ws)
        out.push_back(w.key);
    return out;
}

} // namespace

// The awkward rows are about rounding. 2.675 is held in binary as slightly less than 2.675, so
// rounding the stored value would give $2.67; the expected $2.68 comes from rounding the decimal
// as written. 999.999 carries into a fourth digit, so the thousands comma has to be placed after
// rounding. -0.001 rounds to zero and must lose its minus sign.
TEST(ReviewText, MoneyAsDollarsWithThousandsAndTwoPlaces) {
    struct Case {
        double amount;
        const char* text;
    } cases[] = {
        {1234.5, "$1,234.50"},   {0.0, "$0.00"},     {-12.0, "-$12.00"},
        {999.999, "$1,000.00"},  {100.0, "$100.00"}, {1234567.891, "$1,234,567.89"},
        {-1234.5, "-$1,234.50"}, {0.125, "$0.13"}, // half up on the amount as written
        {2.675, "$2.68"},        {-0.0, "$0.00"},    {-0.001, "$0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::money::dollars(c.amount), c.text) << c.amount;
}

// An empty list must give 0.0 and not the NaN that dividing zero by zero would leave, because a
// NaN would make each later comparison false without a word.
TEST(ReviewText, AverageOfNoneIsZero) {
    EXPECT_EQ(en::average({}), 0.0);
    EXPECT_EQ(en::average({40.0, 30.0, 20.0}), 30.0);
}

// The expected values are fixed literals on purpose. Fingerprints are stored as ticks, so any
// change to the separator, the order of the parts or the two-place amounts would turn existing
// ticks into unknown ones, and this test is what notices. Note that 812.5 enters the hash as
// "812.50".
TEST(ReviewFingerprint, SixteenHexOfTheJoinedTextWithGrossAndNetToTheCent) {
    const std::string text = "Tips of $1,700.00 are more than twice the usual $800.00 (average "
                             "of the last 3 checks). Check the cash and charged tips.";
    // SHA-256 of "12|tips|<text>|812.50|640.13", worked out apart from this program.
    EXPECT_EQ(en::review_id(12, "tips", text, 812.5, 640.129), "99c3809fb19ce874");
    // Net is rounded to the cent before it is hashed, so 640.129 and 640.13 both go in as "640.13"
    // and share a fingerprint, while 640.121 and 640.124 both go in as "640.12".
    EXPECT_EQ(en::review_id(12, "tips", text, 812.5, 640.13), "99c3809fb19ce874");
    // ... and with net 640.12.
    EXPECT_EQ(en::review_id(12, "tips", text, 812.5, 640.12), "784e82ce48324967");
    // Moves within the cent keep the fingerprint.
    EXPECT_EQ(en::review_id(12, "tips", text, 812.5, 640.121),
              en::review_id(12, "tips", text, 812.5, 640.124));
    // The employee and the key are part of it.
    EXPECT_NE(en::review_id(13, "tips", text, 812.5, 640.13), "99c3809fb19ce874");
    // The same employee, text and amounts under another key must differ, so a tick on one kind of
    // warning can't pass for a tick on another.
    EXPECT_NE(en::review_id(12, "net", text, 812.5, 640.13), "99c3809fb19ce874");
}

TEST(ReviewFingerprint, EachWarningCarriesTheFingerprintOfItsLine) {
    auto line = plain_line(80.01);
    line.gross = 812.5;
    line.net = 640.129;
    auto ws = en::line_warnings(context(), line, {}, hours_history({40, 40, 40}));
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].id, en::review_id(12, "hours", ws[0].text, 812.5, 640.13));
    EXPECT_EQ(ws[0].id.size(), 16u);
}

// Both limits are strict. With a usual 40, 80.00 passes and 80.01 warns; on the low side worked
// plus time off is compared with 20, so 12 + 8 passes and 10 + 8 = 18 warns. A usual figure under
// 5 hours is too small to compare with: 100 hours against 4.99 gives nothing here. A last paycheck
// lifts the low limit only, so 90 hours still warns.
TEST(ReviewHours, TwiceOrUnderHalfTheUsualHours) {
    struct Case {
        std::vector<double> history;
        double worked, time_off;
        bool final_pay;
        const char* pay_type;
        const char* text; // "" = no warning
    } cases[] = {
        {{40, 40, 40}, 80.0, 0, false, "hourly", ""},
        {{40, 40, 40},
         80.01,
         0,
         false,
         "hourly",
         "Hours worked 80.01 is more than twice the usual 40.00 (average of the last 3 checks). "
         "Check the hours."},
        {{5, 5, 5},
         10.01,
         0,
         false,
         "hourly",
         "Hours worked 10.01 is more than twice the usual 5.00 (average of the last 3 checks). "
         "Check the hours."},
        {{4.99, 4.99, 4.99}, 100.0, 0, false, "hourly", ""},
        // Worked plus time off of exactly half the usual hours is not under half.
        {{40, 40, 40}, 12.0, 8.0, false, "hourly", ""},
        {{40, 40, 40},
         10.0,
         8.0,
         false,
         "hourly",
         "Hours worked 10.00 plus 8.00 h time off is less than half the usual 40.00 (average of "
         "the last 3 checks). Check the hours."},
        {{40, 40, 40},
         10.0,
         0,
         false,
         "hourly",
         "Hours worked 10.00 is less than half the usual 40.00 (average of the last 3 checks). "
         "Check the hours."},
        {{40, 40, 40},
         10.0,
         4.0,
         false,
         "hourly",
         "Hours worked 10.00 plus 4.00 h time off is less than half the usual 40.00 (average of "
         "the last 3 checks). Check the hours."},
        {{40, 40, 40}, 10.0, 0, true, "hourly", ""}, // the last paycheck may be short
        {{40, 40, 40, 40, 40, 40},
         90.0,
         0,
         true,
         "hourly",
         "Hours worked 90.00 is more than twice the usual 40.00 (average of the last 6 checks). "
         "Check the hours."},
        {{40, 40, 40}, 90.0, 0, false, "salary_exempt", ""},
        {{40, 40, 40},
         90.0,
         0,
         false,
         "salary_nonexempt",
         "Hours worked 90.00 is more than twice the usual 40.00 (average of the last 3 checks). "
         "Check the hours."},
    };
    for (const auto& c : cases) {
        auto line = plain_line(c.worked);
        // Sick hours stand in for all time off in this table; the other kinds of time off are not
        // exercised by it.
        line.sick_hours = c.time_off;
        en::ReviewInput inp;
        inp.pay_type = c.pay_type;
        if (c.final_pay)
            inp.final_pay = true;
        // Filtering on "hours" keeps each row about this one check, whatever else the same line
        // may set off.
        auto got =
            texts(en::line_warnings(context(), line, inp, hours_history(c.history)), "hours");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty()) << c.worked;
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text}) << c.worked;
    }
}

// 100 hours would pass the limit of 80 on a regular payroll. The whole list is required to be
// empty, so neither this check nor the one for new employees may speak on a bonus payroll.
TEST(ReviewHours, NoneOnABonusPayroll) {
    auto ctx = context();
    ctx.bonus_run = true;
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(100), {}, hours_history({40, 40, 40})).empty());
}

// The limit is 80 x days / 7, with the first and last day both counted. For 15 days that is
// 171.4286, and the row expects 171.43 hours to pass, so the limit has to be rounded to two places
// before the comparison. For 31 days, 2480 / 7 = 354.2857 becomes 354.29 in the same way. The
// empty history is what selects this check over the comparison with usual hours.
TEST(ReviewNewHours, EightyHoursAWeekOfThePeriodWithoutASchedule) {
    struct Case {
        const char* start;
        const char* end;
        double limit;
        int days;
    } cases[] = {
        {"2026-01-05", "2026-01-11", 80.00, 7},
        {"2026-01-05", "2026-01-18", 160.00, 14},
        {"2026-01-01", "2026-01-15", 171.43, 15},
        {"2026-01-01", "2026-01-31", 354.29, 31},
    };
    for (const auto& c : cases) {
        auto ctx = context();
        ctx.period_start = c.start;
        ctx.period_end = c.end;
        EXPECT_TRUE(en::line_warnings(ctx, plain_line(c.limit), {}, {}).empty()) << c.days;
        // The hours and the day count are formatted into the expected text, so a wrong count of
        // days fails even where the limit happens to agree.
        char want[200];
        std::snprintf(want, sizeof want,
                      "Hours worked %.2f is more than 80 hours a week for this pay period (%d "
                      "days). Check the hours.",
                      c.limit + 0.01, c.days);
        auto ws = en::line_warnings(ctx, plain_line(c.limit + 0.01), {}, {});
        EXPECT_EQ(texts(ws, "new_hours"), std::vector<std::string>{want}) << c.days;
    }
}

// A history of two lines is used in one of the calls to show that fewer than three earlier checks
// still count as too little history: the warning is "new_hours" and not "hours". The schedule
// replaces the weekly limit with twice its own hours, 2 x 40.00 = 80.00, and again 80.00 itself
// passes.
TEST(ReviewNewHours, TwiceTheScheduledHoursWhenThereIsASchedule) {
    auto ctx = context();
    // The schedule is handed over as a function, so a failure to read it arises inside the check.
    // The last case throws from it and expects the weekly limit to be used, not an exception that
    // would take the other warnings down with it.
    ctx.scheduled_hours = [] { return 40.0; };
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(80.0), {}, {}).empty());
    EXPECT_EQ(
        texts(en::line_warnings(ctx, plain_line(80.01), {}, hours_history({40, 40})), "new_hours"),
        std::vector<std::string>{
            "Hours worked 80.01 is more than twice the 40.00 scheduled for this pay period "
            "(the Weekly schedule on the employee's page). Check the hours."});
    // A schedule under 5 hours is too little: the weekly limit applies instead.
    ctx.scheduled_hours = [] { return 4.99; };
    // If the 4.99 hours were used, the limit would be 9.98 and 80 hours would warn. That it
    // passes, and that 80.01 does not, places the limit at 80 for the seven days.
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(80.0), {}, {}).empty());
    EXPECT_EQ(keys(en::line_warnings(ctx, plain_line(80.01), {}, {})),
              std::vector<std::string>{"new_hours"});
    // A schedule that cannot be read counts as none.
    ctx.scheduled_hours = []() -> double { throw std::runtime_error("bad schedule"); };
    EXPECT_EQ(texts(en::line_warnings(ctx, plain_line(80.01), {}, {}), "new_hours"),
              std::vector<std::string>{"Hours worked 80.01 is more than 80 hours a week for this "
                                       "pay period (7 days). Check the hours."});
}

// The line is made bad in every respect at once: tips ten times the usual, net far over 640 and a
// deduction that the earlier lines lack. Those checks need three earlier lines and stay silent
// with two. The rate check needs only the last one, and 40.00 against 20.00 is double. An exempt
// salary then switches off both that remain.
TEST(ReviewNewHours, TwoEarlierLinesGetTheNewChecksAndTheRateCheckOnly) {
    auto h = hours_history({10, 10});
    h[0].tips_cash = h[1].tips_cash = 50;
    h[0].detail = json::parse(R"({"deductions": []})");
    auto line = plain_line(100.0);
    line.rate = 40.0;
    line.tips_cash = 500;
    line.net = 5000;
    line.detail = json::parse(R"({"deductions": [{"type": "posttax", "amount": 10}]})");
    en::ReviewInput inp;
    EXPECT_EQ(keys(en::line_warnings(context(), line, inp, h)),
              (std::vector<std::string>{"new_hours", "rate"}));
    inp.pay_type = "salary_exempt";
    EXPECT_TRUE(en::line_warnings(context(), line, inp, h).empty());
}

// The larger rate is compared with one and a half times the smaller, strictly, so the check is the
// same in both directions: 20 to 30 and 30 to 20 pass, 30.01 / 20 and 30 / 19.99 are just over. A
// zero on either side means there is no rate to compare, and nothing is said; without that rule
// any rate after a zero would look like a huge jump.
TEST(ReviewRate, OneAndAHalfTimesEitherWay) {
    struct Case {
        double last, now;
        bool warn;
    } cases[] = {
        {20.0, 30.0, false}, {20.0, 30.01, true}, {30.0, 20.0, false},
        {30.0, 19.99, true}, {0.0, 50.0, false},  {20.0, 0.0, false},
    };
    for (const auto& c : cases) {
        auto h = hours_history({40});
        h[0].rate = c.last;
        auto line = plain_line();
        line.rate = c.now;
        auto got = texts(en::line_warnings(context(), line, {}, h), "rate");
        EXPECT_EQ(got.size(), c.warn ? 1u : 0u) << c.last << " " << c.now;
    }
    // One earlier line is enough. The text turns the stored date 2026-01-09 into "Fri 01/09/2026",
    // so the weekday is worked out and not stored.
    auto h = hours_history({40});
    auto line = plain_line();
    line.rate = 30.01;
    EXPECT_EQ(texts(en::line_warnings(context(), line, {}, h), "rate"),
              std::vector<std::string>{
                  "Hourly rate $30.01 is very different from the $20.00 on the last check (pay "
                  "date Fri 01/09/2026). Check the rate on the employee's page."});
    // A salaried employee gets no hourly rate warning even when the rate figures differ by the
    // same amount. The default ReviewInput of the calls above is treated as hourly.
    en::ReviewInput salaried;
    salaried.pay_type = "salary_nonexempt";
    EXPECT_TRUE(texts(en::line_warnings(context(), line, salaried, h), "rate").empty());
}

// The usual tips are split evenly between cash and charged while the current tips are all charged,
// so the rows pass only if the two kinds are added up before comparing. An average under $10.00 is
// not compared at all, which is why 1,000.00 against 9.99 is silent. From there on, more than
// twice is needed: 20.00 against 10.00 passes.
TEST(ReviewTips, TwiceTheUsualTipsOfTenDollarsOrMore) {
    struct Case {
        double usual, now;
        const char* text;
    } cases[] = {
        {9.99, 1000.0, ""},
        {10.0, 20.0, ""},
        {10.0, 20.01,
         "Tips of $20.01 are more than twice the usual $10.00 (average of the last 3 checks). "
         "Check the cash and charged tips."},
        {800.0, 1700.0,
         "Tips of $1,700.00 are more than twice the usual $800.00 (average of the last 3 "
         "checks). Check the cash and charged tips."},
    };
    for (const auto& c : cases) {
        auto h = hours_history({40, 40, 40});
        for (auto& l : h) {
            l.tips_cash = c.usual / 2;
            l.tips_charged = c.usual / 2;
        }
        auto line = plain_line();
        line.tips_charged = c.now;
        auto got = texts(en::line_warnings(context(), line, {}, h), "tips");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty()) << c.usual;
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text});
    }
}

// Checks that carried a bonus would pull the average up and make an ordinary net look low, so they
// are left out when at least three others remain. With three of each, all six would average
// 1,300.00 and 500.00 would fall under half of it; the plain three average 600.00 and it doesn't.
// With only two plain checks the average falls back to all six.
TEST(ReviewNet, UsualNetOverThePlainChecksWhenThereAreThreeOfThem) {
    // Six earlier checks; bonus checks carry a net of 2,000, plain ones 600.
    struct Case {
        int bonus_lines;
        const char* text;
    } cases[] = {
        // 4 bonus + 2 plain: (4*2000 + 2*600) / 6 = 1,533.33 over all six.
        {4, "Net pay $500.00 is less than half the usual $1,533.33 (average of the last 6 "
            "checks). Check the hours and deductions."},
        // 3 bonus + 3 plain: the plain three, 600; 500 is not under half of it.
        {3, ""},
    };
    for (const auto& c : cases) {
        auto h = hours_history({40, 40, 40, 40, 40, 40});
        for (int i = 0; i < 6; ++i) {
            // The bonus lines are put first, so they are the newest ones. What matters to the
            // average is whether a line had a bonus, not how old it is.
            h[i].bonus = i < c.bonus_lines ? 1000.0 : 0.0;
            h[i].net = i < c.bonus_lines ? 2000.0 : 600.0;
        }
        auto line = plain_line();
        line.net = 500.0;
        auto got = texts(en::line_warnings(context(), line, {}, h), "net");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text});
    }
    auto h = hours_history({40, 40, 40, 40, 40, 40});
    for (int i = 0; i < 6; ++i) {
        h[i].bonus = i < 3 ? 1000.0 : 0.0;
        h[i].net = i < 3 ? 2000.0 : 600.0;
    }
    // Just under half of 600.00. The text must say 3 checks, not 6, as the count named is that of
    // the checks averaged.
    auto line = plain_line();
    line.net = 299.99;
    EXPECT_EQ(texts(en::line_warnings(context(), line, {}, h), "net"),
              std::vector<std::string>{"Net pay $299.99 is less than half the usual $600.00 "
                                       "(average of the last 3 checks). Check the hours and "
                                       "deductions."});
}

// What is compared is earned net: net less reimbursements, less time bank paid out, plus time bank
// put in. 1,250 - 100 - 100 = 1,050 is exactly 1.75 times the usual 600 and passes; 200 + 100 =
// 300 is exactly half and passes too. Without these steps the first would look too high and the
// second too low.
TEST(ReviewNet, HighAndLowWithReimbursementsAndTheTimeBankSetAside) {
    auto h = hours_history({40, 40, 40});
    // On an earlier line, reimburse is the one figure to subtract: 700 - 100 = 600. On the line
    // being checked the three amounts are still separate fields, as the cases below set them.
    for (auto& l : h) {
        l.net = 700.0;
        l.reimburse = 100.0; // expenses and time bank already netted into it
    }
    struct Case {
        double net, reimburse, tb_out, tb_in;
        const char* text;
    } cases[] = {
        {1050.0, 0, 0, 0, ""}, // 1.75 x 600 exactly
        {1050.01, 0, 0, 0,
         "Net pay $1,050.01 is much higher than usual ($600.00 on average over the last 3 "
         "checks). Check the hours and amounts."},
        {1250.0, 100.0, 100.0, 0, ""}, // 1,050.00 earned: expenses and time bank out
        {299.99, 0, 0, 0,
         "Net pay $299.99 is less than half the usual $600.00 (average of the last 3 checks). "
         "Check the hours and deductions."},
        {200.0, 0, 0, 100.0, ""}, // 300 earned, 100 of it put in the time bank
    };
    for (const auto& c : cases) {
        auto line = plain_line();
        line.net = c.net;
        line.reimburse = c.reimburse;
        line.tb_out = c.tb_out;
        line.tb_in = c.tb_in;
        auto got = texts(en::line_warnings(context(), line, {}, h), "net");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty()) << c.net;
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text}) << c.net;
    }
}

// The net check gives way when something else already accounts for the difference, so that one
// cause doesn't produce two warnings. The explanation must fit the direction: a bonus can explain
// 2,000.00 against a usual 600.00, but it can't explain 100.00, which therefore still warns.
TEST(ReviewNet, ExplainedByABonusAnHoursWarningOrACorrection) {
    auto h = hours_history({40, 40, 40});
    for (auto& l : h)
        l.net = 600.0;
    en::ReviewInput with_bonus;
    with_bonus.bonus = 100.0;
    auto high = plain_line();
    high.net = 2000.0;
    EXPECT_TRUE(texts(en::line_warnings(context(), high, with_bonus, h), "net").empty());
    auto low = plain_line();
    low.net = 100.0;
    EXPECT_EQ(texts(en::line_warnings(context(), low, with_bonus, h), "net").size(), 1u);
    // High hours explain high net pay; low hours explain low net pay.
    auto high_hours = plain_line(90.0);
    // Hours of 90 are over twice 40 and net of 2,000.00 is over 1.75 x 600.00, so both checks
    // would speak. Comparing the full list of keys shows that only the hours warning is left.
    high_hours.net = 2000.0;
    EXPECT_EQ(keys(en::line_warnings(context(), high_hours, {}, h)),
              std::vector<std::string>{"hours"});
    auto low_hours = plain_line(10.0);
    low_hours.net = 100.0;
    EXPECT_EQ(keys(en::line_warnings(context(), low_hours, {}, h)),
              std::vector<std::string>{"hours"});
    // A correction of 0.004 or less is no correction money; one of 0.01 is.
    struct Case {
        double corr_pay, overpay;
        bool checked;
    } cases[] = {{0.004, 0, true}, {0, -0.004, true}, {0.002, 0.002, true},
                 {0.01, 0, false}, {0, -0.01, false}, {0.003, -0.002, false}};
    // The two amounts are added by size, without their signs. 0.003 and -0.002 make 0.005 and
    // count as correction money, though their plain sum is 0.001; 0.002 and 0.002 make 0.004 and
    // don't. Once there is correction money, the low net of 100.00 is no longer reported.
    for (const auto& c : cases) {
        auto line = plain_line();
        line.net = 100.0;
        line.corr_pay = c.corr_pay;
        line.overpay_recovery = c.overpay;
        EXPECT_EQ(texts(en::line_warnings(context(), line, {}, h), "net").size(),
                  c.checked ? 1u : 0u)
            << c.corr_pay << " " << c.overpay;
    }
    // Nor on the last paycheck or a bonus payroll.
    en::ReviewInput leaving;
    // The same low net that warned with a bonus above is accepted on a last paycheck, which may
    // cover only a few days.
    leaving.final_pay = true;
    EXPECT_TRUE(texts(en::line_warnings(context(), low, leaving, h), "net").empty());
}

// The two bonus fields are added before the limits are applied: 500.00 + 0.01 crosses both $500
// and half of 1,000.00, where 500.00 alone crosses neither. Either limit is enough for a warning,
// and the text names just the limits that were crossed, which is why three wordings appear in this
// test.
TEST(ReviewBonus, OverFiveHundredOrHalfTheUsualGross) {
    // Usual gross: gross less bonus of each earlier check, 1,000.00.
    auto h = hours_history({40, 40, 40});
    // Taking the earlier bonus out of the gross matters to the result: 1,100.00 would give a half
    // of 550.00, and the text for 500.01 would then mention only the fixed amount.
    for (auto& l : h) {
        l.gross = 1100.0;
        l.bonus = 100.0;
    }
    struct Case {
        double bonus, bonus_nd;
        const char* text;
    } cases[] = {
        {500.0, 0, ""}, // not more than half of 1,000 either
        {500.0, 0.01,
         "One-time bonus of $500.01 is large (over $500 and more than half the usual gross pay "
         "of $1,000.00). Check the amount, and that it is meant for this check."},
        {600.0, 0,
         "One-time bonus of $600.00 is large (over $500 and more than half the usual gross pay "
         "of $1,000.00). Check the amount, and that it is meant for this check."},
    };
    for (const auto& c : cases) {
        en::ReviewInput inp;
        inp.bonus = c.bonus;
        inp.bonus_nd = c.bonus_nd;
        auto got = texts(en::line_warnings(context(), plain_line(), inp, h), "bonus");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty()) << c.bonus;
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text}) << c.bonus;
    }
    // Without enough history only the fixed amount speaks.
    auto short_history = hours_history({40, 40});
    struct Alone {
        double bonus;
        const char* text;
    } alone[] = {
        {500.0, ""},
        {500.01, "One-time bonus of $500.01 is large (over $500). Check the amount, and that it "
                 "is meant for this check."},
    };
    // Two earlier lines are too few for a usual gross. The amount goes in bonus_nd alone here, so
    // that field has to count without the other one.
    for (const auto& c : alone) {
        en::ReviewInput inp;
        inp.bonus_nd = c.bonus;
        auto got = texts(en::line_warnings(context(), plain_line(), inp, short_history), "bonus");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text});
    }
    // Half the usual gross alone.
    auto small = hours_history({40, 40, 40});
    for (auto& l : small)
        l.gross = 400.0;
    // 200.01 is far below $500 but over half of the usual 400.00, so the text gives only that
    // reason.
    en::ReviewInput inp;
    inp.bonus = 200.01;
    EXPECT_EQ(texts(en::line_warnings(context(), plain_line(), inp, small), "bonus"),
              std::vector<std::string>{
                  "One-time bonus of $200.01 is large (more than half the usual gross pay of "
                  "$400.00). Check the amount, and that it is meant for this check."});
    // A company without a finished payroll is not asked.
    auto first = context();
    // 900.00 is well over the fixed limit, yet nothing is said until the company has a finished
    // payroll to its name. The limit that needs no average therefore waits for company_history as
    // well.
    first.company_history = false;
    inp.bonus = 900.0;
    EXPECT_TRUE(texts(en::line_warnings(first, plain_line(), inp, {}), "bonus").empty());
}

// On a bonus payroll the limits of a regular one don't apply: 4,000.00 is over $500 and over half
// of the usual 2,000.00 and still passes, because the question there is only whether it exceeds
// twice the usual gross. One cent more warns.
TEST(ReviewBonus, OnABonusPayrollOnlyTwiceTheUsualCheck) {
    auto ctx = context();
    ctx.bonus_run = true;
    auto h = hours_history({40, 40, 40});
    for (auto& l : h)
        l.gross = 2000.0;
    struct Case {
        double bonus;
        bool warn;
    } cases[] = {{5000.0, true}, {4000.0, false}, {400.0, false}, {4000.01, true}};
    for (const auto& c : cases) {
        en::ReviewInput inp;
        inp.bonus = c.bonus;
        auto got = texts(en::line_warnings(ctx, plain_line(), inp, h), "bonus");
        EXPECT_EQ(got.size(), c.warn ? 1u : 0u) << c.bonus;
    }
    en::ReviewInput inp;
    inp.bonus = 5000.0;
    // The full list is compared to show that the ordinary hours and net figures of plain_line add
    // nothing of their own on a bonus payroll.
    EXPECT_EQ(keys(en::line_warnings(ctx, plain_line(), inp, h)),
              std::vector<std::string>{"bonus"});
    EXPECT_EQ(texts(en::line_warnings(ctx, plain_line(), inp, h), "bonus"),
              std::vector<std::string>{"The bonus of $5,000.00 is more than twice the usual check "
                                       "($2,000.00 gross). Check for an extra zero."});
}

// A type is new when none of the recent checks had it. Each type is reported at most once, in the
// order of the line's deductions, and its key carries the type after "deduction:", so two new
// types get separate warnings that can be ticked separately.
TEST(ReviewDeductions, FirstCheckWithATypeNoneOfTheRecentChecksHad) {
    auto ctx = context();
    // An empty answer means there is no label for the type. The text then falls back to the raw
    // type, as with roth_401k, except that a garnishment gets wording of its own.
    ctx.deduction_label = [](const std::string& type) {
        return type == "pretax_401k" ? std::string("401(k) pre-tax") : std::string();
    };
    auto h = hours_history({40, 40, 40});
    // An earlier deduction of 0 still counts as had when an amount was wanted: posttax with 25
    // wanted is not new later. The roth_401k entry has 0 taken and nothing wanted, so it doesn't
    // count and the type is reported as new. The next line's deductions are no list at all, which
    // must read as none and not throw.
    h[1].detail = json::parse(R"({"deductions": [{"type": "posttax", "amount": 0, "wanted": 25},
                                                 {"type": "roth_401k", "amount": 0}]})");
    h[2].detail = json::parse(R"({"deductions": "not a list"})");
    auto line = plain_line();
    // Each entry tries one rule: posttax was had before, the 401(k) has an empty name and so shows
    // its label twice, the second garnishment is covered by the first one's warning with that
    // one's name and amount, and the HSA takes 0 and is not starting on this check.
    line.detail = json::parse(R"({"deductions": [
        {"type": "posttax", "name": "Uniforms", "amount": 25},
        {"type": "pretax_401k", "name": "", "amount": 40},
        {"type": "garnish", "name": "Child support", "amount": 150.5},
        {"type": "garnish", "name": "Second order", "amount": 99},
        {"type": "roth_401k", "name": "Roth", "amount": 1234.5},
        {"type": "hsa_pretax", "name": "HSA", "amount": 0}]})");
    auto ws = en::line_warnings(ctx, line, {}, h);
    EXPECT_EQ(keys(ws), (std::vector<std::string>{"deduction:pretax_401k", "deduction:garnish",
                                                  "deduction:roth_401k"}));
    EXPECT_EQ(ws.at(0).text, "First check with a 401(k) pre-tax deduction (401(k) pre-tax, "
                             "$40.00): none of the last 3 checks had one. Check that it should "
                             "start now.");
    EXPECT_EQ(ws.at(1).text, "First check with a court order (garnishment) deduction (Child "
                             "support, $150.50): none of the last 3 checks had one. Check that it "
                             "should start now.");
    EXPECT_EQ(ws.at(2).text, "First check with a roth_401k deduction (Roth, $1,234.50): none of "
                             "the last 3 checks had one. Check that it should start now.");
    // Not with fewer than three earlier checks.
    EXPECT_TRUE(en::line_warnings(ctx, line, {}, hours_history({40, 40})).empty());
}

// The clock counts as used in two ways: for this payroll, or by the employee having a clock id
// that is more than blanks. The wording follows from that, with "for this payroll" in the first
// case only. Any hours in a box, or a vacation day, means that something was entered and ends the
// warning. An empty list of boxes is the same as boxes of zero.
TEST(ReviewSalaryHours, SalariedNonExemptWithoutHoursWhileTheClockIsUsed) {
    struct Case {
        bool clock_used;
        const char* clock_id;
        std::vector<double> boxes;
        double vacation_days;
        const char* text;
    } cases[] = {
        {true,
         "",
         {0, 0},
         0,
         "Salaried non-exempt with no hours worked entered, while you use the time clock for "
         "this payroll. Overtime is figured from the hours worked: import the time clock file or "
         "type the hours."},
        {false,
         " 1042 ",
         {},
         0,
         "Salaried non-exempt with no hours worked entered, while you use the time clock. "
         "Overtime is figured from the hours worked: import the time clock file or type the "
         "hours."},
        {false, "  ", {0, 0}, 0, ""},
        {true, "", {0, 8}, 0, ""},
        {true, "", {0, 0}, 1, ""},
    };
    for (const auto& c : cases) {
        auto ctx = context();
        ctx.clock_used = c.clock_used;
        en::ReviewInput inp;
        inp.pay_type = "salary_nonexempt";
        inp.timeclock_id = c.clock_id;
        inp.hour_boxes = c.boxes;
        inp.vacation_days = c.vacation_days;
        // The entered boxes decide, and the line's own worked hours are set to 0 here. The history
        // is empty, so this check needs none of the employee's earlier lines.
        auto got = texts(en::line_warnings(ctx, plain_line(0), inp, {}), "salary_hours");
        if (std::string(c.text).empty())
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, std::vector<std::string>{c.text});
    }
    // Waits for the company's first finished payroll, and not for exempt employees.
    auto ctx = context();
    // From here on the clock is in use and no hours are entered, so only the one condition being
    // varied can keep the list empty.
    ctx.clock_used = true;
    en::ReviewInput inp;
    inp.pay_type = "salary_nonexempt";
    ctx.company_history = false;
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(0), inp, {}).empty());
    ctx.company_history = true;
    inp.pay_type = "salary_exempt";
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(0), inp, {}).empty());
}

// Hours copied from a period with time off may be short by that time off, so they are questioned
// only as long as nobody has changed them. The warning needs no earlier lines and no finished
// payroll. Clearing prefilled_untouched, or making it a bonus payroll, ends it although the copied
// record is still there.
TEST(ReviewCopied, HoursCopiedFromAPayrollWithTimeOffWhileStillUntouched) {
    auto ctx = context();
    ctx.company_history = false; // needs no history
    en::ReviewInput inp;
    inp.first_name = "Jane";
    inp.last_name = "Roe";
    inp.copied_off = en::ReviewInput::CopiedOff{"41", 8.0, "sick time"};
    inp.prefilled_untouched = true;
    EXPECT_EQ(texts(en::line_warnings(ctx, plain_line(), inp, {}), "copied_time_off"),
              std::vector<std::string>{"Hours copied from payroll #41, where Jane Roe also had "
                                       "8.00 h of sick time; check the hours worked for this "
                                       "period."});
    inp.prefilled_untouched = false;
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(), inp, {}).empty());
    inp.prefilled_untouched = true;
    ctx.bonus_run = true;
    EXPECT_TRUE(en::line_warnings(ctx, plain_line(), inp, {}).empty());
}

// Only entries of kind "correction" with a reference count. The repayment and the empty reference
// are skipped and the repeated check #1001 is named once, at the place where it first came, so
// five entries leave two names in the text.
TEST(ReviewCorrection, NamesEachCorrectedCheckOnce) {
    auto ctx = context();
    ctx.company_history = false;
    auto line = plain_line();
    line.detail = json::parse(R"({"corrections": [
        {"kind": "correction", "ref": "check #1001 of 01/09/2026"},
        {"kind": "repayment", "ref": "loan"},
        {"kind": "correction", "ref": ""},
        {"kind": "correction", "ref": "check #1007"},
        {"kind": "correction", "ref": "check #1001 of 01/09/2026"}]})");
    EXPECT_EQ(texts(en::line_warnings(ctx, line, {}, {}), "correction"),
              std::vector<std::string>{"This check includes a correction for check #1001 of "
                                       "01/09/2026, check #1007."});
    // An object where a list belongs is read as no corrections. Walking it as a list would go
    // through its values, which are not entries.
    line.detail = json::parse(R"({"corrections": {"kind": "correction"}})");
    EXPECT_TRUE(en::line_warnings(ctx, line, {}, {}).empty());
}

// The line sets off each check that can fire together with the others. Net of 3,000.00 is far over
// the usual 600.00 but is missing from the list, because the bonus and the high hours explain it.
// The order is what the user reads, and line_warnings alone decides it, so a new check must be
// given its place here.
TEST(ReviewOrder, WarningsComeInTheOrderOfTheChecks) {
    auto ctx = context();
    ctx.clock_used = false;
    auto h = hours_history({40, 40, 40});
    for (auto& l : h) {
        l.tips_cash = 20;
        l.net = 600;
    }
    auto line = plain_line(90.0);
    line.rate = 40.0;
    line.tips_cash = 100.0;
    line.net = 3000.0;
    line.detail = json::parse(R"({"deductions": [{"type": "posttax", "amount": 5}],
                                  "corrections": [{"kind": "correction", "ref": "#9"}]})");
    en::ReviewInput inp;
    inp.bonus = 501;
    inp.copied_off = en::ReviewInput::CopiedOff{"8", 4.0, "vacation time"};
    inp.prefilled_untouched = true;
    EXPECT_EQ(keys(en::line_warnings(ctx, line, inp, h)),
              (std::vector<std::string>{"hours", "rate", "tips", "bonus", "deduction:posttax",
                                        "copied_time_off", "correction"}));
}

// A valid JSON text that is not an object, such as [1, 2], is treated like a broken one. Callers
// can then look up members without first asking what they got. NaN is not part of JSON, so a
// record holding it is lost as a whole and not just that one member.
TEST(ReviewDetail, AnUnreadableDetailReadsAsEmpty) {
    EXPECT_EQ(en::read_detail(""), json::object());
    EXPECT_EQ(en::read_detail("{not json"), json::object());
    EXPECT_EQ(en::read_detail("[1, 2]"), json::object());
    EXPECT_EQ(en::read_detail("{\"x\": NaN}"), json::object());
    EXPECT_EQ(en::read_detail(R"({"deductions": []})"), json::parse(R"({"deductions": []})"));
}

// Ticks are held in a set, so the order they were stored in doesn't matter. Numbers among them,
// and a number as the note, are taken as their text: 1.5 becomes "1.5" and 42 becomes "42". A null
// counts as nothing. A bare list or string is no record, even when it holds a well-formed
// fingerprint.
TEST(ReviewSaved, TheTicksAndNoteOfAStoredRecord) {
    struct Case {
        const char* stored;
        std::set<std::string> ticks;
        const char* note;
    } cases[] = {
        {"", {}, ""},
        {"not json", {}, ""},
        {"[\"99c3809fb19ce874\"]", {}, ""},
        {"\"99c3809fb19ce874\"", {}, ""},
        {R"({"ok": ["99c3809fb19ce874", "784e82ce48324967"], "note": "Asked Jane"})",
         {"784e82ce48324967", "99c3809fb19ce874"},
         "Asked Jane"},
        {R"({"ok": [1234567890123456, 1.5, "ab"], "note": null})",
         {"1234567890123456", "1.5", "ab"},
         ""},
        {R"({"ok": null, "note": ""})", {}, ""},
        {R"({"note": 42})", {}, "42"},
    };
    for (const auto& c : cases) {
        auto saved = en::review_saved_text(c.stored);
        EXPECT_EQ(saved.ticks, c.ticks) << c.stored;
        EXPECT_EQ(saved.note, c.note) << c.stored;
    }
}

// Four ways of having no record must all read as nothing ticked, since the failure on the other
// side would be a warning that passes for checked: no row, a null column, a column holding a
// number, and a row read without the column.
TEST(ReviewSaved, ARowWithoutTheColumnOrNoRowIsNothingTicked) {
    EXPECT_TRUE(en::review_saved(nullptr).ticks.empty());
    auto cols = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"employee_id", "review_ok"});
    tw::db::Row stored(cols, {std::int64_t(1), std::string(R"({"ok": ["a"], "note": "n"})")});
    EXPECT_EQ(en::review_saved(&stored).ticks, std::set<std::string>{"a"});
    EXPECT_EQ(en::review_saved(&stored).note, "n");
    tw::db::Row null_value(cols, {std::int64_t(1), std::monostate{}});
    EXPECT_TRUE(en::review_saved(&null_value).ticks.empty());
    tw::db::Row number_value(cols, {std::int64_t(1), std::int64_t(5)});
    EXPECT_TRUE(en::review_saved(&number_value).ticks.empty());
    tw::db::Row other(
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"employee_id"}),
        {std::int64_t(1)});
    EXPECT_TRUE(en::review_saved(&other).ticks.empty());
}

// With no ticks and a note of nothing but blanks the result is an empty text, not an empty record.
// A note alone or a tick alone is enough to write one. Runs of blanks, tabs and line breaks become
// single spaces and the ends are trimmed. The exact text is compared, including the spaces after
// commas and colons.
TEST(ReviewSaved, TheStoredRecordSortsTicksAndTidiesTheNote) {
    EXPECT_EQ(en::review_record_text({}, "  \t\n "), "");
    EXPECT_EQ(en::review_record_text({"b2", "a1"}, "  Asked \t Jane\n\nabout   it  "),
              R"({"ok": ["a1", "b2"], "note": "Asked Jane about it"})");
    EXPECT_EQ(en::review_record_text({}, "x"), R"({"ok": [], "note": "x"})");
    // 250 letters come back as 200, so the note is cut when the record is written or read; the
    // ticks stored beside it are not affected.
    auto long_note = en::review_saved_text(en::review_record_text({"a"}, std::string(250, 'z')));
    EXPECT_EQ(long_note.note, std::string(200, 'z'));
    EXPECT_EQ(long_note.ticks, std::set<std::string>{"a"});
}

// ---- Against a real database ----

#include "support/test_db.hpp"

namespace {

namespace db = tw::db;

// Each test gets its own fixture and fills in just the rows it needs through these helpers. They
// insert directly, without going through the payroll engine, so a line's figures need not agree
// with its inputs; the tests use that to set one thing off at a time.
class ReviewDb : public tw::testing::EncryptedDb {
protected:
    // The base class must be set up first, because the inserts below already use its connection.
    // The second company exists so that tests can show its payrolls being kept apart from those of
    // the first.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, pay_frequency) VALUES (1, 'Acme Tool', "
                      "'weekly')");
        conn_.execute("INSERT INTO companies (id, name, pay_frequency) VALUES (2, 'Other', "
                      "'weekly')");
    }
    // The extra columns and values are pasted into the statement as they are. Both must start with
    // a comma and name the same number of items, and a text value needs its own quotes, as in ",
    // 'salary_nonexempt', ''".
    void employee(std::int64_t id, const std::string& last, const std::string& extra_cols = "",
                  const std::string& extra_vals = "", std::int64_t company = 1) {
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name" + extra_cols +
                          ") VALUES (?, ?, 'Pat', ?" + extra_vals + ")",
                      {id, company, last});
    }
    // Without given dates the period runs from twelve to six days before the pay date, seven days
    // with both ends: a pay date of 2026-01-30 covers 2026-01-18 to 2026-01-24. The type and the
    // group are passed as database values so that a test can store a null or an empty text and not
    // just a name or a number.
    std::int64_t run(const std::string& pay_date, const std::string& status = "final",
                     const db::Value& run_type = std::string("regular"),
                     const db::Value& group = std::monostate{}, std::int64_t company = 1,
                     const std::string& start = "", const std::string& end = "") {
        auto pd = *tw::dates::read_date(pay_date);
        const std::string ps = start.empty() ? tw::dates::iso(pd - std::chrono::days(12)) : start;
        const std::string pe = end.empty() ? tw::dates::iso(pd - std::chrono::days(6)) : end;
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {company, ps, pe, pay_date, status, run_type, group});
        return conn_.last_insert_rowid();
    }
    // A pay line with the given figures (a JSON object of column values).
    std::int64_t line(std::int64_t run_id, std::int64_t emp, const json& figures,
                      const std::string& detail = "{}") {
        // The names in the figures are used as column names, so a misspelt one fails in the
        // database and doesn't go unnoticed. Values are bound as floating numbers even when
        // written as whole ones. Columns not named are left to the table's defaults.
        std::string cols = "run_id, employee_id, detail", marks = "?, ?, ?";
        db::Params params{run_id, emp, detail};
        for (const auto& [k, v] : figures.items()) {
            cols += ", " + k;
            marks += ", ?";
            params.push_back(v.get<double>());
        }
        conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
        return conn_.last_insert_rowid();
    }
    // The columns text starts with a comma, and the values must match it one for one. Called
    // without either, it stores a bare row, which still gives the line a place to keep its ticks.
    void input(std::int64_t run_id, std::int64_t emp, const std::string& cols = "",
               const db::Params& vals = {}) {
        std::string marks;
        for (std::size_t i = 0; i < vals.size(); ++i)
            marks += ", ?";
        db::Params params{run_id, emp};
        params.insert(params.end(), vals.begin(), vals.end());
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id" + cols + ") VALUES (?, ?" +
                          marks + ")",
                      params);
    }
    // Three finished weekly checks of 40 hours at 20.00 for the employee.
    void usual_checks(std::int64_t emp) {
        // Three is the smallest history that the checks against an average accept. The payrolls
        // come from run_on, so calling this for a second employee adds lines to the same three
        // payrolls and creates no new ones.
        for (const char* d : {"2026-01-09", "2026-01-16", "2026-01-23"})
            line(run_on(d), emp, {{"reg_hours", 40}, {"rate", 20}, {"gross", 800}, {"net", 640}});
    }
    // Remembers the payroll made for a pay date. run() would insert another one each time, and
    // payrolls that a test makes with run() directly are not known here, so the same date can
    // still exist twice when a test wants it to.
    std::int64_t run_on(const std::string& pay_date) {
        auto it = runs_.find(pay_date);
        if (it == runs_.end())
            it = runs_.emplace(pay_date, run(pay_date)).first;
        return it->second;
    }
    // Reads the row afresh on each call. The id must exist, as the result is dereferenced without
    // a test.
    db::Row run_row(std::int64_t id) { return *en::get_run(conn_, id); }
    std::map<std::string, std::int64_t> runs_;
};

std::vector<std::string> pay_dates(const std::vector<en::HistoryLine>& h) {
    std::vector<std::string> out;
    for (const auto& l : h)
        out.push_back(l.pay_date);
    return out;
}

// Gives null for an employee without warnings, which a test can check for. The pointer leads into
// the list passed in, so that list has to stay alive and unchanged while it is used.
const en::EmployeeWarnings* of(const en::ReviewChecks& checks, std::int64_t eid) {
    for (const auto& e : checks)
        if (e.employee_id == eid)
            return &e;
    return nullptr;
}

} // namespace

// Eight lines qualify, seven regular and one imported, so the two oldest, 2026-01-02 and
// 2026-01-09, must drop out. The lines that must not count carry a net of 9 and mostly the newest
// date: if one slipped in, it would take one of the six places and change the list of dates.
TEST_F(ReviewDb, HistoryIsTheNewestSixFinishedRegularLinesOfTheGroup) {
    employee(1, "Lee");
    const char* finished[] = {"2026-01-02", "2026-01-09", "2026-01-16", "2026-01-23",
                              "2026-01-30", "2026-02-06", "2026-02-13"};
    for (const char* d : finished)
        line(run(d), 1, {{"net", 600}, {"reimburse", 30}, {"tb_out", 20}, {"tb_in", 5}});
    // Same pay date as the newest: the later payroll comes first; an old program's check counts.
    const auto later = run("2026-02-13", "final", std::string("imported"));
    line(later, 1, {{"net", 1}}, "{not json");
    // Never compared with: voided, a draft, a bonus payroll, another group, another company.
    line(run("2026-02-13", "void"), 1, {{"net", 9}});
    line(run("2026-02-13", "draft"), 1, {{"net", 9}});
    line(run("2026-02-13", "final", std::string("bonus")), 1, {{"net", 9}});
    line(run("2026-02-13", "final", std::string("regular"), std::int64_t(3)), 1, {{"net", 9}});
    line(run("2026-02-13", "final", std::string("regular"), std::monostate{}, 2), 1, {{"net", 9}});
    // Paid after this payroll.
    line(run("2026-02-27"), 1, {{"net", 9}});
    // The draft's type and group are stored as empty texts. They must be taken as a regular
    // payroll without a group, the same as the finished ones with a null group, or the history
    // would come back empty.
    const auto self = run("2026-02-20", "draft", std::string(""), std::string(""));
    line(self, 1, {{"net", 9}});

    // Employee 1 is named twice and 77 has no lines. The result has one entry and the six lines
    // are not doubled; someone without history is simply absent, so callers must look before they
    // read.
    auto h = en::review_history(conn_, run_row(self), {1, 1, 77});
    ASSERT_EQ(h.size(), 1u);
    const auto& l = h.at(1);
    EXPECT_EQ(pay_dates(l), (std::vector<std::string>{"2026-02-13", "2026-02-13", "2026-02-06",
                                                      "2026-01-30", "2026-01-23", "2026-01-16"}));
    EXPECT_EQ(l[0].net, 1.0);               // the later payroll of the day first
    EXPECT_EQ(l[0].detail, json::object()); // a detail that doesn't read is empty
    EXPECT_EQ(l[1].net, 600.0);
    EXPECT_EQ(l[1].reimburse, 45.0); // 30 expenses + 20 time bank out - 5 put in
    for (std::size_t i = 0; i < l.size(); ++i)
        EXPECT_EQ(l[i].rn, int(i) + 1);
    EXPECT_TRUE(en::review_history(conn_, run_row(self), {}).empty());
}

// Both earlier checks have the same employee and date and differ in their group. A regular payroll
// sees only those of its own group, where having no group is a group of its own. A bonus payroll
// without a group is for everyone, so it sees both.
TEST_F(ReviewDb, HistoryOfAGroupAndOfABonusPayrollForEveryone) {
    employee(1, "Lee");
    line(run("2026-01-09", "final", std::string("regular"), std::int64_t(3)), 1, {{"net", 3}});
    line(run("2026-01-09"), 1, {{"net", 7}});
    const auto group_run = run("2026-01-16", "draft", std::string("regular"), std::int64_t(3));
    const auto main_run = run("2026-01-16", "draft");
    const auto bonus_all = run("2026-01-16", "draft", std::string("bonus"));
    auto nets = [&](std::int64_t r) {
        std::vector<double> out;
        auto h = en::review_history(conn_, run_row(r), {1});
        for (const auto& l : h[1])
            out.push_back(l.net);
        return out;
    };
    EXPECT_EQ(nets(group_run), std::vector<double>{3});
    EXPECT_EQ(nets(main_run), std::vector<double>{7});
    EXPECT_EQ(nets(bonus_all).size(), 2u);
}

TEST_F(ReviewDb, HistoryOfMoreEmployeesThanOneStatementMayName) {
    const auto old = run("2026-01-09");
    const auto now = run("2026-01-16", "draft");
    std::vector<std::int64_t> ids;
    {
        // All 2,400 inserts are committed together, which is far quicker than one by one. The
        // block ends the transaction before the history is read.
        tw::db::Transaction tx(conn_);
        for (std::int64_t id = 1; id <= 1200; ++id) {
            employee(id, "E" + std::to_string(id));
            line(old, id, {{"net", double(id)}});
            ids.push_back(id);
        }
        tx.commit();
    }
    // Each net equals the employee's id, so a line handed to the wrong person would show. The
    // first and the last id are looked at because a batch lost at either end of the list would
    // show there.
    auto h = en::review_history(conn_, run_row(now), ids);
    ASSERT_EQ(h.size(), 1200u);
    EXPECT_EQ(h.at(1200).at(0).net, 1200.0);
    EXPECT_EQ(h.at(1).at(0).net, 1.0);
}

// Lee has three warnings: 30.01 is over 1.5 x 20.00, net of 1,120.01 is over 1.75 x 640.00 =
// 1,120.00, and the HSA deduction is new. Abel has no history but a 40-hour schedule. Cole has
// hours on the pay line but zeros in the boxes, and the boxes are what the check looks at. Dunn's
// 200 hours would warn if the line were not left off.
TEST_F(ReviewDb, ChecksOfAPayrollReadFromItsLinesInputsAndHistory) {
    employee(1, "Lee");
    employee(2, "Abel", ", scheduled_hours_week", ", 40");
    employee(3, "Cole", ", pay_type, timeclock_id", ", 'salary_nonexempt', ''");
    employee(4, "Dunn");
    usual_checks(1);
    usual_checks(3);
    const auto now = run("2026-01-30", "draft");
    line(now, 1, {{"reg_hours", 40}, {"rate", 30.01}, {"gross", 1200.4}, {"net", 1120.01}},
         R"({"deductions": [{"type": "hsa_pretax", "name": "", "amount": 12.5}]})");
    line(now, 2, {{"reg_hours", 80.01}, {"rate", 20}, {"gross", 1600.2}, {"net", 1280}});
    line(now, 3, {{"reg_hours", 40}, {"gross", 800}, {"net", 640}});
    line(now, 4, {{"reg_hours", 200}, {"gross", 800}, {"net", 640}});
    input(now, 1);
    input(now, 2);
    input(now, 3, ", hours_wk1, hours_wk2", {0.0, 0.0});
    input(now, 4, ", include", {std::int64_t(0)}); // left off this payroll
    // A time clock import of exactly this period.
    auto r = run_row(now);
    conn_.execute("INSERT INTO time_imports (company_id, status, period_start, period_end) "
                  "VALUES (1, 'applied', ?, ?)",
                  {r.text("period_start"), r.text("period_end")});

    auto checks = en::review_checks(conn_, now);
    // In the order of the lines: by last name.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].employee_id, 2);
    EXPECT_EQ(checks[1].employee_id, 3);
    EXPECT_EQ(checks[2].employee_id, 1);
    EXPECT_EQ(of(checks, 2)->warnings.at(0).text,
              "Hours worked 80.01 is more than twice the 40.00 scheduled for this pay period (the "
              "Weekly schedule on the employee's page). Check the hours.");
    EXPECT_EQ(of(checks, 3)->warnings.at(0).text,
              "Salaried non-exempt with no hours worked entered, while you use the time clock "
              "for this payroll. Overtime is figured from the hours worked: import the time clock "
              "file or type the hours.");
    const auto& lee = of(checks, 1)->warnings;
    ASSERT_EQ(lee.size(), 3u);
    EXPECT_EQ(lee[0].text, "Hourly rate $30.01 is very different from the $20.00 on the last "
                           "check (pay date Fri 01/23/2026). Check the rate on the employee's "
                           "page.");
    EXPECT_EQ(lee[1].key, "net");
    EXPECT_EQ(lee[2].text, "First check with a HSA pre-tax (cafeteria plan) deduction (HSA "
                           "pre-tax (cafeteria plan), $12.50): none of the last 3 checks had one. "
                           "Check that it should start now.");
    // The fingerprint is built from the gross and net stored on the pay line and from the finished
    // text, so a reader that has those can work it out again.
    EXPECT_EQ(lee[2].id, en::review_id(1, "deduction:hsa_pretax", lee[2].text, 1200.4, 1120.01));
    EXPECT_EQ(of(checks, 4), nullptr);

    // Handed what the payroll page read (every box with more of the employee's columns, the
    // employees by id), the checks are the same.
    {
        const auto lines = en::run_lines(conn_, now);
        const tw::db::Rows inputs = conn_.query(
            "SELECT ri.*, e.first_name, e.last_name, e.hire_date, e.pay_type, e.term_date, "
            "e.timeclock_id FROM run_inputs ri JOIN employees e ON e.id = ri.employee_id WHERE "
            "ri.run_id = ? ORDER BY e.last_name",
            {now});
        const tw::db::Rows emps = conn_.query("SELECT * FROM employees");
        // This map and the reads below hold pointers to rows owned by the local lists. Those lists
        // must outlive the calls and must not be changed in between.
        std::map<std::int64_t, const tw::db::Row*> by_id;
        for (const auto& e : emps)
            by_id.emplace(e.integer("id"), &e);
        en::ReviewReads reads;
        reads.lines = &lines;
        reads.inputs = &inputs;
        reads.employees = &by_id;
        // ... and with the payroll's row and its company as the page holds them, or not.
        const auto payroll = en::get_run(conn_, now);
        const tw::db::Row company =
            tw::paygroups::company_for_run(conn_, *payroll, tw::db::get_company(conn_, 1));
        // Payroll and company are optional even when the rest is handed in; with null pointers the
        // function has to find them itself. Both passes must give the same result, fingerprints
        // included, or ticks made on the page would not match those looked for at finishing.
        for (const bool rows : {false, true}) {
            SCOPED_TRACE(rows ? "with the payroll and company" : "without them");
            reads.run = rows ? &*payroll : nullptr;
            reads.company = rows ? &company : nullptr;
            const auto handed = en::review_checks(conn_, now, reads);
            ASSERT_EQ(handed.size(), checks.size());
            for (std::size_t i = 0; i < checks.size(); ++i) {
                EXPECT_EQ(handed[i].employee_id, checks[i].employee_id);
                EXPECT_TRUE(handed[i].warnings == checks[i].warnings) << checks[i].employee_id;
            }
        }
        // The ticks read from the page's boxes are the ticks stored.
        conn_.execute("UPDATE run_inputs SET review_ok = ? WHERE run_id = ? AND employee_id = 1",
                      {tw::engine::review_record_text({lee[0].id}, "seen"), now});
        // The boxes are read again because the earlier list was taken before the tick was stored
        // and would show nothing ticked.
        const tw::db::Rows ticked =
            conn_.query("SELECT ri.*, e.last_name FROM run_inputs ri JOIN employees e ON e.id = "
                        "ri.employee_id WHERE ri.run_id = ?",
                        {now});
        const auto stored = en::review_state(conn_, now, checks);
        const auto from_page = en::review_state(conn_, now, checks, &ticked);
        // Five warnings, one for Abel, one for Cole and three for Lee, less the one tick.
        EXPECT_EQ(stored.open, 4);
        EXPECT_EQ(from_page.open, stored.open);
        ASSERT_EQ(from_page.employees.size(), stored.employees.size());
        for (std::size_t i = 0; i < stored.employees.size(); ++i) {
            EXPECT_EQ(from_page.employees[i].note, stored.employees[i].note);
            EXPECT_EQ(from_page.employees[i].all_ok, stored.employees[i].all_ok);
            ASSERT_EQ(from_page.employees[i].warnings.size(), stored.employees[i].warnings.size());
            for (std::size_t w = 0; w < stored.employees[i].warnings.size(); ++w)
                EXPECT_EQ(from_page.employees[i].warnings[w].ok,
                          stored.employees[i].warnings[w].ok);
        }
        // Takes the tick away again, so the rest of the test starts from the state that the first
        // part left.
        conn_.execute("UPDATE run_inputs SET review_ok = NULL WHERE run_id = ?", {now});
    }

    // A superseded import is no time clock for this payroll.
    conn_.execute("UPDATE time_imports SET status='superseded'");
    // Only an applied import counts. Cole's one warning goes and he leaves the list, so Abel and
    // Lee remain.
    EXPECT_TRUE(en::review_checks(conn_, now).size() == 2u);
    // Lines handed in are used as they are.
    auto lines = en::run_lines(conn_, now);
    // The removed line is Abel's, the first by last name. His line is still in the database, so
    // Lee coming first shows that the database was not read again for the lines. An unknown
    // payroll, 999, gives an empty list and no error.
    lines.erase(lines.begin());
    EXPECT_EQ(en::review_checks(conn_, now, &lines).front().employee_id, 1);
    EXPECT_TRUE(en::review_checks(conn_, 999).empty());
}

// The bonus of 900.00 is over $500 but is not questioned, as the company has no finished payroll
// yet. Hours of 90 are compared with the fixed 80 a week and a correction speaks for itself, so
// those two need no history.
TEST_F(ReviewDb, AFirstPayrollGetsOnlyTheChecksThatNeedNoHistory) {
    employee(1, "Lee");
    const auto first = run("2026-01-09", "draft");
    line(first, 1, {{"reg_hours", 90}, {"gross", 800}, {"net", 640}},
         R"({"corrections": [{"kind": "correction", "ref": "check #12"}]})");
    input(first, 1, ", bonus", {900.0});
    auto checks = en::review_checks(conn_, first);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(keys(checks[0].warnings), (std::vector<std::string>{"new_hours", "correction"}));

    // The demo company's first payrolls get none; a bonus payroll doesn't end that.
    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=1");
    // For a demo company even these two are held back, with the same payroll and the same inputs
    // as before.
    EXPECT_TRUE(en::review_checks(conn_, first).empty());
    run("2026-01-02", "final", std::string("bonus"));
    EXPECT_TRUE(en::review_checks(conn_, first).empty());
    // A finished regular payroll ends the waiting, for the demo company too, although it has no
    // line for Lee. What counts is the company's history, not the employee's, so the bonus check
    // now speaks as well.
    run("2026-01-02", "final");
    EXPECT_EQ(keys(en::review_checks(conn_, first).at(0).warnings),
              (std::vector<std::string>{"new_hours", "bonus", "correction"}));
    // A payroll without lines has none.
    EXPECT_TRUE(en::review_checks(conn_, run("2026-01-16", "draft")).empty());
}

// The 32 hours in the box agree with sched_last and with the hours in the copied record, which is
// how an untouched prefill is recognised. The payroll number comes from that record: no payroll 41
// exists in this database. The stored kinds are turned into words and joined with "and".
TEST_F(ReviewDb, HoursCopiedOverTimeOffWhileTheyAreStillThePrefill) {
    employee(1, "Roe");
    const auto now = run("2026-01-09", "draft");
    line(now, 1, {{"reg_hours", 32}, {"gross", 640}, {"net", 500}});
    input(now, 1, ", hours_wk1, sched_last, copied",
          {32.0, std::string("[32.0, 0.0]"),
           std::string(R"({"run": 41, "pay_date": "2026-01-02", "hours": [32.0, 0.0], )"
                       R"("off": {"hours": 8.0, "kinds": ["sick", "unpaid"]}})")});
    auto checks = en::review_checks(conn_, now);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].warnings.at(0).text,
              "Hours copied from payroll #41, where Pat Roe also had 8.00 h of sick time and "
              "unpaid time off; check the hours worked for this period.");
    // Changing the box to 30 is enough to end the warning. The copied record is not touched, so it
    // is the comparison with the prefill that decides.
    conn_.execute("UPDATE run_inputs SET hours_wk1=30");
    EXPECT_TRUE(en::review_checks(conn_, now).empty());
}

// Lee's 90 hours and rate of 40.00 give two warnings and Abel's 200 hours give one. Cole has none,
// and the list stored as his record is no valid record; it must do no harm and must not put him
// among the employees returned.
TEST_F(ReviewDb, TicksCountOnlyForTheSameWarningOfTheSameLine) {
    employee(1, "Lee");
    employee(2, "Abel");
    employee(3, "Cole");
    usual_checks(1);
    const auto now = run("2026-01-30", "draft");
    line(now, 1, {{"reg_hours", 90}, {"rate", 40}, {"gross", 1800}, {"net", 640.12}});
    line(now, 2, {{"reg_hours", 200}, {"gross", 4000}, {"net", 3000}});
    line(now, 3, {{"reg_hours", 40}, {"gross", 800}, {"net", 640}});
    input(now, 1);
    input(now, 2);
    input(now, 3, ", review_ok", {std::string("[\"x\"]")});

    auto checks = en::review_checks(conn_, now);
    ASSERT_EQ(checks.size(), 2u);
    const auto& lee = of(checks, 1)->warnings; // hours, rate
    ASSERT_EQ(lee.size(), 2u);
    const auto& abel = of(checks, 2)->warnings; // new_hours
    ASSERT_EQ(abel.size(), 1u);

    auto state = en::review_state(conn_, now);
    EXPECT_EQ(state.open, 3);
    ASSERT_EQ(state.employees.size(), 2u);
    EXPECT_EQ(state.employees[0].employee_id, 2);

    // One of Lee's two ticked, and Abel's fingerprint stored on Lee's line: one open on Lee's.
    conn_.execute("UPDATE run_inputs SET review_ok=? WHERE employee_id=1",
                  {en::review_record_text({lee[1].id, abel[0].id}, " checked  with Lee ")});
    // The checks worked out above are passed in and only the ticks are read again. Abel's
    // fingerprint on Lee's row counts for nobody: it matches none of Lee's warnings, and Abel's
    // own row has no tick. Open are therefore Lee's hours and Abel's new_hours.
    state = en::review_state(conn_, now, checks);
    EXPECT_EQ(state.open, 2);
    // This refers into state, so it must not be used after state is assigned again further down.
    const auto& lee_state = state.employees[1];
    EXPECT_FALSE(lee_state.all_ok);
    EXPECT_FALSE(lee_state.warnings[0].ok);
    EXPECT_TRUE(lee_state.warnings[1].ok);
    EXPECT_EQ(lee_state.warnings[1].text, lee[1].text);
    EXPECT_EQ(lee_state.note, "checked with Lee");
    EXPECT_FALSE(state.employees[0].warnings[0].ok);

    // Everything ticked: nothing holds back finishing.
    conn_.execute("UPDATE run_inputs SET review_ok=? WHERE employee_id=1",
                  {en::review_record_text({lee[0].id, lee[1].id}, "")});
    conn_.execute("UPDATE run_inputs SET review_ok=? WHERE employee_id=2",
                  {en::review_record_text({abel[0].id}, "")});
    state = en::review_state(conn_, now);
    EXPECT_EQ(state.open, 0);
    EXPECT_TRUE(state.employees[0].all_ok && state.employees[1].all_ok);

    // Net pay within the cent keeps the ticks; a cent more reopens every warning of the line.
    conn_.execute("UPDATE pay_lines SET net=640.124 WHERE run_id=? AND employee_id=1", {now});
    // 640.124 is still 640.12 to the cent, so both fingerprints are as they were.
    EXPECT_EQ(en::review_state(conn_, now).open, 0);
    // At 640.13 both of Lee's fingerprints change, though neither text mentions net pay. Abel's
    // tick is on another line and holds, which makes two open and not three.
    conn_.execute("UPDATE pay_lines SET net=640.13 WHERE run_id=? AND employee_id=1", {now});
    EXPECT_EQ(en::review_state(conn_, now).open, 2);

    // An unreadable record, or a line without its row: nothing ticked.
    conn_.execute("UPDATE run_inputs SET review_ok='{oops' WHERE employee_id=2");
    // Lee's two lapsed warnings and now Abel's one. A record that can't be read has to count as
    // not ticked, since the opposite would let a payroll finish unchecked.
    EXPECT_EQ(en::review_state(conn_, now).open, 3);
    // Employee 9 has no inputs row on this payroll. The warning handed in still counts as open, so
    // a missing row can't hide it.
    EXPECT_EQ(en::review_state(conn_, now, en::ReviewChecks{{9, {{"hours", "t", "id"}}}}).open, 1);
}

// The stored tick and note belong to no present warning. The state lists only employees with
// warnings, so an old record neither brings Lee back nor counts as open.
TEST_F(ReviewDb, APayrollWithoutWarningsHasNothingOpen) {
    employee(1, "Lee");
    const auto now = run("2026-01-09", "draft");
    line(now, 1, {{"reg_hours", 40}, {"gross", 800}, {"net", 640}});
    input(now, 1, ", review_ok", {std::string(R"({"ok": ["abc"], "note": "n"})")});
    auto state = en::review_state(conn_, now);
    EXPECT_TRUE(state.employees.empty());
    EXPECT_EQ(state.open, 0);
}

// The tick is not cleared by anyone when it lapses. The text holds the average and the number of
// checks, and the fingerprint holds the text, so a tick stops matching as soon as either figure in
// it changes.
TEST_F(ReviewDb, ATickHoldsWhileItsTextStaysAndLapsesWhenANewCheckChangesIt) {
    employee(1, "Lee");
    usual_checks(1);
    const auto now = run("2026-02-13", "draft");
    line(now, 1, {{"reg_hours", 90}, {"rate", 20}, {"gross", 1800}, {"net", 640}});
    input(now, 1);
    auto before = en::review_checks(conn_, now);
    ASSERT_EQ(before.at(0).warnings.size(), 1u);
    conn_.execute("UPDATE run_inputs SET review_ok=?",
                  {en::review_record_text({before[0].warnings[0].id}, "")});
    EXPECT_EQ(en::review_state(conn_, now).open, 0);
    // A payroll finished for someone else leaves the text, and so the tick, as it was.
    employee(2, "Abel");
    // This payroll is finished for the company but has no line for Lee. The count in the text is
    // of the employee's own checks, so it stays at 3.
    line(run("2026-01-30"), 2, {{"reg_hours", 40}, {"gross", 800}, {"net", 640}});
    EXPECT_EQ(en::review_state(conn_, now).open, 0);
    // Another 40-hour check finished: the usual hours stay 40.00 but the count is now 4.
    line(run("2026-01-30"), 1, {{"reg_hours", 40}, {"rate", 20}, {"gross", 800}, {"net", 640}});
    // The average is still 40.00, but "the last 3 checks" has become "the last 4 checks", which is
    // enough for another fingerprint.
    EXPECT_EQ(en::review_state(conn_, now).open, 1);
}

// The date's tenth character picks the kind of damage: the check of the 9th gets a text that
// breaks off, the other two a valid list that is no record. The draft's own detail and its ticks
// are broken too. Hours are read from their own columns, so the average of three checks still
// stands and the 90 hours are reported.
TEST_F(ReviewDb, ABadStoredDetailNeverStopsTheReview) {
    employee(1, "Lee");
    for (const char* d : {"2026-01-09", "2026-01-16", "2026-01-23"})
        line(run_on(d), 1, {{"reg_hours", 40}, {"rate", 20}, {"gross", 800}, {"net", 640}},
             d[9] == '9' ? "{\"deductions\": [" : "[\"not a map\"]");
    const auto now = run("2026-01-30", "draft");
    line(now, 1, {{"reg_hours", 90}, {"rate", 20}, {"gross", 1800}, {"net", 640}}, "{oops");
    input(now, 1, ", review_ok", {std::string("{\"ok\": \"abc\"")});
    auto state = en::review_state(conn_, now);
    ASSERT_EQ(state.employees.size(), 1u);
    EXPECT_EQ(state.employees[0].warnings.at(0).key, "hours");
    EXPECT_EQ(state.open, 1);
}

// A last day within the period makes it a last paycheck. Lee's date is the last day of the period,
// the 24th, and counts even with blanks around it. Abel leaves on the 25th, one day later, and so
// gets the warning for 8 hours against 40. His low net of 128.00 is explained by those hours and
// not reported again.
TEST_F(ReviewDb, TheLastPaycheckMayBeShort) {
    employee(1, "Lee", ", term_date", ", ' 2026-01-24 '");
    employee(2, "Abel", ", term_date", ", '2026-01-25'");
    usual_checks(1);
    usual_checks(2);
    const auto now = run("2026-01-30", "draft", std::string("regular"), std::monostate{}, 1,
                         "2026-01-18", "2026-01-24");
    for (std::int64_t e : {1, 2}) {
        line(now, e, {{"reg_hours", 8}, {"rate", 20}, {"gross", 160}, {"net", 128}});
        input(now, e);
    }
    auto checks = en::review_checks(conn_, now);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].employee_id, 2);
    EXPECT_EQ(keys(checks[0].warnings), std::vector<std::string>{"hours"});
}

// A year of history reads only the six newest lines of each person: what they show is what every
// line read in full shows, on one with more than six, voided ones and a sister company's.
TEST_F(ReviewDb, AYearOfHistoryShowsWhatEveryLineReadInFullShows) {
    // Both companies get the same EIN and allow it to be shared. Even so, a check paid by the
    // second company must stay out of the history of the first.
    conn_.execute("UPDATE companies SET ein='38-1234567', ein_shared_ok=1");
    employee(1, "Lee");
    const auto ded = [](const std::string& type, double amount) {
        return json{{"type", type}, {"name", type}, {"amount", amount}};
    };
    // Nine finished weekly checks with union dues from the fourth on and a 401(k) on the third
    // alone (too old to count); each detail holds more than the deductions.
    std::map<std::string, std::string> details;
    // Pay dates run weekly from 2026-01-02 to 2026-02-27, and hours, gross and net grow by one
    // each week, so a figure tells which week a line came from: 48 hours is the ninth. The nested
    // taxes and the notes are there to be left behind when the deductions are taken out.
    for (int k = 0; k < 9; ++k) {
        const std::string d =
            tw::dates::iso(tw::dates::parse_date("2026-01-02") + std::chrono::days(7 * k));
        json detail = {
            {"taxes", {{"fit", 12.5}, {"nested", json::array({1, 2, {{"a", nullptr}}})}}},
            {"deductions", json::array()},
            {"notes", "week " + std::to_string(k)}};
        if (k >= 3)
            detail["deductions"].push_back(ded("posttax", 22));
        if (k == 2)
            detail["deductions"].push_back(ded("pretax_401k", 31.5));
        if (k == 8)
            detail["deductions"].push_back({{"type", "hsa_pretax"}, {"amount", 0}, {"wanted", 5}});
        details[d] = detail.dump();
        line(run(d), 1, {{"reg_hours", 40 + k}, {"rate", 20}, {"gross", 800 + k}, {"net", 640 + k}},
             details[d]);
    }
    // Never compared with: the newest checks, voided, and one of the sister company of the EIN.
    line(run("2026-03-06", "void"), 1, {{"reg_hours", 2}, {"gross", 9}, {"net", 9}});
    line(run("2026-03-06", "final", std::string("regular"), std::monostate{}, 2), 1,
         {{"reg_hours", 2}, {"gross", 9}, {"net", 9}});
    // A detail that reads as no record keeps no deductions, however they are written in it.
    const std::string broken = R"({"deductions": [{"type": "posttax", "amount": 22}], "x": 1e999})";
    // 1e999 is too large for a double, so the whole text fails to read even though its deductions
    // come first and are well formed. The line itself still counts with its 50 hours, and as the
    // newest it takes the first of the six places.
    line(run("2026-03-06", "final", std::string("imported")), 1,
         {{"reg_hours", 50}, {"gross", 850}, {"net", 650}}, broken);
    const auto now = run("2026-03-13", "draft");
    line(now, 1, {{"reg_hours", 45}, {"rate", 20}, {"gross", 900}, {"net", 700}},
         json{{"deductions", json::array({ded("posttax", 22), ded("pretax_401k", 36)})}}.dump());
    input(now, 1);

    auto h = en::review_history(conn_, run_row(now), {1});
    ASSERT_EQ(h.size(), 1u);
    const auto& l = h.at(1);
    EXPECT_EQ(pay_dates(l), (std::vector<std::string>{"2026-03-06", "2026-02-27", "2026-02-20",
                                                      "2026-02-13", "2026-02-06", "2026-01-30"}));
    EXPECT_EQ(l[0].net, 650.0);
    EXPECT_EQ(l[0].detail, json::object());
    EXPECT_EQ(l[1].reg_hours, 48.0);
    EXPECT_EQ(l[5].gross, 804.0);
    // Each kept line as read in full, then its deductions as kept.
    for (std::size_t i = 1; i < l.size(); ++i) {
        // The loop starts at the second line because the newest one is the imported check, whose
        // text is not in this map. What is kept must be the deductions just as written and nothing
        // else, so the taxes and notes have to be gone.
        const json full = en::read_detail(details.at(l[i].pay_date));
        EXPECT_EQ(l[i].detail, json({{"deductions", full.at("deductions")}})) << l[i].pay_date;
    }
    // The amount wanted has to survive as well, because a deduction of 0 with an amount wanted
    // still counts as had.
    EXPECT_EQ(l[1].detail["deductions"].at(1).at("wanted"), 5);
    // The warnings are those of the same six lines each read in full.
    auto whole = l;
    // Builds the same six lines again with each detail read in full, to compare the warnings drawn
    // from the kept deductions with those drawn from everything.
    for (auto& one : whole) {
        one.detail = one.pay_date == "2026-03-06" ? en::read_detail(broken)
                                                  : en::read_detail(details.at(one.pay_date));
        one.deduction_types.reset(); // the deductions read from the whole detail at the check
    }
    const auto checks = en::review_checks(conn_, now);
    en::ReviewContext ctx;
    ctx.company_history = true;
    ctx.period_start = run_row(now).text("period_start");
    ctx.period_end = run_row(now).text("period_end");
    // No labels are given here, so the text names the raw type. That is harmless between the two
    // calls below, which share this context; against the warnings from the database only the key
    // is compared.
    ctx.deduction_label = [](const std::string&) { return std::string(); };
    en::ReviewFigures figures;
    figures.employee_id = 1;
    figures.reg_hours = 45;
    figures.rate = 20;
    figures.gross = 900;
    figures.net = 700;
    figures.detail = en::read_detail(
        json{{"deductions", json::array({ded("posttax", 22), ded("pretax_401k", 36)})}}.dump());
    en::ReviewInput inp;
    const auto kept = en::line_warnings(ctx, figures, inp, l);
    EXPECT_EQ(kept, en::line_warnings(ctx, figures, inp, whole));
    ASSERT_EQ(checks.size(), 1u);
    // The 401(k) is new among the six: the one that had it is the seventh newest.
    ASSERT_EQ(kept.size(), 1u);
    // The 401(k) was on the check of 2026-01-16, before the oldest kept line of 2026-01-30, so it
    // counts as new. The dues are on kept lines and give no warning.
    EXPECT_EQ(kept[0].key, "deduction:pretax_401k");
    EXPECT_EQ(checks[0].warnings.size(), 1u);
    EXPECT_EQ(checks[0].warnings[0].key, "deduction:pretax_401k");
}

// Of each earlier line's detail the history keeps the deductions as reading the whole detail
// finds them, and none of a detail that doesn't read: a table of stored texts, well formed or not.
TEST_F(ReviewDb, HistoryKeepsTheDeductionsAWholeReadingOfTheDetailFinds) {
    // 512 lists inside each other. Two of the texts place it at depths one apart, so that a limit
    // on nesting would have to fall at the same point in both ways of reading.
    const std::string deep = std::string(512, '[') + std::string(512, ']');
    const std::vector<std::string> texts = {
        R"({"deductions": [{"type": "posttax", "amount": 22}], "x": 1e999})",
        R"({"deductions": [1], "x": 1.7e308, "y": -2.5E-400, "z": 0e999999})",
        R"({"x": 123456789012345678901234567890, "deductions": [1]})",
        "{\"x\": 1" + std::string(310, '0') + ", \"deductions\": [1]}",
        "{\"x\": 1" + std::string(290, '0') + ", \"deductions\": [1]}",
        R"({"x": "\ud800", "deductions": [1]})",
        R"({"x": "\udc00", "deductions": [1]})",
        R"({"x": "\ud83d\ude00 \u00e9 \u0000 \/", "deductions": [1]})",
        R"({"deductions": [1], "deductions": [2]})",
        R"({"deduction\u0073": [3], "other": [4]})",
        R"({"deductions": [1]} x)",
        R"({"deductions": [1],})",
        R"({"a": 01, "deductions": [1]})",
        R"({"a": 1., "deductions": [1]})",
        R"({"a": -, "deductions": [1]})",
        "{\"a\": \"tab\there\", \"deductions\": [1]}",
        "{\"a\": \"\xC3\xA9\", \"deductions\": [1]}",
        "{\"a\": \"\xC3\", \"deductions\": [1]}",
        "{\"a\": \"\xED\xA0\x80\", \"deductions\": [1]}",
        "{\"a\": \"\xF4\x90\x80\x80\", \"deductions\": [1]}",
        "{\"a\": \"\xF0\x9F\x98\x80\", \"deductions\": [1]}",
        "{\"deductions\": 1, \"a\": " + deep + "}",
        "{\"deductions\": 1, \"a\": [" + deep + "]}",
        R"([{"deductions": [1]}])",
        " \t{\"deductions\": [true, null, \"x\", {\"a\": [false]}]}\r\n ",
        R"({"deductions": {"type": "posttax"}})",
        R"({"a": tru, "deductions": [1]})",
        R"({"a": "\q", "deductions": [1]})",
        R"({"deductions": [1, ]})",
        "\xEF\xBB\xBF{\"deductions\": [1]}",
        R"({"deductions": [{"type": "hsa_pretax", "amount": 0, "wanted": 5.25}]})",
    };
    const auto old = run("2026-01-09");
    const auto now = run("2026-01-16", "draft");
    std::vector<std::int64_t> ids;
    // Each text gets an employee of its own on the same payroll, with the id one above its index,
    // so the loop below can find the way back from index to line.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto id = std::int64_t(i) + 1;
        employee(id, "E" + std::to_string(id));
        line(old, id, {{"net", 1}}, texts[i]);
        ids.push_back(id);
    }
    const auto h = en::review_history(conn_, run_row(now), ids);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // read_detail is the measure here: the history must keep a repeated key's deductions, or
        // drop a broken text, just as a full reading does. Deductions that are no list are kept as
        // they are, and it is left to the checks to ignore them.
        const json whole = en::read_detail(texts[i]);
        const json want = whole.contains("deductions")
                              ? json{{"deductions", whole.at("deductions")}}
                              : json::object();
        EXPECT_EQ(h.at(std::int64_t(i) + 1).at(0).detail, want) << texts[i].substr(0, 80);
    }
    // The table holds both kinds.
    EXPECT_EQ(en::read_detail(texts[1]).at("deductions"), json::array({1}));
    // Guards the table itself. If read_detail took every text for broken, or took each one for
    // good, the comparison above could still pass while showing little; one readable and one
    // unreadable text are therefore held to fixed results.
    EXPECT_EQ(en::read_detail(texts[0]), json::object());
}
