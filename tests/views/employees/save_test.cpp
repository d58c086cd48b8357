// Saving an employee through the real New and Edit pages with the form's token: every problem in
// its order with nothing written, the number readers, the W-4 Step 3 total, the SSN kept sealed
// and masked, forms without a card's marker, and moves between pay groups with the salary
// converted.
#include "support/real_app.hpp"

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "engine/base/paygroups.hpp"
#include "store/fieldcrypt.hpp"
#include "timekeeping/base/schedule.hpp"
#include "views/employees/save.hpp"

#include "form_fields.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace employees = tw::views::employees;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;

// with_token gives this text to the signed-in browser and body() puts the same text at the head of
// each form. The two must match, so both read it from here.
const char* TOKEN = "token-for-the-employee-page";

// Each test runs on a fresh fixture with its own app and two companies. Requests go through the
// browser, while results are read from the database file over separate connections, so a check
// sees what a save really left behind and not what the page claims.
class EmployeeSave : public ::testing::Test {
protected:
    // Declared before the browser, so it is destroyed after it.
    RealApp real;
    // Added employees land in acme. The second company is there to show where a company's reach
    // ends: a number used in zenith doesn't clash in acme, and a zenith employee can't be saved
    // from acme.
    std::int64_t acme = 0, zenith = 0;
    Browser b;

    void SetUp() override {
        // Weekly pay matters to the pay group tests: an employee in group 0 follows the company's
        // own schedule, so $1,000.00 a check there stands for 52 checks, or $52,000.00 a year.
        acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES "
                           "('Acme', 'weekly', 'no')");
        zenith = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) "
                             "VALUES ('Zenith', 'weekly', 'no')");
        b = real.with_token(real.as("owner", "owner"), TOKEN);
    }

    // Only the values are quoted, so field names must be plain text that needs no quoting. The
    // values do need it: an unquoted plus sign in a form body is read as a blank, and the cases
    // that type "+500" would then test something else.
    static std::string body(const Fields& fields) {
        std::string out = std::string("csrf_token=") + TOKEN;
        for (const auto& [k, v] : fields)
            out += "&" + k + "=" + web::url_quote(v);
        return out;
    }
    // A new employee's form that passes every check, with `extra` laid over it.
    static Fields valid(const Fields& extra = {}) {
        // Laid out so that one changed field gives one reason for refusal. The employee is hourly
        // at 15 dollars, so a test about salaries must replace the pay type as well as give a
        // salary.
        Fields f = {
            {"first_name", "Ann"}, {"last_name", "Able"},       {"pay_type", "hourly"},
            {"hourly_rate", "15"}, {"hire_date", "2026-01-05"}, {"state", "MI"},
            {"active", "1"},       {"vac_method", "none"},      {"vac_weeks_grant", "annual"}};
        // A name already in the form gets its new value in place, so no field is sent twice; a new
        // name goes at the end. An empty value blanks a field but doesn't take it out: {"active",
        // ""} still sends "active=". If `extra` repeats a name, the later value wins.
        for (const auto& [k, v] : extra) {
            bool replaced = false;
            for (auto& [fk, fv] : f)
                if (fk == k) {
                    // fv refers into f through the auto& binding, so this assignment changes the
                    // form itself. With a plain auto it would change a copy and the check would
                    // run on the old value.
                    fv = v;
                    replaced = true;
                }
            if (!replaced)
                f.emplace_back(k, v);
        }
        return f;
    }
    // Sends exactly the fields given, without the valid form beneath them. Callers that want one
    // fault in an otherwise good form wrap their fields in valid().
    Reply add(const Fields& fields) { return b.post("/employees/new", body(fields)); }
    Reply edit(std::int64_t id, const Fields& fields) {
        return b.post("/employees/" + std::to_string(id), body(fields));
    }
    // Adds an employee through the page; answers its id.
    std::int64_t added(const Fields& extra = {}) {
        // Checked with EXPECT because gtest's fatal ASSERT can't stand in a function that returns
        // a value. After a refused save the code therefore goes on to the id, and the printed
        // start of the page tells why the save failed.
        auto r = add(valid(extra));
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 3000);
        // Takes the "Employee saved" kind of message out of the browser's session, so a test that
        // later compares flashes sees only those of its own request.
        real.flashes(b);
        // A successful save redirects to the employee's own page, so the number after the last
        // slash is the new id.
        const auto at = r.location().rfind('/');
        return std::stoll(r.location().substr(at + 1));
    }
    // Reads through query_one, which opens sealed columns: the SSN comes back in clear here. The
    // id must belong to a stored employee, since the result is dereferenced directly.
    db::Row row(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    // The counterpart of row(): query_stored gives the column as it lies in the file, so a sealed
    // SSN shows its sealed text. A column name can't be a bound parameter, so it is joined into
    // the SQL and must be a plain column name.
    std::string stored(std::int64_t id, const std::string& col) {
        auto c = db::connect(real.db_path);
        return db::value_text(
            c.query_stored("SELECT " + col + " FROM employees WHERE id = ?", {id})[0][0]);
    }
    // Counts the employees of both companies, so tests compare it with an earlier count and not
    // with a fixed number.
    std::int64_t employees_count() { return real.count("SELECT COUNT(*) FROM employees"); }
    std::int64_t history() { return real.count("SELECT COUNT(*) FROM change_log"); }
};

// How many times `text` stands in the page.
int occurrences(const std::string& page, const std::string& text) {
    // The search moves on by one character, not by the length of the text, so overlapping finds
    // count too: "aa" stands twice in "aaa". The text must not be empty, as an empty string is
    // found at every position.
    int n = 0;
    for (auto at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
        ++n;
    return n;
}

// Where each message sits in the page, in order; -1 when missing.
std::vector<long> positions(const std::string& page, const std::vector<std::string>& messages) {
    // Each message is looked up from the start of the page on its own, so the result shows the
    // page's order and not the list's. Messages are escaped first, because the page holds them as
    // HTML and many contain an apostrophe.
    std::vector<long> out;
    for (const auto& m : messages) {
        auto at = page.find(escaped(m));
        // The "not found" value of a string search is the largest number there is, which would
        // pass as a place far down the page. Turned into -1, a missing message fails the "at least
        // 0" check.
        out.push_back(at == std::string::npos ? -1 : long(at));
    }
    return out;
}

// (A page shows at most 20 flashed messages, so the form holds fewer problems than that.)
TEST_F(EmployeeSave, ManyBadFieldsGiveEveryMessageInStepOrderAndWriteNothing) {
    // Both counts are taken before the post. The employee count shows that no row was added, the
    // history count that the refusal left no trace in the change log either.
    const auto before_emps = employees_count();
    const auto before_log = history();
    // Posted without valid(), and with the fields in another order than the messages: the names
    // come first here but seventh among the problems. The order found on the page is thus the
    // order of the save's steps, not that of the form.
    auto r = add({{"first_name", ""},          {"last_name", "Able"},
                  {"hourly_rate", "12,50"},    {"w4_children", "2.5"},
                  {"w4_other_credits", "-50"}, {"vac_max_balance", "lots"},
                  {"float_days_own", "2.25"},  {"hire_date", "2026-02-30"},
                  {"state", "Mich"},           {"tip_occupation_code1", "abc"},
                  {"ssn", "123-45-678"},       {"fit_extra_pct", "100.5"},
                  {"mi_additional", "-5"},     {"vac_method", "none"},
                  {"w4_version", "pre2020"},   {"step2", "1"},
                  {"step4c", "-20"},           {"nra", "1"},
                  {"fit_exempt", "1"},         {"fit_exempt_year", "1999"},
                  {"pay_type", "hourly"}});
    ASSERT_EQ(r.status, 200);
    // Sixteen messages, under the page's limit of 20. Some are only the start of the sentence
    // shown; the last stops before the upper year, which moves with the calendar. State shows that
    // a message may quote the value as read (MICH) while the box keeps it as typed (Mich).
    const std::vector<std::string> want = {
        "Hourly rate must be a rate in dollars an hour. A comma may only separate thousands: "
        "type a decimal point, like 1,234.50",
        // a percent is read as every percent box is, with the other numbers
        "Extra federal withholding (% of gross) must be between 0 and 100",
        "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)",
        "Other credits cannot be negative",
        "Maximum vacation balance must be a number",
        "Personal days per year for this employee must be from 0 to 30, in half days (blank = "
        "the company number)",
        "First and last name are required",
        "Hire date is not a day on the calendar; check the month and day",
        "State must be a 2-letter postal code like MI (MICH isn't one)",
        "Tipped occupation code 'abc' is not on Treasury's list",
        "SSN must have 9 digits",
        "Additional Michigan withholding can't be negative",
        "A 2019-or-earlier W-4 has no Step 2, 4(a) or 4(b).",
        "Extra withholding each pay period (Step 4(c)) can't be negative",
        "A nonresident alien can't claim exemption from federal withholding (IRS Notice 1392).",
        "Year this exempt W-4 was given must be a year from 2000 to",
    };
    // The positions must rise strictly from one message to the next. A missing message has -1,
    // which the following one would easily pass, so presence is checked separately for each.
    const auto at = positions(r.body, want);
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i]);
        EXPECT_GE(at[i], 0);
        if (i > 0) {
            EXPECT_GT(at[i], at[i - 1]);
        }
    }
    EXPECT_EQ(employees_count(), before_emps);
    EXPECT_EQ(history(), before_log);
    // The typed values are shown again, the SSN only in its own box.
    EXPECT_TRUE(has(r.body, "value=\"Mich\""));
    EXPECT_TRUE(has(r.body, "value=\"12,50\""));
    // The refused rate says its one sentence: its 0 is no rate anyone typed.
    EXPECT_FALSE(has(r.body, "Hourly rate must be greater than zero"));
    // One occurrence on the whole page means that the refusal message does not repeat the number.
    // The next check shows that this one place is the SSN box.
    EXPECT_EQ(occurrences(r.body, "123-45-678"), 1);
    EXPECT_TRUE(has(r.body, "name=\"ssn\" value=\"123-45-678\""));
}

TEST_F(EmployeeSave, NumberBoxesReadByTheirOwnRules) {
    // An empty `problem` means the form must save and `column` must then hold `want`; otherwise
    // the last two stay empty and unused. `want` also shows the kind of number stored: an amount
    // reads "1250.0", a count reads "99".
    struct Case {
        std::string field, typed;
        std::string problem; // empty: saved
        std::string column;
        std::string want; // as stored (value_text)
    } cases[] = {
        // a rate reads as the employee import reads it: "$" and commas between thousands
        {"hourly_rate", "1,250.00", "", "hourly_rate", "1250.0"},
        {"hourly_rate", "$1,200.50", "", "hourly_rate", "1200.5"},
        {"hourly_rate", "$$12", "Hourly rate must be a rate in dollars an hour, like 18.50.", "",
         ""},
        {"hourly_rate", "nan", "Hourly rate must be a rate in dollars an hour, like 18.50.", "",
         ""},
        {"hourly_rate", "inf", "Hourly rate must be a rate in dollars an hour, like 18.50.", "",
         ""},
        {"hourly_rate", "1e308",
         "Hourly rate must be written out in digits, like 1500.00, without an exponent.", "", ""},
        {"hourly_rate", "10000000", "Hourly rate must be less than 10,000,000", "", ""},
        // a comma where the point belongs is refused for that reason, in so many words
        {"hourly_rate", "18,50",
         "Hourly rate must be a rate in dollars an hour. A comma may only separate thousands: "
         "type a decimal point, like 1,234.50",
         "", ""},
        // no rate has a plus sign: it is refused for it, never dropped
        {"hourly_rate", " +17.5 ", "Hourly rate must be typed without a plus sign.", "", ""},
        {"step4a", "1_000",
         "Step 4(a) other income must be an amount in dollars and cents, like 1,234.50.", "", ""},
        {"step4a", "$1,200.50", "", "step4a", "1200.5"},
        // less other income or more deductions would lower withholding below the W-4's
        {"step4a", "-500", "Step 4(a) other income can't be negative; type 0 or more.", "", ""},
        {"step4a", "-0.01", "Step 4(a) other income can't be negative; type 0 or more.", "", ""},
        {"step4a", "0", "", "step4a", "0.0"},
        {"step4a", "1200", "", "step4a", "1200.0"},
        {"step4b", "-500", "Step 4(b) deductions can't be negative; type 0 or more.", "", ""},
        {"step4b", "0", "", "step4b", "0.0"},
        {"step4b", "8600.50", "", "step4b", "8600.5"},
        // Dollars and cents: more places are refused beside the box, never rounded.
        {"step4c", "2.675",
         "Step 4(c) extra withholding must be in dollars and cents, at most two places after "
         "the point, like 2.68.",
         "", ""},
        {"step4c", "2.680", "", "step4c", "2.68"},
        {"mi_additional", "0.005",
         "Additional Michigan withholding must be in dollars and cents, at most two places "
         "after the point, like 2.68.",
         "", ""},
        {"w4_other_credits", "300.004",
         "Other credits must be in dollars and cents, at most two places after the point, like "
         "2.68.",
         "", ""},
        {"mi_extra_pct", "x", "Extra Michigan withholding (% of gross) must be a number", "", ""},
        // a percent takes no sign
        {"mi_extra_pct", "-0", "Extra Michigan withholding (% of gross) must be a number", "", ""},
        {"fit_extra_pct", "100", "", "fit_extra_pct", "100.0"},
        {"w4_children", "2.5",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"w4_children", "-1",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        // a count takes no sign, as every count box reads
        {"w4_children", "+3",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"w4_children", "-0",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"mi_exemptions", "+5",
         "Number of personal/dependent exemptions must be a whole number from 0 to 99 (blank = "
         "0)",
         "", ""},
        {"w4_children", "99", "", "w4_children", "99"},
        {"w4_children", "100",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"w4_children", "999999999999",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"w4_children", "1_5",
         "Qualifying children under 17 must be a whole number from 0 to 99 (blank = 0)", "", ""},
        {"w4_children", "", "", "w4_children", "0"},
        {"mi_exemptions", "x",
         "Number of personal/dependent exemptions must be a whole number from 0 to 99 (blank = 0)",
         "", ""},
        {"vac_max_balance", "1,250", "", "vac_max_balance", "1250.0"},
        {"vac_max_balance", "1,25",
         "Maximum vacation balance must be a number. A comma may only separate thousands: type a "
         "decimal point, like 1,234.50",
         "", ""},
        {"vac_max_balance", "", "", "vac_max_balance", ""},
        {"float_days_own", "2.5", "", "float_days_own", "2.5"},
        {"float_days_own", "31",
         "Personal days per year for this employee must be from 0 to 30, in half days (blank = "
         "the company number)",
         "", ""},
        {"float_days_own", "", "", "float_days_own", ""},
        {"state", "mi", "", "state", "MI"},
        {"state", "", "", "state", ""},
        {"location", "Back  \t office", "", "location", "Back office"},
        {"employee_number", " ab-12 ", "", "employee_number", "ab-12"},
        // never cut: a longer number is refused, not saved as another person's number
        {"employee_number", "abcdefghijklmnopqrstuvwxy",
         "Employee number can be at most 20 characters.", "", ""},
        {"employee_number", "abcdefghijklmnopqrst", "", "employee_number", "abcdefghijklmnopqrst"},
        {"notice_method", "fax", "", "notice_method", "hand"},
        {"notice_method", "email",
         "Enter an email address to send notices to this employee by email", "", ""},
        {"email_stubs", "1", "Enter an email address to email pay stubs to this employee", "", ""},
        {"active", "", "", "active", "1"},
        {"w4_version", "2019", "", "w4_version", "2020"},
        {"w4_old_status", "widowed", "", "w4_old_status", "single"},
        {"pay_type", "contractor", "", "pay_type", "hourly"},
        {"hire_date", "2026-13-01", "Hire date is not a day on the calendar", "", ""},
        {"hire_date", "Jan 5", "Hire date must be a date written", "", ""},
        {"hire_date", "01/05/0206",
         "Hire date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100", "",
         ""},
        {"term_date", "soon", "Termination date must be a date written", "", ""},
        {"birth_date", "05/17/1990", "", "birth_date", "1990-05-17"}, // as pages show dates
        {"birth_date", "1990-02-30", "Birthday is not a day on the calendar", "", ""},
        {"birth_date", "5/17", "Birthday must be a date written", "", ""},
        {"birth_date", "", "", "birth_date", ""},
        {"email", "ann@example", "Email address is not valid", "", ""},
    };
    // Three outcomes are mixed in the table. Wrong numbers and dates are refused with a message;
    // an unknown choice falls back to a default, as "fax" becomes "hand" and "contractor" becomes
    // "hourly"; and text is tidied, as "mi" becomes "MI". A blank count of children is stored as
    // 0, but a blank vacation maximum stays blank.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field + "=" + c.typed);
        // Taken anew in each round, because the cases that save add an employee of their own.
        const auto before = employees_count();
        auto r = add(valid({{c.field, c.typed}}));
        if (!c.problem.empty()) {
            EXPECT_EQ(r.status, 200);
            // A substring check, so a case may give just the opening words of a message, such as
            // "Hire date must be a date written".
            EXPECT_TRUE(has(r.body, escaped(c.problem)));
            EXPECT_EQ(employees_count(), before);
            continue;
        }
        // Without a redirect there is no id to read below, so this one is fatal and ends the test.
        ASSERT_EQ(r.status, 302) << r.body.substr(0, 2000);
        real.flashes(b);
        // Repeats the end of added() because that helper expects success, while here the same post
        // serves the refused cases too.
        const auto id = std::stoll(r.location().substr(r.location().rfind('/') + 1));
        EXPECT_EQ(db::value_text(row(id)[c.column]), c.want);
    }
}

// The page's boxes of dollars read as every box of dollars does: each refusal stands beside its
// box, says what is wrong with what was typed, and the box keeps it.
TEST_F(EmployeeSave, ADollarBoxSaysWhyBesideItKeepingWhatWasTyped) {
    struct Case {
        std::string field, typed, sentence;
    };
    // Full sentences, since the check below includes the closing tag. The 400 nines are far beyond
    // the largest double (about 1.8e308), so they can't be judged as a number, and the sentence
    // speaks of digits. "10,000,000" is one cent over the top amount of $9,999,999.99.
    const std::vector<Case> cases = {
        {"step4a", "1.5E+3",
         "Step 4(a) other income must be written out in digits, like 1500.00, without an "
         "exponent."},
        {"step4b", "12,50",
         "Step 4(b) deductions must be an amount in dollars and cents. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"step4c", "\u0661\u0662\u0663",
         "Step 4(c) extra withholding must be typed with the digits 0 to 9, like 1,234.50."},
        {"mi_additional", std::string(400, '9'),
         "Additional Michigan withholding has more digits than any amount."},
        {"w4_other_credits", "(12.50)",
         "Other credits must be 0 or more, without parentheses or a minus sign."},
        {"salary_per_period", "2.675",
         "Salary per pay period must be in dollars and cents, at most two places after the "
         "point, like 2.68."},
        {"step4a", "10,000,000", "Step 4(a) other income must be at most $9,999,999.99."},
        {"step4c", "+20", "Step 4(c) extra withholding must be typed without a plus sign."},
    };
    for (const auto& c : cases) {
        // Cut to 30 characters so that the case of 400 nines doesn't flood the output of a
        // failure.
        SCOPED_TRACE(c.field + "=" + c.typed.substr(0, 30));
        const auto before = employees_count();
        auto r = add(valid({{c.field, c.typed}}));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(employees_count(), before);
        // The closing quote right after the value proves that nothing was added, rounded or cut.
        // This and the next two checks compare the markup literally, so a change in the order of
        // attributes in the page has to be made here too.
        EXPECT_TRUE(has(r.body, "name=\"" + c.field + "\" value=\"" + escaped(c.typed) + "\""));
        // aria-describedby must name the id of the message's own span, checked next: that link is
        // what lets a screen reader read out the reason together with the box.
        EXPECT_TRUE(has(r.body, "aria-invalid=\"true\" aria-describedby=\"err-" + c.field + "\""));
        EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-" + c.field + "\">" +
                                    escaped(c.sentence) + "</span>"));
    }
}

TEST_F(EmployeeSave, StepThreeTotalIsFiguredFromTheDependentsAndTheAmountsInForce) {
    // 2 x 2,200 + 1 x 500 + 300.00.
    const auto id =
        added({{"w4_children", "2"}, {"w4_other_deps", "1"}, {"w4_other_credits", "300.00"}});
    // 4,400 for two children, 500 for one other dependent and 300 typed give 5,200. The first two
    // figures rest on the amounts in force, so this expected total has to move when those amounts
    // do.
    const auto e = row(id);
    EXPECT_DOUBLE_EQ(e.real("step3"), 5200.00);
    EXPECT_TRUE(e.is_null("w4_step3_migrated"));
    // The total is worked out from the three boxes and not typed, and adding the employee writes
    // no history row for it.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE field IN ('step3', "
                         "'w4_step3_migrated')"),
              0);
}

TEST_F(EmployeeSave, ExemptYearIsThisYearWhenBlankAndOnlyWhileExempt) {
    // Read from the app's own clock and not written as a number, so the limits tested below move
    // along with the ones the save applies.
    const int year = std::stoi(local_time::now("%Y"));
    // `want` is the year as stored and counts only where `problem` is empty. Next year is accepted
    // and the year after it refused, which pins the upper limit from both sides; "20x4" must not
    // be read as the number it starts with.
    struct Case {
        std::string exempt, typed, want, problem;
    } cases[] = {
        {"1", "", std::to_string(year), ""},
        {"1", std::to_string(year + 1), std::to_string(year + 1), ""},
        {"1", std::to_string(year + 2), "",
         "must be a year from 2000 to " + std::to_string(year + 1)},
        {"1", "20x4", "", "must be a year from 2000 to"},
        {"", "2020", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exempt + "/" + c.typed);
        auto r = add(valid({{"fit_exempt", c.exempt}, {"fit_exempt_year", c.typed}}));
        if (!c.problem.empty()) {
            EXPECT_TRUE(has(r.body, c.problem));
            continue;
        }
        ASSERT_EQ(r.status, 302);
        real.flashes(b);
        const auto id = std::stoll(r.location().substr(r.location().rfind('/') + 1));
        // In the last case 2020 is typed but the employee isn't exempt. The save goes through and
        // the column stays blank: the year is dropped without a message, since it means something
        // only beside the exemption.
        EXPECT_EQ(db::value_text(row(id)["fit_exempt_year"]), c.want);
    }
}

TEST_F(EmployeeSave, EmployeeNumberIsUniqueWithinTheCompanyOnly) {
    // Written straight into the table to get a stored number with capitals and a trailing blank.
    // The typed " ab-12 " must still be found equal, so the comparison has to ignore case and
    // outer blanks on the stored side as well as on the typed one.
    real.insert("INSERT INTO employees (company_id, first_name, last_name, employee_number) "
                "VALUES (?, 'Bob', 'Baker', 'AB-12 ')",
                {acme});
    // The same number as the one added below, but in the other company. If the search for
    // duplicates left out the company, that add would be refused.
    real.insert("INSERT INTO employees (company_id, first_name, last_name, employee_number) "
                "VALUES (?, 'Zed', 'Zane', 'zz-1')",
                {zenith});
    auto r = add(valid({{"employee_number", " ab-12 "}}));
    EXPECT_TRUE(has(r.body, escaped("Employee number ab-12 is already used by Bob Baker.")));
    const auto id = added({{"employee_number", "zz-1"}});
    // The employee's own row holds this number already. The search has to pass over the employee
    // being saved, or nobody with a number could be saved a second time.
    auto again = edit(id, valid({{"employee_number", "zz-1"}}));
    EXPECT_EQ(again.status, 302);
}

TEST_F(EmployeeSave, SsnIsSealedMaskedInTheHistoryAndKeptByTheMaskedEcho) {
    // Typed with blanks; the stored number reads back with dashes, so later comparisons don't
    // depend on how it was typed.
    const auto id = added({{"ssn", "123 45 6789"}});
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The prefix marks a sealed value; the next line reads the same column opened.
    EXPECT_EQ(stored(id, "ssn").rfind("fv1:", 0), 0u);
    EXPECT_EQ(row(id).text("ssn"), "123-45-6789");
    // The last four digits have a column of their own, so both must change together when a new
    // number is saved, as checked further down.
    EXPECT_EQ(row(id).text("ssn_last4"), "6789");

    // The page shows the masked number only, and sending it back keeps the stored one.
    auto page = b.get("/employees/" + std::to_string(id));
    EXPECT_TRUE(has(page.body, "XXX-XX-6789"));
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    // The number without its dashes would give it away just as well, so that form is looked for
    // too.
    EXPECT_FALSE(has(page.body, "123456789"));
    const auto log_before = history();
    // The mask is recognised in capitals, small letters or a mix. If it were taken for a new
    // number, these saves would be refused for having four digits, and the employee couldn't be
    // saved from a page as drawn.
    for (const std::string echo : {"XXX-XX-6789", "xxx-xx-6789", "Xxx-xX-6789"}) {
        SCOPED_TRACE(echo);
        auto r = edit(id, valid({{"ssn", echo}}));
        ASSERT_EQ(r.status, 302);
        real.flashes(b);
        EXPECT_EQ(row(id).text("ssn"), "123-45-6789");
    }
    // Three saves with the mask leave no history row: keeping the number is not a change.
    EXPECT_EQ(history(), log_before);

    // A new number is sealed; its history row shows the last four only.
    auto r = edit(id, valid({{"ssn", "987-65-4321"}}));
    ASSERT_EQ(r.status, 302);
    // The whole list is compared, so no further message may stand beside the plain confirmation.
    EXPECT_EQ(real.flashes(b), (Flashes{{"Employee saved.", "success"}}));
    EXPECT_EQ(row(id).text("ssn"), "987-65-4321");
    EXPECT_EQ(row(id).text("ssn_last4"), "4321");
    auto c = db::connect(real.db_path);
    auto log = c.query("SELECT old_value, new_value FROM change_log WHERE field = 'ssn'");
    // Just one row for the SSN in the whole log: neither adding the employee with a number nor the
    // three masked saves wrote any.
    ASSERT_EQ(log.size(), 1u);
    // Three bullet characters and the last four digits. The history is kept in readable text, so a
    // full number in either column would undo the sealing.
    EXPECT_EQ(log[0].text("old_value"), "\u2022\u2022\u20226789");
    EXPECT_EQ(log[0].text("new_value"), "\u2022\u2022\u20224321");

    // A page shown again after a problem holds the number just typed in its own box only (no
    // message repeats it), and never the stored one.
    auto bad = edit(id, valid({{"ssn", "111-22-3333"}, {"state", "Mich"}}));
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(occurrences(bad.body, "111-22-3333"), 1);
    EXPECT_TRUE(has(bad.body, "name=\"ssn\" value=\"111-22-3333\""));
    for (const auto& [message, category] : real.flashes(b))
        EXPECT_FALSE(has(message, "111-22-3333")) << message;
    EXPECT_FALSE(has(bad.body, "987-65-4321"));
    // The bad state holds back the new SSN too, although that number was good by itself: a form is
    // saved whole or not at all.
    EXPECT_EQ(row(id).text("ssn"), "987-65-4321");

    // The masked text on a new employee is no SSN.
    auto fresh = add(valid({{"ssn", "XXX-XX-6789"}}));
    // A new employee has no stored number for the mask to stand for, so the text is read as an SSN
    // and its four digits fall short of nine.
    EXPECT_TRUE(has(fresh.body, "SSN must have 9 digits"));
}

TEST_F(EmployeeSave, NothingSealedIsWrittenWithoutTheDataKey) {
    // A connection opened with a key the key store doesn't hold for the file: nothing can be
    // sealed, so the SSN is refused rather than written in clear.
    testing_frame::TempDir dir{"tw-unkeyed-"};
    // The connection is declared after the folder, so it is closed before the folder's own
    // clean-up runs.
    auto conn = db::connect((dir.path() / "other.db").string(), std::string(32, '\x5a'));
    EXPECT_THROW(employees::seal_ssn(conn, "123-45-6789"), UserError);
    // A blank has nothing to seal, so it passes even without a usable key. Were it refused,
    // employees without an SSN couldn't be saved over such a connection either.
    EXPECT_EQ(employees::seal_ssn(conn, ""), "");
}

TEST_F(EmployeeSave, ChangesAreLoggedFieldByFieldAndAnUnchangedSaveLogsNothing) {
    const auto id = added();
    // A normal add leaves one row whose note names the employee. The quiet save of the import,
    // tested further down, leaves that row out.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE note = 'Employee added: Ann Able'"),
              1);
    const auto before = history();
    ASSERT_EQ(edit(id, valid()).status, 302);
    real.flashes(b);
    // The full form was sent again with the same values, so the save must compare each value with
    // the stored one and not log a field merely for being posted.
    EXPECT_EQ(history(), before);
    ASSERT_EQ(edit(id, valid({{"hourly_rate", "16.25"}, {"city", "Lansing"}})).status, 302);
    auto c = db::connect(real.db_path);
    // `before` is a number of rows but is used as an id here. That works because the log's ids run
    // up from 1 without gaps, so the count equals the last id; a test that deletes log rows
    // couldn't use this shortcut.
    auto rows = c.query("SELECT kind, field, old_value, new_value FROM change_log WHERE id > ? "
                        "ORDER BY id",
                        {before});
    ASSERT_EQ(rows.size(), 2u);
    // The rate stands before the city in the posted form, yet the city is logged first: the order
    // of the rows comes from the save and not from the browser.
    EXPECT_EQ(rows[0].text("field"), "city");
    EXPECT_EQ(rows[0].text("kind"), "employee");
    EXPECT_EQ(rows[1].text("field"), "hourly_rate");
    // The kind is chosen field by field, so one save can write both "employee" and "pay" rows.
    EXPECT_EQ(rows[1].text("kind"), "pay");
    EXPECT_EQ(rows[1].text("new_value"), "16.25");
}

TEST_F(EmployeeSave, AFormWithoutACardsMarkerKeepsThatCardsColumns) {
    // benefits_shown is the card's marker and tells the save that the benefit boxes were on the
    // page. A missing field can't say by itself whether its box was cleared or not drawn at all.
    const auto id = added({{"benefits_shown", "1"},
                           {"ret_catchup", "no"},
                           {"hsa_coverage", "self"},
                           {"min_wage_class", "tipped"},
                           {"ret_other_ytd", "500"},
                           {"ret_prior_fica", "$150,000.46"}});
    const int year = std::stoi(local_time::now("%Y"));
    auto e = row(id);
    EXPECT_EQ(e.text("ret_catchup"), "no");
    EXPECT_EQ(e.text("hsa_coverage"), "self");
    // No year was typed for either amount. Deferrals at another employer are taken as this year's,
    // while last year's wages get the year before, as checked two lines below.
    EXPECT_EQ(e.integer("ret_other_year"), year);
    EXPECT_DOUBLE_EQ(e.real("ret_prior_fica"), 150000.46);
    EXPECT_EQ(e.integer("ret_prior_fica_year"), year - 1);

    // Saved again without the marker (an import row, a page without the card): all kept.
    ASSERT_EQ(edit(id, valid({{"hourly_rate", "18"}})).status, 302);
    // The second form carried none of the benefit fields. Read as blanks, they would have wiped
    // the values set above; without the marker the save has to leave those columns alone.
    e = row(id);
    EXPECT_EQ(e.text("ret_catchup"), "no");
    EXPECT_EQ(e.text("hsa_coverage"), "self");
    EXPECT_EQ(e.text("min_wage_class"), "tipped");
    EXPECT_DOUBLE_EQ(e.real("ret_other_ytd"), 500);
    EXPECT_DOUBLE_EQ(e.real("ret_prior_fica"), 150000.46);
}

TEST_F(EmployeeSave, BenefitAndSalaryFieldsHaveTheirBounds) {
    // A list of fields, because some bounds depend on the pay type: a salary of 0 is refused for a
    // salaried employee only, and a rate of 0 for an hourly one. A negative rate or salary is
    // refused even where the pay type makes no use of it. A blank pay type is held to the hourly
    // rule.
    struct Case {
        Fields fields;
        std::string problem;
    } cases[] = {
        {{{"ret_other_ytd", "999999.99"}}, ""},
        {{{"ret_other_ytd", "1000000"}},
         "Deferrals at another employer must be at most $999,999.99."},
        // read as every box of dollars is: "1,000" is a thousand dollars
        {{{"ret_other_ytd", "1,000"}}, ""},
        {{{"er_hsa_per_period", "-1"}}, "Employer HSA contribution must be 0 or more"},
        {{{"ret_other_year", "2100"}}, ""},
        {{{"ret_other_year", "1899"}}, "Year of other-employer deferrals must be a year like"},
        {{{"ret_other_year", "2101"}}, "Year of other-employer deferrals must be a year like"},
        {{{"ret_prior_fica", "-5"}}, "Last year's social security wages from you"},
        {{{"ret_prior_fica", "5,20"}}, "Last year's social security wages from you"},
        {{{"ret_prior_fica", "$5,200"}}, ""},
        {{{"pay_type", "salary_nonexempt"},
          {"salary_per_period", "1000"},
          {"salary_hours_week", "80.5"}},
         "Hours the salary covers each week: type a number of hours from 0 to 80."},
        {{{"pay_type", "salary_nonexempt"}, {"salary_per_period", "0"}},
         "Salary per pay period must be greater than zero for a salaried employee"},
        {{{"pay_type", "salary_exempt"}, {"salary_per_period", "500"}, {"hourly_rate", "-1"}},
         "Hourly rate can't be negative"},
        // A stored figure is read by every later change of pay type: none is below 0.
        {{{"pay_type", "salary_nonexempt"}, {"salary_per_period", "500"}, {"hourly_rate", "-1"}},
         "Hourly rate can't be negative"},
        {{{"pay_type", "salary_nonexempt"}, {"salary_per_period", "500"}, {"hourly_rate", "-5"}},
         "Hourly rate can't be negative"},
        {{{"pay_type", "hourly"}, {"hourly_rate", "20"}, {"salary_per_period", "-5"}},
         "Salary per pay period can't be negative"},
        {{{"hourly_rate", "0"}}, "Hourly rate must be greater than zero"},
        {{{"pay_type", ""}, {"hourly_rate", "0"}}, "Hourly rate must be greater than zero"},
    };
    for (const auto& c : cases) {
        // Names just the first field of a case, so the pay type cases look alike in the trace; the
        // expected problem tells them apart.
        SCOPED_TRACE(c.fields.front().first + "=" + c.fields.front().second);
        Fields f = c.fields;
        // Without the marker the benefit boxes would be left out of the save, and the cases that
        // expect a refusal would pass through unread.
        f.emplace_back("benefits_shown", "1");
        auto r = add(valid(f));
        if (c.problem.empty()) {
            EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
            real.flashes(b);
        } else {
            EXPECT_EQ(r.status, 200);
            EXPECT_TRUE(has(r.body, escaped(c.problem)));
        }
    }
    // A year is digits alone: one typed with a fraction is refused beside its box, never cut to
    // its whole part; other pay types' bad hours become 40.
    auto r = add(valid({{"benefits_shown", "1"}, {"ret_other_year", "2024.7"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "aria-describedby=\"err-ret_other_year\""));
    EXPECT_TRUE(has(r.body, "name=\"ret_other_year\" value=\"2024.7\""));
    const auto id = added({{"benefits_shown", "1"}, {"salary_hours_week", "0"}});
    // valid() makes the employee hourly, so the salary's weekly hours have no effect and 0 turns
    // into the usual 40. For a salaried nonexempt employee the same box is held to its range, as
    // the 80.5 above shows.
    EXPECT_DOUBLE_EQ(row(id).real("salary_hours_week"), 40);
}

// The table of texts typed into the hourly rate, the two benefit amounts and the two years beside
// them: each is read by its kind's one reader, or refused under its own box with the reason,
// what was typed kept and nothing written.
TEST_F(EmployeeSave, TheRateBenefitAndYearBoxesReadEachTextOrRefuseItUnderTheBox) {
    // The Arabic-Indic digits for 123. They are digits to Unicode but not to these boxes, and the
    // sentence says which ones to type.
    const std::string arabic = "\u0661\u0662\u0663";
    const std::string rate_not = "Hourly rate must be a rate in dollars an hour, like 18.50.";
    const std::string exponent =
        "Hourly rate must be written out in digits, like 1500.00, without an exponent.";
    // Box and column share one name here, so `field` serves for both. `stored` counts only when
    // `sentence` is empty.
    struct Case {
        const char* field;
        std::string typed;
        std::string sentence; // empty: saved as `stored`
        double stored = 0;
    };
    // Similar texts can fail at different steps. "-0" is refused for its sign by the reader, while
    // "-5" gets through as a number and fails the later rule that an hourly rate is above zero.
    // 2.675 is a good rate but not a good amount of money, which stops at cents.
    const std::vector<Case> cases = {
        // a rate is kept to four places: 2.675 dollars an hour is a rate as typed
        {"hourly_rate", "2.675", "", 2.675},
        {"hourly_rate", "-0", "Hourly rate must be 0 or more, without a minus sign."},
        {"hourly_rate", "12,50",
         "Hourly rate must be a rate in dollars an hour. A comma may only separate thousands: "
         "type a decimal point, like 1,234.50."},
        {"hourly_rate", "1e3", exponent},
        {"hourly_rate", "1.5E+3", exponent},
        {"hourly_rate", "+500", "Hourly rate must be typed without a plus sign."},
        {"hourly_rate", arabic, "Hourly rate must be typed with the digits 0 to 9, like 18.50."},
        {"hourly_rate", std::string(400, '9'), "Hourly rate has more digits than any amount."},
        {"hourly_rate", "$1,000", "", 1000},
        {"hourly_rate", "1,000.50", "", 1000.5},
        {"hourly_rate", "$ 12.5", "", 12.5},
        {"hourly_rate", "12-345", rate_not},
        {"hourly_rate", "-5", "Hourly rate must be greater than zero"},
        {"hourly_rate", "$1,2,3", rate_not},
        {"hourly_rate", "15.12345",
         "Hourly rate can have at most 4 decimal places (like 15.1250)."},
        {"ret_other_ytd", "2.675",
         "Deferrals at another employer must be in dollars and cents, at most two places after "
         "the point, like 2.68."},
        {"ret_other_ytd", "12345678901234567890",
         "Deferrals at another employer must be at most $999,999.99."},
        {"ret_other_ytd", "-0",
         "Deferrals at another employer must be 0 or more, without a minus "
         "sign."},
        {"ret_other_ytd", "$1,000", "", 1000},
        {"er_hsa_per_period", "2.675",
         "Employer HSA contribution must be in dollars and cents, at most two places after the "
         "point, like 2.68."},
        {"er_hsa_per_period", "1.5E+3",
         "Employer HSA contribution must be written out in digits, like 1500.00, without an "
         "exponent."},
        {"er_hsa_per_period", "12,50",
         "Employer HSA contribution must be an amount in dollars and cents. A comma may only "
         "separate thousands: type a decimal point, like 1,234.50."},
        {"er_hsa_per_period", "1,000.50", "", 1000.5},
        // the wages that decide whether the catch-up must be Roth: never rounded or signed
        {"ret_prior_fica", "2.675",
         "Last year's social security wages from you, for Roth catch-up must be in dollars and "
         "cents, at most two places after the point, like 2.68."},
        {"ret_prior_fica", "+500",
         "Last year's social security wages from you, for Roth catch-up must be typed without a "
         "plus sign."},
        {"ret_prior_fica", "-0",
         "Last year's social security wages from you, for Roth catch-up must be 0 or more, "
         "without a minus sign."},
        {"ret_prior_fica", "1e3",
         "Last year's social security wages from you, for Roth catch-up must be written out in "
         "digits, like 1500.00, without an exponent."},
        {"ret_prior_fica", "$52,000.00", "", 52000},
    };
    // The example year in the message follows company_year(), so the expected sentence is built
    // from the same source and doesn't age.
    const std::string year = std::to_string(company_year());
    const std::vector<Case> years = {
        {"ret_other_year", "-5",
         "Year of other-employer deferrals must be a year like " + year + " (or blank)"},
        {"ret_other_year", "$1,2,3",
         "Year of other-employer deferrals must be a year like " + year + " (or blank)"},
        {"ret_prior_fica_year", "-5",
         "Year of the social security wages for Roth catch-up must be a year like " + year +
             " (or blank)"},
        {"ret_prior_fica_year", "$1,2,3",
         "Year of the social security wages for Roth catch-up must be a year like " + year +
             " (or blank)"},
    };
    // One employee goes through all the cases, so what an earlier case saved is the starting point
    // of the next.
    const auto id = added({{"hourly_rate", "15"}});
    std::vector<Case> all = cases;
    all.insert(all.end(), years.begin(), years.end());
    for (const auto& c : all) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.typed.substr(0, 20));
        // Read in each round for that reason. The first case saves a rate of 2.675, and the
        // refused "-0" after it must leave 2.675 and not the 15 the employee began with.
        const double before = row(id).real(c.field);
        auto r = edit(id, valid({{"benefits_shown", "1"}, {c.field, c.typed}}));
        if (c.sentence.empty()) {
            ASSERT_EQ(r.status, 302) << r.body.substr(0, 2000);
            real.flashes(b);
            EXPECT_DOUBLE_EQ(row(id).real(c.field), c.stored);
            continue;
        }
        ASSERT_EQ(r.status, 200);
        // The sentence must fill the span from tag to tag, so an extra reason beside the expected
        // one would fail the check too.
        EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-" + std::string(c.field) +
                                    "\">" + escaped(c.sentence) + "</span>"))
            << c.sentence;
        EXPECT_TRUE(has(r.body, "name=\"" + std::string(c.field) + "\" value=\"" +
                                    escaped(c.typed) + "\""));
        EXPECT_TRUE(has(r.body, "aria-describedby=\"err-" + std::string(c.field) + "\""));
        EXPECT_DOUBLE_EQ(row(id).real(c.field), before) << "nothing written";
    }
}

// Adds pay groups to the company of the base fixture. Group 0 stands for the company's own weekly
// schedule, so moving between 0 and the office group changes the number of paychecks from 52 to 24
// a year.
class PayGroupMove : public EmployeeSave {
protected:
    std::int64_t office = 0, shop = 0, inactive = 0;
    void SetUp() override {
        // Must come first: the groups below need the id of acme, which the base fixture sets.
        EmployeeSave::SetUp();
        office = real.insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                             "(?, 'Office', 'semimonthly')",
                             {acme});
        shop = real.insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                           "(?, 'Shop', 'weekly')",
                           {acme});
        // A group that exists in the right company but is switched off. It serves to show that
        // neither a typed group nor a company default may lead to it.
        inactive = real.insert("INSERT INTO pay_groups (company_id, name, pay_frequency, "
                               "active) VALUES (?, 'Old', 'monthly', 0)",
                               {acme});
    }
    // The rate is set to 0 on purpose, as valid() would otherwise send 15. A salaried employee may
    // have a rate of 0, which an hourly one may not.
    static Fields salaried(const std::string& salary, const std::string& group) {
        return valid({{"pay_type", "salary_exempt"},
                      {"salary_per_period", salary},
                      {"hourly_rate", "0"},
                      {"pay_group_id", group}});
    }
    // Puts the employee into an unfinished payroll. `group` has three meanings: an id is that pay
    // group, 0 is the company's own schedule, and no value is a payroll for everyone, written
    // without a group.
    std::int64_t draft(std::int64_t emp, std::optional<std::int64_t> group,
                       const std::string& type = "regular") {
        const auto run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, run_type, "
            "pay_group_id, status) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', ?, ?, "
            "'draft')",
            {acme, type, group ? db::Value(*group) : db::Value()});
        // This row is what ties the employee to the payroll; the run alone names nobody.
        real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, emp});
        return run;
    }
};

TEST_F(PayGroupMove, WeeklySalaryMovesToTwiceAMonthKeepingTheYearlyPay) {
    const auto id = added({{"pay_type", "salary_exempt"},
                           {"salary_per_period", "1000"},
                           {"hourly_rate", "0"},
                           {"pay_group_id", "0"}});
    // The posted salary equals the stored one, so it counts as untouched and is converted: 1,000 x
    // 52 = 52,000 a year, and 52,000 / 24 = 2,166.67 after rounding.
    auto r = edit(id, salaried("1000", std::to_string(office)));
    ASSERT_EQ(r.status, 302) << r.body.substr(0, 3000);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Employee saved.", "success"},
                       {"Ann Able's salary per paycheck changed from $1,000.00 (weekly) to "
                        "$2,166.67 (twice a month), keeping $52,000.00 a year.",
                        "success"}}));
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_period"), 2166.67);
    // The yearly pay has a column of its own because the rounded check can't give it back:
    // 2,166.67 x 24 would be 52,000.08.
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_year"), 52000.00);
    EXPECT_EQ(row(id).integer("pay_group_id"), office);
}

TEST_F(PayGroupMove, TwiceAMonthToWeeklyAndBackGivesTheSameSalary) {
    const auto id = added({{"pay_type", "salary_exempt"},
                           {"salary_per_period", "2200"},
                           {"hourly_rate", "0"},
                           {"pay_group_id", std::to_string(office)}});
    ASSERT_EQ(edit(id, salaried("2200", std::to_string(shop))).status, 302);
    real.flashes(b);
    // 2,200 x 24 = 52,800 a year, and 52,800 / 52 = 1,015.3846, kept as 1,015.38.
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_period"), 1015.38);
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_year"), 52800.00);
    // The way back has to start from the stored yearly pay. Figured from the check it would be
    // 1,015.38 x 52 = 52,799.76, and a 24th of that is 2,199.99, so each move would lose a cent.
    ASSERT_EQ(edit(id, salaried("1015.38", std::to_string(office))).status, 302);
    // Index 1 because the plain "Employee saved." comes first; the line about the salary follows
    // it.
    EXPECT_EQ(real.flashes(b)[1].first,
              "Ann Able's salary per paycheck changed from $1,015.38 (weekly) to $2,200.00 "
              "(twice a month), keeping $52,800.00 a year.");
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_period"), 2200.00);
}

TEST_F(PayGroupMove, TypedOrUnconvertedSalariesStayWithAWarning) {
    const auto id = added({{"pay_type", "salary_exempt"},
                           {"salary_per_period", "1000"},
                           {"hourly_rate", "0"},
                           {"pay_group_id", "0"}});
    // The salary differs from the stored 1,000, so it is taken as an amount already meant for the
    // new schedule. Converting it would change a figure the user has just typed, hence the warning
    // instead.
    ASSERT_EQ(edit(id, salaried("2000", std::to_string(office))).status, 302);
    EXPECT_EQ(real.flashes(b)[1],
              (std::pair<std::string, std::string>{
                  "The salary per paycheck you typed ($2,000.00) is used as the twice a month "
                  "amount; it was not converted.",
                  "warning"}));
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_period"), 2000);

    Fields off = salaried("2000", "0");
    // The marker says that the choice to convert was on the page, and no choice comes with it, so
    // conversion is off. The other tests send no marker and the salary is converted by default.
    off.emplace_back("pg_convert_shown", "1");
    ASSERT_EQ(edit(id, off).status, 302);
    // The check stays at 2,000 while 24 checks become 52, so the yearly pay goes from 48,000 to
    // 2,000 x 52 = 104,000. The message names the new yearly figure because nothing else on the
    // form changed to show it.
    EXPECT_EQ(real.flashes(b)[1].first, "The salary per paycheck was left at $2,000.00, so the "
                                        "yearly salary changes to $104,000.00 (paid weekly).");
    EXPECT_DOUBLE_EQ(row(id).real("salary_per_period"), 2000);
}

TEST_F(PayGroupMove, AnyDraftHoldingTheEmployeeBlocksTheMove) {
    const auto id = added({{"pay_group_id", "0"}});
    // 0 is a value here, the company's own schedule, and not the absence of a group, which would
    // be std::nullopt.
    const auto main_draft = draft(id, 0);
    auto r = edit(id, valid({{"pay_group_id", std::to_string(office)}}));
    EXPECT_EQ(r.status, 200);
    // The page shows the payroll's dates in the chosen date format.
    EXPECT_TRUE(has(r.body, "This employee is in the draft payroll for 03/02/2026 to 03/08/2026 "
                            "(pay date 03/13/2026). Finalize or delete that draft first; the new "
                            "pay group then starts with the next payroll."));
    // The stored group is read back as well, as a page with the message alone wouldn't prove that
    // the move was held back.
    EXPECT_EQ(paygroups::id_of(row(id)["pay_group_id"]), 0);

    // A draft of the new group and a bonus payroll for everyone hold the move back too: each
    // figures the employee with the group they are in now.
    real.insert("DELETE FROM payroll_runs WHERE id = ?", {main_draft});
    for (const auto& [group, type] :
         std::vector<std::pair<std::optional<std::int64_t>, std::string>>{
             {office, "regular"}, {std::nullopt, "bonus"}}) {
        SCOPED_TRACE(type);
        const auto held = draft(id, group, type);
        auto again = edit(id, valid({{"pay_group_id", std::to_string(office)}}));
        EXPECT_EQ(again.status, 200);
        EXPECT_TRUE(has(again.body, "Finalize or delete that draft first"));
        EXPECT_EQ(paygroups::id_of(row(id)["pay_group_id"]), 0);
        // Clears this round's draft; otherwise it would go on blocking, and the next round would
        // be refused whatever its own draft does.
        real.insert("DELETE FROM payroll_runs WHERE id = ?", {held});
    }
    // A finished payroll holds nothing back.
    real.insert("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {draft(id, office)});
    // The same form that was refused three times now passes, so it was the drafts that stood in
    // the way and not anything in the form.
    ASSERT_EQ(edit(id, valid({{"pay_group_id", std::to_string(office)}})).status, 302);
    EXPECT_EQ(row(id).integer("pay_group_id"), office);
}

TEST_F(PayGroupMove, UnknownGroupsAreRefusedAndNewEmployeesStartInTheirDefaultGroup) {
    // "2.5" must not be cut to 2, which could be the id of a real group. The switched-off group
    // gets the same answer as an id that doesn't exist.
    for (const std::string& typed :
         std::vector<std::string>{"abc", "2.5", std::to_string(inactive), "9999"}) {
        SCOPED_TRACE(typed);
        auto r = add(valid({{"pay_group_id", typed}}));
        EXPECT_TRUE(has(r.body, escaped("Choose one of the company's pay groups.")));
    }
    real.insert("UPDATE companies SET pg_default_hourly = ?, pg_default_salary = ? WHERE id = ?",
                {shop, inactive, acme});
    // No group is sent here, which is different from sending "0": a missing field lets the
    // company's default for the pay type decide.
    EXPECT_EQ(row(added()).integer("pay_group_id"), shop);
    // The default for salaried employees points to the switched-off group, so it is passed over
    // and the employee starts on the company's own schedule.
    EXPECT_EQ(row(added({{"pay_type", "salary_exempt"}, {"salary_per_period", "900"}}))
                  .integer("pay_group_id"),
              0);
}

TEST_F(PayGroupMove, MovingWithOtherPerPaycheckAmountsAsksForAReview) {
    // An hourly employee, so there is no salary to convert; the one amount tied to the paycheck is
    // the extra withholding of 12.50.
    const auto id = added({{"mi_additional", "12.5"}, {"pay_group_id", "0"}});
    Fields f = valid({{"mi_additional", "12.5"}, {"pay_group_id", std::to_string(office)}});
    ASSERT_EQ(edit(id, f).status, 302);
    const auto got = real.flashes(b);
    // The confirmation and the review warning, with no line about a salary between them.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1],
              (std::pair<std::string, std::string>{
                  "Check Ann Able's other per-paycheck amounts, which don't change by themselves "
                  "now that they are paid twice a month: extra Michigan withholding $12.50.",
                  "warning"}));
}

} // namespace

namespace {

// The import's two calls: a dry run that only checks, then a quiet save.
class ImportCalls : public EmployeeSave {
protected:
    // Declared ahead of the request built on it, so it is destroyed after it.
    httplib::Request raw;
    // A pointer, since the request can be built only once the base SetUp has run and the app is
    // there to pass in.
    std::unique_ptr<web::Request> rq;
    void SetUp() override {
        EmployeeSave::SetUp();
        rq = std::make_unique<web::Request>(*real.app, raw);
        // No route runs in these tests, so the connection, company and date that save() works with
        // are put in place by hand. The company is the full row, read for acme.
        rq->g.conn = std::make_shared<db::Connection>(db::connect(real.db_path));
        rq->g.company = *rq->g.conn->query_one("SELECT * FROM companies WHERE id = ?", {acme});
        rq->g.today = local_time::now("%Y-%m-%d");
    }
    // Lets go of the request and its hold on the connection while the app is still alive.
    void TearDown() override { rq.reset(); }
    // No token is added: save() is called directly and not through the page's route.
    static web::MultiDict row_form(const Fields& fields) {
        web::MultiDict f;
        for (const auto& [k, v] : fields)
            f.add(k, v);
        return f;
    }
};

TEST_F(ImportCalls, DryRunChecksOnlyAndQuietSaveAddsNoAddedRow) {
    const auto emps = employees_count(), log = history();
    employees::SaveOptions dry;
    // dry_run stops before anything is written; quiet by itself still saves, but without messages
    // and without the row for an added employee.
    dry.quiet = dry.dry_run = true;
    auto checked = employees::save(*rq, row_form(valid()), dry);
    EXPECT_TRUE(checked.ok);
    // ok says just that the checks passed. Whether something was saved is told by emp_id, so a
    // caller must look at both after a dry run.
    EXPECT_FALSE(checked.emp_id);
    EXPECT_TRUE(checked.problems.empty());
    EXPECT_EQ(employees_count(), emps);

    auto refused = employees::save(*rq, row_form(valid({{"state", "Mich"}, {"ssn", "12"}})), dry);
    EXPECT_FALSE(refused.ok);
    // The problems come back as a list in the order of the checks and as plain text, so the
    // apostrophe is not escaped here as it is on a page.
    EXPECT_EQ(refused.problems,
              (std::vector<std::string>{"State must be a 2-letter postal code like MI (MICH "
                                        "isn't one)",
                                        "SSN must have 9 digits"}));

    employees::SaveOptions quiet;
    quiet.quiet = true;
    auto added_row = employees::save(*rq, row_form(valid()), quiet);
    ASSERT_TRUE(added_row.emp_id);
    // Compared with the count from the very start, so it also shows that the refused dry run in
    // between added nobody.
    EXPECT_EQ(employees_count(), emps + 1);
    EXPECT_EQ(history(), log);

    // A quiet save of an existing employee still records each changed field.
    quiet.emp_id = *added_row.emp_id;
    ASSERT_TRUE(employees::save(*rq, row_form(valid({{"hourly_rate", "20"}})), quiet).emp_id);
    // Only the rate differs from the row just saved, 15 against 20, hence exactly one more row.
    EXPECT_EQ(history(), log + 1);
    // Neither the dry runs nor the quiet saves may leave messages behind: the caller gets its
    // answer in the result, and a long import would otherwise pile up one message for each row.
    EXPECT_EQ(rq->get_flashed_messages().size(), 0u);
}

} // namespace

namespace {

// The id is real but belongs to zenith, while the request works for acme. An update limited to the
// company would touch no row without any error, so the save must notice this and report a problem
// instead of an id.
TEST_F(ImportCalls, AnEmployeeNoLongerInTheCompanyIsNeverReportedSaved) {
    const auto theirs = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                    "VALUES (?, 'Zed', 'Zane')",
                                    {zenith});
    employees::SaveOptions quiet;
    quiet.quiet = true;
    quiet.emp_id = theirs;
    auto r = employees::save(*rq, row_form(valid()), quiet);
    EXPECT_FALSE(r.emp_id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problems, (std::vector<std::string>{
                              "That employee is no longer in this company; nothing was saved."}));
    EXPECT_EQ(row(theirs).text("first_name"), "Zed");
}

// ---- what was typed, kept ----

// The company with every card of the page on: the time bank, certified payroll and two
// workers' comp classes.
void every_card(RealApp& real, std::int64_t company) {
    // Tests that send the page back as drawn need these boxes on it. The class code typed later,
    // 5403, has to be one of the two listed here.
    real.insert("UPDATE companies SET feature_time_bank = 1, feature_certified = 1, wc_classes = ? "
                "WHERE id = ?",
                {R"([{"code": "8810", "name": "Clerical"}, {"code": "5403", "name": "Carpentry"}])",
                 company});
}

// Every stored column of the employee as text, for telling a save that wrote nothing.
std::string stored_row(RealApp& real, std::int64_t id) {
    // Reads the columns unopened, so a sealed value is compared in its sealed form. Taking all the
    // columns means that a new one is covered without a change here.
    auto c = db::connect(real.db_path);
    const auto r = c.query_stored("SELECT * FROM employees WHERE id = ?", {id});
    std::string out;
    for (std::size_t i = 0; i < r[0].size(); ++i)
        out += r[0].columns()[i] + "=" + db::value_text(r[0][i]) + "\n";
    return out;
}

// Box and column are named apart because they can differ: the SSN is typed in full but checked
// through the column with its last four digits.
struct Kept {
    const char* field;  // the box
    const char* typed;  // what the user typed or chose
    const char* column; // where the save keeps it
    const char* stored; // and how
};

// Each box the page lost on a refused save, and the rate it rounded.
const Kept KEPT[] = {
    {"tb_mode", "hours", "tb_mode", "hours"},
    {"tb_per_check", "2.5", "tb_per_check", "2.5"},
    {"wc_code", "5403", "wc_code", "5403"},
    {"cp_apprentice", "1", "cp_apprentice", "1"},
    {"cp_appr_reg", "SAA", "cp_appr_reg", "SAA"},
    {"family_relation", "spouse", "family_relation", "spouse"},
    {"hourly_rate", "15.125", "hourly_rate", "15.125"},
    {"ssn", "123-45-6789", "ssn_last4", "6789"},
};

TEST_F(EmployeeSave, ARefusedSaveShowsEveryValueTypedAndTheCorrectedPageSavesThemAll) {
    every_card(real, acme);
    const auto id = added();
    const std::string page_url = "/employees/" + std::to_string(id);
    const auto drawn = form_fields(b.get(page_url).body, "employee-form");
    // An empty list would mean the form wasn't found under this id, and the posts below would then
    // prove nothing.
    ASSERT_FALSE(drawn.empty());
    // The values to keep are all good; the one impossible date, February 30, is enough to have the
    // whole form refused.
    PostedFields typed = {{"hire_date", "2026-02-30"}}; // the one box refused
    for (const auto& k : KEPT)
        typed.emplace_back(k.field, k.typed);
    const std::string before = stored_row(real, id);
    const auto log_before = history();

    auto refused = b.post(page_url, form_body(drawn, typed));
    ASSERT_EQ(refused.status, 200);
    EXPECT_EQ(stored_row(real, id), before);
    EXPECT_EQ(history(), log_before);
    // The refusal stands beside its box, in the date form the pages show.
    EXPECT_TRUE(has(refused.body, "name=\"hire_date\" value=\"2026-02-30\""));
    EXPECT_TRUE(has(refused.body, "aria-invalid=\"true\" aria-describedby=\"err-hire_date\""));
    EXPECT_TRUE(has(refused.body, "<span class=\"field-error\" id=\"err-hire_date\">Hire date "
                                  "is not a day on the calendar; check the month and day.</span>"))
        << refused.body;
    real.flashes(b);

    // Read from the refused page itself and not from the earlier one, since it is this page that
    // the user corrects and sends again.
    const auto shown = form_fields(refused.body, "employee-form");
    for (const auto& k : KEPT) {
        SCOPED_TRACE(k.field);
        EXPECT_EQ(field_value(shown, k.field), k.typed);
    }

    // Put right as the page shows dates, the page as shown saves every value typed.
    auto saved = b.post(page_url, form_body(shown, {{"hire_date", "01/15/2026"}}));
    // The second post carries just the corrected date on top of what the page showed. Anything the
    // refused page had dropped would therefore be missing from the row now.
    ASSERT_EQ(saved.status, 302) << saved.body.substr(0, 3000);
    const auto e = row(id);
    EXPECT_EQ(e.text("hire_date"), "2026-01-15");
    for (const auto& k : KEPT) {
        SCOPED_TRACE(k.field);
        EXPECT_EQ(db::value_text(e[k.column]), k.stored);
    }
    EXPECT_EQ(e.text("ssn"), "123-45-6789");
    real.flashes(b);

    // Saved again as shown: nothing changes and no history is written (15.125 stays 15.125).
    const std::string now = stored_row(real, id);
    const auto log_now = history();
    const auto again = form_fields(b.get(page_url).body, "employee-form");
    EXPECT_EQ(field_value(again, "hourly_rate"), "15.125");
    // After a save the typed number gives way to the mask, so the next post sends the mask and the
    // stored number has to survive it.
    EXPECT_EQ(field_value(again, "ssn"), "XXX-XX-6789");
    ASSERT_EQ(b.post(page_url, form_body(again)).status, 302);
    // The row must be the same in every stored column, the sealed SSN included, and not merely
    // look the same on the page.
    EXPECT_EQ(stored_row(real, id), now);
    EXPECT_EQ(history(), log_now);
}

TEST_F(EmployeeSave, ARateOfMoreThanFourPlacesIsRefusedBesideItsBox) {
    const auto id = added({{"hourly_rate", "15.1234"}});
    // Four places are the most a rate can have, and all four are stored.
    EXPECT_DOUBLE_EQ(row(id).real("hourly_rate"), 15.1234);
    auto r = edit(id, valid({{"hourly_rate", "15.12345"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-hourly_rate\">Hourly rate "
                            "can have at most 4 decimal places (like 15.1250).</span>"));
    EXPECT_TRUE(has(r.body, "value=\"15.12345\""));
    // Still the old rate: the fifth place wasn't rounded away to make the new one fit.
    EXPECT_DOUBLE_EQ(row(id).real("hourly_rate"), 15.1234);
}

// Every date box of the employee page, each with a form the pages need from it.
struct DateBox {
    const char* field;
    // The time bank and family dates stand on cards with a marker of their own, which has to be
    // sent for the date to be read. The consent date also comes with a mode and an amount for each
    // check.
    Fields with; // what the box needs beside it
};

TEST_F(EmployeeSave, EveryDateBoxTakesTheShownFormAndTheIsoForm) {
    every_card(real, acme);
    const DateBox boxes[] = {
        {"hire_date", {}},
        {"term_date", {}},
        {"birth_date", {}},
        {"tb_consent_date", {{"tb_shown", "1"}, {"tb_mode", "dollars"}, {"tb_per_check", "5"}}},
        {"nonres_signed", {{"family_shown", "1"}}},
    };
    // The setting decides how pages show dates. What may be typed must not depend on it, so each
    // form is tried under both settings.
    for (const std::string setting : {"us", "iso"}) {
        {
            // Opened in a block of its own, so the connection is closed again before the pages are
            // used.
            auto c = db::connect(real.db_path);
            db::set_setting(c, "date_format", setting);
        }
        for (const auto& box : boxes) {
            for (const std::string typed : {"01/15/2026", "2026-01-15", "1/15/2026"}) {
                SCOPED_TRACE(setting + " " + box.field + " " + typed);
                Fields f = box.with;
                f.emplace_back(box.field, typed);
                // A new employee for each text, so a date saved in an earlier round can't make a
                // later one look right.
                const auto id = added();
                auto r = edit(id, valid(f));
                ASSERT_EQ(r.status, 302) << r.body.substr(0, 2000);
                real.flashes(b);
                EXPECT_EQ(db::value_text(row(id)[box.field]), "2026-01-15");
            }
            SCOPED_TRACE(setting + " " + box.field + " refused");
            Fields f = box.with;
            // Neither 13 nor 15 is a month, so this text is no date even with day and month
            // swapped.
            f.emplace_back(box.field, "13/15/2026");
            const auto id = added();
            auto r = edit(id, valid(f));
            ASSERT_EQ(r.status, 200);
            real.flashes(b);
            EXPECT_TRUE(has(r.body, std::string("id=\"err-") + box.field + "\""));
            EXPECT_TRUE(has(r.body, "value=\"13/15/2026\""));
            EXPECT_NE(db::value_text(row(id)[box.field]), "2026-01-15");
        }
    }
}

// A figure stored small or large enough for its shortest text to take an exponent ("1e-07",
// "1e+15") is drawn in the plain digits its box reads back, so the page sent back as drawn saves
// and changes nothing: drawn "1e-07", the hours the salary covers were refused by their own box
// and every save of the employee with them. A figure beyond what its box takes (stored before
// the bound, or by hand) is drawn the same way and refused beside its box for its size.
TEST_F(EmployeeSave, ATinyOrHugeStoredFigureIsDrawnInDigitsItsBoxTakesBack) {
    every_card(real, acme);
    // `drawn` is the text the box must show for `stored`. In the last two cases the figure is over
    // the limit of the box, so sending it back is refused with the start of the sentence given in
    // `refused`; the others must save.
    const struct {
        const char* column;
        double stored;
        const char* drawn;
        const char* refused; // the sentence beside the box, or none when it saves
    } cases[] = {
        {"salary_hours_week", 0.0000001, "0.0000001", nullptr},
        {"salary_hours_week", 0.1, "0.1", nullptr},
        {"vac_carryover_cap", 0.0000001, "0.0000001", nullptr},
        {"vac_divisor", 0.0000001, "0.0000001", nullptr},
        {"hourly_rate", 0.0001, "0.0001", nullptr},
        {"vac_max_balance", 1000000000000000.0, "1000000000000000",
         "Maximum vacation balance must be less than 10,000,000"},
        {"vac_opening_hours", 1000000000000000.0, "1000000000000000",
         "Opening hours worked must be less than 10,000,000"},
    };
    const auto id = added();
    const std::string page_url = "/employees/" + std::to_string(id);
    // The first save fills in what the page showed by default (the filing status).
    ASSERT_EQ(
        b.post(page_url, form_body(form_fields(b.get(page_url).body, "employee-form"))).status,
        302);
    real.flashes(b);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.drawn);
        // Kept to be put back after the case. A figure over its limit left in the row would have
        // every later save refused for it.
        const db::Value was = row(id)[c.column];
        // Written directly to the table, because the page itself wouldn't accept the figures over
        // the limit.
        real.insert(std::string("UPDATE employees SET ") + c.column + " = ? WHERE id = ?",
                    {c.stored, id});
        // Taken after the direct update, so the comparison at the end covers the two page saves
        // alone.
        const std::string before = stored_row(real, id);
        const auto log_before = history();
        // Twice, so that the second round starts from what the first one left. A small change in
        // each pass from number to text and back would show up here.
        for (int round = 0; round < 2; ++round) {
            const auto drawn = form_fields(b.get(page_url).body, "employee-form");
            EXPECT_EQ(field_value(drawn, c.column), c.drawn);
            const auto r = b.post(page_url, form_body(drawn));
            real.flashes(b);
            if (c.refused) {
                ASSERT_EQ(r.status, 200);
                EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-" +
                                            std::string(c.column) + "\">" + c.refused))
                    << c.refused;
                EXPECT_EQ(field_value(form_fields(r.body, "employee-form"), c.column), c.drawn);
            } else {
                ASSERT_EQ(r.status, 302) << r.body.substr(0, 3000);
            }
        }
        // Holds for both kinds of case: a refused post writes nothing, and an accepted one must
        // read the drawn digits back to the very same number.
        EXPECT_EQ(stored_row(real, id), before);
        EXPECT_EQ(history(), log_before);
        real.insert(std::string("UPDATE employees SET ") + c.column + " = ? WHERE id = ?",
                    {was, id});
    }
}

// Hours typed in a box that takes none in the mode chosen beside it (a day's set hours when the
// day isn't Set hours, the hours worked for each hour earned when the method isn't per hour
// worked) were dropped while the page said saved: refused beside the box, what was typed kept,
// nothing stored. Drawn again, such a box is shut (a browser sends nothing from it) while it is
// empty.
TEST_F(EmployeeSave, AFigureTypedWhereItsModeTakesNoneIsRefusedBesideItsBox) {
    // A vacation method other than per hour worked, so the box for the hours behind each hour
    // earned has no use and is drawn shut.
    const auto id = added({{"vac_method", "per_period"}, {"vac_rate", "2"}});
    const std::string page_url = "/employees/" + std::to_string(id);
    const auto page = b.get(page_url).body;
    // Drawn shut: Saturday and Sunday are off, and the method isn't per hour worked.
    for (const char* shut : {"sch_hours_5", "sch_hours_6", "vac_per_hours"}) {
        SCOPED_TRACE(shut);
        // Looks at the text from the name up to the end of that tag, so another box's "disabled"
        // isn't counted. The attribute has to come after the name in the page for this to find it.
        const auto at = page.find(std::string("name=\"") + shut + "\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(page.substr(at, page.find('>', at) - at).find(" disabled"), std::string::npos);
    }
    const auto drawn = form_fields(page, "employee-form");
    const struct {
        const char* called;
        // The box with the figure must come last in each list, because the check below takes the
        // expected text from the last pair.
        PostedFields typed;
        const char* box;
        const char* said;
    } cases[] = {
        {"a day off with hours",
         {{"sch_kind_5", "off"}, {"sch_hours_5", "5"}},
         "sch_hours_5",
         "Saturday set hours: only a day of Set hours takes hours (choose Set hours, or clear "
         "the box)."},
        {"a variable day with hours",
         {{"sch_kind_0", "variable"}, {"sch_hours_0", "6"}},
         "sch_hours_0",
         "Monday set hours: only a day of Set hours takes hours (choose Set hours, or clear the "
         "box)."},
        {"hours per hour earned under another method",
         {{"vac_per_hours", "12.345"}},
         "vac_per_hours",
         "'Earn 1 hour for every ___ hours worked' is used only with the method Hours per hour "
         "worked: choose that method, or clear the box."},
    };
    // The form drawn at the start can serve all the cases, since each refusal leaves the row as it
    // was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.called);
        const std::string before = stored_row(real, id);
        const auto log_before = history();
        const auto r = b.post(page_url, form_body(drawn, c.typed));
        ASSERT_EQ(r.status, 200);
        real.flashes(b);
        EXPECT_TRUE(has(r.body, escaped(c.said))) << c.said;
        const auto shown = form_fields(r.body, "employee-form");
        // A box that takes no figure in its mode must still come back filled and open here. Shut,
        // it would send nothing, and the user could neither clear the figure nor see what the
        // message is about.
        EXPECT_EQ(field_value(shown, c.box), c.typed.back().second) << "kept, and open";
        EXPECT_EQ(stored_row(real, id), before);
        EXPECT_EQ(history(), log_before);
    }
    // The same boxes in the mode that takes them save what was typed.
    const auto r = b.post(page_url, form_body(drawn, {{"sch_kind_5", "fixed"},
                                                      {"sch_hours_5", "5"},
                                                      {"vac_method", "per_hour"},
                                                      {"vac_per_hours", "30"}}));
    ASSERT_EQ(r.status, 302) << r.body.substr(0, 3000);
    real.flashes(b);
    // Days count from Monday as 0, so 5 is Saturday. Reading the week through the schedule code
    // shows that the rest of the program sees the saved day as one of set hours.
    const auto week = schedule::week(row(id), nullptr);
    EXPECT_EQ(week[5].kind, schedule::FIXED);
    EXPECT_EQ(week[5].hours, std::optional<double>(5.0));
    // The box asks how many hours of work earn one hour, while the column keeps the hours earned
    // for each hour worked, so the typed 30 is stored turned over. It replaces the 2 of the
    // earlier method.
    EXPECT_DOUBLE_EQ(row(id).real("vac_rate"), 0.0333333333); // 1 / 30 to ten places
}

} // namespace
