// The employee page's vacation, schedule, time bank, certified payroll, family and city fields:
// their save steps on a save record built here, the schedule's older columns, the cards' context,
// and the time bank form and statement of residence as the pages answer them.
#include "support/pdf_drawn.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/real_app.hpp"

#include <httplib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/text.hpp"
#include "output/forms/residence_statement.hpp"
#include "output/forms/time_bank_form.hpp"
#include "views/employees/city.hpp"
#include "views/employees/cpfamily.hpp"
#include "views/employees/timebank.hpp"
#include "views/employees/vacation.hpp"
#include "web/help_text.hpp"
#include "web/rows.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;
using tw::views::employees::json;
using tw::views::employees::Save;

namespace {

namespace emp = tw::views::employees;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Repeated names are added and not replaced, in the order given. The seniority rows rely on this:
// the first step_years belongs with the first step_weeks, the second with the second.
web::MultiDict form_of(const Fields& fields) {
    web::MultiDict f;
    for (const auto& [k, v] : fields)
        f.add(k, v);
    return f;
}

// A row with the given columns, as the frame reads one.
db::Row row_of(const json& values) {
    // Names and values are appended in the same pass, so they stay aligned. The kind of each JSON
    // value picks the stored kind: null, 64-bit integer, double or text. Integers are tested first
    // because is_number is true for them as well. A JSON boolean would end in the text branch and
    // throw, so flags are given as 0 or 1.
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> vals;
    for (auto it = values.begin(); it != values.end(); ++it) {
        cols->push_back(it.key());
        const auto& v = it.value();
        if (v.is_null())
            vals.emplace_back();
        else if (v.is_number_integer())
            vals.emplace_back(v.get<std::int64_t>());
        else if (v.is_number())
            vals.emplace_back(v.get<double>());
        else
            vals.emplace_back(v.get<std::string>());
    }
    return db::Row(cols, std::move(vals));
}

// The save record grows fields as its steps arrive; the ones not named here start empty.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// One step run on a save record: the form, what earlier steps put in the record, the company.
struct StepRun {
    // The connection, company and form stand before the save record because members are built in
    // the order they are declared and the record is built from them.
    db::Connection conn; // the steps tested here read no database
    db::Row company;
    web::MultiDict form;
    Save save;
    // Without an emp_id the run is a save of a new employee; with one, of an existing employee,
    // whose columns a step may leave unwritten. The fixed day keeps the results independent of the
    // clock, and quiet marks a save such as an imported row.
    StepRun(const Fields& fields, const json& rec, std::optional<std::int64_t> emp_id = {},
            const json& company_cols = json::object(), bool quiet = false)
        : company(row_of(company_cols)), form(form_of(fields)), save{.conn = conn,
                                                                     .company = company,
                                                                     .form = form,
                                                                     .emp_id = emp_id,
                                                                     .today = "2026-06-01",
                                                                     .quiet = quiet} {
        save.rec = rec;
    }
};

#pragma GCC diagnostic pop

// The record the save's number steps leave for the vacation fields of a new employee.
json vacation_record(const std::string& method = "per_hour") {
    // A record that passes the vacation step without a problem, so each case shows only what its
    // own change causes. Null stands for a box left blank. The rate of 0.05 is what must survive
    // when the per-hours box is blank or refused.
    return {{"vac_method", method},
            {"vac_weeks_grant", "annual"},
            {"vac_avg_basis", ""},
            {"vac_weeks_per_year", 0.0},
            {"scheduled_hours_week", 40.0},
            {"scheduled_days_week", 5.0},
            {"vac_max_balance", nullptr},
            {"vac_carryover_cap", nullptr},
            {"vac_divisor", nullptr},
            {"vac_opening_hours", nullptr},
            {"scheduled_hours_day", nullptr},
            {"vac_avg_include_paid", 0},
            {"vac_rate", 0.05}};
}

// Comparing the joined text checks the number, the order and the wording of the problems at once,
// and a failure prints both lists on one line each.
std::string joined(const std::vector<std::string>& v) {
    return text::join(v, " | ");
}

const std::string STEP_RANGE = "Seniority step-up: Each step needs years of service >= 0 and "
                               "weeks from 0 to 51.99";

} // namespace

TEST(EmployeeVacationStep, ReadsTheRateTheStepsAndTheWeeksAverageFields) {
    // A case starts from vacation_record, lays its changes over it, runs the step with its form
    // and then compares the problems and the named entries. Entries that are not named are not
    // checked.
    struct Case {
        std::string what;
        Fields form;
        json changes; // entries changed in the record before the step
        std::vector<std::string> problems;
        json expect; // entries expected afterwards (null: the entry as given)
    };
    // The per-hours box becomes a rate with ten decimals: 30 gives 1/30 = 0.0333333333 and 24
    // gives 0.0416666667. Seniority steps are stored as text, sorted by years, with wholly blank
    // rows passed over; a half-filled row is a problem. The choice "company" stores an empty text
    // and "off" stores "off". Limits are tried on both sides: 51.99 weeks pass and 52 do not, a
    // divisor of 53 passes while 0 and 53.5 do not, and 24 hours a day pass while 24.5 do not.
    const std::vector<Case> cases = {
        {"one hour per 30 hours", {{"vac_per_hours", "30"}}, {}, {}, {{"vac_rate", 0.0333333333}}},
        {"one hour per 24 hours",
         {{"vac_per_hours", " 24 "}},
         {},
         {},
         {{"vac_rate", 0.0416666667}}},
        {"per-hours box 0",
         {{"vac_per_hours", "0"}},
         {},
         {"'Earn 1 hour for every ___ hours worked' must be a number greater than 0"},
         {{"vac_rate", 0.05}}},
        {"per-hours box blank: the accrual box decides",
         {{"vac_per_hours", ""}},
         {},
         {},
         {{"vac_rate", 0.05}}},
        {"per-hours box not a number",
         {{"vac_per_hours", "ten"}},
         {},
         {"'Earn 1 hour for every ___ hours worked' must be a number like 0.0417 or a fraction "
          "like 1/24 (got \"ten\")."},
         {{"vac_rate", 0.05}}},
        {"no method", {}, {{"vac_method", ""}}, {"Choose a vacation accrual method"}, {}},
        {"steps from the rows editor",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", "1"},
          {"step_weeks", "2"},
          {"step_years", "5"},
          {"step_weeks", "3"}},
         {},
         {},
         {{"vac_steps", "[[1.0, 2.0], [5.0, 3.0]]"}}},
        {"steps typed in the other order",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", "5"},
          {"step_weeks", "3"},
          {"step_years", ""},
          {"step_weeks", ""},
          {"step_years", "1"},
          {"step_weeks", "2"}},
         {},
         {},
         {{"vac_steps", "[[1.0, 2.0], [5.0, 3.0]]"}}},
        {"a row without weeks",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", "3"},
          {"step_weeks", ""}},
         {},
         {"Seniority step-up: each step needs both years of service and weeks"},
         {}},
        {"52 weeks",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", "3"},
          {"step_weeks", "52"}},
         {},
         {STEP_RANGE},
         {}},
        {"all rows blank",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", ""},
          {"step_weeks", ""}},
         {},
         {"Seniority step-up: enter at least one step, e.g. 1 = 2"},
         {}},
        {"the older box",
         {{"vac_steps_mode", "own"}, {"vac_steps", "0 = 1; 5 -> 2 weeks"}},
         {},
         {},
         {{"vac_steps", "[[0.0, 1.0], [5.0, 2.0]]"}}},
        {"the older box without a separator",
         {{"vac_steps_mode", "own"}, {"vac_steps", "5 weeks"}},
         {},
         {"Seniority step-up: Write each step as 'years = weeks', e.g. 1 = 2"},
         {}},
        // The boxes are read with no choice made: what is typed there is never dropped unread.
        {"steps with an exponent and no choice made",
         {{"vac_steps_rows", "1"}, {"step_years", "1e1"}, {"step_weeks", "2"}},
         {},
         {"Seniority step-up: '1e1' is not a number"},
         {}},
        {"steps with an exponent of weeks",
         {{"vac_steps_mode", "own"},
          {"vac_steps_rows", "1"},
          {"step_years", "1"},
          {"step_weeks", "1e1"}},
         {},
         {"Seniority step-up: '1e1' is not a number"},
         {}},
        {"company schedule", {{"vac_steps_mode", "company"}}, {}, {}, {{"vac_steps", ""}}},
        {"no step-up", {{"vac_steps_mode", "off"}}, {}, {}, {{"vac_steps", "off"}}},
        {"24 hours a day",
         {},
         {{"scheduled_hours_day", 24.0}},
         {},
         {{"scheduled_hours_day", 24.0}}},
        {"0 hours a day",
         {},
         {{"scheduled_hours_day", 0.0}},
         {"Scheduled hours per day must be from 0 to 24 (blank = automatic)"},
         {}},
        {"24.5 hours a day",
         {},
         {{"scheduled_hours_day", 24.5}},
         {"Scheduled hours per day must be from 0 to 24 (blank = automatic)"},
         {}},
        {"8 workdays",
         {},
         {{"scheduled_days_week", 8.0}},
         {"Workdays per week must be from 0 to 7"},
         {}},
        {"169 hours a week",
         {},
         {{"scheduled_hours_week", 169.0}},
         {"Scheduled hours per week must be from 0 to 168"},
         {}},
        {"51.99 weeks", {}, {{"vac_method", "weeks_avg"}, {"vac_weeks_per_year", 51.99}}, {}, {}},
        {"52 weeks a year",
         {},
         {{"vac_method", "weeks_avg"}, {"vac_weeks_per_year", 52.0}},
         {"Vacation weeks per year must be from 0 to 51.99"},
         {}},
        {"divisor 53", {}, {{"vac_method", "weeks_avg"}, {"vac_divisor", 53.0}}, {}, {}},
        {"divisor 0",
         {},
         {{"vac_method", "weeks_avg"}, {"vac_divisor", 0.0}},
         {"Divisor (weeks) must be between 0 and 53, or blank for Automatic"},
         {}},
        {"divisor 53.5",
         {},
         {{"vac_method", "weeks_avg"}, {"vac_divisor", 53.5}},
         {"Divisor (weeks) must be between 0 and 53, or blank for Automatic"},
         {}},
        {"grant and basis unknown",
         {},
         {{"vac_method", "weeks_avg"}, {"vac_weeks_grant", "monthly"}, {"vac_avg_basis", "x"}},
         {"Choose how vacation weeks are granted", "Choose what the average is based on"},
         {}},
        {"negative opening hours",
         {},
         {{"vac_method", "weeks_avg"}, {"vac_opening_hours", -1.0}},
         {"Opening hours worked cannot be negative"},
         {}},
        {"an empty grant becomes annual",
         {},
         {{"vac_weeks_grant", ""}},
         {},
         {{"vac_weeks_grant", "annual"}}},
        // A stored figure is read by every later change of method: its bound holds whatever
        // method is chosen today.
        {"negative weeks under another method",
         {},
         {{"vac_method", "annual"}, {"vac_weeks_per_year", -5.0}},
         {"Vacation weeks per year must be from 0 to 51.99"},
         {}},
        {"a negative divisor under another method",
         {},
         {{"vac_method", "annual"}, {"vac_divisor", -5.0}},
         {"Divisor (weeks) must be between 0 and 53, or blank for Automatic"},
         {}},
        {"negative opening hours under another method",
         {},
         {{"vac_method", "per_hour"}, {"vac_opening_hours", -5.0}},
         {"Opening hours worked cannot be negative"},
         {}},
    };
    for (const auto& c : cases) {
        json rec = vacation_record();
        // Lays the case's changes over the base record. A case written with empty braces holds a
        // JSON null, which iterates as empty, so nothing is changed.
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it)
            rec[it.key()] = it.value();
        // No emp_id is given, so the step works as for a new employee and the fields absent from
        // the form stay in the record.
        StepRun run(c.form, rec);
        emp::vacation_fields(run.save);
        // An empty expected list is a check too: it demands that the step reports nothing.
        EXPECT_EQ(joined(run.save.problems), joined(c.problems)) << c.what;
        // The fallback text "missing" keeps an entry the step removed apart from one it set to
        // null or to an empty text.
        for (auto it = c.expect.begin(); it != c.expect.end(); ++it)
            EXPECT_EQ(run.save.rec.value(it.key(), json("missing")), it.value())
                << c.what << ": " << it.key();
    }
}

// The limit of 8,784 hours is 366 days of 24 hours, the length of a leap year. Each column has its
// own sentence, and the two caps also say what a blank box means.
TEST(EmployeeVacationStep, RefusesVacationHoursNoYearHolds) {
    struct Case {
        const char* column;
        double value;
        std::string problem;
    };
    // The value 8784 itself is accepted, so the limit is inclusive. The huge figures are ordinary
    // doubles, which a test for a finite number alone would let through.
    const std::vector<Case> cases = {
        {"vac_max_balance", 1e308,
         "Maximum vacation balance must be from 0 to 8,784 (blank = no "
         "maximum)"},
        {"vac_max_balance", -8,
         "Maximum vacation balance must be from 0 to 8,784 (blank = no "
         "maximum)"},
        {"vac_carryover_cap", 9000,
         "Vacation carryover cap must be from 0 to 8,784 (blank = no "
         "cap)"},
        {"vac_rate", 1e300, "Vacation accrual amount can be at most 8,784 hours"},
        {"vac_max_balance", 8784, ""},
        {"vac_carryover_cap", 40, ""},
    };
    for (const auto& c : cases) {
        json rec = vacation_record("annual");
        rec[c.column] = c.value;
        StepRun run({}, rec);
        emp::vacation_fields(run.save);
        EXPECT_EQ(joined(run.save.problems), c.problem) << c.column << " " << c.value;
    }
    // Opening hours are tried under the weeks-average method, with all other entries valid, so
    // that the one sentence expected is the one about them.
    json rec = vacation_record("weeks_avg");
    rec["vac_opening_hours"] = 1e12;
    StepRun run({}, rec);
    emp::vacation_fields(run.save);
    EXPECT_EQ(joined(run.save.problems),
              "Opening hours worked can be at most 8,784 (a year's hours)");
}

TEST(EmployeeVacationStep, AFormWithoutTheFieldsKeepsTheStoredColumns) {
    // An existing per-hour employee saved from a page without the weeks-average fields or the
    // accrual box (an imported row): those stored columns are not written.
    json rec = vacation_record("per_hour");
    // The steps are blank in the record and absent from the form, so the check below shows whether
    // the step removes the entry and with it the write to the stored column.
    rec["vac_steps"] = "";
    // The emp_id of 7 makes this a save of an existing employee. Only then does a field that the
    // form did not send leave its column alone.
    StepRun existing({{"vac_method", "per_hour"}}, rec, 7);
    emp::vacation_fields(existing.save);
    EXPECT_TRUE(existing.save.problems.empty()) << joined(existing.save.problems);
    // Each of these entries must be gone from the record, because an entry that stayed would
    // overwrite the stored column with a blank the user never typed.
    for (const char* kept :
         {"vac_weeks_per_year", "vac_weeks_grant", "vac_divisor", "vac_avg_basis",
          "vac_avg_include_paid", "vac_opening_hours", "vac_steps", "vac_rate"})
        EXPECT_FALSE(existing.save.rec.contains(kept)) << kept;

    // The same form for a new employee writes the blanks read.
    StepRun fresh({{"vac_method", "per_hour"}}, rec);
    // For a new employee there is no stored value to protect, so the same record passes through
    // whole.
    emp::vacation_fields(fresh.save);
    EXPECT_TRUE(fresh.save.rec.contains("vac_weeks_per_year"));
    EXPECT_TRUE(fresh.save.rec.contains("vac_rate"));

    // With the fields on the page they are written.
    StepRun shown({{"vac_weeks_per_year", "0"}, {"vac_rate", "0.05"}}, rec, 7);
    // Sending the box is what counts, not its value: weeks of "0" and a rate equal to the one in
    // the record are both kept for writing.
    emp::vacation_fields(shown.save);
    EXPECT_TRUE(shown.save.rec.contains("vac_weeks_per_year"));
    EXPECT_TRUE(shown.save.rec.contains("vac_rate"));
}

TEST(EmployeeVacationCard, ShowsRatesAsTypedOrAsOneOverN) {
    // Each value is drawn in two boxes: rate is the accrual amount as text and per_hours is the "1
    // hour for every ___" figure. Both are derived from the one value and the method.
    struct Case {
        json value;
        std::string method, rate, per_hours;
    };
    // A rate that matches one over a whole number to its stored decimals is shown as a fraction:
    // 0.0333333333 as 1/30. The rate 0.0385 is not such a match, so it stays as typed, and 1 /
    // 0.0385 gives 25.97 hours. Text that cannot be read, like "abc", is shown back with the other
    // box empty. A rate of 0 also leaves that box empty, since one over zero has no value.
    const std::vector<Case> cases = {
        {0.0333333333, "per_hour", "1/30", "30"},
        {0.0416666667, "per_hour", "1/24", "24"},
        {0.0385, "per_hour", "0.0385", "25.97"},
        {"1/24", "per_hour", "1/24", "24"},
        {"abc", "per_hour", "abc", ""},
        {"0.05", "per_period", "0.05", ""},
        {3.0769230769, "per_period", "3.0769230769", ""},
        {0.0, "per_hour", "0", ""},
        {nullptr, "per_hour", "", ""},
        {"", "annual", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emp::rate_text(c.value, c.method), c.rate) << c.value.dump();
        // Under any method here other than per_hour the second box stays empty, even for a
        // readable rate such as 0.05.
        EXPECT_EQ(emp::per_hours_text(c.value, c.method), c.per_hours) << c.value.dump();
    }
}

TEST(EmployeeVacationCard, ExamplesFollowThePayFrequency) {
    // Biweekly gives 26 pay periods and 80 scheduled hours in each. The example divides 80 hours a
    // year by 26, which is 3.0769, shown as 3.08.
    const auto biweekly = row_of({{"pay_frequency", "biweekly"}});
    const json two = emp::vac_help(&biweekly);
    EXPECT_EQ(two["periods"], 26);
    EXPECT_EQ(two["hours_wk"], 80);
    EXPECT_EQ(two["examples"]["per_period"].get<std::string>(),
              "Example: 3.08 per biweekly paycheck \u2248 80 hrs/yr (80 \u00f7 26), whatever "
              "hours are worked.");
    const auto monthly = row_of({{"pay_frequency", "monthly"},
                                 {"vac_steps", "[[0.0, 1.0], [5.0, 2.5]]"},
                                 {"vac_avg_basis_default", "last_52"}});
    // With 12 periods the example works out 80 / 12 = 6.6667. The company's stored steps become
    // plain text without needless decimals, so 1.0 is shown as 1 while 2.5 keeps its fraction.
    const json month = emp::vac_help(&monthly);
    // Just the beginning of the sentence is compared, up to the worked figure, so the words after
    // the semicolon may change without failing this test.
    EXPECT_TRUE(
        text::length(month["examples"]["annual_spread"].get<std::string>()) > 0 &&
        month["examples"]["annual_spread"].get<std::string>().starts_with(
            "Example: 80. Each of the 12 monthly paychecks adds 80 \u00f7 12 = 6.6667 hours;"));
    EXPECT_EQ(month["company_steps"], "0 = 1, 5 = 2.5");
    EXPECT_EQ(month["company_basis"], "Hours worked in the last 52 weeks");
    // Without a company row the help falls back to 52 periods, 40 hours and the previous calendar
    // year.
    const json none = emp::vac_help(nullptr);
    EXPECT_EQ(none["periods"], 52);
    EXPECT_EQ(none["hours_wk"], 40);
    EXPECT_EQ(none["company_basis"], "Hours worked in the previous calendar year");
}

TEST(EmployeeScheduleStep, TheWeekFillsTheOlderColumns) {
    // Builds the boxes of the week from pairs of kind and hours. The position is the day number
    // used in the field names: 0 is Monday and 6 is Sunday.
    auto week_form = [](const std::vector<std::pair<std::string, std::string>>& days) {
        Fields f = {{"pay_type", "hourly"}};
        for (std::size_t i = 0; i < days.size(); ++i) {
            f.emplace_back("sch_kind_" + std::to_string(i), days[i].first);
            f.emplace_back("sch_hours_" + std::to_string(i), days[i].second);
        }
        return f;
    };
    // What the record holds before the step. The figures are odd on purpose for a check: workday
    // 6, 2 days, 3 hours and 6 hours agree with none of the weeks below, so finding one of them
    // afterwards shows that the step left that entry alone.
    const json older = {{"work_days", "6"},
                        {"scheduled_days_week", 2.0},
                        {"scheduled_hours_day", 3.0},
                        {"scheduled_hours_week", 6.0}};
    struct Case {
        std::string what;
        Fields form;
        std::vector<std::string> problems;
        json expect;
    };
    // Monday to Thursday have ten set hours and Friday varies, so Friday counts as a workday
    // without adding a set number of hours.
    Fields four_tens = week_form({{"fixed", "10"},
                                  {"fixed", "10"},
                                  {"fixed", "10"},
                                  {"fixed", "10"},
                                  {"variable", ""},
                                  {"off", ""},
                                  {"off", ""}});
    // Since one day varies, the week alone cannot give a total, and the typed 45 is kept as the
    // usual hours although the set days add up to 40.
    four_tens.emplace_back("scheduled_hours_week", "45");
    four_tens.emplace_back("emp_day_6", "on"); // a tick the week overrides
    // Sunday's kind is sent blank and is treated as a day off, so the workdays come out as 0 to 4.
    Fields eights = week_form({{"fixed", "8"},
                               {"fixed", "8"},
                               {"fixed", "8"},
                               {"fixed", "8"},
                               {"fixed", "8"},
                               {"off", ""},
                               {"", ""}});
    Fields long_friday = week_form({{"fixed", "8"},
                                    {"variable", ""},
                                    {"off", ""},
                                    {"off", ""},
                                    {"fixed", "25"},
                                    {"off", ""},
                                    {"off", ""}});
    // A second bad figure next to the 25-hour Friday. Just Friday's problem is expected, so the
    // usual hours are not judged while the week itself cannot be read.
    long_friday.emplace_back("scheduled_hours_week", "200");
    Fields long_usual = week_form({{"variable", ""},
                                   {"off", ""},
                                   {"off", ""},
                                   {"off", ""},
                                   {"off", ""},
                                   {"off", ""},
                                   {"off", ""}});
    // With a single varying day the usual hours are read from this box, so 200 reaches the check
    // against 168 and the record ends with 0.
    long_usual.emplace_back("scheduled_hours_week", "200");
    // The older columns are derived from the week. Five days of 8 hours give workdays 0 to 4, 5
    // days, 8 hours a day and 40 a week. Four tens and a varying Friday have no single figure for
    // a day, so hours per day becomes null. After a bad day no week is written and the workdays
    // are emptied, while a form without any schedule field leaves the whole record as it was.
    const std::vector<Case> cases = {
        {"four tens and a variable Friday",
         four_tens,
         {},
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 45.0},
          {"week_schedule",
           "{\"fri\": {\"kind\": \"variable\"}, \"mon\": {\"hours\": 10.0, \"kind\": \"fixed\"}, "
           "\"sat\": {\"kind\": \"off\"}, \"sun\": {\"kind\": \"off\"}, \"thu\": {\"hours\": "
           "10.0, \"kind\": \"fixed\"}, \"tue\": {\"hours\": 10.0, \"kind\": \"fixed\"}, \"wed\": "
           "{\"hours\": 10.0, \"kind\": \"fixed\"}}"}}},
        {"five eights",
         eights,
         {},
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", 8.0},
          {"scheduled_hours_week", 40.0}}},
        {"a 25-hour Friday: the usual hours are not checked",
         long_friday,
         {"Friday set hours: type a number of hours from 0 to 24, with at most two places after "
          "the point."},
         {{"work_days", ""}, {"scheduled_hours_day", 3.0}, {"week_schedule", "missing"}}},
        {"200 usual hours",
         long_usual,
         {"Usual hours per week must be from 0 to 168"},
         {{"scheduled_hours_week", 0.0}, {"work_days", "0"}}},
        {"a new employee's imported row without ticks or week",
         {{"pay_type", "hourly"}, {"scheduled_hours_week", "40"}},
         {},
         {{"work_days", ""}, {"week_schedule", ""}}},
        {"older fields saying an exact week",
         {{"emp_day_0", "1"}, {"emp_day_1", "1"}, {"emp_day_2", "1"}, {"emp_day_3", "1"}},
         {},
         {{"work_days", "0,1,2,3"}, {"scheduled_hours_day", 3.0}}},
        {"no schedule fields at all",
         {{"first_name", "Ann"}},
         {},
         {{"work_days", "6"}, {"week_schedule", "missing"}}},
    };
    for (const auto& c : cases) {
        // Each case is a new employee, so no stored week takes part; the next test covers saves
        // over one.
        StepRun run(c.form, older);
        emp::schedule_fields(run.save);
        EXPECT_EQ(joined(run.save.problems), joined(c.problems)) << c.what;
        // The stored week is compared as text, so its key order and spacing count: the days stand
        // in alphabetical order, with a blank after each colon and comma.
        for (auto it = c.expect.begin(); it != c.expect.end(); ++it)
            EXPECT_EQ(run.save.rec.value(it.key(), json("missing")), it.value())
                << c.what << ": " << it.key();
    }
}

// A save without the week's boxes (an import, an older form) keeps a week saved day by day; only
// an employee still on the older columns gets the week those columns say exactly.
TEST(EmployeeScheduleStep, ASaveWithoutTheWeekKeepsTheSavedWeek) {
    // A week that the older columns cannot express, because Friday varies. Replacing it with
    // anything derived from them would lose that day.
    const std::string four_tens =
        "{\"fri\": {\"kind\": \"variable\"}, \"mon\": {\"hours\": 10.0, \"kind\": \"fixed\"}, "
        "\"sat\": {\"kind\": \"off\"}, \"sun\": {\"kind\": \"off\"}, \"thu\": {\"hours\": 10.0, "
        "\"kind\": \"fixed\"}, \"tue\": {\"hours\": 10.0, \"kind\": \"fixed\"}, \"wed\": "
        "{\"hours\": 10.0, \"kind\": \"fixed\"}}";
    // The week that the ticks and figures of import_row describe: Monday to Wednesday at 8 hours
    // and the rest off.
    const std::string three_eights =
        "{\"fri\": {\"kind\": \"off\"}, \"mon\": {\"hours\": 8.0, \"kind\": \"fixed\"}, \"sat\": "
        "{\"kind\": \"off\"}, \"sun\": {\"kind\": \"off\"}, \"thu\": {\"kind\": \"off\"}, "
        "\"tue\": {\"hours\": 8.0, \"kind\": \"fixed\"}, \"wed\": {\"hours\": 8.0, \"kind\": "
        "\"fixed\"}}";
    // The record the save's number steps leave: 8 hours a day, Monday to Wednesday.
    const json typed = {
        {"scheduled_hours_day", 8.0}, {"scheduled_hours_week", 24.0}, {"scheduled_days_week", 3.0}};
    // Has the ticks and the weekly total but none of the sch_kind boxes. Three ticked days at 8
    // hours make the 24 typed here, so the older fields agree and describe one exact week.
    const Fields import_row = {{"pay_type", "hourly"},
                               {"emp_day_0", "1"},
                               {"emp_day_1", "1"},
                               {"emp_day_2", "1"},
                               {"scheduled_hours_week", "24"}};
    // Only Monday is sent. The days without boxes are expected as off, not as their stored kinds,
    // so a form with any of the week's boxes replaces the whole week.
    Fields week_boxes = {{"pay_type", "hourly"}, {"sch_kind_0", "fixed"}, {"sch_hours_0", "6"}};
    struct Case {
        std::string what;
        const Fields& form;
        json stored; // the employee's week_schedule before the save; null: a new employee
        json week_schedule;
    };
    // "missing" means the step wrote no week, so the stored one stays, even where the import
    // describes the same days. An empty stored text, or one that cannot be read as a week, does
    // not count as a saved week, and the derived one is written.
    const std::vector<Case> cases = {
        {"a saved week with a variable day", import_row, four_tens, "missing"},
        {"a saved week the older columns also say", import_row, three_eights, "missing"},
        {"no saved week yet", import_row, "", three_eights},
        {"a stored text that is no week", import_row, "not json", three_eights},
        {"a new employee", import_row, nullptr, three_eights},
        {"the week's own boxes replace a saved week", week_boxes, four_tens,
         "{\"fri\": {\"kind\": \"off\"}, \"mon\": {\"hours\": 6.0, \"kind\": \"fixed\"}, \"sat\": "
         "{\"kind\": \"off\"}, \"sun\": {\"kind\": \"off\"}, \"thu\": {\"kind\": \"off\"}, "
         "\"tue\": {\"kind\": \"off\"}, \"wed\": {\"kind\": \"off\"}}"},
    };
    for (const auto& c : cases) {
        StepRun run(c.form, typed,
                    c.stored.is_null() ? std::nullopt : std::optional<std::int64_t>(7));
        // The row as it stood before the save. The step looks here for a week worth keeping, and a
        // new employee has none.
        if (!c.stored.is_null())
            run.save.stored = row_of({{"id", 7}, {"week_schedule", c.stored}});
        emp::schedule_fields(run.save);
        EXPECT_TRUE(run.save.problems.empty()) << c.what << ": " << joined(run.save.problems);
        EXPECT_EQ(run.save.rec.value("week_schedule", json("missing")), c.week_schedule) << c.what;
    }
}

// On a fixed Monday-Friday 8 h week, hours per day 6, workdays 4 or hours per week 32 typed
// were saved as 8, 5 and 40 while the page said "Employee saved.". A box the week decides,
// changed from what was drawn to another figure, is refused beside it; left as drawn, the
// week's figures are taken.
TEST(EmployeeScheduleStep, ABoxTheWeekDecidesIsNeverReplacedWhileSaved) {
    Fields eights = {{"pay_type", "hourly"}};
    // Days 0 to 4 are set at 8 hours and days 5 and 6 are off, which is the same week as in the
    // stored row below.
    for (int i = 0; i < 7; ++i) {
        eights.emplace_back("sch_kind_" + std::to_string(i), i < 5 ? "fixed" : "off");
        eights.emplace_back("sch_hours_" + std::to_string(i), i < 5 ? "8" : "");
    }
    // Stands for what the page was drawn from. The step can tell a changed box from an untouched
    // one by comparing the typed figure with these columns.
    const json stored = {{"id", 7},
                         {"week_schedule",
                          "{\"fri\": {\"hours\": 8.0, \"kind\": \"fixed\"}, \"mon\": {\"hours\": "
                          "8.0, \"kind\": \"fixed\"}, \"sat\": {\"kind\": \"off\"}, \"sun\": "
                          "{\"kind\": \"off\"}, \"thu\": {\"hours\": 8.0, \"kind\": \"fixed\"}, "
                          "\"tue\": {\"hours\": 8.0, \"kind\": \"fixed\"}, \"wed\": {\"hours\": "
                          "8.0, \"kind\": \"fixed\"}}"},
                         {"work_days", "0,1,2,3,4"},
                         {"scheduled_hours_day", 8.0},
                         {"scheduled_days_week", 5.0},
                         {"scheduled_hours_week", 40.0}};
    // Takes the fields by value and returns the longer copy, so the shared week is not altered
    // from one case to the next.
    auto with = [](Fields f, const char* box, const char* typed) {
        f.emplace_back(box, typed);
        return f;
    };
    // The typed text and the number read from it are given separately, because the step finds the
    // text in the form and the number in the record.
    struct Case {
        const char* box;
        const char* typed;
        double read; // what the save's number step read from it
        std::string said;
    } cases[] = {
        {"scheduled_hours_day", "6", 6.0,
         "Scheduled hours per day come from the week's schedule above (8 hours): change the "
         "week to change them."},
        {"scheduled_days_week", "4", 4.0,
         "Workdays per week come from the week's schedule above (5 days): change the week to "
         "change them."},
        {"scheduled_hours_week", "32", 32.0,
         "Scheduled hours per week come from the week's schedule above (40 hours): change the "
         "week to change them."},
        // As drawn, as the week says, or blank: the week's figures, no sentence.
        {"scheduled_hours_day", "8", 8.0, ""},
        {"scheduled_days_week", "5.0", 5.0, ""},
        {"scheduled_hours_week", "", 0.0, ""},
    };
    // In the first three cases a figure differs from both the stored row and the week, so it is
    // refused. In the others "5.0" equals 5 as a number, and a blank box asks for nothing, so the
    // week decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " = " + c.typed);
        json rec = {{"scheduled_hours_day", 8.0},
                    {"scheduled_days_week", 5.0},
                    {"scheduled_hours_week", 40.0}};
        rec[c.box] = c.read;
        // The form carries the unchanged week and just one of the three older boxes; the other two
        // figures come from the record alone.
        StepRun run(with(eights, c.box, c.typed), rec, 7);
        run.save.stored = row_of(stored);
        emp::schedule_fields(run.save);
        // In the blank case the record enters with 0 hours a week and must leave with 40, so the
        // week's total really is filled in and not merely left standing.
        if (c.said.empty()) {
            EXPECT_TRUE(run.save.problems.empty()) << joined(run.save.problems);
            EXPECT_EQ(run.save.rec["scheduled_hours_day"], 8.0);
            EXPECT_EQ(run.save.rec["scheduled_days_week"], 5.0);
            EXPECT_EQ(run.save.rec["scheduled_hours_week"], 40.0);
        } else {
            EXPECT_EQ(joined(run.save.problems), c.said);
            // The problem is also tied to the name of its box, which lets the page place the
            // sentence beside it.
            ASSERT_EQ(run.save.field_problems.size(), 1u);
            EXPECT_EQ(run.save.field_problems[0].first, c.box);
            EXPECT_EQ(run.save.rec[c.box], c.read); // what was typed is kept for the page
        }
    }
    // The week changed with its boxes left as drawn: the week's new figures.
    Fields sevens = eights;
    // Turns just the set hours from 8 to 7; the days off have empty hours and are not touched.
    for (auto& [k, v] : sevens)
        if (k.starts_with("sch_hours_") && v == "8")
            v = "7";
    // The boxes still say 8 and 40, as they were drawn from the stored row, so they do not count
    // as typed changes. The new week gives 7 hours a day and 5 x 7 = 35 a week.
    StepRun run(with(with(sevens, "scheduled_hours_day", "8"), "scheduled_hours_week", "40"),
                {{"scheduled_hours_day", 8.0},
                 {"scheduled_days_week", 5.0},
                 {"scheduled_hours_week", 40.0}},
                7);
    run.save.stored = row_of(stored);
    emp::schedule_fields(run.save);
    EXPECT_TRUE(run.save.problems.empty()) << joined(run.save.problems);
    EXPECT_EQ(run.save.rec["scheduled_hours_day"], 7.0);
    EXPECT_EQ(run.save.rec["scheduled_hours_week"], 35.0);
}

// The accrual per hour worked is drawn twice, as an amount and as "1 hour for every ___ hours"
// rounded; the save read the rounded box over the amount: sent back unchanged, 0.038462 became
// 0.0384615385, and with only the amount changed to 0.05 the rate stayed 1/26.
TEST(EmployeeVacationStep, TwoBoxesOfOneRateTheChangedOneWins) {
    // One over 26 is 0.0384615..., so this rate is close to 1/26 but not equal to it. Reading the
    // rounded box back would therefore change the stored figure.
    const json stored = {{"id", 7}, {"vac_method", "per_hour"}, {"vac_rate", 0.038462}};
    // A box counts as changed when it differs from what the page would draw for the stored rate.
    // Here 20 hours give 1/20 = 0.05, which agrees with the typed amount, while 25 hours give 0.04
    // and conflict with it.
    struct Case {
        const char* what;
        const char* amount;
        double amount_read; // what the save's number step read from the amount box
        const char* per_hours;
        double want;
        std::string said;
    } cases[] = {
        {"both as drawn", "0.038462", 0.038462, "26", 0.038462, ""},
        {"the amount changed", "0.05", 0.05, "26", 0.05, ""},
        {"the hours changed", "0.038462", 0.038462, "20", 0.05, ""},
        {"both changed alike", "0.05", 0.05, "20", 0.05, ""},
        {"both changed otherwise", "0.05", 0.05, "25", 0.05,
         "The vacation accrual amount and 'Earn 1 hour for every ___ hours worked' were both "
         "changed and differ: change one of them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Confirms what the page draws for the stored rate. The cases marked as drawn depend on
        // these two texts; if the display changed, their meaning would change with it.
        EXPECT_EQ(emp::per_hours_text(0.038462, "per_hour"), "26");
        EXPECT_EQ(emp::rate_text(0.038462, "per_hour"), "0.038462");
        json rec = vacation_record();
        // The number step has already put the amount into the record, so the vacation step has to
        // decide whether that figure stands or the per-hours box replaces it.
        rec["vac_rate"] = c.amount_read;
        StepRun run(
            {{"vac_method", "per_hour"}, {"vac_rate", c.amount}, {"vac_per_hours", c.per_hours}},
            rec, 7);
        run.save.stored = row_of(stored);
        emp::vacation_fields(run.save);
        EXPECT_EQ(joined(run.save.problems), c.said);
        // In the conflicting case the typed amount stays in the record beside the problem.
        EXPECT_EQ(run.save.rec["vac_rate"], c.want);
    }
}

TEST(EmployeeTimeBankStep, ChecksModeAmountAndSignedDate) {
    // Mode, amount and date are what the record must hold after the step, also in the refused
    // cases.
    struct Case {
        Fields form;
        std::vector<std::string> problems;
        json mode, amount, date;
    };
    // One sentence covers text, infinity, an exponent, misplaced commas, a doubled dollar sign and
    // a negative amount.
    const std::string not_number = "Time bank amount each paycheck must be a number";
    const std::string bad_date = "Date the time bank form was signed must be a date written "
                                 "MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    // The limit follows the mode: 40 for hours, 10,000 for dollars and also 10,000 when no mode is
    // chosen. A figure that can be read but is too large stays in the record beside its problem,
    // while one that cannot be read becomes 0. 2.675 is refused for its third decimal, and the
    // record then holds 2.68. An unknown mode such as "weekly" is emptied without a problem. Dates
    // are stored as year, month, day, and a bad one leaves null.
    const std::vector<Case> cases = {
        {{{"tb_mode", "hours"}, {"tb_per_check", "8"}}, {}, "hours", 8.0, nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "40"}}, {}, "hours", 40.0, nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "40.5"}},
         {"Time bank hours each paycheck can be at most 40"},
         "hours",
         40.5,
         nullptr},
        {{{"tb_mode", "dollars"}, {"tb_per_check", "$1,250.50"}}, {}, "dollars", 1250.5, nullptr},
        {{{"tb_mode", "dollars"}, {"tb_per_check", "12,500"}},
         {"Time bank dollars each paycheck can be at most $10,000"},
         "dollars",
         12500.0,
         nullptr},
        {{{"tb_mode", "dollars"}, {"tb_per_check", "-5"}}, {not_number}, "dollars", 0.0, nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "abc"}}, {not_number}, "hours", 0.0, nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "inf"}}, {not_number}, "hours", 0.0, nullptr},
        {{{"tb_mode", "weekly"}, {"tb_per_check", "5"}}, {}, "", 5.0, nullptr},
        {{{"tb_mode", ""}, {"tb_per_check", "10,000.01"}},
         {"Time bank amount each paycheck can be at most 10,000"},
         "",
         10000.01,
         nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "2.675"}},
         {"Time bank amount each paycheck can have at most 2 decimal places"},
         "hours",
         2.68,
         nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "2.75"}}, {}, "hours", 2.75, nullptr},
        {{{"tb_mode", ""}, {"tb_per_check", "1e308"}}, {not_number}, "", 0.0, nullptr},
        {{{"tb_mode", "dollars"}, {"tb_per_check", "1,2,3"}},
         {not_number},
         "dollars",
         0.0,
         nullptr},
        {{{"tb_mode", "dollars"}, {"tb_per_check", "$$5"}}, {not_number}, "dollars", 0.0, nullptr},
        {{{"tb_mode", "hours"}, {"tb_per_check", "  "}}, {}, "hours", 0.0, nullptr},
        {{{"tb_mode", "hours"}}, {}, "hours", 0.0, nullptr},
        {{{"tb_consent_date", " 2026-11-20 "}}, {}, "", 0.0, "2026-11-20"},
        {{{"tb_consent_date", "11/20/2026"}}, {}, "", 0.0, "2026-11-20"}, // as pages show dates
        {{{"tb_consent_date", "2026-02-30"}},
         {"Date the time bank form was signed is not a day on the calendar; check the month and "
          "day."},
         "",
         0.0,
         nullptr},
        {{{"tb_consent_date", "Nov 20"}}, {bad_date}, "", 0.0, nullptr},
        {{{"tb_consent_date", ""}}, {}, "", 0.0, nullptr},
    };
    for (const auto& c : cases) {
        Fields form = c.form;
        // The marker tells the step that the card was on the page. It goes at the end, so the
        // first field is still the one that labels a failure.
        form.emplace_back("tb_shown", "1");
        StepRun run(form, json::object());
        emp::timebank_fields(run.save);
        const std::string what = form.front().second;
        EXPECT_EQ(joined(run.save.problems), joined(c.problems)) << what;
        EXPECT_EQ(run.save.rec["tb_mode"], c.mode) << what;
        EXPECT_EQ(run.save.rec["tb_per_check"], c.amount) << what;
        EXPECT_EQ(run.save.rec["tb_consent_date"], c.date) << what;
    }
    // Without the card's marker nothing is read or written.
    StepRun hidden({{"tb_mode", "hours"}, {"tb_per_check", "99"}}, json::object(), 4);
    // An amount of 99 hours would break the limit of 40, so the empty problem list shows that the
    // box was not even read.
    emp::timebank_fields(hidden.save);
    EXPECT_TRUE(hidden.save.problems.empty());
    EXPECT_EQ(hidden.save.rec, json::object());
}

TEST(EmployeeCpFamilyStep, ReadsEachGroupOnlyWithItsMarker) {
    // The list has a code with blanks around it, a class with an empty name and an entry without
    // any code, so the step must cope with uneven entries while looking for a match.
    const json classes = {{"wc_classes", R"([{"code": " 8832 ", "name": "Office"},
                                             {"code": "5403", "name": ""}, {"name": "no code"}])"}};
    const std::string wh347 =
        "The identifying no. on the WH-347 must not be the full SSN (DOL): leave it blank for the "
        "last 4 digits, or use your own number for the worker.";
    // Asked for when the relation is a son or daughter and the record's birth date is blank; a
    // spouse with the same blank date is accepted.
    const std::string birthday =
        "The owner's son or daughter needs a Birthday: the family rules depend on age (no social "
        "security or Medicare under 18, no FUTA under 21).";
    const std::string bad_date = "Date the statement of residence was signed must be a date "
                                 "written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    // rec is the record before the step and company holds the company's columns. The family cases
    // need the birth date there, since the step reads it from the record and not from the form.
    struct Case {
        std::string what;
        Fields form;
        json rec;
        json company;
        std::vector<std::string> problems;
        json expect;
    };
    // The three groups are read independently: the class when its box is sent, the certified
    // payroll fields with cp_shown and the family fields with family_shown. The worker number is
    // first cut to 12 characters: "AB-1234-567890" becomes "AB-1234-5678", whose 8 digits pass,
    // while "123-45-6789" has 9 and is refused. Runs of blanks, tabs and line breaks shrink to one
    // blank. An apprentice box sent with "0" is still ticked. The partners tick is dropped unless
    // a valid relation goes with it.
    const std::vector<Case> cases = {
        {"known class", {{"wc_code", " 8832 "}}, {}, classes, {}, {{"wc_code", "8832"}}},
        {"unknown class", {{"wc_code", "9999"}}, {}, classes, {}, {{"wc_code", ""}}},
        {"no classes", {{"wc_code", "8832"}}, {}, {}, {}, {{"wc_code", ""}}},
        {"no class box", {}, {}, classes, {}, {{"wc_code", "missing"}}},
        {"nine digits",
         {{"cp_shown", "1"}, {"cp_worker_no", "123-45-6789"}},
         {},
         {},
         {wh347},
         {{"cp_worker_no", "123-45-6789"}}},
        {"eight digits",
         {{"cp_shown", "1"}, {"cp_worker_no", "12345678"}},
         {},
         {},
         {},
         {{"cp_worker_no", "12345678"}}},
        {"cut to 12 before counting",
         {{"cp_shown", "1"}, {"cp_worker_no", "AB-1234-567890"}},
         {},
         {},
         {},
         {{"cp_worker_no", "AB-1234-5678"}}},
        {"inner blanks",
         {{"cp_shown", "1"},
          {"cp_worker_no", " W  7\t9 "},
          {"cp_appr_program", "Local  12\n  electricians"},
          {"cp_appr_level", "  3rd   period "},
          {"cp_appr_reg", "oa"},
          {"cp_apprentice", "0"}},
         {},
         {},
         {},
         {{"cp_worker_no", "W 7 9"},
          {"cp_appr_program", "Local 12 electricians"},
          {"cp_appr_level", "3rd period"},
          {"cp_appr_reg", ""},
          {"cp_apprentice", 1}}},
        {"registration SAA",
         {{"cp_shown", "1"}, {"cp_appr_reg", "SAA"}},
         {},
         {},
         {},
         {{"cp_appr_reg", "SAA"}, {"cp_apprentice", 0}}},
        {"overtime agreement as the pages show dates",
         {{"cp_shown", "1"}, {"cp_ot_agreed", " 1/5/2026 "}},
         {},
         {},
         {},
         {{"cp_ot_agreed", "2026-01-05"}}},
        {"no overtime agreement",
         {{"cp_shown", "1"}, {"cp_ot_agreed", ""}},
         {},
         {},
         {},
         {{"cp_ot_agreed", ""}}},
        {"overtime agreement not a date",
         {{"cp_shown", "1"}, {"cp_ot_agreed", "last spring"}},
         {},
         {},
         {"Date the worker agreed to overtime at the rate of the work done in it must be a date "
          "written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
         {{"cp_ot_agreed", ""}}},
        {"spouse and partners",
         {{"family_shown", "1"}, {"family_relation", "spouse"}, {"family_partners", "on"}},
         {{"birth_date", ""}},
         {},
         {},
         {{"family_relation", "spouse"}, {"family_partners", 1}, {"nonres_signed", ""}}},
        {"partners without a relation",
         {{"family_shown", "1"}, {"family_relation", "cousin"}, {"family_partners", "on"}},
         {},
         {},
         {},
         {{"family_relation", ""}, {"family_partners", 0}}},
        {"child without a birthday",
         {{"family_shown", "1"}, {"family_relation", "child"}},
         {{"birth_date", ""}},
         {},
         {birthday},
         {{"family_relation", "child"}}},
        {"child with a birthday",
         {{"family_shown", "1"}, {"family_relation", "child"}},
         {{"birth_date", "2010-04-01"}},
         {},
         {},
         {{"family_relation", "child"}}},
        {"statement date with blanks",
         {{"family_shown", "1"}, {"nonres_signed", " 2026-11-20 "}},
         {},
         {},
         {},
         {{"nonres_signed", "2026-11-20"}}},
        {"statement date impossible",
         {{"family_shown", "1"}, {"nonres_signed", "2026-02-30"}},
         {},
         {},
         {"Date the statement of residence was signed is not a day on the calendar; check the "
          "month and day."},
         {{"nonres_signed", ""}}},
        {"statement date as the pages show dates",
         {{"family_shown", "1"}, {"nonres_signed", "11/20/2026"}},
         {},
         {},
         {},
         {{"nonres_signed", "2026-11-20"}}},
        {"statement date without hyphens",
         {{"family_shown", "1"}, {"nonres_signed", "20261120"}},
         {},
         {},
         {bad_date},
         {{"nonres_signed", ""}}},
        {"family group hidden",
         {{"family_relation", "child"}, {"family_partners", "1"}, {"nonres_signed", "x"}},
         {},
         {},
         {},
         {{"family_relation", "missing"},
          {"family_partners", "missing"},
          {"nonres_signed", "missing"}}},
    };
    for (const auto& c : cases) {
        // A case written with empty braces holds a JSON null, and looking up a value by key throws
        // on null, so it is turned into an empty object first.
        StepRun run(c.form, c.rec.is_null() ? json::object() : c.rec, 3,
                    c.company.is_null() ? json::object() : c.company);
        emp::cpfamily_fields(run.save);
        EXPECT_EQ(joined(run.save.problems), joined(c.problems)) << c.what;
        // For a hidden group the expected "missing" means that the step wrote nothing, so a page
        // without the group cannot blank the stored columns.
        for (auto it = c.expect.begin(); it != c.expect.end(); ++it)
            EXPECT_EQ(run.save.rec.value(it.key(), json("missing")), it.value())
                << c.what << ": " << it.key();
    }
}

TEST(EmployeeCpFamilyStep, ClassChoicesNameTheFirstClass) {
    // The second class has an empty name, so its choice shows the code alone and not a code with a
    // dangling hyphen.
    const auto company = row_of(
        {{"wc_classes", R"([{"code": "8832", "name": "Office"}, {"code": "5403", "name": ""}])"}});
    // The choice with the empty value comes first and names the code that applies when nothing is
    // picked; here the first class is 8832.
    const std::vector<std::pair<std::string, std::string>> expect = {
        {"", "The first class (8832)"}, {"8832", "8832 - Office"}, {"5403", "5403"}};
    EXPECT_EQ(emp::wc_options(&company), expect);
    // A stored list that cannot be parsed, like a missing company, gives no choices at all, not
    // even the empty one.
    const auto unreadable = row_of({{"wc_classes", "not json"}});
    EXPECT_TRUE(emp::wc_options(&unreadable).empty());
    EXPECT_TRUE(emp::wc_options(nullptr).empty());
}

TEST(EmployeeCityStep, KeepsTheStoredCityWhenTheCardIsHiddenAndWarnsWhenCityTaxIsOff) {
    const std::string warning = "Detroit is saved as the city, but no city income tax is "
                                "withheld until you turn on Withhold city income tax in Company "
                                "Setup.";
    // quiet marks an imported row, and problem says whether another step's problem is added before
    // the warning is asked for.
    struct Case {
        std::string what;
        bool city_tax, quiet, problem;
        Fields form;
        json city; // what the record holds after the step ("missing": not written)
        std::vector<std::pair<std::string, std::string>> notes;
    };
    // With city tax off, a city typed on the page is kept and warned about, but one from an
    // imported row is not written. A form without the box leaves the stored city alone, while a
    // box sent empty clears it. An unknown city is kept as typed, and no warning is due when the
    // tax is on.
    const std::vector<Case> cases = {
        {"off, typed",
         false,
         false,
         false,
         {{"city_name", "Detroit"}},
         "Detroit",
         {{"warning", warning}}},
        {"off, no field", false, false, false, {}, "missing", {}},
        {"off, imported row", false, true, false, {{"city_name", "Detroit"}}, "missing", {}},
        {"on, unknown city", true, false, false, {{"city_name", "Atlantis"}}, "Atlantis", {}},
        {"off, cleared", false, false, false, {{"city_name", ""}}, "", {}},
        {"off, another problem", false, false, true, {{"city_name", "Detroit"}}, "Detroit", {}},
    };
    for (const auto& c : cases) {
        // The record always starts with a city_name entry, blank when the form has no such box.
        // The "missing" result therefore shows that the step removed the entry.
        const std::string typed = c.form.empty() ? "" : c.form.front().second;
        StepRun run(c.form, {{"city_name", typed}}, 5, {{"feature_city_tax", c.city_tax ? 1 : 0}},
                    c.quiet);
        // The two calls are kept apart because the warning depends on the final list of problems.
        // A save that is going to be refused must not claim that Detroit "is saved as the city".
        emp::city_fields(run.save);
        if (c.problem)
            run.save.problems.push_back("First and last name are required");
        emp::city_warning(run.save);
        EXPECT_EQ(run.save.rec.value("city_name", json("missing")), c.city) << c.what;
        // Notes are pairs of category and sentence, compared as a whole list, so an unexpected
        // extra note fails as well.
        EXPECT_EQ(run.save.notes, c.notes) << c.what;
    }
}

namespace {

// The real application with one company and a page request signed in to it.
class EmployeeFieldsPages : public ::testing::Test {
protected:
    RealApp real;
    // Ann works for the company the browser is signed in to; Zed works for the other one and must
    // not be reachable.
    std::int64_t acme = 0, other = 0, ann = 0, zed = 0;
    Browser b;

    void SetUp() override {
        // The ampersand in the name reaches the PDF text, where it must appear as a plain
        // character. The biweekly pay is what the vacation card turns into 26 periods.
        acme = real.insert("INSERT INTO companies (name, pay_frequency, feature_time_bank) "
                           "VALUES ('Acme & Sons', 'biweekly', 1)");
        other = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        // The doubled quote is SQL for one apostrophe, so the stored name is O'Neil. The rate is
        // 1/30 to ten decimals, which the card shows as a fraction, and the seven steps fields are
        // backed by two stored steps.
        ann = real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, ssn, address, city, "
            "state, zip, tb_mode, tb_per_check, vac_method, vac_rate, vac_steps) VALUES (?, "
            "'Ann', 'O''Neil', '123-45-6789', '1 Main St', 'Toledo', 'OH', '43604', 'hours', 8, "
            "'per_hour', 0.0333333333, '[[1.0, 2.0], [5.0, 3.0]]')",
            {acme});
        zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                          "'Zed', 'Zee')",
                          {other});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-employee-documents");
    }
    std::string at(std::int64_t id, const std::string& rest) {
        return "/employees/" + std::to_string(id) + rest;
    }
    // The notes of the log entries written when something protected is shown, oldest first. An
    // empty list means that no such showing was recorded.
    std::vector<std::string> viewed() {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT note FROM change_log WHERE kind='viewed' ORDER BY id"))
            out.push_back(r.text("note"));
        return out;
    }
    // A request of the page group with the frame's request values filled in.
    struct PageRequest {
        // The raw request is declared before the one built from it, so it is also destroyed after
        // it.
        httplib::Request raw;
        std::unique_ptr<web::Request> rq;
    };
    // Builds a request without sending it through the router, for calling the context functions
    // directly. It is returned by pointer, so the raw request keeps its address after the other
    // was made from it.
    std::unique_ptr<PageRequest> request(const std::string& posted = "") {
        auto p = std::make_unique<PageRequest>();
        // The posted text decides the method: none gives a GET, anything else a POST with the form
        // content type, so that the body is read as form fields.
        p->raw.method = posted.empty() ? "GET" : "POST";
        p->raw.body = posted;
        if (!posted.empty())
            p->raw.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        p->raw.path = "/employees/1";
        p->rq = std::make_unique<web::Request>(*real.app, p->raw);
        // These values are set by hand because no route runs here. The company row is a copy taken
        // now, so a test that changes the company must load it again.
        p->rq->g.conn = std::make_shared<db::Connection>(db::connect(real.db_path));
        p->rq->g.company = p->rq->g.conn->query_one("SELECT * FROM companies WHERE id=?", {acme});
        p->rq->g.today = "2026-06-01";
        return p;
    }
};

// The text as drawn on the pages, so phrases can be looked for without regard to how the PDF
// stores them.
std::string flat(const std::string& pdf) {
    return tw::testing::drawn_prose(pdf);
}

} // namespace

TEST_F(EmployeeFieldsPages, TimeBankFormNamesTheAmountAndTheEmployee) {
    auto reply = b.get(at(ann, "/time-bank-form"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    // The apostrophe is left out of the file name, although the form itself prints the name with
    // it.
    EXPECT_EQ(reply.header("Content-Disposition"),
              "inline; filename=\"Time bank form - Ann ONeil.pdf\"");
    const std::string text = flat(reply.body);
    EXPECT_TRUE(has(text, "Time bank form")) << text;
    EXPECT_TRUE(has(text, "Employee: ")) << text;
    EXPECT_TRUE(has(text, "Ann O'Neil")) << text;
    // The amount and the wording come from Ann's stored row, with mode hours and 8 a check.
    EXPECT_TRUE(has(text, "I ask Acme & Sons to set aside 8 hours of my pay, at my hourly rate"))
        << text;
    EXPECT_TRUE(has(text, "6. Signing this is my own choice.")) << text;
    EXPECT_TRUE(has(text, "For Acme & Sons: received by")) << text;
    // Another company's employee and an id that does not exist give the same answer, so the status
    // does not reveal which of the two it was.
    EXPECT_EQ(b.get(at(zed, "/time-bank-form")).status, 404) << "another company's employee";
    EXPECT_EQ(b.get(at(999999, "/time-bank-form")).status, 404);

    // These cases call the form's function with JSON alone, which allows combinations that the
    // stored row does not have.
    struct Case {
        json emp;
        std::string company, phrase;
    };
    // One hour is written in the singular, 7.5 keeps its fraction, and dollars get a thousands
    // comma and two decimals. With no mode chosen the amount of 5 is not printed: the form offers
    // blanks for both kinds, to be filled in by hand.
    const std::vector<Case> cases = {
        {{{"tb_mode", "hours"}, {"tb_per_check", 1.0}},
         "Acme",
         "set aside 1 hour of my pay, at my hourly rate"},
        {{{"tb_mode", "hours"}, {"tb_per_check", 7.5}}, "Acme", "set aside 7.5 hours of my pay"},
        {{{"tb_mode", "dollars"}, {"tb_per_check", 1250.5}}, "Acme", "set aside $1,250.50 from"},
        {{{"tb_mode", ""}, {"tb_per_check", 5.0}},
         "",
         "I ask my employer to set aside ______ hours of my pay at my hourly rate / $________ "
         "(circle one)"},
    };
    for (const auto& c : cases) {
        const std::string drawn = flat(tw::forms::time_bank_form({{"name", c.company}}, c.emp));
        EXPECT_TRUE(has(drawn, c.phrase)) << drawn;
        // Neither a company nor an employee name was given, so the form speaks of "the employer"
        // and leaves a line for the employee's name.
        if (c.company.empty()) {
            EXPECT_TRUE(has(drawn, "For the employer: received by")) << drawn;
            EXPECT_TRUE(has(drawn, "Employee: ______________________________")) << drawn;
        }
    }
}

TEST_F(EmployeeFieldsPages, StatementOfResidenceShowsTheFullSsnOnlyWhenAskedByPost) {
    // A GET, even one asking for the full number, prints it masked and records nothing.
    for (const std::string query : {"", "?full_ssn=1"}) {
        // The second pass asks for the full number in the address of the page; that must change
        // nothing, because only a post may reveal it.
        auto reply = b.get(at(ann, "/statement-of-residence" + query));
        ASSERT_EQ(reply.status, 200) << query;
        EXPECT_EQ(reply.header("Content-Disposition"),
                  "inline; filename=\"Statement of residence - Ann ONeil.pdf\"");
        const std::string text = flat(reply.body);
        EXPECT_TRUE(has(text, "XXX-XX-6789")) << text;
        // Looks through the raw bytes of the file, where the other checks use the drawn text.
        EXPECT_FALSE(has(reply.body, "123-45-6789")) << query;
        // The stored state is the code OH; the statement spells it out.
        EXPECT_TRUE(has(text, "Ohio")) << text;
        EXPECT_TRUE(has(text, "I ask Acme & Sons not to withhold Michigan income tax")) << text;
    }
    // Masked copies leave no trace in the log, so an entry there means that the full number was
    // shown.
    EXPECT_TRUE(viewed().empty());

    auto full = b.post(at(ann, "/statement-of-residence"), "full_ssn=1");
    ASSERT_EQ(full.status, 200);
    // The post prints the whole number, forbids the browser to store the answer and writes one log
    // entry; the three effects belong together.
    EXPECT_TRUE(has(flat(full.body), "123-45-6789"));
    EXPECT_EQ(full.header("Cache-Control"), "no-store");
    EXPECT_EQ(viewed(), std::vector<std::string>{"Full SSN shown"});

    // A post without the form token is turned away before anything is printed or recorded.
    auto no_token = b.post(at(ann, "/statement-of-residence"), "full_ssn=1", {{"no-token", "1"}});
    // The count of entries stays at 1, which shows that the refusal comes before the logging.
    EXPECT_EQ(no_token.status, 302);
    EXPECT_EQ(viewed().size(), 1u);
    // The company check also comes before the logging: Zed's page gives 404 and adds no entry.
    EXPECT_EQ(b.post(at(zed, "/statement-of-residence"), "full_ssn=1").status, 404);
    EXPECT_EQ(viewed().size(), 1u);
}

TEST_F(EmployeeFieldsPages, StatementFillsBlanksForMissingDetails) {
    // Each detail is unusable in its own way: the company name is empty, "12" has too few digits
    // for the last four, and MI is not one of the states the statement lists. Each is drawn as a
    // blank to fill in, and the list of states is printed beside the empty line.
    const std::string text = flat(tw::forms::nonres_statement(
        {{"name", ""}}, {{"first_name", "Bo"}, {"ssn", "12"}, {"state", "MI"}}, true));
    EXPECT_TRUE(has(text, "Social Security numberXXX-XX-____")) << text;
    EXPECT_TRUE(has(text, "_________________ (Illinois, Indiana, Kentucky, Minnesota, Ohio or "
                          "Wisconsin)"))
        << text;
    EXPECT_TRUE(has(text, "a resident of the state named above, not of Michigan.")) << text;
    EXPECT_TRUE(has(text, "I ask my employer not to withhold")) << text;
    EXPECT_TRUE(has(text, "For the employer: received by")) << text;
}

// The employee's forms with the longest names a company and an employee may have: every word
// printed clear of the others (the company's line of the signatures ran into "Date").
TEST(EmployeeForms, NoWordOfAFormIsPrintedOverAnother) {
    // Long values are what make neighbouring words collide, so the company, the name and the
    // address are all stretched here.
    const json company = {
        {"name", "Great Lakes Precision Tool & Die Manufacturing Company of Greater Detroit, LLC"}};
    const json person = {{"first_name", "Maximiliana Alexandrovna"},
                         {"last_name", "Konstantinopoulou-Vanderwhitfield"},
                         {"ssn", "123456789"},
                         {"address", "12345 North Telegraph Road, Apartment 1234, Building C"},
                         {"city", "Toledo"},
                         {"state", "OH"},
                         {"zip", "43604"},
                         {"tb_mode", "dollars"},
                         {"tb_per_check", 1234567.89}};
    // Both forms are made from the same two records. The amount of 1234567.89 is above what the
    // save step accepts, but the form's function is called directly and has to find room for it.
    for (const auto& [name, pdf] : std::vector<std::pair<std::string, std::string>>{
             {"time-bank-form", tw::forms::time_bank_form(company, person)},
             {"statement-of-residence", tw::forms::nonres_statement(company, person, true)}}) {
        // Gives the words that are drawn over one another; the list is printed on failure so that
        // the crowded place can be found.
        const auto found = tw::testing::overlapping_words(pdf, name);
        EXPECT_TRUE(found.empty()) << name << "\n" << tw::testing::joined(found);
    }
}

TEST_F(EmployeeFieldsPages, CityCardListsTheTableAndTheHomeCity) {
    auto p = request();
    struct Case {
        std::string city, home;
    };
    // The home city is matched without regard to case and to a leading "City of", and is given
    // back in the table's own spelling. A city without a match, and a blank one, give an empty
    // text.
    for (const auto& c : std::vector<Case>{
             {"CITY OF LANSING", "Lansing"}, {"lansing", "Lansing"}, {"Ann Arbor", ""}, {"", ""}}) {
        const json ctx = emp::city_context(*p->rq, {{"city", c.city}});
        EXPECT_EQ(ctx["city_home"], c.home) << c.city;
    }
    const json ctx = emp::city_context(*p->rq, json::object());
    ASSERT_FALSE(ctx["cities"].empty());
    EXPECT_EQ(ctx["cities"].front(), "Albion");
    // Stays null if the table has no Detroit row; the comparisons below then fail on their own,
    // without a separate check.
    json detroit;
    for (const auto& r : ctx["city_rows"])
        if (r["name"] == "Detroit")
            detroit = r;
    // The table's figures are compared as display text, with their percent and dollar signs.
    EXPECT_EQ(detroit["resident_text"], "2.4%");
    EXPECT_EQ(detroit["exemption_text"], "$600");
    EXPECT_TRUE(has(ctx["city_caveat"].get<std::string>(), "(checked November 2026)"));
    EXPECT_TRUE(ctx["city_list_url"].get<std::string>().starts_with("https://"));

    // Without any tax table the card is empty and the page still opens.
    p->rq->g.conn->execute("UPDATE tax_tables SET status='retired'");
    // The tables were retired through the request's own connection, so the change is visible here
    // without a commit. Lansing was matched above, so the empty home city comes from the missing
    // table and not from the name.
    const json bare = emp::city_context(*p->rq, {{"city", "Lansing"}});
    EXPECT_TRUE(bare["cities"].empty());
    EXPECT_TRUE(bare["city_rows"].empty());
    EXPECT_EQ(bare["city_home"], "");
}

TEST_F(EmployeeFieldsPages, VacationCardFollowsTheEmployeesRecord) {
    auto p = request();
    auto c = db::connect(real.db_path);
    // The record is an ordinary JSON copy of the row. The changes made to it further down do not
    // touch the database.
    json rec = web::row_to_json(*c.query_one("SELECT * FROM employees WHERE id=?", {ann}));
    const json ctx = emp::vacation_context(*p->rq, rec);
    const json& vac = ctx["vac"];
    EXPECT_EQ(vac["periods"], 26);
    // The stored 0.0333333333 appears both as the fraction 1/30 and as 30 hours.
    EXPECT_EQ(vac["rate_text"], "1/30");
    EXPECT_EQ(vac["per_hours_text"], "30");
    // The stored steps are given twice: as text with one step on a line and as rows for the
    // editor.
    EXPECT_EQ(vac["emp_steps"], "1 = 2\n5 = 3");
    ASSERT_EQ(vac["emp_steps_rows"].size(), 2u);
    EXPECT_EQ(vac["emp_steps_rows"][1]["weeks"], "3");
    // The weeks earned now are shown for the weeks-average method; under Ann's per-hour method the
    // text is empty.
    EXPECT_EQ(vac["weeks_now"], "");
    ASSERT_EQ(ctx["sched_week"].size(), 7u);
    // Ann's row has no saved week, no workdays and no hours, so the card starts from a Monday to
    // Friday whose hours vary.
    EXPECT_EQ(ctx["sched_week"][0]["kind"], "variable") << "Monday to Friday without hours";
    EXPECT_EQ(ctx["sched_week"][5]["kind"], "off");
    EXPECT_EQ(ctx["sched_names"][6], "Sunday");
    EXPECT_EQ(ctx["sched_kinds"][1][1], "Variable hours");

    // From the hire date 2020-03-01 to the fixed day 2026-06-01 there are 6 full years. With the
    // steps "off" the plain 2 weeks a year apply. With steps at 0 and 5 years, 6 years have passed
    // the second step, so the answer becomes 3 weeks and the text names the step used.
    rec["vac_method"] = "weeks_avg";
    rec["vac_weeks_per_year"] = 2.0;
    rec["vac_steps"] = "off";
    rec["hire_date"] = "2020-03-01";
    EXPECT_EQ(emp::vacation_context(*p->rq, rec)["vac"]["weeks_now"], "2 weeks");
    rec["vac_steps"] = "[[0.0, 1.0], [5.0, 3.0]]";
    EXPECT_EQ(emp::vacation_context(*p->rq, rec)["vac"]["weeks_now"],
              "3 weeks (6 years of service -> 3 weeks)");
}

namespace {

// Reads a template from the source tree. A file that cannot be opened gives empty text, on which
// the checks for wanted markup fail.
std::string partial(const std::string& name) {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/payroll_app/templates/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(EmployeeFieldsPages, FieldMarkupSendsEachGroupsMarkerWithItsFields) {
    auto p = request();
    p->rq->g.conn->execute("UPDATE companies SET feature_certified=1, wc_classes=? WHERE id=?",
                           {std::string(R"([{"code": "8832", "name": "Office"}])"), acme});
    // The company was loaded when the request was built, so it is read again after the update;
    // otherwise the contexts would still see it without its classes.
    p->rq->g.company = p->rq->g.conn->query_one("SELECT * FROM companies WHERE id=?", {acme});
    auto c = db::connect(real.db_path);
    json rec = web::row_to_json(*c.query_one("SELECT * FROM employees WHERE id=?", {ann}));
    // Changes the copy only. Each value gives one of the templates a selected or ticked state to
    // draw.
    rec["wc_code"] = "8832";
    rec["family_relation"] = "spouse";
    rec["work_days"] = "0,2";
    // The templates read the employee as "e" and take the rest from the four cards' contexts,
    // merged into one object. On equal keys a later context replaces an earlier one.
    json ctx = {{"e", rec}};
    for (const json& part :
         {emp::vacation_context(*p->rq, rec), emp::city_context(*p->rq, rec),
          emp::timebank_context(*p->rq, rec), emp::cpfamily_context(*p->rq, rec)})
        ctx.update(part);

    const std::string vacation = web::render_text(partial("emp_fields_vacation.html"), ctx);
    // The workdays are "0,2", so Monday's tick must be drawn checked and Tuesday's must close
    // without it. The seniority rows hold the 5-year step from Ann's stored text.
    for (const std::string& part : std::vector<std::string>{
             "name=\"vac_steps_mode\" value=\"own\" checked", "name=\"vac_steps_rows\"",
             "<option value=\"per_hour\" selected>", "name=\"vac_rate\" value=\"1/30\"",
             "name=\"vac_per_hours\" value=\"30\"", "name=\"step_years\" value=\"5\"",
             "name=\"sch_kind_0\"", "name=\"sch_hours_6\"",
             "name=\"emp_day_0\" value=\"1\" checked", "name=\"emp_day_1\" value=\"1\">",
             "name=\"vac_weeks_per_year\""})
        EXPECT_TRUE(has(vacation, part)) << part;
    const std::string bank = web::render_text(partial("emp_fields_timebank.html"), ctx);
    // The tb_shown marker has to travel with the fields: without it timebank_fields reads nothing
    // of this group.
    for (const std::string& part :
         std::vector<std::string>{"name=\"tb_shown\"", "<option value=\"hours\" selected>",
                                  "/employees/" + std::to_string(ann) + "/time-bank-form"})
        EXPECT_TRUE(has(bank, part)) << part;
    const std::string family = web::render_text(partial("emp_fields_cpfamily.html"), ctx);
    // Each group sends its own marker, as cpfamily_fields expects. The form attribute ties the
    // button for the full number to another form by its id, so pressing it does not send the
    // employee form.
    for (const std::string& part : std::vector<std::string>{
             "name=\"cp_shown\"", "name=\"family_shown\"", "<option value=\"8832\" selected>",
             "<option value=\"spouse\" selected>", "form=\"nonres-full-ssn\"",
             "/employees/" + std::to_string(ann) + "/statement-of-residence"})
        EXPECT_TRUE(has(family, part)) << part;
    // The number is in the record handed to the template, so this checks that the markup does not
    // print it.
    EXPECT_FALSE(has(family, "123-45-6789"));
    // Ticks stored as 0 stay unticked (the template would take the number for true).
    for (const std::string& unticked :
         {std::string("name=\"vac_avg_include_paid\" value=\"1\" checked")})
        EXPECT_FALSE(has(vacation, unticked)) << unticked;
    // These columns hold 0 for Ann, and 0 must draw an empty box just as above.
    EXPECT_FALSE(has(family, "name=\"cp_apprentice\" value=\"1\" checked"));
    EXPECT_FALSE(has(family, "name=\"family_partners\" value=\"1\" checked"));
    const std::string city = web::render_text(partial("emp_fields_city.html"), ctx);
    EXPECT_FALSE(has(city, "name=\"city_resident\" value=\"1\" checked"));
    // Replaces the city entries with those of an employee marked as a resident, so the same
    // template is seen both without and with the tick.
    ctx.update(emp::city_context(*p->rq, {{"city_resident", 1}}));
    EXPECT_TRUE(has(web::render_text(partial("emp_fields_city.html"), ctx),
                    "name=\"city_resident\" value=\"1\" checked"));
    for (const std::string& part :
         std::vector<std::string>{"id=\"city_name\" name=\"city_name\"",
                                  "<option value=\"Detroit\">", "2.4%", "checked November 2026"})
        EXPECT_TRUE(has(city, part)) << part;
}

TEST(EmployeeFieldsHelp, EveryFieldHasItsOwnHelpUnderItsSection) {
    // Maps each help key to the manual section listed for it, to be compared with the anchor that
    // the help entry itself carries.
    std::map<std::string, std::string> anchors;
    for (const auto& ka : help_text::help_keys())
        anchors[ka.key] = ka.anchor;
    // The key is the field's name, with "employee." in front for some fields; a new field on these
    // cards needs its key added here to be covered.
    for (const std::string key : {"vac_method",
                                  "vac_rate",
                                  "vac_per_hours",
                                  "vac_max_balance",
                                  "vac_carryover_cap",
                                  "vac_weeks_per_year",
                                  "vac_weeks_grant",
                                  "vac_divisor",
                                  "vac_avg_basis",
                                  "vac_avg_include_paid",
                                  "vac_opening_hours",
                                  "vac_steps_mode",
                                  "employee.step_years",
                                  "employee.step_weeks",
                                  "scheduled_days_week",
                                  "scheduled_hours_day",
                                  "scheduled_hours_week",
                                  "employee.sch_kind",
                                  "employee.sch_hours",
                                  "employee.emp_day",
                                  "employee.tb_mode",
                                  "employee.tb_per_check",
                                  "employee.tb_consent_date",
                                  "employee.wc_code",
                                  "employee.cp_worker_no",
                                  "employee.cp_apprentice",
                                  "employee.cp_appr_program",
                                  "employee.cp_appr_reg",
                                  "employee.cp_appr_level",
                                  "employee.family_relation",
                                  "employee.family_partners",
                                  "employee.nonres_signed",
                                  "city_name",
                                  "city_resident",
                                  "city_exemptions"}) {
        const help_text::Entry* entry = nullptr;
        for (const auto& [k, e] : help_text::HELP())
            if (k == key)
                entry = &e;
        // Stops the test when no entry was found, because the next lines read through the pointer.
        ASSERT_TRUE(entry) << key;
        // This phrase is the general pointer to the manual; finding it would mean that the field
        // has no explanation of its own.
        EXPECT_FALSE(has(entry->text, "Explained in the User's Manual")) << key;
        EXPECT_EQ(entry->anchor, anchors[key]) << key;
    }
}

TEST_F(EmployeeFieldsPages, ScheduleCardShowsTheWeekAsSentAfterAFailedSave) {
    // A post with a different kind of trouble on each day: Monday is good, Tuesday's kind is
    // blank, Wednesday has an unknown kind and unreadable hours, Thursday is set with 0 hours, and
    // the other days are not sent.
    auto p = request(form({{"sch_kind_0", "fixed"},
                           {"sch_hours_0", "7.5"},
                           {"sch_kind_1", ""},
                           {"sch_kind_2", "sometimes"},
                           {"sch_hours_2", "abc"},
                           {"sch_kind_3", "fixed"},
                           {"sch_hours_3", "0"}}));
    ASSERT_EQ(p->rq->method, "POST");
    // The posted boxes supply the kinds and hours, while the record passed here supplies the ticks
    // for days 0 and 3.
    const json week = emp::vacation_context(*p->rq, {{"work_days", "0,3"}})["sched_week"];
    ASSERT_EQ(week.size(), 7u);
    struct Day {
        std::string kind;
        json hours;
        bool ticked;
    };
    // A blank kind and a day not sent both become "off", but the unknown "sometimes" is shown back
    // as it was typed. Hours that cannot be read, and the 0 for Thursday, come back as null, so
    // those boxes are drawn empty. Thursday is ticked because the record lists day 3, whatever its
    // hours.
    const std::vector<Day> expect = {{"fixed", 7.5, true},          {"off", nullptr, false},
                                     {"sometimes", nullptr, false}, {"fixed", nullptr, true},
                                     {"off", nullptr, false},       {"off", nullptr, false},
                                     {"off", nullptr, false}};
    for (std::size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(week[i]["kind"], expect[i].kind) << i;
        EXPECT_EQ(week[i]["hours"], expect[i].hours) << i;
        EXPECT_EQ(week[i]["ticked"], expect[i].ticked) << i;
    }
}
