// The employee page's leave adjustments card through the real routes: the form's checks,
// adding, editing and removing with their history rows, setting a balance with the year's
// markers, and the history page.
#include "card_fixture.hpp"

#include <cmath>
#include <limits>

#include "core/errors.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace leave = tw::views::employees_leave;

namespace {

// Shape and calendar are refused separately. "2026-3-2" and the week form "2026-W10-1" don't have
// the asked-for shape and get this sentence, while "2025-02-30" is well formed and gets NO_DAY.
const std::string BAD_DATE =
    "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
const std::string NO_DAY = "Date is not a day on the calendar; check the month and day.";
// Given for an empty hours box and for a form with no hours box at all; text that is there but
// isn't a usable number gets HOURS instead.
const std::string NO_AMOUNT = "Type the amount to add (a minus sign in front to take it off).";
// Read as every box of hours is.
const std::string HOURS = "Amount (+/-): type a number of hours from 0 to 8,784. A minus sign in "
                          "front takes it off the balance.";

// The form's checks, each case alone: what is read, or the sentence refusing it.
TEST(LeaveAdjustmentForm, ReadsTypeDateHoursAndNoteOrRefusesWithOneSentence) {
    // One row of the table. A refused row leaves want as {}, because the loop compares want only
    // when error is empty.
    struct Case {
        // Pairs rather than a fixed set of fields, so a row can leave a box out altogether. That
        // differs from sending it empty: no kind reads as sick, but an empty kind is refused.
        std::vector<std::pair<std::string, std::string>> form;
        std::string error; // empty: accepted
        leave::Adjustment want;
    };
    // The limit is tested on both sides: -8784 is accepted, -8784.01 and 8784.01 are not, and 0 is
    // a valid amount. The "holiday" row has three bad boxes and expects the type sentence, which
    // fixes that the type is checked before the date and hours.
    const std::vector<Case> cases = {
        {{{"adj_date", "2026-03-02"}, {"hours", "8"}}, "", {"sick", "2026-03-02", 8, ""}},
        {{{"kind", "vacation"}, {"adj_date", "2026-03-02"}, {"hours", "1,234.5"}, {"note", " x "}},
         "",
         {"vacation", "2026-03-02", 1234.5, "x"}},
        {{{"kind", "sick"}, {"adj_date", "2026-03-02"}, {"hours", "0"}},
         "",
         {"sick", "2026-03-02", 0, ""}},
        {{{"kind", "sick"}, {"adj_date", "2024-02-29"}, {"hours", "-4.5"}},
         "",
         {"sick", "2024-02-29", -4.5, ""}},
        {{{"kind", "sick"}, {"adj_date", "2026-03-02"}, {"hours", "-8784"}},
         "",
         {"sick", "2026-03-02", -8784, ""}},
        {{{"kind", "Sick"}, {"adj_date", "2026-03-02"}, {"hours", "8"}},
         "Type must be Sick or Vacation.",
         {}},
        {{{"kind", ""}, {"adj_date", "2026-03-02"}, {"hours", "8"}},
         "Type must be Sick or Vacation.",
         {}},
        {{{"kind", "holiday"}, {"adj_date", "bad"}, {"hours", "x"}},
         "Type must be Sick or Vacation.",
         {}},
        {{{"adj_date", "2026-03-02"}, {"hours", ""}}, NO_AMOUNT, {}},
        {{{"adj_date", "2026-03-02"}}, NO_AMOUNT, {}},
        {{{"adj_date", "2025-02-30"}, {"hours", "8"}}, NO_DAY, {}},
        {{{"adj_date", "2026-W10-1"}, {"hours", "8"}}, BAD_DATE, {}},
        {{{"adj_date", ""}, {"hours", "8"}}, BAD_DATE, {}},
        {{{"adj_date", "2026-3-2"}, {"hours", "8"}}, BAD_DATE, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "nan"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "inf"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "1e308"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "8784.01"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "-8784.01"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "--8"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "eight"}}, HOURS, {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "1,5"}}, // never 15 hours
         "Amount (+/-): type a number of hours from 0 to 8,784. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50. A minus sign in front takes it off the "
         "balance.",
         {}},
        {{{"adj_date", "2026-03-02"}, {"hours", "1e3"}}, HOURS, {}},
    };
    for (const auto& c : cases) {
        web::MultiDict f;
        for (const auto& [k, v] : c.form)
            f.add(k, v);
        // Printed with a failed check, since all rows run inside one test and the line number
        // alone wouldn't tell which row broke.
        std::string label;
        for (const auto& [k, v] : c.form)
            label += k + "=" + v + " ";
        if (!c.error.empty()) {
            try {
                // A refusal arrives as a thrown UserError, so the return value is of no use here.
                // An exception of an unrelated type isn't caught below and fails the test.
                leave::adj_values(f);
                // Reached only when nothing was thrown. ADD_FAILURE marks the test failed but lets
                // the loop go on to the remaining rows.
                ADD_FAILURE() << "accepted " << label;
            } catch (const UserError& e) {
                EXPECT_EQ(e.what(), c.error) << label;
            }
            continue;
        }
        const auto a = leave::adj_values(f);
        EXPECT_EQ(a.kind, c.want.kind) << label;
        EXPECT_EQ(a.adj_date, c.want.adj_date) << label;
        // Exact comparison of doubles is fine for these rows: 1234.5, -4.5 and the whole numbers
        // have exact binary forms. A new accepted row with an amount like 0.1 would depend on how
        // the text is rounded.
        EXPECT_EQ(a.hours, c.want.hours) << label;
        EXPECT_EQ(a.note, c.want.note) << label;
    }
}

// Builds the card's addresses, posts its forms and reads back what was stored. The two readers
// look at ann's rows alone, so a test that writes for bob or zed has to count with its own SQL.
class LeaveCard : public EmployeeCardRoutes {
protected:
    std::string add_path(std::int64_t emp) { return emp_path(emp) + "/leave"; }
    // The employee and the adjustment are separate parts of the address, so a test can pair one
    // employee with another's adjustment. The last part is "edit" or "remove".
    std::string adj_path(std::int64_t emp, std::int64_t adj, const std::string& what) {
        return emp_path(emp) + "/leave/" + std::to_string(adj) + "/" + what;
    }
    // An emp of 0 stands for ann. It is passed on to post_back and doesn't alter the path, which
    // already names its employee.
    void send(const std::string& path, std::initializer_list<std::pair<std::string, std::string>> f,
              std::int64_t emp = 0) {
        post_back(path, f, emp ? emp : ann, "#leave");
    }
    // Writes straight to the table, past the routes, so it leaves no history row. Tests use it for
    // a starting balance and can then count history from zero. The id returned is the one adj_path
    // needs.
    std::int64_t adjustment(std::int64_t emp, const std::string& kind, const std::string& date,
                            double hours, const std::string& note = "") {
        return insert("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours, note) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {emp, kind, date, hours, note});
    }
    // Ordered by id, which is the order of insertion and not of adj_date, so back() is the row a
    // test has just added. Each call queries again; a result kept from before a post is stale.
    db::Rows adjustments() {
        return rows("SELECT * FROM leave_adjustments WHERE employee_id = ? ORDER BY id", {ann});
    }
    db::Rows history() {
        return rows("SELECT * FROM leave_adjustment_history WHERE employee_id = ? ORDER BY id",
                    {ann});
    }
    // Posts to the same address as a plain add. With adj_mode "set" the hours box carries the
    // balance wanted, and the route works out the difference to record.
    void set_balance(const std::string& kind, const std::string& date, const std::string& target,
                     const std::string& note = "") {
        send(add_path(ann), {{"adj_mode", "set"},
                             {"kind", kind},
                             {"adj_date", date},
                             {"hours", target},
                             {"note", note}});
    }
};

// Adding, changing and removing: each leaves one history row with the values before and after.
TEST_F(LeaveCard, AddEditAndRemoveEachLeaveOneHistoryRow) {
    // No kind is sent, so the row is stored as sick, and the spaces around the note are trimmed
    // before storing.
    send(add_path(ann), {{"adj_date", "2026-03-02"}, {"hours", "8"}, {"note", " opening "}});
    EXPECT_EQ(flashes(), (Flashes{{"Leave adjustment recorded.", "success"}}));
    auto a = adjustments();
    // ASSERT rather than EXPECT: the test has to stop here if the row is missing, because a[0] is
    // read next.
    ASSERT_EQ(a.size(), 1u);
    // Kept for the end of the test, where the adjustment is gone but its history rows must still
    // carry this id.
    const auto id = a[0].integer("id");
    EXPECT_EQ(a[0].text("kind"), "sick");
    EXPECT_EQ(a[0].real("hours"), 8);
    EXPECT_EQ(a[0].text("note"), "opening");

    // The same values again: nothing is written.
    send(adj_path(ann, id, "edit"),
         {{"kind", "sick"}, {"adj_date", "2026-03-02"}, {"hours", "8.0"}, {"note", "opening  "}});
    EXPECT_EQ(flashes(), (Flashes{{"No changes to the adjustment.", "info"}}));
    // "8.0" and the trailing spaces differ from the stored row only as typed. The comparison is
    // made on the values read, so the row from the add is still the only one.
    EXPECT_EQ(history().size(), 1u);

    send(
        adj_path(ann, id, "edit"),
        {{"kind", "sick"}, {"adj_date", "2026-03-02"}, {"hours", "8"}, {"note", "from old books"}});
    EXPECT_EQ(flashes(), (Flashes{{"Adjustment updated. Balances recalculated.", "success"}}));
    EXPECT_EQ(adjustments()[0].text("note"), "from old books");

    // A refused edit must leave no trace either. That is proved further down, where the history
    // holds three rows for five posts.
    send(adj_path(ann, id, "edit"), {{"kind", "sick"}, {"adj_date", "2026-02-30"}, {"hours", "8"}});
    EXPECT_EQ(flashes(), (Flashes{{NO_DAY, "error"}}));

    // The form is empty, so the kind, hours and date in the message come from the stored row, read
    // before it is deleted.
    send(adj_path(ann, id, "remove"), {});
    EXPECT_EQ(flashes(), (Flashes{{"Adjustment removed (sick 8 hrs on 2026-03-02). Balances "
                                   "recalculated; see History for the old values.",
                                   "success"}}));
    EXPECT_TRUE(adjustments().empty());

    const auto h = history();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].text("action"), "add");
    // An add has nothing before it and a remove nothing after it. The absent side is NULL, which
    // keeps it apart from a real value such as 0 hours or an empty note.
    EXPECT_TRUE(h[0].is_null("old_kind"));
    EXPECT_EQ(h[0].text("new_note"), "opening");
    EXPECT_EQ(h[1].text("action"), "edit");
    EXPECT_EQ(h[1].text("old_note"), "opening");
    EXPECT_EQ(h[1].text("new_note"), "from old books");
    EXPECT_EQ(h[1].real("old_hours"), 8);
    EXPECT_EQ(h[2].text("action"), "remove");
    EXPECT_EQ(h[2].text("old_adj_date"), "2026-03-02");
    EXPECT_EQ(h[2].real("old_hours"), 8);
    EXPECT_TRUE(h[2].is_null("new_kind"));
    EXPECT_TRUE(h[2].is_null("new_hours"));
    for (const auto& r : h)
        EXPECT_EQ(r.integer("adjustment_id"), id);
    // These actions keep their own history, not the change history.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE employee_id = " + std::to_string(ann)),
              0);
}

// A draft that can't be figured again is reported, not hidden behind "recalculated".
TEST_F(LeaveCard, ADraftThatCouldNotBeRecalculatedIsReported) {
    // Follows the success message of all three actions. The success sentence then drops its
    // "Balances recalculated" part, so the two messages don't contradict each other.
    const Flashes::value_type failed = {
        "1 draft payroll could not be figured again. Open it and press Calculate to see why.",
        "warning"};
    // The draft gives the routes something to figure again, and with no active tax table that
    // figuring fails. The adjustment is saved all the same: the edit below finds it by its id.
    paid_line(ann, "draft");
    exec("UPDATE tax_tables SET status = 'inactive'");
    send(add_path(ann), {{"adj_date", "2026-03-02"}, {"hours", "8"}});
    EXPECT_EQ(flashes(), (Flashes{{"Leave adjustment recorded.", "success"}, failed}));
    const auto id = adjustments().at(0).integer("id");
    send(adj_path(ann, id, "edit"), {{"adj_date", "2026-03-02"}, {"hours", "9"}});
    EXPECT_EQ(flashes(), (Flashes{{"Adjustment updated.", "success"}, failed}));
    send(adj_path(ann, id, "remove"), {});
    EXPECT_EQ(flashes(), (Flashes{{"Adjustment removed (sick 9 hrs on 2026-03-02). See History "
                                   "for the old values.",
                                   "success"},
                                  failed}));
}

// Guards the number's format: std::to_string would write -4.5 as -4.500000, while the message must
// keep the sign and drop the trailing zeros.
TEST_F(LeaveCard, RemovedAmountsAreWrittenWithUpToSixDigits) {
    const auto a = adjustment(ann, "vacation", "2026-01-05", -4.5);
    send(adj_path(ann, a, "remove"), {});
    EXPECT_EQ(flashes()[0].first, "Adjustment removed (vacation -4.5 hrs on 2026-01-05). Balances "
                                  "recalculated; see History for the old values.");
}

// Another employee's adjustment, and any route for another company's employee: 404.
TEST_F(LeaveCard, SomeoneElsesAdjustmentsAreNotFound) {
    const auto bobs = adjustment(bob, "sick", "2026-01-05", 4);
    const auto zeds = adjustment(zed, "sick", "2026-01-05", 4);
    // The first two paths join ann's address to bob's adjustment; both exist, so the route must
    // check that they belong together. In zed's paths employee and adjustment do match, and only
    // the company is wrong.
    const std::vector<std::string> posts = {
        adj_path(ann, bobs, "edit"),
        adj_path(ann, bobs, "remove"),
        adj_path(zed, zeds, "edit"),
        adj_path(zed, zeds, "remove"),
        add_path(zed),
    };
    // The form is a valid one, so the 404 can't be put down to a refused value.
    for (const auto& p : posts)
        EXPECT_EQ(post(p, {{"kind", "sick"}, {"adj_date", "2026-01-05"}, {"hours", "1"}}).status,
                  404)
            << p;
    EXPECT_EQ(b.get(emp_path(zed) + "/leave/history").status, 404);
    // A wrongly accepted add would make this 3 and a removal would make it less. The next count
    // catches an edit, which would have turned a 4 into the 1 posted above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM leave_adjustments"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM leave_adjustments WHERE hours = 4"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM leave_adjustment_history"), 0);
}

// Worked example: 40 set when 32.5 is held records +7.5; a second click records nothing more.
TEST_F(LeaveCard, SettingASickBalanceRecordsTheDifferenceOnce) {
    adjustment(ann, "sick", "2024-01-10", 32.5);
    set_balance("sick", "2024-06-01", "40", "from the old system");
    EXPECT_EQ(flashes(), (Flashes{{"Sick balance set to 40 h on 2024-06-01 (it was 32.5 h, so "
                                   "+7.5 h was recorded).",
                                   "success"}}));
    auto a = adjustments();
    ASSERT_EQ(a.size(), 2u);
    // 40 - 32.5 = 7.5: the row holds the difference, not the target. The target and the old
    // balance survive in the note, ahead of the user's own words.
    EXPECT_EQ(a[1].real("hours"), 7.5);
    EXPECT_EQ(a[1].text("adj_date"), "2024-06-01");
    EXPECT_EQ(a[1].text("note"), "Balance set to 40 h (was 32.5 h): from the old system");
    // One row, from setting the balance; the opening 32.5 was inserted directly and has none.
    EXPECT_EQ(history().size(), 1u);

    // The balance on that date is now 32.5 + 7.5 = 40, so the difference is 0 and neither table
    // gains a row.
    set_balance("sick", "2024-06-01", "40");
    EXPECT_EQ(flashes(), (Flashes{{"The sick balance on 2024-06-01 is already 40 h. Nothing was "
                                   "changed.",
                                   "warning"}}));
    EXPECT_EQ(adjustments().size(), 2u);
    EXPECT_EQ(history().size(), 1u);
    // An earlier year under an accrual policy writes no marker.
    EXPECT_EQ(row("SELECT sick_opening_set FROM employees WHERE id = ?", {ann})
                  .integer("sick_opening_set"),
              0);
}

TEST_F(LeaveCard, SettingALowerVacationBalanceRecordsANegativeDifference) {
    adjustment(ann, "vacation", "2024-01-10", 10);
    // 3.25 - 10 = -6.75. A target can't be negative, but the difference recorded for it can.
    set_balance("vacation", "2024-06-01", "3.25");
    EXPECT_EQ(flashes(), (Flashes{{"Vacation balance set to 3.25 h on 2024-06-01 (it was 10 h, so "
                                   "-6.75 h was recorded).",
                                   "success"}}));
    EXPECT_EQ(adjustments().back().real("hours"), -6.75);
}

TEST_F(LeaveCard, AVacationKeptInWeeksIsSetInWeeks) {
    // With these two settings the balance is counted in weeks, and the hours column then holds
    // weeks: 2.5 - 1 = 1.5 is recorded without conversion.
    exec("UPDATE employees SET vac_method = 'weeks_avg', vac_weeks_grant = 'accrue' WHERE id = ?",
         {ann});
    adjustment(ann, "vacation", "2024-01-10", 1);
    set_balance("vacation", "2024-06-01", "2.5");
    EXPECT_EQ(flashes(), (Flashes{{"Vacation balance set to 2.5 weeks on 2024-06-01 (it was 1 "
                                   "weeks, so +1.5 weeks was recorded).",
                                   "success"}}));
    // With no note typed, the generated sentence stands alone, without the colon that would
    // introduce the user's words.
    EXPECT_EQ(adjustments().back().text("note"), "Balance set to 2.5 weeks (was 1 weeks)");
}

// Only the marker is due: it is stored, no adjustment, and the message says +0.
TEST_F(LeaveCard, TheYearsVacationMarkerAloneIsStoredWithPlusZero) {
    exec("UPDATE employees SET vac_method = 'annual' WHERE id = ?", {ann});
    // The target equals the balance held, so there is no difference to record. The post still
    // succeeds because the year's marker isn't stored yet.
    set_balance("vacation", today(), "0");
    EXPECT_EQ(flashes(), (Flashes{{"Vacation balance set to 0 h on " + today() +
                                       " (it was 0 h, so +0 h was recorded). This counts as this "
                                       "year's vacation, so Ann's first paycheck won't give the "
                                       "yearly amount again.",
                                   "success"}}));
    EXPECT_TRUE(adjustments().empty());
    EXPECT_TRUE(history().empty());
    // The marker is the year itself, not a yes or no, so a value from an earlier year doesn't
    // count for this one.
    EXPECT_EQ(
        row("SELECT vac_opening_set FROM employees WHERE id = ?", {ann}).integer("vac_opening_set"),
        this_year());

    // With the marker already stored, the same answer changes nothing.
    set_balance("vacation", today(), "0");
    EXPECT_EQ(flashes()[0].second, "warning");
}

// A regular paycheck finished this year closes the vacation question; a bonus does not.
TEST_F(LeaveCard, AFinishedRegularPaycheckThisYearMeansNoVacationMarker) {
    exec("UPDATE employees SET vac_method = 'annual' WHERE id = ?", {ann});
    const std::string jan = std::to_string(this_year()) + "-01-09";
    // Neither of these closes the question for ann: the first is hers but a bonus, the second is a
    // regular paycheck but bob's.
    paid_line(ann, "final", jan, "bonus");
    paid_line(bob, "final", jan);
    set_balance("vacation", today(), "5");
    EXPECT_NE(flashes()[0].first.find("This counts as this year's vacation"), std::string::npos);

    // Clears the marker stored by the first call. Otherwise the missing sentence below could be
    // explained by the marker already being there, and the paycheck would prove nothing.
    exec("UPDATE employees SET vac_opening_set = 0 WHERE id = ?", {ann});
    paid_line(ann, "final", jan, "");
    set_balance("vacation", today(), "6");
    // The 5 h set above is still the balance, so 6 - 5 = 1 is recorded. The adjustment goes
    // through; only the marker is held back.
    EXPECT_EQ(flashes(), (Flashes{{"Vacation balance set to 6 h on " + today() +
                                       " (it was 5 h, so +1 h was recorded).",
                                   "success"}}));
    EXPECT_EQ(
        row("SELECT vac_opening_set FROM employees WHERE id = ?", {ann}).integer("vac_opening_set"),
        0);
}

// Under a frontload policy this year the sick marker is written even after paychecks.
TEST_F(LeaveCard, AFrontloadPolicyThisYearWritesTheSickMarker) {
    exec("UPDATE companies SET sick_method = 'frontload', sick_frontload_hours = 72 WHERE id = ?",
         {acme});
    // A finished regular paycheck like this one rules out the vacation marker; here it must not
    // stop the sick one.
    paid_line(ann, "final", std::to_string(this_year()) + "-01-09");
    set_balance("sick", today(), "20");
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "success");
    // Searched for as part of the message, because the balance figures in front of it aren't what
    // this test fixes.
    EXPECT_NE(f[0].first.find(" This counts as this year's sick time, so no frontload or top-up "
                              "is added on Ann's paychecks this year; the next frontload is on "
                              "the first paycheck of " +
                              std::to_string(this_year() + 1) + "."),
              std::string::npos)
        << f[0].first;
    const auto e = row("SELECT * FROM employees WHERE id = ?", {ann});
    EXPECT_EQ(e.integer("sick_opening_set"), this_year());
    // The size of the grant is stored next to the year, and setting the marker again compares
    // against it. The test asks only that it is above 0.
    EXPECT_GT(e.real("sick_opening_grant"), 0);
    EXPECT_EQ(e.real("sick_used_before"), 0);

    // The marker again with the same grant: stored, but no sentence.
    set_balance("sick", today(), "25");
    EXPECT_EQ(flashes()[0].first.find("This counts"), std::string::npos);
}

TEST_F(LeaveCard, RefusedTargetsAndMissingTaxTablesChangeNothing) {
    // A plain add accepts a minus sign, so -1 passes the box's own check and is refused by a
    // separate rule for targets. 1e308 below fails the box's check first and gets the same
    // sentence as in an add.
    set_balance("sick", "2024-06-01", "-1");
    EXPECT_EQ(flashes(), (Flashes{{"Type the new balance as a number, 0 or more. Nothing was "
                                   "changed.",
                                   "error"}}));
    set_balance("sick", "2024-06-01", "1e308");
    EXPECT_EQ(flashes(), (Flashes{{HOURS, "error"}}));
    exec("UPDATE tax_tables SET status = 'inactive'");
    // The target is valid, so the refusal comes from the tax tables alone. A plain add doesn't
    // need them: it is recorded even when none is active.
    set_balance("sick", "2024-06-01", "40");
    EXPECT_EQ(flashes(),
              (Flashes{{"No tax tables installed. Go to Tax Tables and import one.", "error"}}));
    EXPECT_TRUE(adjustments().empty());
    EXPECT_TRUE(history().empty());
}

// The sick rules of an earlier year come from that year's tax table, not today's.
TEST_F(LeaveCard, SettingABalanceReadsTheTaxTableOfTheAdjustmentsDate) {
    // This table holds nothing but its year, so whenever it is the one picked, setting a balance
    // ends in an error. Without this row the same 2024 date is accepted in the tests above.
    exec("INSERT INTO tax_tables (year, version, effective_date, status, data) VALUES (2019, "
         "'2019-test', '2019-01-01', 'active', '{\"year\": 2019}')");
    set_balance("sick", "2024-06-01", "40");
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error") << f[0].first;
    EXPECT_TRUE(adjustments().empty());

    // The same target on today's date succeeds while the 2019 table is still active, so the table
    // is chosen by the adjustment's date. The one row counted below comes from this call.
    set_balance("sick", today(), "40");
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    EXPECT_EQ(adjustments().size(), 1u);
}

// The history page: newest first, the employee named, no SSN.
TEST_F(LeaveCard, TheHistoryPageListsChangesNewestFirstWithoutTheSsn) {
    send(add_path(ann), {{"adj_date", "2026-03-02"}, {"hours", "8"}, {"note", "first"}});
    const auto id = adjustments()[0].integer("id");
    // Type, date, hours and note all change, so the old and new values can be told apart on the
    // page.
    send(
        adj_path(ann, id, "edit"),
        {{"kind", "vacation"}, {"adj_date", "2026-03-03"}, {"hours", "12.25"}, {"note", "second"}});
    // Takes the waiting messages off first, so the searches below read the page's own text.
    flashes();
    const auto page = b.get(emp_path(ann) + "/leave/history");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Ann Able"));
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    const auto changed = page.body.find("Changed");
    const auto added = page.body.find("Added");
    // Both words must be found before their positions are compared. npos is the largest value of
    // its type, so a missing "Added" would let the order check pass.
    ASSERT_NE(changed, std::string::npos);
    ASSERT_NE(added, std::string::npos);
    EXPECT_LT(changed, added);
    // The frame writes dates in the user's date format.
    EXPECT_TRUE(has(page.body, "vacation 12.25 on 03/03/2026"));
    EXPECT_TRUE(has(page.body, "sick 8 on 03/02/2026"));
}

// The card's rows: newest date first, each with its own edit and remove addresses.
TEST_F(LeaveCard, TheCardListsAdjustmentsNewestFirst) {
    const auto older = adjustment(ann, "sick", "2025-01-05", 4);
    const auto newer = adjustment(ann, "vacation", "2026-01-05", -2.5, "used");
    // Dated after both of ann's rows, so it would head the list if the card didn't keep to one
    // employee.
    adjustment(bob, "sick", "2026-01-06", 1);
    const auto ctx = cards_json(ann);
    // The trailing underscore keeps this from hiding the fixture's rows(). It refers into ctx,
    // which has to outlive it.
    const auto& rows_ = ctx["adjustments"];
    ASSERT_EQ(rows_.size(), 2u);
    EXPECT_EQ(rows_[0]["id"], newer);
    // The hours reach the template as text already formatted, so they are compared with a string
    // and not a number.
    EXPECT_EQ(rows_[0]["hours"], "-2.5");
    EXPECT_EQ(rows_[0]["kind_label"], "Vacation");
    EXPECT_EQ(rows_[1]["id"], older);
    EXPECT_EQ(rows_[1]["remove_href"],
              emp_path(ann) + "/leave/" + std::to_string(older) + "/remove");
    EXPECT_EQ(ctx["leave_history_href"], emp_path(ann) + "/leave/history");

    // The same card once more as HTML, to show that the addresses and amounts checked above reach
    // the forms.
    const auto page = b.get(emp_path(ann) + "/test-cards");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "action=\"" + adj_path(ann, newer, "edit") + "\""));
    // The closing quote matters: the add address is also the beginning of each edit and remove
    // address, and without the quote those would satisfy the search.
    EXPECT_TRUE(has(page.body, "action=\"" + add_path(ann) + "\""));
    EXPECT_TRUE(has(page.body, "-2.5 h"));
    EXPECT_TRUE(has(page.body, "data-key=\"adj_hours_sick\""));
    EXPECT_TRUE(has(page.body, "data-key=\"adj_date\""));
}

} // namespace
