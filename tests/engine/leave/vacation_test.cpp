/*
 * Checks the seniority schedule behind vacation weeks: reading it from JSON, typed text or the
 * settings form, writing it back, and choosing the weeks that apply on a pay date. Schedules pass
 * through parse_steps as sorted pairs of years and weeks; steps_json writes the stored form and
 * steps_text the editable one. The form tests stop at the text, which is checked later when it is
 * read. No database is used: small builders make the company and employee structs, and rows made
 * from JSON stand in for stored ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "engine/leave/vacation.hpp"
#include "rows.hpp"

namespace en = tw::engine;
using en::Step;
using en::Steps;
using tw::dates::parse_date;

namespace {

// The two refusal sentences are compared word for word, so a change of wording in the engine has
// to be made here too.
const char* const SEP = "Write each step as 'years = weeks', e.g. 1 = 2";
const char* const RANGE = "Each step needs years of service >= 0 and weeks from 0 to 51.99";

// The sentence a refused schedule carries, or "" when it reads.
std::string refusal(const std::string& text) {
    // Only UserError is caught, since that is the kind meant to be shown to the person typing.
    // Anything else escapes and fails the test.
    try {
        en::parse_steps(text);
    } catch (const tw::UserError& e) {
        return e.what();
    }
    return "";
}

en::VacationCompany company(const char* steps, const char* mode = "anniversary") {
    en::VacationCompany c;
    c.vac_steps = steps;
    c.vac_step_mode = mode;
    return c;
}

// The fixed weeks are what the result falls back to when no schedule applies. An empty hire date
// means that none is known.
en::VacationEmployee employee(const char* steps, const char* hire, double fixed = 0) {
    en::VacationEmployee e;
    e.vac_steps = steps;
    e.hire_date = hire;
    e.vac_weeks_per_year = fixed;
    return e;
}

} // namespace

TEST(VacationNumText, CommasTwoDecimalsTrailingZerosDropped) {
    struct Case {
        double x;
        const char* want;
    };
    // Rounding to two decimals comes first, and commas and trimming follow: 999.999 becomes
    // 1000.00 and then "1,000". A small negative keeps its sign, so -0.001 gives "-0". 2.675 is
    // stored slightly below its decimal value and rounds down, and 0.125 is an exact tie that goes
    // to the even digit.
    const Case cases[] = {
        {1248, "1,248"},
        {2.5, "2.5"},
        {5.0, "5"},
        {0, "0"},
        {51.999, "52"},
        {7.50, "7.5"},
        {8.0, "8"},
        {1752.59, "1,752.59"},
        {34.666, "34.67"},
        {0.004, "0"},
        {1234567.891, "1,234,567.89"},
        {-0.001, "-0"},
        {-1234.5, "-1,234.5"},
        {999.999, "1,000"},
        {2.675, "2.67"}, // "%.2f" on the binary value, not the half-up money rounding
        {0.125, "0.12"},
        {100, "100"},
        {123456, "123,456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::num_text(c.x), c.want) << c.x;
}

TEST(VacationSteps, ReadsJsonAndTypedForms) {
    struct Case {
        const char* text;
        Steps want;
    };
    // Blank text, "off" and an empty list all give no steps. Semicolons and line ends separate
    // steps, while =, ->, : and a comma separate years from weeks. The result is sorted by years
    // and then weeks, so 2=3 and 2=1 come back as (2, 1), (2, 3), both kept. JSON numbers may be
    // quoted.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"off", {}},
        {"[]", {}},
        {"[[0,1],[5,2]]", {{0, 1}, {5, 2}}},
        {"[[\"0\", \" 1 \"], [5.0, 2]]", {{0, 1}, {5, 2}}},
        {"0=1; 5 = 2 weeks", {{0, 1}, {5, 2}}},
        {"1 -> 1 week", {{1, 1}}},
        {"3: 2", {{3, 2}}},
        {"3, 2", {{3, 2}}},
        {"5=2\n0=1", {{0, 1}, {5, 2}}},
        {"2=3\r\n\n2=1", {{2, 1}, {2, 3}}},
        {"1 = 51.999", {{1, 51.999}}},
        {"+2 = .5", {{2, 0.5}}},
        {"1 = 2.", {{1, 2}}},
        {"[[0.0, 1.0], [5.0, 2.5]]", {{0, 1}, {5, 2.5}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::parse_steps(c.text), c.want) << c.text;
}

TEST(VacationSteps, RefusesWithTheSentenceToShow) {
    struct Case {
        const char* text;
        std::string want;
    };
    // JSON of the wrong shape is not refused as JSON but read again as typed text and split at its
    // first separator, which is why the messages quote scraps such as '[[0'. A hyphen does not
    // separate, because it may be a minus sign: "1 - 2" fails for want of a separator, while "-1 =
    // 2" reads and then fails the range. "off" has to be in lower case.
    const Case cases[] = {
        {"OFF", SEP},
        {"1 2", SEP},
        {"1 - 2", SEP},
        {"-1 = 2", RANGE},
        {"1 = 52", RANGE},
        {"1 = -1", RANGE},
        {"[[0, 52]]", RANGE},
        {"[[-1, 2]]", RANGE},
        {"1 = 2 Weeks", "'2 Weeks' is not a number"},
        // An exponent is no way a person types years or weeks: never a step of 10 years.
        {"1e1 = 2", "'1e1' is not a number"},
        {"1 = 1e1", "'1e1' is not a number"},
        {"1 = 2=3", "'2=3' is not a number"},
        {"x = 2", "'x' is not a number"},
        // the first bad line stops the reading before any step is checked
        {"1 = 60\n2 = y", "'y' is not a number"},
        // nan, infinities and Python's other float() spellings are no number of weeks
        {"1 = nan", "'nan' is not a number"},
        {"nan = 1", "'nan' is not a number"},
        {"1 = inf", "'inf' is not a number"},
        {"1 = -Infinity", "'-Infinity' is not a number"},
        {"1e400 = 1", "'1e400' is not a number"},
        {"1_000 = 1", "'1_000' is not a number"},
        // JSON true/false are not numbers: the text falls to the typed form and is refused there
        {"[[true, 1]]", "'[[true' is not a number"},
        {"[[0, false]]", "'[[0' is not a number"},
        {"[[\"nan\", 1]]", "'[[\"nan\"' is not a number"},
        {"[[0, 1, 2]]", "'[[0' is not a number"},
        {"5", SEP},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text), c.want) << c.text;
    // Too large for a double, so the schedule is refused. Only the kind of error is checked here,
    // not its sentence.
    EXPECT_THROW(en::parse_steps("[[1, 1e400]]"), tw::UserError);
}

TEST(VacationSteps, StoredFormWrittenExactly) {
    EXPECT_EQ(en::steps_json({}), "");
    // Whole numbers are written with ".0" so that equal schedules give the same stored text.
    EXPECT_EQ(en::steps_json({{0, 1}, {5, 2}}), "[[0.0, 1.0], [5.0, 2.0]]");
    EXPECT_EQ(en::steps_json({{0, 1}, {5, 2}, {10, 3.5}}), "[[0.0, 1.0], [5.0, 2.0], [10.0, 3.5]]");
    EXPECT_EQ(en::steps_json({{2.5, 51.999}}), "[[2.5, 51.999]]");
    // An exponent is fine in the stored JSON, although the typed form refuses one.
    EXPECT_EQ(en::steps_json({{0.1, 1e-05}}), "[[0.1, 1e-05]]");
    // JSON has no nan, so writing must stop instead of storing text that could not be read back.
    EXPECT_THROW(en::steps_json({{std::nan(""), 1}}), std::invalid_argument);
    // every written schedule reads back as itself
    const Steps s = {{0, 1}, {2.5, 1.75}, {10, 3.5}};
    EXPECT_EQ(en::parse_steps(en::steps_json(s)), s);
}

TEST(VacationSteps, TypedFormForEditing) {
    EXPECT_EQ(en::steps_text("[[0.0, 1.0], [5.0, 2.5]]"), "0 = 1\n5 = 2.5");
    EXPECT_EQ(en::steps_text(" off "), "off");
    EXPECT_EQ(en::steps_text(""), "");
    // Text that does not read is handed back unchanged, so the person can correct what was typed
    // instead of losing it.
    EXPECT_EQ(en::steps_text("1 = 2 Weeks"), "1 = 2 Weeks");
    EXPECT_EQ(en::steps_text("5=2;0=1"), "0 = 1\n5 = 2");
    // at most two decimals are shown: 51.999 shows as 52, which is refused when saved unchanged
    EXPECT_EQ(en::steps_text("[[1.0, 51.999]]"), "1 = 52");
    // Follows the rounding through: the shown "1 = 52" lies over the limit of 51.99.
    EXPECT_EQ(refusal(en::steps_text("[[1.0, 51.999]]")), RANGE);
}

TEST(VacationSteps, FromTheSettingsForm) {
    // Years and weeks are paired by position. The second row is blank in both boxes and is
    // dropped, and the 7 has no weeks entry at all beside it, so it is dropped without an error.
    // Spaces around a number are trimmed.
    en::FormFields rows = {{"vac_steps_rows", {"1"}},
                           {"step_years", {"1", "", "  5 ", "7"}},
                           {"step_weeks", {"2", " ", "3"}}};
    EXPECT_EQ(en::steps_from_form(rows), "1 = 2\n5 = 3");
    // Here the weeks box was sent but is empty, which is refused, unlike the missing entry above.
    // The marker field selects the rows editor by being present, even with an empty value.
    en::FormFields half = {{"vac_steps_rows", {""}}, {"step_years", {"4"}}, {"step_weeks", {""}}};
    try {
        en::steps_from_form(half);
        // Reached only if nothing was thrown; without it the test would pass when the half-filled
        // row is accepted.
        ADD_FAILURE() << "a row with one box empty was taken";
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "each step needs both years of service and weeks");
    }
    EXPECT_EQ(en::steps_from_form({{"vac_steps_rows", {}}}), "");
    // the rows editor wins over the older box
    EXPECT_EQ(en::steps_from_form({{"vac_steps_rows", {"1"}}, {"vac_steps", {"0 = 1"}}}), "");
    EXPECT_EQ(en::steps_from_form({{"vac_steps", {"0 = 1\n5 = 2"}}}), "0 = 1\n5 = 2");
    EXPECT_EQ(en::steps_from_form({{"vac_steps", {""}}}), "");
    // No value means that the form carried no schedule fields, which a caller must tell apart from
    // "", a schedule that was emptied.
    EXPECT_EQ(en::steps_from_form({{"first_name", {"Ann"}}}), std::nullopt);
    // the rows' texts are checked only when read
    EXPECT_EQ(en::steps_from_form(
                  {{"vac_steps_rows", {"1"}}, {"step_years", {"x"}}, {"step_weeks", {"2"}}}),
              "x = 2");
}

TEST(VacationSeniority, YearsOfService) {
    struct Case {
        const char* hire;
        const char* on;
        int want;
    };
    // Service is counted in whole years and is 0 before the hire date. Someone hired on February
    // 29 completes a year on March 1 when the year has no such day, so February 28, 2025 still
    // gives 4. A time after the hire date is ignored.
    const Case cases[] = {
        {"2020-03-15", "2025-03-14", 4},          {"2020-03-15", "2025-03-15", 5},
        {"2020-03-15", "2019-12-31", 0},          {"2020-02-29", "2025-02-28", 4},
        {"2020-02-29", "2025-03-01", 5},          {"2020-02-29", "2024-02-29", 4},
        {"2020-03-15 08:00:00", "2021-03-15", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::years_of_service(c.hire, parse_date(c.on)), c.want) << c.hire << " " << c.on;
    // Month and day need two digits; a loose date is an error, not a guess.
    EXPECT_THROW(en::years_of_service("2020-3-15", parse_date("2025-01-01")),
                 std::invalid_argument);
}

TEST(VacationSeniority, WeeksInEffectOnAPayDate) {
    struct Case {
        const char* mode;
        const char* pay_date;
        double weeks;
        const char* note;
    };
    // schedule (1, 1), (5, 2), hired 2023-06-01
    const Case cases[] = {
        {"anniversary", "2024-05-31", 1, "0 years of service -> 1 week"},
        {"anniversary", "2024-06-01", 1, "1 year of service -> 1 week"},
        {"anniversary", "2028-05-31", 1, "4 years of service -> 1 week"},
        {"anniversary", "2028-06-01", 2, "5 years of service -> 2 weeks"},
        {"", "2028-06-01", 2, "5 years of service -> 2 weeks"},
        {"jan1", "2028-01-01", 1, "4 years of service -> 1 week"},
        {"jan1", "2028-12-31", 1, "4 years of service -> 1 week"},
        {"jan1", "2029-01-01", 2, "5 years of service -> 2 weeks"},
        {"jan1", "2029-12-31", 2, "5 years of service -> 2 weeks"},
    };
    // Three fixed weeks appear nowhere in the expected results, so falling back to them by mistake
    // would be seen.
    const auto emp = employee("", "2023-06-01", 3);
    for (const auto& c : cases) {
        auto got =
            en::effective_vac_weeks(company("[[1.0, 1.0], [5.0, 2.0]]", c.mode), emp, c.pay_date);
        EXPECT_EQ(got.weeks, c.weeks) << c.mode << " " << c.pay_date;
        EXPECT_EQ(got.note, c.note) << c.mode << " " << c.pay_date;
    }
}

TEST(VacationSeniority, StepsAndFallbacks) {
    const auto co = company("0 = 1\n5 = 2");
    // two steps at the same years: the one with more weeks; 2.5 years first applies at 3
    auto two = en::effective_vac_weeks(co, employee("2=3\n2=1", "2020-01-01"), "2022-01-01");
    EXPECT_EQ(two.weeks, 3);
    EXPECT_EQ(two.note, "2 years of service -> 3 weeks");
    auto half = employee("0 = 1\n2.5 = 1.5", "2020-01-01");
    // Whole years are compared with the step: 2 is below 2.5 up to December 31, 2022, and 3 passes
    // it the next day.
    EXPECT_EQ(en::effective_vac_weeks(co, half, "2022-12-31").weeks, 1);
    EXPECT_EQ(en::effective_vac_weeks(co, half, "2023-01-01").weeks, 1.5);
    EXPECT_EQ(en::effective_vac_weeks(co, half, "2023-01-01").note,
              "3 years of service -> 1.5 weeks");
    // "off" keeps the fixed weeks whatever the company's schedule
    auto off = en::effective_vac_weeks(co, employee(" off ", "2000-01-01", 3), "2026-01-09");
    EXPECT_EQ(off.weeks, 3);
    EXPECT_EQ(off.note, "");
    // an own schedule that does not read: fixed weeks, even with a valid company schedule
    auto bad = en::effective_vac_weeks(co, employee("1 = 2 Weeks", "2000-01-01", 3), "2026-01-09");
    EXPECT_EQ(bad.weeks, 3);
    EXPECT_EQ(bad.note, "Seniority schedule is not valid - used the fixed vacation weeks.");
    auto bad_co =
        en::effective_vac_weeks(company("1 = nan"), employee("", "2000-01-01", 2), "2026-01-09");
    EXPECT_EQ(bad_co.weeks, 2);
    EXPECT_EQ(bad_co.note, "Seniority schedule is not valid - used the fixed vacation weeks.");
    // the company's schedule is not read when the employee's own gives steps
    EXPECT_EQ(
        en::effective_vac_weeks(company("junk"), employee("0 = 4", "2000-01-01"), "2026-01-09")
            .weeks,
        4);
    // no hire date: the note only when there is a schedule
    auto no_hire = en::effective_vac_weeks(co, employee("", "", 2), "2026-01-09");
    EXPECT_EQ(no_hire.weeks, 2);
    EXPECT_EQ(no_hire.note,
              "No hire date - seniority schedule not applied; used the fixed vacation weeks.");
    // With no schedule anywhere, the missing hire date changes nothing, so no note is given.
    auto none = en::effective_vac_weeks(company(""), employee("", "", 2), "2026-01-09");
    EXPECT_EQ(none.weeks, 2);
    EXPECT_EQ(none.note, "");
    // a pay date or hire date that is no date is the caller's error
    EXPECT_THROW(en::effective_vac_weeks(co, employee("", "2020-01-01"), "soon"),
                 std::invalid_argument);
    // An unreadable date throws, whereas an unreadable schedule falls back to the fixed weeks with
    // a note.
    EXPECT_THROW(en::effective_vac_weeks(co, employee("", "01/02/2020"), "2026-01-09"),
                 std::invalid_argument);
}

TEST(VacationSeniority, SettingsReadFromRows) {
    // Numbers stored as text are read as numbers, null becomes empty text or 0, and an empty
    // divisor means none was set, which leaves the choice to the company or the automatic rule.
    auto e = en::read_vacation_employee(row(
        R"({"id": 7, "first_name": "Ann", "hire_date": "2020-01-01", "vac_weeks_per_year": "2",
            "vac_steps": null, "vac_divisor": "", "vac_avg_include_paid": 1,
            "vac_opening_hours": 1200, "scheduled_hours_week": null})"));
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.vac_weeks_per_year, 2);
    EXPECT_EQ(e.vac_steps, "");
    EXPECT_FALSE(e.vac_divisor);
    EXPECT_TRUE(e.vac_avg_include_paid);
    EXPECT_EQ(e.vac_opening_hours, 1200);
    EXPECT_EQ(e.scheduled_hours_week, 0);
    auto c = en::read_vacation_company(row(R"({"vac_steps": "[[0.0, 1.0]]"})"));
    // Columns absent from the row take the defaults, so the engine gets a usable mode and basis
    // either way.
    EXPECT_EQ(c.vac_step_mode, "anniversary");
    EXPECT_EQ(c.vac_avg_basis_default, "prev_year");
    // a stored nan or text where a number belongs never reaches pay
    for (const char* bad : {R"({"vac_weeks_per_year": "nan"})", R"({"vac_divisor": "inf"})",
                            R"({"vac_opening_hours": "lots"})"})
        EXPECT_THROW(en::read_vacation_employee(row(bad)), std::invalid_argument) << bad;
    // The company's figures get the same check as the employee's: an infinite divisor would turn
    // every average into 0.
    EXPECT_THROW(en::read_vacation_company(row(R"({"vac_divisor_default": "-inf"})")),
                 std::invalid_argument);
}
