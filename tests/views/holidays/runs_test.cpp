// The payroll page's holiday actions through the real application: which payrolls they answer
// for, the draft guard, how the hours-worked form is read (form order, unchanged boxes, the first
// refusal stops the rest), and the messages each outcome leaves. The engine's hand changes are
// watched through the page's test hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <tuple>

#include "core/errors.hpp"
#include "security/users.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "views/holidays/runs.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
namespace hooks = tw::views::holidays_views::testing;

// Read as every box of hours is.
const std::string NOT_A_NUMBER = "Hours worked on a holiday: type a number of hours from 0 to 24, "
                                 "with at most two places after the point.";
// What the stand-in for the engine refuses.
const std::string ENGINE_REFUSES = "Hours worked on a holiday must be at most 23 here.";

// One call of the engine's typed hours: (employee, key, date, hours).
using WorkedCall = std::tuple<std::int64_t, std::string, std::string, double>;

// Fixture for the tests below. Each test starts with a draft payroll for Ann and Bo in the current
// company, a second company with its own employee, and engine hooks that record their calls
// instead of changing any rows. A test posts through the owner's browser, then compares the
// recorded calls, the redirect and the messages. Some tests empty the hooks first to reach the
// real engine.
class HolidayRunActions : public ::testing::Test {
protected:
    RealApp real;
    // co is made the current company in SetUp. other exists so that its payroll and its employee
    // can be tried from the wrong company.
    std::int64_t co = 0, other = 0;
    std::int64_t ann = 0, bo = 0, stranger = 0;
    std::int64_t run = 0;
    Browser owner;

    // Payroll ids in the order the apply hook was called, refused calls included. Its size also
    // decides the row count the hook answers, so clearing it starts the counts again.
    std::vector<std::int64_t> applied;
    std::vector<std::pair<std::int64_t, bool>> paid_anyway; // (row, undo)
    std::vector<WorkedCall> worked;
    // Left empty, a change goes through with nothing to add. Text returned by the pay_anyway and
    // set_worked hooks comes back as a warning message. The apply hook ignores it unless it starts
    // with "refuse:", and then throws the rest as a UserError.
    std::string answer; // what the hooks answer after a change

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme Tool', "
                         "'weekly')");
        other = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other Co', "
                            "'weekly')");
        auto c = db::connect(real.db_path);
        // The payroll actions answer for the current company, so this setting is what makes co's
        // payrolls reachable and the other company's a 404.
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        ann = employee(co, "Ann", "Able");
        bo = employee(co, "Bo", "Baker");
        stranger = employee(other, "Sam", "Stone");
        // Needs the employee ids first, because payroll() also adds an input row for each employee
        // it is given.
        run = payroll(co, "draft", {ann, bo});
        owner = real.as();

        // The hooks are reached through a reference to shared state that outlives the fixture, and
        // the lambdas capture this. TearDown must therefore empty them before the fixture is gone.
        auto& h = hooks::run_hooks();
        h.apply = [this](db::Connection&, const db::Row&, std::int64_t id) {
            // Recorded before the refusal below, so a refused call still counts as one that
            // reached the engine.
            applied.push_back(id);
            if (!answer.empty() && answer.starts_with("refuse:"))
                throw UserError(answer.substr(7));
            // Gives 1 on the first call, then 2 + 2 = 4 and 3 + 2 = 5, so both the singular "1
            // row" and the plural "4 rows" wordings can be checked.
            return int(applied.size() == 1 ? 1 : applied.size() + 2);
        };
        h.pay_anyway = [this](db::Connection&, const db::Row&, std::int64_t, std::int64_t row,
                              bool undo) {
            paid_anyway.emplace_back(row, undo);
            return answer;
        };
        h.set_worked = [this](db::Connection&, const db::Row&, std::int64_t, std::int64_t emp,
                              const std::string& key, const std::string& date, double hours) {
            // Refuses before recording, unlike the apply hook, so a refused box leaves no entry in
            // worked. The limit sits under the form's own 24: 23.5 passes the form's reading and
            // is turned down only here.
            if (hours > 23)
                throw UserError(ENGINE_REFUSES);
            worked.emplace_back(emp, key, date, hours);
            return answer;
        };
    }
    void TearDown() override { hooks::run_hooks() = {}; }

    std::int64_t employee(std::int64_t company, const std::string& first, const std::string& last) {
        return real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                           "filing_status) VALUES (?, ?, ?, 'single')",
                           {company, first, last});
    }
    // The fixed period, 2026-06-29 to 2026-07-05, contains 2026-07-03, the default holiday date of
    // the helpers below. An employee counts as on the payroll through a run_inputs row, which is
    // why one is added for each id passed in.
    std::int64_t payroll(std::int64_t company, const std::string& status,
                         const std::vector<std::int64_t>& on) {
        const auto id = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                    "period_end, pay_date, status) VALUES (?, '2026-06-29', "
                                    "'2026-07-05', '2026-07-10', ?)",
                                    {company, status});
        for (auto emp : on)
            real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {id, emp});
        return id;
    }
    // Writes to the fixture's own draft, so run must already be set. The hours stored here are
    // what the form's boxes are compared with when deciding whether a box was changed.
    void worked_row(std::int64_t emp, double hours, const std::string& key = "independence",
                    const std::string& date = "2026-07-03") {
        real.insert("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
                    "hours, multiplier, source) VALUES (?, ?, ?, 'Independence Day', ?, 'worked', "
                    "?, 1.5, 'auto')",
                    {run, emp, key, date, hours});
    }

    struct Posted {
        int status;
        std::string location;
        Flashes flashes;
    };
    // Messages are read straight after the post, from the same browser. Tests compare the whole
    // list after several posts in a row, so each read has to hold just what that post left.
    Posted post(Browser& b, const std::string& path, const std::string& body = "") {
        auto r = b.post(path, body);
        return {r.status, r.location(), real.flashes(b)};
    }
    // The fragment is the id of the holiday card on the payroll page, so the browser lands back at
    // the card and not at the top.
    std::string back(std::int64_t id) const {
        return "/payroll/" + std::to_string(id) + "#run-holidays";
    }
    // One slot of the hours-worked form.
    static std::string slot(const std::string& suffix, const std::string& typed, std::int64_t emp,
                            const std::string& key = "independence",
                            const std::string& date = "2026-07-03") {
        // The suffix ties four fields together: with employee id 7, slot("1", "4", 7) gives
        // hw_1=4&hwe_1=7&hwk_1=independence&hwd_1=2026-07-03. Only the typed text is quoted, since
        // it may hold spaces or commas; key and date must already be fit for a form body.
        return "hw_" + suffix + "=" + web::url_quote(typed) + "&hwe_" + suffix + "=" +
               std::to_string(emp) + "&hwk_" + suffix + "=" + key + "&hwd_" + suffix + "=" + date;
    }
    std::string worked_path() const { return "/holidays/run/" + std::to_string(run) + "/worked"; }
};

TEST_F(HolidayRunActions, MissingOrForeignPayrollsAreNotFoundWithoutAWord) {
    const auto foreign = payroll(other, "draft", {stranger});
    // One payroll exists but belongs to the other company, and the other id was never inserted.
    // Both must answer alike. The cast gives the braced list a single element type, which the loop
    // needs to deduce it.
    for (const auto id : {foreign, std::int64_t(9999)}) {
        const std::string base = "/holidays/run/" + std::to_string(id);
        for (const std::string& path : {base + "/apply", base + "/row/1", base + "/worked"}) {
            // The same body goes to all three actions, though its fields belong to the hours form,
            // so the worked action has a filled slot it could have acted on.
            const auto r = post(owner, path, slot("1", "4", stranger));
            EXPECT_EQ(r.status, 404) << path;
            EXPECT_TRUE(r.flashes.empty()) << path;
        }
    }
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(paid_anyway.empty());
    EXPECT_TRUE(worked.empty());
}

TEST_F(HolidayRunActions, APayrollNoLongerDraftIsRefusedAndLeftAlone) {
    for (const std::string& status : std::vector<std::string>{"final", "finalizing", "void"}) {
        // Made in the current company, so the payroll is found and the refusal can come only from
        // its status. That is why a redirect with a message is expected here and not a 404.
        const auto id = payroll(co, status, {ann});
        const std::string base = "/holidays/run/" + std::to_string(id);
        for (const std::string& path : {base + "/apply", base + "/row/1", base + "/worked"}) {
            const auto r = post(owner, path, slot("1", "4", ann));
            EXPECT_EQ(r.status, 302) << status << path;
            EXPECT_EQ(r.location, back(id)) << status << path;
            EXPECT_EQ(r.flashes, (Flashes{{"Only a draft payroll can be changed.", "error"}}))
                << status << path;
        }
    }
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(paid_anyway.empty());
    EXPECT_TRUE(worked.empty());
}

TEST_F(HolidayRunActions, WorkingHolidaysOutAgainCountsTheRows) {
    const std::string path = "/holidays/run/" + std::to_string(run) + "/apply";
    // The hook answers 1 row, then 4, then 5.
    EXPECT_EQ(post(owner, path).flashes,
              (Flashes{{"Holidays worked out again: 1 row.", "success"}}));
    EXPECT_EQ(post(owner, path).flashes,
              (Flashes{{"Holidays worked out again: 4 rows.", "success"}}));
    // The hook cuts off the seven characters of "refuse:" and throws the remainder, which must
    // reach the page word for word as an error.
    answer = "refuse:Set the company's time zone on Company Setup.";
    const auto r = post(owner, path);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location, back(run));
    EXPECT_EQ(r.flashes, (Flashes{{"Set the company's time zone on Company Setup.", "error"}}));
    // Three entries, because the hook notes the refused third call before it throws.
    EXPECT_EQ(applied, (std::vector<std::int64_t>{run, run, run}));
}

TEST_F(HolidayRunActions, PayingARowAnywayOrUndoingIt) {
    struct Case {
        std::string body;
        bool undo;
    };
    // Only the exact text "undo" undoes. A missing action, another word, or "Undo" with a capital
    // all count as paying the row.
    const std::vector<Case> cases = {
        {"action=undo", true}, {"", false}, {"action=pay", false}, {"action=Undo", false}};
    // No holiday row 77 exists. The hook accepts it without looking, so these posts show that the
    // action passes the row id on and leaves the check of the row to the engine.
    const std::string path = "/holidays/run/" + std::to_string(run) + "/row/77";
    for (const auto& c : cases) {
        // The comparison below is with the whole list, so calls from the previous case must go
        // first.
        paid_anyway.clear();
        const auto r = post(owner, path, c.body);
        EXPECT_EQ(r.location, back(run)) << c.body;
        EXPECT_EQ(r.flashes, (Flashes{{"Saved.", "success"}})) << c.body;
        EXPECT_EQ(paid_anyway, (std::vector<std::pair<std::int64_t, bool>>{{77, c.undo}}))
            << c.body;
    }
    // A change that stands although the payroll could not be figured again says both.
    answer = "The payroll could not be figured again: install this year's tax table.";
    // The order matters: the success message comes first and the engine's text follows as a
    // warning.
    EXPECT_EQ(post(owner, path).flashes, (Flashes{{"Saved.", "success"}, {answer, "warning"}}));
}

TEST_F(HolidayRunActions, TheEnginesRefusalOfARowIsFlashed) {
    hooks::run_hooks() = {};
    const auto r = post(owner, "/holidays/run/" + std::to_string(run) + "/row/4242");
    EXPECT_EQ(r.location, back(run));
    EXPECT_EQ(r.flashes, (Flashes{{"That holiday row isn't in this draft payroll.", "error"}}));
}

TEST_F(HolidayRunActions, APayrollThatCanNotBeFiguredKeepsItsReworkedRowsAndSaysWhy) {
    hooks::run_hooks() = {};
    // No tax table is installed: the rows are worked out and committed, the figuring is not.
    real.insert("DELETE FROM tax_tables");
    // The real engine runs here, against a database whose tax tables were emptied just before. The
    // response still reports success for the rows and adds the reason for the missing figures as a
    // warning.
    const auto r = post(owner, "/holidays/run/" + std::to_string(run) + "/apply");
    EXPECT_EQ(r.location, back(run));
    EXPECT_EQ(r.flashes,
              (Flashes{{"Holidays worked out again: 0 rows.", "success"},
                       {"No tax tables installed. Go to Tax Tables and import one.", "warning"}}));
    // A separate connection sees what was committed, not work still open on another one. The count
    // of 2 is Ann's and Bo's input rows, both of which must have hol_auto filled in.
    auto c = db::connect(real.db_path);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM run_inputs WHERE run_id = ? AND hol_auto "
                          "IS NOT NULL",
                          {run})
                  ->integer("n"),
              2)
        << "the rebuild was committed";
}

TEST_F(HolidayRunActions, HoursWorkedAreReadInFormOrderAndOnlyChangesAreSaved) {
    // Ann's saved 4 hours are the baseline for every case, while Bo has none, so his empty box is
    // unchanged. The hook writes nothing to the tables, so no case alters the starting point of
    // the next.
    worked_row(ann, 4);
    // calls is the exact list the hook must record, in order. An empty list means that no change
    // was accepted, whether because nothing differed or because something was refused.
    struct Case {
        std::string name;
        std::string body;
        std::vector<WorkedCall> calls;
        Flashes flashes;
    };
    // Also expected when no box differs from what is stored: a form without changes is still
    // answered as saved, with no call to the engine.
    const Flashes saved = {{"Holiday hours worked saved.", "success"}};
    // " 4.0 " reads as 4, which equals Ann's saved hours, so nothing is sent, while a cleared box
    // is sent as 0. In the form order case suffix 9 stands before suffix 1 in the body, so Bo's 3
    // is saved before Ann's 5.5. At 25 the form's reading refuses; at 23.5 the form accepts and
    // the hook refuses, so Bo's valid 3 after it is never sent. %2B is an encoded plus sign, which
    // makes the employee id unacceptable.
    const std::vector<Case> cases = {
        {"NothingChanged", slot("1", "4", ann) + "&" + slot("2", "", bo), {}, saved},
        {"SameNumberOtherwiseWritten", slot("1", " 4.0 ", ann), {}, saved},
        {"ClearedBoxRemovesTheHours",
         slot("1", "", ann),
         {{ann, "independence", "2026-07-03", 0}},
         saved},
        {"FormOrderNotSuffixOrder",
         slot("9", "3", bo) + "&" + slot("1", "5.5", ann),
         {{bo, "independence", "2026-07-03", 3}, {ann, "independence", "2026-07-03", 5.5}},
         saved},
        {"ARepeatedBoxCountsByItsFirstValue",
         slot("2", "2", bo) + "&hw_2=7",
         {{bo, "independence", "2026-07-03", 2}},
         saved},
        // every box is read first: one no reader takes saves nothing
        {"ABoxNoReaderTakesSavesNothing",
         slot("2", "2", bo) + "&" + slot("1", "abc", ann) + "&" + slot("3", "6", bo, "july4"),
         {},
         {{NOT_A_NUMBER, "error"}}},
        {"MorePlacesThanHundredthsAreRefused",
         slot("1", "7.125", ann),
         {},
         {{NOT_A_NUMBER, "error"}}},
        {"ADecimalCommaIsRefused",
         slot("1", "7,5", ann),
         {},
         {{NOT_A_NUMBER + " A comma may only separate thousands: type a decimal point, like "
                          "1,234.50.",
           "error"}}},
        {"NanIsNoNumber", slot("1", "nan", ann), {}, {{NOT_A_NUMBER, "error"}}},
        {"InfinityIsNoNumber", slot("1", "inf", ann), {}, {{NOT_A_NUMBER, "error"}}},
        {"MoreThanADayIsRefused",
         slot("1", "25", ann) + "&" + slot("2", "3", bo),
         {},
         {{NOT_A_NUMBER, "error"}}},
        {"TheEnginesRefusalStopsTheRest",
         slot("1", "23.5", ann) + "&" + slot("2", "3", bo),
         {},
         {{ENGINE_REFUSES, "error"}}},
        {"MissingEmployee",
         "hw_1=4&hwk_1=independence&hwd_1=2026-07-03",
         {},
         {{"Pick the employee who worked on the holiday.", "error"}}},
        {"EmployeeNotAWholeNumber",
         "hw_1=4&hwe_1=%2B" + std::to_string(bo) + "&hwk_1=independence&hwd_1=2026-07-03",
         {},
         {{"Pick the employee who worked on the holiday.", "error"}}},
        {"AnotherCompanysEmployee",
         slot("1", "8", stranger),
         {},
         {{"That employee isn't on this payroll.", "error"}}},
        {"OtherFieldsAreNotSlots", "hwx=3&hours_1=4&" + slot("1", "4", ann), {}, saved},
    };
    for (const auto& c : cases) {
        worked.clear();
        const auto r = post(owner, worked_path(), c.body);
        EXPECT_EQ(r.status, 302) << c.name;
        EXPECT_EQ(r.location, back(run)) << c.name;
        // The tuples compare their hours exactly. That holds because 2, 3, 5.5 and 0 have exact
        // binary forms; a new case with a value like 0.1 must be parsed to the very same double.
        EXPECT_EQ(worked, c.calls) << c.name;
        EXPECT_EQ(r.flashes, c.flashes) << c.name;
    }
}

TEST_F(HolidayRunActions, AWarningAfterSavedHoursFollowsTheMessage) {
    answer = "The payroll could not be figured again: install this year's tax table.";
    const auto r =
        post(owner, worked_path(), slot("1", "4", ann) + "&" + slot("2", "3", bo, "july4"));
    // Ann has no saved hours in this test, so her 4 is a change, as is Bo's 3 on another holiday
    // key. The hook returns the warning for both, yet the messages below show it once.
    EXPECT_EQ(worked.size(), 2u);
    EXPECT_EQ(r.flashes,
              (Flashes{{"Holiday hours worked saved.", "success"}, {answer, "warning"}}));
}

TEST_F(HolidayRunActions, OnlyTheOwnerAndPayrollMayUseThem) {
    const std::string base = "/holidays/run/" + std::to_string(run);
    for (const std::string& role : std::vector<std::string>{"supervisor", "employee"}) {
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {"u_" + role, role});
        Browser b = real.as("u_" + role, role);
        // The message names the role by its label, taken from the same table the application
        // keeps, so a reworded label doesn't break this test.
        const std::string refused =
            "Your sign-in (" + users::ROLE_LABELS.at(role) + ") can't open that page.";
        for (const std::string& path : {base + "/apply", base + "/row/1", base + "/worked"}) {
            const auto r = post(b, path, slot("1", "4", ann));
            EXPECT_EQ(r.status, 302) << role << path;
            EXPECT_EQ(r.flashes, (Flashes{{refused, "warning"}})) << role << path;
        }
    }
    // The refusal must come before the action runs: even well-formed posts from these two roles
    // leave no trace in the hooks.
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(paid_anyway.empty());
    EXPECT_TRUE(worked.empty());
    real.insert("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
    Browser pat = real.as("pat", "payroll");
    // The payroll role gets through. The answer is "1 row" only because the refused posts above
    // never reached the hook, making this its first call.
    EXPECT_EQ(post(pat, base + "/apply").flashes,
              (Flashes{{"Holidays worked out again: 1 row.", "success"}}));
}

} // namespace

// The payroll page's holiday card: what each row offers, and the boxes for hours worked.
class PayrollHolidayCard : public HolidayRunActions {
protected:
    // A salaried exempt employee on the same draft, for whom the card offers neither a pay button
    // nor a box for hours.
    std::int64_t cy = 0;

    void SetUp() override {
        // Must run first, since the rows below need co and run. It also installs the recording
        // hooks, which stay in force for the card's tests.
        HolidayRunActions::SetUp();
        cy = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                         "salary_per_period, filing_status) VALUES (?, 'Cy', 'Cole', "
                         "'salary_exempt', 1000, 'single')",
                         {co});
        real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, cy});
        // Sets up Independence Day as a paid holiday with a premium of 1.5. The boxes for hours
        // worked depend on a premium holiday, so the box tests rely on this row.
        real.insert("INSERT INTO company_holidays (company_id, hkey, paid, premium) VALUES (?, "
                    "'independence', 1, 1.5)",
                    {co});
    }
    // Adds a day-off row of 8 hours to the draft. With eligible 1 all 8 hours are applied; with 0
    // none are, though the row still shows the 8 hours it was about.
    std::int64_t off_row(std::int64_t emp, int eligible, const std::string& source,
                         const std::string& reason, const std::string& flag = "") {
        return real.insert(
            "INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, "
            "hours, applied, source, eligible, reason, flag) VALUES (?, ?, "
            "'independence', 'Independence Day', '2026-07-03', 'off', 8, ?, ?, ?, "
            "?, ?)",
            {run, emp, eligible ? 8.0 : 0.0, source, std::int64_t(eligible), reason, flag});
    }
    std::string page(std::int64_t id) {
        auto r = owner.get("/payroll/" + std::to_string(id));
        // EXPECT and not ASSERT, because the fatal form can be used only in functions that return
        // void.
        EXPECT_EQ(r.status, 200);
        return r.body;
    }
    // The closing quote is part of the text searched for, so row 1 can't be mistaken for row 12.
    std::string row_action(std::int64_t row) const {
        return "action=\"/holidays/run/" + std::to_string(run) + "/row/" + std::to_string(row) +
               "\"";
    }
};

TEST_F(PayrollHolidayCard, EachRowOffersOnlyTheChangeItAllows) {
    const auto ann_off = off_row(ann, 0, "auto",
                                 "Friday isn't one of this employee's normal "
                                 "workdays.",
                                 "review");
    const auto bo_off = off_row(bo, 1, "override", "Paid anyway by you. Hired after the holiday.");
    const auto cy_off = off_row(cy, 0, "auto", "Salaried exempt: included in the salary.");
    worked_row(ann, 4);
    std::string body = page(run);
    EXPECT_TRUE(has(body, "id=\"run-holidays\""));
    // The text stops before the apostrophe of "isn't", so the check doesn't depend on how the page
    // escapes it. The next check goes through escaped() for its whole sentence.
    EXPECT_TRUE(has(body, "<strong class=\"hol-review\">Check this:</strong> Friday isn"));
    EXPECT_TRUE(has(body, escaped("Paid anyway by you. Hired after the holiday.")));
    const auto pay = body.find(row_action(ann_off));
    // Fatal on purpose: substr with npos as its start would throw instead of reporting a plain
    // failure.
    ASSERT_NE(pay, std::string::npos);
    // Looks only at the 300 characters after the form's address, so that the button found is the
    // one near this row's action and not one further down the page.
    EXPECT_TRUE(body.substr(pay, 300).find(">Pay anyway</button>") != std::string::npos);
    const auto undo = body.find(row_action(bo_off));
    ASSERT_NE(undo, std::string::npos);
    EXPECT_TRUE(body.substr(undo, 350).find("name=\"action\" value=\"undo\"") != std::string::npos);
    EXPECT_FALSE(has(body, row_action(cy_off))) << "a salary is never reduced by a holiday";
    EXPECT_TRUE(has(body, "action=\"/holidays/run/" + std::to_string(run) + "/apply\""));

    // A finished payroll shows its rows and offers nothing.
    real.insert("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {run});
    body = page(run);
    EXPECT_TRUE(has(body, "Independence Day"));
    // This prefix is shared by the apply, row and worked addresses, so its absence rules out all
    // three actions at once.
    EXPECT_FALSE(has(body, "/holidays/run/"));
}

TEST_F(PayrollHolidayCard, ARowAskingForHoursLeavesItsBoxEmptyAndTypedHoursCanBeUndone) {
    // Ann's day asks for her hours; Bo's were typed.
    real.insert("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                "multiplier, source, flag, reason) VALUES (?, ?, 'independence', 'Independence "
                "Day', '2026-07-03', 'worked', 0, 1.5, 'auto', 'review', 'No hours recorded.')",
                {run, ann});
    const auto typed =
        real.insert("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                    "multiplier, source, reason) VALUES (?, ?, 'independence', 'Independence Day', "
                    "'2026-07-03', 'worked', 6, 1.5, 'typed', 'Typed on the payroll page.')",
                    {run, bo});
    const std::string body = page(run);
    // Ann's row stores 0 hours with a review flag. Her box must be empty and not show 0, so that
    // the question stays open until someone types an answer.
    EXPECT_TRUE(has(body, "name=\"hw_1\" value=\"\""));
    EXPECT_TRUE(has(body, "name=\"hw_2\" value=\"6\""));
    // Undoing typed hours goes through the same row address as undoing a day paid anyway; here the
    // row's source, 'typed', brings the button.
    const auto undo = body.find(row_action(typed));
    ASSERT_NE(undo, std::string::npos);
    EXPECT_TRUE(body.substr(undo, 350).find(">Undo typed hours</button>") != std::string::npos);
}

TEST_F(PayrollHolidayCard, AHoursWorkedBoxPerPremiumHolidayAndEmployee) {
    worked_row(ann, 4);
    const std::string body = page(run);
    const std::string a = std::to_string(ann), b = std::to_string(bo);
    // Ann's box shows her stored 4 and Bo's is empty because he has no worked row. The names are
    // the ones the hours form is read by, with one shared suffix for each box.
    for (const auto& want : std::vector<std::string>{
             "name=\"hw_1\" value=\"4\"", "name=\"hwe_1\" value=\"" + a + "\"",
             std::string("name=\"hwk_1\" value=\"independence\""),
             std::string("name=\"hwd_1\" value=\"2026-07-03\""),
             std::string("name=\"hw_2\" value=\"\""), "name=\"hwe_2\" value=\"" + b + "\""})
        EXPECT_TRUE(has(body, want)) << want;
    // Cy is on this payroll too, so a third box would appear if exempt employees weren't left out.
    EXPECT_FALSE(has(body, "name=\"hw_3\"")) << "no box for a salaried exempt employee";
    EXPECT_TRUE(has(body, "action=\"/holidays/run/" + std::to_string(run) + "/worked\""));
}

namespace {

// Work holidays out again sent twice with the token of the payroll page shown, one after the
// other and released together: worked out once, and the second post is told so.
TEST_F(PayrollHolidayCard, WorkingHolidaysOutSentTwiceIsDoneOnceAndSaysSo) {
    const std::string path = "/holidays/run/" + std::to_string(run) + "/apply";
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        // Read from a freshly loaded page on each pass, because the token of the first pass has
        // already been used by the time the second begins.
        const std::string token =
            form_once_cases::token_after(page(run), "action=\"" + path + "\"");
        // Without a readable token the posts wouldn't test the repeat at all, so the test stops
        // here.
        ASSERT_TRUE(form_token::read(token));
        // The result is dropped: this clears away earlier messages so that the count below sees
        // what the two posts said.
        real.flashes(owner);
        // Both passes share one fixture, so the call from the first must not be counted in the
        // second.
        applied.clear();
        const Flashes said =
            form_once_cases::sent_from_two_tabs(real, owner, path, "form_token=" + token, together);
        // Two posts but one entry: the repeat must be stopped before it reaches the engine, in
        // either order of arrival.
        EXPECT_EQ(applied, (std::vector<std::int64_t>{run}));
        // Counts the one message instead of comparing the whole list, so the check holds whichever
        // post finishes first and whatever else was said.
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{
                                 form_once_cases::again("holiday pay"), "info"}),
                  1);
    }
}

} // namespace
