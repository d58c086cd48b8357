// A salary cut for a partial pay period: when it is cut, by how many scheduled workdays, the
// reasons and calculation as the line shows them, each workweek's share, and the date texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/line/proration.hpp"
#include "rows.hpp"

namespace en = tw::engine;
using tw::dates::parse_date;

namespace {

// No salary_full_partial key is set here, so the company switch is off and a partial period is
// cut. Adding the key would leave the tests that expect a cut without a record.
const tw::db::Row COMPANY = row(R"({"id": 1, "pay_frequency": "biweekly"})");
// Saturday 10/31/2026 to Friday 11/13/2026.
const tw::db::Row RUN = row(R"({"id": 30, "period_start": "2026-10-31",
                                "period_end": "2026-11-13", "run_type": "regular"})");

// The extra text is spliced in as raw JSON after the last member, so it must be empty or begin
// with a comma. Several tests repeat pay_type or salary_per_period in it and count on the later
// value winning over the one written here.
tw::db::Row emp_with(const std::string& extra) {
    return row(("{\"id\": 7, \"first_name\": \"Ann\", \"last_name\": \"Lee\", "
                "\"pay_type\": \"salary_exempt\", \"salary_per_period\": 2000" +
                extra + "}")
                   .c_str());
}

// Keeps the dates in the order given, without sorting them or dropping duplicates, so a test lists
// covered days in the order it wants them read.
std::vector<tw::dates::Date> days(std::initializer_list<const char*> isos) {
    std::vector<tw::dates::Date> out;
    for (const char* d : isos)
        out.push_back(parse_date(d));
    return out;
}

} // namespace

// The period holds ten weekdays, 11/2 to 11/6 and 11/9 to 11/13. A hire on Wednesday 11/4 misses
// Monday and Tuesday, which leaves 8, and 2,000 x 8 / 10 = 1,600.
TEST(SalaryProration, HiredMidPeriodPaysTheWorkdaysEmployed) {
    auto emp = emp_with(R"(, "hire_date": "2026-11-04")");
    auto pr = en::salary_proration(COMPANY, RUN, emp, nullptr, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->num, 8);
    EXPECT_EQ(pr->den, 10);
    EXPECT_EQ(pr->full, 2000.0);
    EXPECT_EQ(pr->prorated, 1600.0);
    EXPECT_EQ(pr->amount, 1600.0);
    // No line row was passed, so there is no tick to read and the amount paid equals the prorated
    // figure.
    EXPECT_FALSE(pr->override_);
    EXPECT_EQ(pr->reason, "hired Wed 11/04/2026");
    EXPECT_EQ(pr->text, "Salary prorated: 8 of 10 scheduled workdays (hired Wed 11/04/2026) = "
                        "$2,000.00 \u00d7 8/10 = $1,600.00.");
    // The sizes match den and num here because no day was paid elsewhere. With such days, employed
    // stays larger than num.
    EXPECT_EQ(pr->sched.size(), 10u);
    EXPECT_EQ(pr->employed.size(), 8u);
    // The day of hire is itself a paid day.
    EXPECT_EQ(pr->paid_days.front(), parse_date("2026-11-04"));
}

// An empty result means the salary is not cut, so a caller has to test for a record before reading
// its figures.
TEST(SalaryProration, NoRecordWhenNothingIsCut) {
    struct Case {
        const char* why;
        tw::db::Row company, run, emp;
    };
    // On its own this date cuts the salary to 8 of 10 days, so where a case uses it, the empty
    // result comes from that case's other setting.
    const auto hired_mid = R"(, "hire_date": "2026-11-04")";
    // Hire and termination dates count as worked, so the boundary dates lose nothing. The Monday
    // hire misses just a Saturday and a Sunday, which still leaves 10 of 10. A reversed period
    // gives no record, whereas a missing start date throws.
    const std::vector<Case> cases = {
        {"bonus payroll", COMPANY,
         row(R"({"id": 30, "period_start": "2026-10-31", "period_end": "2026-11-13",
                 "run_type": "bonus"})"),
         emp_with(hired_mid)},
        {"hourly employee", COMPANY, RUN,
         row(R"({"id": 7, "pay_type": "hourly", "hire_date": "2026-11-04"})")},
        {"company pays the full salary", row(R"({"id": 1, "salary_full_partial": 1})"), RUN,
         emp_with(hired_mid)},
        {"hired on the first day, terminated on the last", COMPANY, RUN,
         emp_with(R"(, "hire_date": "2026-10-31", "term_date": "2026-11-13")")},
        {"hired the Monday after a Saturday start", COMPANY, RUN,
         emp_with(R"(, "hire_date": "2026-11-02")")},
        {"fluctuating workweek hired mid-period", COMPANY, RUN,
         emp_with(R"(, "pay_type": "salary_nonexempt", "salary_method": "fww",
                     "hire_date": "2026-11-04")")},
        {"period ends before it starts", COMPANY,
         row(R"({"id": 30, "period_start": "2026-11-13", "period_end": "2026-10-31"})"),
         emp_with(hired_mid)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(en::salary_proration(c.company, c.run, c.emp, nullptr, nullptr)) << c.why;
}

// Of the six covered dates, 10/28 is outside the period and 10/31 and 11/1 are a weekend. That
// takes 11/2, 11/3 and 11/4 off the ten workdays: 7 remain, and 2,000 x 7 / 10 = 1,400.
TEST(SalaryProration, DaysPaidByAnotherGroup) {
    en::PaidElsewhere prefix;
    prefix.covered = days({"2026-10-28", "2026-10-31", "2026-11-01", "2026-11-02", "2026-11-03",
                           "2026-11-04"}); // the first lies outside the period
    prefix.prefix = true;
    prefix.through = parse_date("2026-11-04");
    prefix.run_id = 12;
    prefix.group = "Office";
    auto pr = en::salary_proration(COMPANY, RUN, emp_with(""), nullptr, &prefix);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->reason, "through 11/04/2026 already paid in payroll #12 (Office)");
    EXPECT_EQ(pr->num, 7);
    EXPECT_EQ(pr->employed.size(), 10u); // days paid elsewhere still count as employed
    EXPECT_EQ(pr->prorated, 1400.0);

    en::PaidElsewhere runs = prefix;
    // With prefix off, the reason is built from the covered dates instead of the through date,
    // which this copy still carries. Three consecutive days become one range and 11/09 stands
    // alone.
    runs.prefix = false;
    runs.covered = days({"2026-11-02", "2026-11-03", "2026-11-04", "2026-11-09"});
    pr = en::salary_proration(COMPANY, RUN, emp_with(""), nullptr, &runs);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->reason,
              "11/02/2026 to 11/04/2026 and 11/09/2026 already paid in payroll #12 (Office)");

    // a fluctuating workweek is cut for days paid elsewhere
    auto fww = emp_with(R"(, "pay_type": "salary_nonexempt", "salary_method": "fww")");
    EXPECT_TRUE(en::salary_proration(COMPANY, RUN, fww, nullptr, &runs));

    // days paid elsewhere that all lie outside the period cut nothing
    en::PaidElsewhere outside = runs;
    outside.covered = days({"2026-10-20", "2026-11-20"});
    EXPECT_FALSE(en::salary_proration(COMPANY, RUN, emp_with(""), nullptr, &outside));
}

// The paid days are 11/3 to 11/6 and then 11/9 and 11/10, since the termination day is included.
// That is 6 of 10, or 1,200.
TEST(SalaryProration, HireAndTerminationBothGiveTheirReasonHireFirst) {
    auto emp = emp_with(R"(, "hire_date": "2026-11-03", "term_date": "2026-11-10")");
    auto pr = en::salary_proration(COMPANY, RUN, emp, nullptr, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->reason, "hired Tue 11/03/2026; terminated Tue 11/10/2026");
    EXPECT_EQ(pr->num, 6);
    EXPECT_EQ(pr->prorated, 1200.0);
}

// The row has no salary_per_period, which reads as zero and does not throw. The record exists
// because days were cut, even though no money was, so callers can't take a record to mean a
// smaller amount.
TEST(SalaryProration, ZeroSalaryStillGivesARecord) {
    auto emp = row(R"({"id": 7, "pay_type": "salary_exempt", "hire_date": "2026-11-04"})");
    auto pr = en::salary_proration(COMPANY, RUN, emp, nullptr, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->full, 0.0);
    EXPECT_EQ(pr->prorated, 0.0);
    EXPECT_EQ(pr->amount, 0.0);
}

// The tick changes amount and text but not the calculation: prorated is still worked out and
// rounded to cents, so the line can show what the cut would have been.
TEST(SalaryProration, PayFullSalaryThisTimeKeepsTheProratedFigure) {
    auto emp = emp_with(R"(, "salary_per_period": 12345.67, "hire_date": "2026-11-04")");
    auto ticked = row(R"({"salary_full_ok": 1})");
    auto pr = en::salary_proration(COMPANY, RUN, emp, &ticked, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_TRUE(pr->override_);
    EXPECT_EQ(pr->amount, 12345.67);
    EXPECT_EQ(pr->prorated, 9876.54); // 12345.67 x 8 / 10 = 9876.536
    EXPECT_EQ(pr->text, "Full salary paid ($12,345.67): 'Pay full salary this time' is ticked on "
                        "this line. Prorated it would be 8 of 10 scheduled workdays (hired Wed "
                        "11/04/2026) = $12,345.67 \u00d7 8/10 = $9,876.54.");
    // An empty box reads as not ticked. The record is dereferenced straight away, which relies on
    // the mid-period hire still producing one.
    auto unticked = row(R"({"salary_full_ok": ""})");
    EXPECT_FALSE(en::salary_proration(COMPANY, RUN, emp, &unticked, nullptr)->override_);
}

// Bad input must throw and not pass as zero or unticked, since either would quietly change the
// pay. The company switch is more lenient: there the text "yes" simply reads as off.
TEST(SalaryProration, UnreadableInputsFail) {
    auto emp = emp_with(R"(, "hire_date": "2026-11-04")");
    auto bad_box = row(R"({"salary_full_ok": "yes"})");
    EXPECT_THROW(en::salary_proration(COMPANY, RUN, emp, &bad_box, nullptr), std::invalid_argument);
    auto no_start = row(R"({"id": 30, "period_end": "2026-11-13"})");
    EXPECT_THROW(en::salary_proration(COMPANY, no_start, emp, nullptr, nullptr),
                 std::invalid_argument);
    auto bad_salary = emp_with(R"(, "salary_per_period": "lots", "hire_date": "2026-11-04")");
    EXPECT_THROW(en::salary_proration(COMPANY, RUN, bad_salary, nullptr, nullptr),
                 std::invalid_argument);
    // Number parsers commonly accept the text "nan", and the value would then spread through the
    // product and the rounding, so it needs its own rejection.
    auto nan_salary = emp_with(R"(, "salary_per_period": "nan", "hire_date": "2026-11-04")");
    EXPECT_THROW(en::salary_proration(COMPANY, RUN, nan_salary, nullptr, nullptr),
                 std::invalid_argument);
}

// The denominator must not become zero, so there are two fallbacks: one for a weekly schedule
// without workdays, and one for a schedule whose workdays all miss the period.
TEST(SalaryProration, ScheduledWorkdays) {
    // a week with no workday falls back to Monday to Friday
    auto all_off = emp_with(R"(, "hire_date": "2026-11-04",
                               "week_schedule": "{\"mon\": {\"kind\": \"off\"}}")");
    auto pr = en::salary_proration(COMPANY, RUN, all_off, nullptr, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->den, 10);
    // Saturdays only, in a period of Monday 11/2 to Friday 11/6: every day is a workday
    auto saturdays = emp_with(R"(, "hire_date": "2026-11-04",
                    "week_schedule": "{\"sat\": {\"kind\": \"fixed\", \"hours\": 8}}")");
    // No Saturday falls between these dates, so the five calendar days become the schedule. The
    // Wednesday hire leaves Wednesday to Friday, 3 of 5.
    auto week = row(R"({"id": 31, "period_start": "2026-11-02", "period_end": "2026-11-06"})");
    pr = en::salary_proration(COMPANY, week, saturdays, nullptr, nullptr);
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->den, 5);
    EXPECT_EQ(pr->num, 3);
}

// The result has one share per start date, in the same order. A row runs to the day before the
// next start, and the last one to the end date passed in. A row without workdays gets 1.0, so it
// isn't cut.
TEST(SalaryProration, WeekCoverage) {
    auto emp = emp_with(R"(, "hire_date": "2026-11-04")");
    auto pr = *en::salary_proration(COMPANY, RUN, emp, nullptr, nullptr);
    // Monday workweeks: the Saturday piece holds no workday, the first full week 3 of 5
    auto shares = en::salary_week_coverage(pr, {"2026-10-31", "2026-11-02", "2026-11-09"},
                                           parse_date("2026-11-13"));
    EXPECT_EQ(shares, (std::vector<double>{1.0, 0.6, 1.0}));
    // hired on the Thursday: 2 of 3 workdays in a last row cut short by the period end
    auto late = *en::salary_proration(COMPANY, RUN, emp_with(R"(, "hire_date": "2026-11-12")"),
                                      nullptr, nullptr);
    // A start may carry a time part. The first row, 11/9 and 11/10, lies wholly before the hire
    // and gets 0.0. The second gets 2/3, rounded to six places, which is why an exact comparison
    // works.
    shares = en::salary_week_coverage(late, {"2026-11-09T00:00", "2026-11-11"},
                                      parse_date("2026-11-13"));
    EXPECT_EQ(shares, (std::vector<double>{0.0, 0.666667}));
}

// A range with equal ends prints as a single date. Adjacent ranges are not merged: 11/03 and 11/04
// touch but stay apart, so the caller has to join consecutive days first.
TEST(SalaryProration, DateTexts) {
    const auto d = parse_date("2026-11-04");
    EXPECT_EQ(en::date_ranges_text({{d, d}}), "11/04/2026");
    EXPECT_EQ(en::date_ranges_text({{parse_date("2026-11-02"), parse_date("2026-11-03")},
                                    {d, d},
                                    {parse_date("2026-11-09"), parse_date("2026-11-10")}}),
              "11/02/2026 to 11/03/2026, 11/04/2026 and 11/09/2026 to 11/10/2026");
}

// Numbers and texts are read differently: the number 1.7 counts as on, but the text "1.5" is off.
// Spaces around a whole number in text are ignored, and unreadable text is off without an error.
TEST(SalaryProration, CompanySwitch) {
    struct Case {
        const char* company;
        bool on;
    };
    for (const auto& c : std::vector<Case>{{R"({"salary_full_partial": 1})", true},
                                           {R"({"salary_full_partial": 2})", true},
                                           {R"({"salary_full_partial": " 1 "})", true},
                                           {R"({"salary_full_partial": 1.7})", true},
                                           {R"({"salary_full_partial": 0})", false},
                                           {R"({"salary_full_partial": ""})", false},
                                           {R"({"salary_full_partial": null})", false},
                                           {R"({"salary_full_partial": "yes"})", false},
                                           {R"({"salary_full_partial": "1.5"})", false},
                                           {R"({"id": 1})", false}}) {
        auto company = row(c.company);
        EXPECT_EQ(en::salary_full_partial(&company), c.on) << c.company;
    }
    // A missing company row counts as off, so the pointer may be null.
    EXPECT_FALSE(en::salary_full_partial(nullptr));
}
