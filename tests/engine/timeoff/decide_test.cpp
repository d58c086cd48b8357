// Deciding a time-off request: the state machine and its sentences, approving with its checks,
// in part and into the drafts over its dates, cancelling back out of them, and two approvals of
// one request at once paying and mailing once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "engine/timeoff/decide.hpp"
#include "output/timeoff/mail.hpp"
#include "requests_fixture.hpp"
#include "store/transaction.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"

namespace {

using namespace timeoff_test;
namespace to = tw::timeoff;

// Fixture for the tests of to::decide and to::cancel_waiting. It adds four employees with
// different usual hours to what TimeOffDb sets up, a notifier that records instead of mailing, and
// small helpers that turn each answer, a refusal included, into one string a test can compare. The
// tests then look at the stored request, the draft's input line and the time_off_applied rows,
// because a right sentence alone doesn't show that the right rows changed.
class Decide : public TimeOffDb {
protected:
    // Ids of the employees made in SetUp, 0 until then. Hal has a plain 8-hour day, Nia no usual
    // hours, Val some variable days and Avery nothing but variable days.
    std::int64_t hal = 0, nia = 0, val = 0, avery = 0;
    // What the fake mailer was asked to send, by request.
    std::vector<std::int64_t> mailed;
    // The returned text lands at the end of the answer, so its leading space matters: "Approved."
    // and " Mailed." read "Approved. Mailed.". A test that expects no mail checks that `mailed` is
    // empty as well as the sentence. The lambda holds `this`, so it must not outlive the fixture.
    to::Notifier notifier = [this](tw::db::Connection&, const Row&, std::int64_t rid) {
        mailed.push_back(rid);
        return std::string(" Mailed.");
    };

    void SetUp() override {
        // The base runs first because person() and insert() below need the database and the
        // company it sets up.
        TimeOffDb::SetUp();
        // Hal, Val and Avery have vacation enough that the balance never decides for them.
        hal = person("Hal", {{"scheduled_hours_day", 8.0}, {"vac_method", "per_period"}});
        // Nia is also left out of the leave adjustments below. She is there for the personal day,
        // whose pay can't be worked out without usual hours.
        nia = person("Nia"); // no usual hours at all
        // Monday is one of Val's variable days, so a one-day request on Mon 11/23 has no set hours
        // to go by.
        val = person("Val", {{"week_schedule", MON_WED_VARIABLE}, {"vac_method", "per_period"}});
        avery = person("Avery", {{"week_schedule", ALL_VARIABLE}, {"vac_method", "per_period"}});
        // 1000 hours each is far above the largest vacation request made for these three, Avery's
        // 80 hours.
        for (const auto who : {hal, val, avery})
            insert("leave_adjustments", {{"employee_id", who},
                                         {"kind", "vacation"},
                                         {"adj_date", "2026-01-01"},
                                         {"hours", 1000.0}});
    }
    // Vacation nobody tracks, which a payroll pays where the company lets the balance go
    // negative: no balance decides an approval.
    void untracked(std::int64_t who) {
        // The first update touches one employee, the second the whole company: after this call, a
        // negative vacation balance is allowed for everyone in `co`, not just for `who`. A test
        // about the vacation limit must therefore not call it.
        exec("UPDATE employees SET vac_method = 'none' WHERE id = ?", {who});
        exec("UPDATE companies SET vac_allow_negative = 1 WHERE id = ?", {co});
    }

    // Runs one decision on the fixture's own connection. The company row is read again on each
    // call, so an UPDATE of companies made by a test counts from the next decision on. A UserError
    // comes back as text behind "refused: "; another kind of exception isn't caught and fails the
    // test.
    std::string decide(std::int64_t rid, const char* action, const to::DecisionForm& f = {},
                       const std::optional<tw::users::SignedIn>& who = tw::users::SignedIn{}) {
        try {
            return to::decide(conn_, co_row(), rid, action, f, who, notifier);
        } catch (const tw::UserError& e) {
            return std::string("refused: ") + e.what();
        }
    }
    // Builds the form as it would be typed: the amount stays text, so the tests reach the reading
    // of it too. amount("", true) leaves the amount blank and sets just the override.
    static to::DecisionForm amount(const char* typed, bool anyway = false) {
        to::DecisionForm f;
        f.approve_amount = typed;
        f.override_balance = anyway;
        return f;
    }
    // Counts the payrolls that hold a part of the request, one row for each: a request split over
    // two drafts gives 2, and one taken back out of them gives 0.
    std::int64_t applied(std::int64_t rid) {
        return count("SELECT COUNT(*) AS n FROM time_off_applied WHERE request_id = ?", {rid});
    }
};

// Tries the four statuses against the four actions, 16 pairs, and then two action words that
// aren't known. "Approve" is one of them, which pins that the action is matched by exact case. The
// requests are unpaid leave, so no balance check gets in the way of the status rules.
TEST_F(Decide, EachActionTakesOnlyTheStatusesItMayChange) {
    struct Case {
        const char* status;
        const char* action;
        std::string want;
    };
    const std::string approve = "refused: Only a waiting request can be approved.";
    const std::string deny = "refused: Only a waiting request can be denied.";
    const std::string closed = "refused: This request is already closed.";
    const std::string reopen = "refused: Only a denied or cancelled request can be reopened.";
    const Case cases[] = {
        {"pending", "approve", "Approved. Mailed."},
        {"pending", "deny", "Denied. Mailed."},
        {"pending", "cancel", "Cancelled."},
        {"pending", "reopen", reopen},
        {"approved", "approve", approve},
        {"approved", "deny", deny},
        {"approved", "cancel", "Cancelled."},
        {"approved", "reopen", reopen},
        {"denied", "approve", approve},
        {"denied", "deny", deny},
        {"denied", "cancel", closed},
        {"denied", "reopen", "Back to waiting."},
        {"cancelled", "approve", approve},
        {"cancelled", "deny", deny},
        {"cancelled", "cancel", closed},
        {"cancelled", "reopen", "Back to waiting."},
        {"pending", "Approve", "refused: Unknown action."},
        {"pending", "delete", "refused: Unknown action."},
    };
    // The status each accepted action leads to. It is looked up with at() just for accepted cases,
    // so the unknown words need no entry; if one were ever accepted, at() would throw and fail the
    // test.
    const std::map<std::string, std::string> after = {{"approve", "approved"},
                                                      {"deny", "denied"},
                                                      {"cancel", "cancelled"},
                                                      {"reopen", "pending"}};
    for (const Case& c : cases) {
        // Each case gets a request of its own, stored directly in the status under test. The note
        // "earlier" is a marker: if it is still there afterwards, the decision didn't write the
        // note.
        const auto id = request(hal, "unpaid", "2026-11-16", "2026-11-16", 8,
                                {{"status", c.status}, {"decision_note", "earlier"}});
        // The list is shared by the whole test, so it is emptied before each decision; otherwise
        // the ids of earlier cases would still be in it at the check below.
        mailed.clear();
        to::DecisionForm f;
        f.note = "  ok  ";
        const std::string got = decide(id, c.action, f);
        const std::string what = std::string(c.status) + " " + c.action;
        EXPECT_EQ(got, c.want) << what;
        const Row r = req(id);
        // rfind with position 0 is a "starts with" test: it gives 0 when the answer begins with
        // "refused" and npos otherwise.
        const bool changed = got.rfind("refused", 0) != 0;
        EXPECT_EQ(r.text("status"), changed ? after.at(c.action) : c.status) << what;
        // Reopening keeps the note; the others store theirs, trimmed.
        EXPECT_EQ(r.text("decision_note"),
                  changed && std::string(c.action) != "reopen" ? "ok" : "earlier")
            << what;
        // The decision time is checked just where something changed: approve, deny and cancel set
        // it, reopen clears it. A refused case says nothing about it, since its row was stored
        // with the status already in place.
        if (changed) {
            EXPECT_EQ(r.is_null("decided_at"), std::string(c.action) == "reopen") << what;
        }
        // Only approving and denying tell the employee.
        const bool told =
            changed && (std::string(c.action) == "approve" || std::string(c.action) == "deny");
        EXPECT_EQ(mailed, told ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{})
            << what;
    }

    // One waiting request serves the refusals that follow. Each of them has to leave it pending,
    // because the long-note case further down denies this same request.
    const auto id = request(hal, "unpaid", "2026-11-16", "2026-11-16", 8);
    EXPECT_EQ(decide(9999, "approve"), "refused: Request not found.");
    const auto other = company();
    const Row theirs = *tw::db::get_company(conn_, other);
    // The request exists but belongs to an employee of another company than the row passed in. The
    // company row given to decide therefore limits which requests it may touch, whoever is signed
    // in.
    EXPECT_THROW(to::decide(conn_, theirs, id, "deny", {}, owner, notifier), tw::UserError);
    // A supervisor is refused for an employee outside their locations before the action is read.
    insert("app_users", {{"username", "sam"}, {"role", "supervisor"}, {"locations", "South"}});
    // "delete" is no known action, so the answer "Unknown action." here would mean the action was
    // looked at before the location.
    EXPECT_EQ(decide(id, "delete", {}, tw::users::SignedIn{"sam", "supervisor"}),
              "refused: That employee isn't at your location, so you can't change their time.");
    // A deleted call-in stays deleted.
    const auto callin = request(hal, "sick", "2026-11-16", "2026-11-16", 8,
                                {{"status", "cancelled"}, {"source", "callin"}});
    // An ordinary cancelled request does reopen, as the table above shows. The source "callin" is
    // what makes the difference here.
    EXPECT_EQ(decide(callin, "reopen"), "refused: A deleted call-in can't be reopened. Record it "
                                        "again with Record a call-in.");
    // Notes are cut to 300 characters.
    to::DecisionForm long_note;
    // One character over the limit, so a cut at the wrong length shows. The note is shortened and
    // the denial goes through; it isn't refused for its length.
    long_note.note = std::string(301, 'x');
    EXPECT_EQ(decide(id, "deny", long_note), "Denied. Mailed.");
    EXPECT_EQ(req(id).text("decision_note"), std::string(300, 'x'));
    // After this mix of refusals and successes no transaction may still be open on the connection.
    // One left behind by a refusal would hold up other writers or swallow the next decision's
    // work.
    EXPECT_FALSE(conn_.in_transaction());
}

// What is left is stated cut down, as the refusal offers it: 1.2667 hours of vacation left reads
// 1.26 (1.27 would be more than there is), and approving the 1.26 offered passes.
TEST_F(Decide, WhatIsLeftIsStatedCutDownAndTheFigureOfferedPasses) {
    // Adding to drafts is switched off, so the answers depend on the balance checks alone.
    exec("UPDATE companies SET tor_auto_apply = 0 WHERE id = ?", {co});
    balance_add(ann, "vacation", 1.2667);
    const auto ann8 = request(ann, "vacation", "2026-11-16", "2026-11-16", 8);
    EXPECT_EQ(decide(ann8, "approve"),
              "refused: Only 1.26 hours of vacation is left for Ann (1.26 hours balance, 0 hours "
              "already approved or waiting), and this company doesn't allow a negative vacation "
              "balance (Company Setup). Approve 1.26 hours or less, or deny it.");
    // Thirty characters reach just past the figure, enough to show that 1.27 is refused with the
    // same 1.26 on offer. The refusals leave the request waiting, which is why it can be tried
    // again and again.
    EXPECT_EQ(decide(ann8, "approve", amount("1.27")).substr(0, 30),
              "refused: Only 1.26 hours of va");
    // 1.26 is within the 1.2667 left but less than the 8 hours asked for, so this is a partial
    // approval.
    EXPECT_EQ(decide(ann8, "approve", amount("1.26")).substr(0, 15), "Partly approved");
}

// Works in two halves on the same requests. First every case in the table is refused and must
// leave its request pending; then the obstacle is removed, by a typed amount, a changed request or
// a company setting, and the same request is approved. A case that wrongly went through in the
// first half would also upset the second.
TEST_F(Decide, ApprovingChecksTheRequestAgainWithItsSentences) {
    exec("UPDATE companies SET tor_auto_apply = 0 WHERE id = ?", {co});
    // Ann has 4 hours against the 16 she asks for. The refusals below still say "0 hours already
    // approved or waiting" although her request is itself waiting: the request being decided isn't
    // counted against itself.
    balance_add(ann, "vacation", 4);
    const auto hal16 = request(hal, "vacation", "2026-11-16", "2026-11-17", 16);
    const auto ann16 = request(ann, "vacation", "2026-11-16", "2026-11-17", 16);
    const auto ann_sick = request(ann, "sick", "2026-11-18", "2026-11-18", 8);
    // A personal day is asked for in days, not hours: the amount 1 is one day, and it takes the
    // employee's usual hours to turn it into pay.
    const auto nia_day = request(nia, "floating", "2026-11-16", "2026-11-16", 1);
    // hours_typed 0 marks the 8 hours as not typed by anyone. On a variable day they are then no
    // basis for approving.
    const auto val_one =
        request(val, "vacation", "2026-11-23", "2026-11-23", 8, {{"hours_typed", std::int64_t{0}}});
    // Two working weeks, ten weekdays at 8 hours. All ten are variable days, but the refusal names
    // just the first six, Mon 11/2 to Mon 11/9.
    const auto avery_two = request(avery, "vacation", "2026-11-02", "2026-11-13", 80,
                                   {{"hours_typed", std::int64_t{0}}});
    // Five weekdays at 8 hours make 40, and Thanksgiving on Thu 11/26 is already paid as a
    // holiday. That leaves the 32 hours the refusal offers.
    const auto hal_week = request(hal, "vacation", "2026-11-23", "2026-11-27", 40);
    const auto hal_holiday = request(hal, "sick", "2026-11-26", "2026-11-26", 8);
    // Sick time is a balance apart from vacation: 4 hours against the 8 of ann_sick.
    balance_add(ann, "sick", 4);
    struct Case {
        const char* what;
        std::int64_t rid;
        to::DecisionForm f;
        std::string want;
    };
    // Shared by "0" and "-0". Negative zero equals zero, so it gets this sentence, while -2 is out
    // of range and gets the one about typing a number.
    const std::string more_than_0 =
        "refused: The amount to approve must be more than 0. To approve none of it, click Deny.";
    // read as the request's own Amount box is
    const std::string a_number =
        "refused: The amount to approve: type a number of hours from 0 to 8,784.";
    // The two vacation cases for Ann differ in the override alone and expect the same words:
    // ticking it doesn't lift the vacation limit, whereas the sick refusal offers it as a way
    // through. In the last case the override is set as well and still doesn't get past the paid
    // holiday.
    const Case cases[] = {
        {"zero", hal16, amount("0"), more_than_0},
        {"negative zero", hal16, amount("-0"), more_than_0},
        {"negative", hal16, amount("-2"), a_number},
        {"not a number", hal16, amount("nan"), a_number},
        {"letters", hal16, amount("abc"), a_number},
        {"a decimal comma", hal16, amount("1,5"),
         a_number + " A comma may only separate thousands: type a decimal point, like 1,234.50."},
        {"more than asked", hal16, amount("16.01"),
         "refused: You can approve at most what was asked for (2 days (16 hrs))."},
        {"infinity", hal16, amount("inf"), a_number},
        {"an exponent", hal16, amount("1e1"), a_number},
        {"vacation over what is left",
         ann16,
         {},
         "refused: Only 4 hours of vacation is left for Ann (4 hours balance, 0 hours already "
         "approved or waiting), and this company doesn't allow a negative vacation balance "
         "(Company Setup). Approve 4 hours or less, or deny it."},
        {"vacation over, approved anyway", ann16, amount("", true),
         "refused: Only 4 hours of vacation is left for Ann (4 hours balance, 0 hours already "
         "approved or waiting), and this company doesn't allow a negative vacation balance "
         "(Company Setup). Approve 4 hours or less, or deny it."},
        {"sick over",
         ann_sick,
         {},
         "refused: Not enough sick time left: 4 hours available, 0 hours already requested. Deny "
         "it, change the amount, or tick 'Approve anyway'."},
        {"a personal day without usual hours",
         nia_day,
         {},
         "refused: Personal day can't be paid: no hours: set the Weekly schedule on the "
         "employee's page. Set it on the employee's page, then approve."},
        {"one variable day",
         val_one,
         {},
         "refused: This request covers Mon 11/23, which has no set hours for Val (variable day). "
         "Change the request and type its hours, or type the hours to approve."},
        {"ten variable days",
         avery_two,
         {},
         "refused: This request covers Mon 11/2, Tue 11/3, Wed 11/4, Thu 11/5, Fri 11/6, Mon "
         "11/9, which have no set hours for Avery (variable days). Change the request and type "
         "its hours, or type the hours to approve."},
        {"a week with Thanksgiving",
         hal_week,
         {},
         "refused: Mon 11/23 to Fri 11/27 include Thanksgiving Day (Thu 11/26), already paid as a "
         "holiday. Approve 32 hours or less, or change the request (leave Amount blank to use 32 "
         "hours, or tick 'Pay it anyway when a paid holiday is in the dates' if the employee is "
         "really owed both)."},
        {"sick on the holiday", hal_holiday, amount("", true),
         "refused: Thu 11/26 is Thanksgiving Day, already paid as a holiday. Deny it, or change "
         "the request and tick 'Pay it anyway when a paid holiday is in the dates' if the "
         "employee is really owed both."},
    };
    // The status is read back after each refusal, because the approvals further down need these
    // requests still waiting.
    for (const Case& c : cases) {
        EXPECT_EQ(decide(c.rid, "approve", c.f), c.want) << c.what;
        EXPECT_EQ(req(c.rid).text("status"), "pending") << c.what;
    }
    // None of the refusals may have reached the notifier.
    EXPECT_TRUE(mailed.empty());

    // With nothing free the refusal says so, whatever is held.
    const auto held =
        request(ann, "vacation", "2026-12-01", "2026-12-01", 8, {{"status", "approved"}});
    // 8 hours held against a balance of 4 leave less than nothing, so there is no smaller amount
    // to offer and the sentence drops "Approve ... hours or less". Ann's own 16 waiting hours
    // again stay out of the 8.
    EXPECT_EQ(decide(ann16, "approve"),
              "refused: No vacation is left for Ann (4 hours balance, 8 hours already approved or "
              "waiting), and this company doesn't allow a negative vacation balance (Company "
              "Setup). Deny it, or turn on 'Allow negative vacation balance'.");
    // Takes the 8 held hours away again, so that they don't weigh on Ann's later approval.
    exec("DELETE FROM time_off_requests WHERE id = ?", {held});

    // What the checks let through.
    EXPECT_EQ(decide(hal16, "approve", amount(" ")), "Approved. Mailed.");
    // Typing the hours in the decision settles the variable day, although hours_typed on the
    // request is still 0. The 8 typed are all that was asked for, so the approval is a full one.
    EXPECT_EQ(decide(val_one, "approve", amount("8")), "Approved. Mailed.");
    // The other way past variable days: the request itself now says its hours were typed, and the
    // approval needs no amount.
    exec("UPDATE time_off_requests SET hours_typed = 1 WHERE id = ?", {avery_two});
    EXPECT_EQ(decide(avery_two, "approve"), "Approved. Mailed.");
    // 32 of 40 hours, told in days of 8 hours: 4 of 5.
    EXPECT_EQ(decide(hal_week, "approve", amount("32")),
              "Partly approved: 4 days (32 hrs) of the 5 days (40 hrs) asked for. Mailed.");
    // Two separate permissions are needed here. pay_anyway on the request gets past the paid
    // holiday, and the override gets past the sick balance; the table showed that the override
    // alone isn't enough.
    exec("UPDATE time_off_requests SET pay_anyway = 1 WHERE id = ?", {hal_holiday});
    EXPECT_EQ(decide(hal_holiday, "approve", amount("", true)),
              "Approved. The sick time balance goes below zero. Mailed.");
    // 8 hours out of a balance of 4 leave -4, which the answer tells the person approving.
    EXPECT_EQ(decide(ann_sick, "approve", amount("", true)),
              "Approved. The sick time balance goes below zero. Mailed.");
    // With the company allowing it, vacation needs no override: 4 hours less 16 leave -12, and the
    // answer still says that the balance goes below zero.
    exec("UPDATE companies SET vac_allow_negative = 1 WHERE id = ?", {co});
    EXPECT_EQ(decide(ann16, "approve"), "Approved. The vacation balance goes below zero. Mailed.");
}

// Ann is given no balance in this test, so both requests go over it by their full 8 hours. The
// sick one passes without the override because the company setting stands in for it.
TEST_F(Decide, OverTheBalanceIsApprovedWhenTheCompanyAllowsIt) {
    exec("UPDATE companies SET tor_auto_apply = 0, tor_allow_over_balance = 1 WHERE id = ?", {co});
    const auto sick = request(ann, "sick", "2026-11-18", "2026-11-18", 8);
    EXPECT_EQ(decide(sick, "approve"), "Approved. The sick time balance goes below zero. Mailed.");
    // The time-off setting doesn't reach vacation, which follows the company's own rule.
    const auto vacation = request(ann, "vacation", "2026-11-18", "2026-11-18", 8);
    // Checks just the start of the sentence; the test above pins its full wording.
    EXPECT_EQ(decide(vacation, "approve").rfind("refused: No vacation is left for Ann", 0), 0u);
}

// Follows one request through approve, cancel and reopen several times. An approved request can't
// be reopened directly, so each round cancels it first.
TEST_F(Decide, APartialApprovalKeepsTheAskedAmountAndReopeningPutsItBack) {
    exec("UPDATE companies SET tor_auto_apply = 0 WHERE id = ?", {co});
    const auto id = request(hal, "vacation", "2026-11-16", "2026-11-17", 16);
    EXPECT_EQ(decide(id, "approve", amount("8")),
              "Partly approved: 1 day (8 hrs) of the 2 days (16 hrs) asked for. Mailed.");
    // The approved part replaces the amount, and the 16 first asked for move to requested_amount.
    // That column is the one place the original figure survives, and reopening reads it back.
    EXPECT_DOUBLE_EQ(req(id).real("amount"), 8);
    EXPECT_DOUBLE_EQ(req(id).real("requested_amount"), 16);
    EXPECT_EQ(decide(id, "cancel"), "Cancelled.");
    EXPECT_EQ(decide(id, "reopen"), "Back to waiting.");
    // Reopening undoes the partial approval in full: amount is 16 again and requested_amount is
    // empty, so the next approval starts from what was asked and not from the 8 approved before.
    EXPECT_DOUBLE_EQ(req(id).real("amount"), 16);
    EXPECT_TRUE(req(id).is_null("requested_amount"));
    EXPECT_TRUE(req(id).is_null("decided_at"));
    // Again in part: the new amount, and still the 16 first asked for.
    EXPECT_EQ(decide(id, "approve", amount("4")),
              "Partly approved: 4 hours of the 2 days (16 hrs) asked for. Mailed.");
    EXPECT_DOUBLE_EQ(req(id).real("amount"), 4);
    EXPECT_DOUBLE_EQ(req(id).real("requested_amount"), 16);
    EXPECT_EQ(decide(id, "cancel"), "Cancelled.");
    EXPECT_EQ(decide(id, "reopen"), "Back to waiting.");
    // Within 1e-9 of the whole amount (after rounding to four places) is all of it.
    EXPECT_EQ(decide(id, "approve", amount("15.99999")), "Approved. Mailed.");
    // 15.99999 rounds to 16.0000 at four places, so the whole 16 is stored and requested_amount
    // stays empty, as with an approval that had no amount typed.
    EXPECT_DOUBLE_EQ(req(id).real("amount"), 16);
    EXPECT_TRUE(req(id).is_null("requested_amount"));
}

// Ann has no vacation balance here either, yet the answer is about the finalized payroll. Days
// already paid are thus reported ahead of a missing balance, and no smaller amount is offered.
TEST_F(Decide, DaysAFinishedPayrollPaidAreNotApproved) {
    const auto id = request(ann, "vacation", "2026-11-16", "2026-11-17", 16);
    // The finished period, 11/15 to 11/28, covers both days of the request, and the refusal names
    // each of them.
    final_run("2026-11-15", "2026-11-28");
    EXPECT_EQ(decide(id, "approve"),
              "refused: Mon 11/16, Tue 11/17 are already paid in a finalized payroll, so they "
              "can't be approved. Record a leave adjustment on the employee's page, or correct "
              "that payroll. Deny this request.");
    EXPECT_EQ(req(id).text("status"), "pending");
}

// ---- into the drafts and back out -----------------------------------------------------------

TEST_F(Decide, ApprovedTimeOffGoesIntoEveryDraftOverItsDates) {
    untracked(ann);
    // Two weekly drafts paid the same day share the request; a third's line holds days.
    const auto first = draft("2026-11-09", "2026-11-15", "2026-11-20", {ann});
    const auto second = draft("2026-11-16", "2026-11-22", "2026-11-20", {ann});
    // Friday 11/13 falls in the first draft's week and Monday 11/16 in the second's, so the 16
    // hours split 8 and 8. Both drafts pay on 11/20, and the answer names that date once.
    const auto id = request(ann, "vacation", "2026-11-13", "2026-11-16", 16);
    EXPECT_EQ(decide(id, "approve"),
              "Approved. Added to the draft payroll for 2026-11-20. Mailed.");
    EXPECT_DOUBLE_EQ(line(first, ann, "vacation_hours"), 8);
    EXPECT_DOUBLE_EQ(line(second, ann, "vacation_hours"), 8);
    // One row for each draft that took a part. Cancelling relies on these rows to know where to
    // take the hours back from.
    EXPECT_EQ(applied(id), 2);

    // One draft refuses: the other takes its part, the refusal is told, the mail still goes.
    const auto later = draft("2026-11-23", "2026-11-29", "2026-12-04", {ann});
    // This draft starts without employees; the next line gives it a line for Ann whose vacation is
    // entered as 3 days. Hours can't be added to a line kept in days.
    const auto days = draft("2026-11-30", "2026-12-06", "2026-12-11", {});
    input(days, ann, {{"vacation_unit", "days"}, {"vacation_days", 3.0}});
    // Friday 11/27 belongs to the draft paid 12-04 and Monday 11/30 to the one that holds days, so
    // one half can be added and the other can't.
    const auto two = request(ann, "vacation", "2026-11-27", "2026-11-30", 16);
    mailed.clear();
    EXPECT_EQ(decide(two, "approve"),
              "Approved. Added to the draft payroll for 2026-12-04. Recorded, but not added to "
              "draft #" +
                  std::to_string(days) +
                  ": Vacation for this employee is entered in days in that payroll; change it to "
                  "hours first. Fix that, then use Add approved time off on the payroll. Mailed.");
    EXPECT_EQ(mailed, std::vector<std::int64_t>{two});
    EXPECT_DOUBLE_EQ(line(later, ann, "vacation_hours"), 8);
    // The refusing draft is left as it was, with no hours beside its days and no row in
    // time_off_applied. The approval stands all the same.
    EXPECT_DOUBLE_EQ(line(days, ann, "vacation_hours"), 0);
    EXPECT_EQ(applied(two), 1);
    EXPECT_EQ(req(two).text("status"), "approved");

    // With adding switched off no draft changes and none is named.
    exec("UPDATE companies SET tor_auto_apply = 0 WHERE id = ?", {co});
    // 11/24 lies inside the draft paid 12-04, which would have taken these hours with the setting
    // on. Its line therefore has to stay at 8 and not rise to 16.
    const auto off = request(ann, "vacation", "2026-11-24", "2026-11-24", 8);
    EXPECT_EQ(decide(off, "approve"), "Approved. Mailed.");
    EXPECT_EQ(applied(off), 0);
    EXPECT_DOUBLE_EQ(line(later, ann, "vacation_hours"), 8);
}

// Adding the hours and figuring the draft again are separate steps. When the second fails, the
// first isn't undone: the request stays approved, the 8 hours stay on the line and the mail is
// sent.
TEST_F(Decide, ADraftThatCannotBeFiguredAgainStillHoldsTheApprovalAndTheMailGoes) {
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto id = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    // Without tax tables the draft can't be figured. They are deleted after the draft is made, so
    // that the failure falls inside the approval.
    exec("DELETE FROM tax_tables");
    const std::string got = decide(id, "approve");
    EXPECT_EQ(got, "Approved. Added to the draft payroll for 2026-11-27. Added to draft #" +
                       std::to_string(run) +
                       ", but it could not be figured again: No tax tables installed. Go to Tax "
                       "Tables and import one. Mailed.");
    EXPECT_EQ(req(id).text("status"), "approved");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
    EXPECT_EQ(mailed, std::vector<std::int64_t>{id});
}

// Puts a vacation day and a personal day into one draft and takes both out again. They sit in
// different columns of the same line, so each cancel has to find the right one.
TEST_F(Decide, CancellingTakesTheTimeOffBackOutOfTheDrafts) {
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto vac = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    const auto day = request(ann, "floating", "2026-11-18", "2026-11-18", 1);
    // ASSERT rather than EXPECT: if the hours never went in, the checks on taking them out would
    // prove nothing.
    ASSERT_EQ(decide(vac, "approve"),
              "Approved. Added to the draft payroll for 2026-11-27. Mailed.");
    ASSERT_EQ(decide(day, "approve"),
              "Approved. Added to the draft payroll for 2026-11-27. Mailed.");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
    // The personal day was asked for as 1 day and goes in as Ann's usual 8 hours, in the holiday
    // column.
    EXPECT_DOUBLE_EQ(line(run, ann, "holiday_hours"), 8);
    // Forgets the two approval mails, so the check below speaks for the cancels alone.
    mailed.clear();
    EXPECT_EQ(decide(vac, "cancel"), "Cancelled.");
    EXPECT_EQ(decide(day, "cancel"), "Cancelled.");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 0);
    EXPECT_DOUBLE_EQ(line(run, ann, "holiday_hours"), 0);
    // The counts can't be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(applied(vac) + applied(day), 0);
    EXPECT_TRUE(mailed.empty());
    // The draft was figured again without them.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id = ? AND employee_id = ? AND "
                    "vac_hours = 0 AND holiday_hours = 0",
                    {run, ann}),
              1);
}

// Covers two ways a preparer can take Ann off the payroll after her time off went in: switching
// her line off, and deleting it. A cancel must undo the time off without undoing that choice.
TEST_F(Decide, TakingTimeOffBackOutNeverPutsALeftOutEmployeeBack) {
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto kept = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    const auto gone = request(ann, "vacation", "2026-11-18", "2026-11-18", 8);
    ASSERT_EQ(decide(kept, "approve"),
              "Approved. Added to the draft payroll for 2026-11-27. Mailed.");
    ASSERT_EQ(decide(gone, "approve"),
              "Approved. Added to the draft payroll for 2026-11-27. Mailed.");
    // The preparer leaves Ann out of the payroll.
    exec("UPDATE run_inputs SET include = 0 WHERE run_id = ? AND employee_id = ?", {run, ann});
    EXPECT_EQ(decide(kept, "cancel"), "Cancelled.");
    EXPECT_DOUBLE_EQ(line(run, ann, "include"), 0);
    // The two approvals had put 16 hours on the line and the cancel takes back its own 8. The line
    // is still corrected while it is left out, so the hours are right if it is switched on again.
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
    // Nor makes a line that was taken off the payroll.
    exec("DELETE FROM run_inputs WHERE run_id = ? AND employee_id = ?", {run, ann});
    EXPECT_EQ(decide(gone, "cancel"), "Cancelled.");
    // -1.0 is what line() gives once the row is deleted, which sets it apart from a line that
    // exists with include 0.
    EXPECT_EQ(line(run, ann, "include"), -1.0);
    // The record that this draft held the time off goes away even though there was no line to take
    // the hours from.
    EXPECT_EQ(applied(gone), 0);
}

// The line has one leave_over_holiday_ok flag for all the time off on it. Both requests cover
// Thanksgiving, 11/26, and both need the flag, so the first cancel may not clear it while the
// other request is still in the draft.
TEST_F(Decide, CancellingClearsPayItAnywayOnlyWithTheLastSuchRequest) {
    untracked(ann);
    const auto run = draft("2026-11-23", "2026-11-29", "2026-12-04", {ann});
    const Cols anyway = {{"pay_anyway", std::int64_t{1}}};
    const auto a = request(ann, "vacation", "2026-11-25", "2026-11-26", 16, anyway);
    const auto b = request(ann, "sick", "2026-11-26", "2026-11-27", 16, anyway);
    ASSERT_EQ(decide(a, "approve").rfind("Approved.", 0), 0u);
    // Ann has no sick balance, so this approval also needs the override; pay_anyway settles just
    // the holiday.
    ASSERT_EQ(decide(b, "approve", amount("", true)).rfind("Approved.", 0), 0u);
    EXPECT_DOUBLE_EQ(line(run, ann, "leave_over_holiday_ok"), 1);
    EXPECT_EQ(decide(a, "cancel"), "Cancelled.");
    EXPECT_DOUBLE_EQ(line(run, ann, "leave_over_holiday_ok"), 1);
    EXPECT_EQ(decide(b, "cancel"), "Cancelled.");
    EXPECT_DOUBLE_EQ(line(run, ann, "leave_over_holiday_ok"), 0);
}

// The approved state is written straight into the tables, because one request held by both a draft
// and a finished payroll is the case wanted here. Each hold is 8 of the 16 hours.
TEST_F(Decide, AFinishedOrFinishingPayrollStopsACancelAndVoidOnesAreLeftAlone) {
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto id =
        request(ann, "vacation", "2026-11-17", "2026-11-18", 16, {{"status", "approved"}});
    // This payroll's dates, 11/01 to 11/07, don't touch the request's. What ties them together is
    // the time_off_applied row added below, and that row is what stops the cancel.
    const auto elsewhere = final_run("2026-11-01", "2026-11-07");
    exec("UPDATE run_inputs SET vacation_hours = 8 WHERE run_id = ? AND employee_id = ?",
         {run, ann});
    insert("time_off_applied", {{"request_id", id}, {"run_id", run}, {"amount", 8.0}});
    const auto held =
        insert("time_off_applied", {{"request_id", id}, {"run_id", elsewhere}, {"amount", 8.0}});
    const std::string final_sentence =
        "refused: Part of this time off is in a finalized payroll, so it can't be cancelled. "
        "Correct that payroll, or record a leave adjustment, instead.";
    EXPECT_EQ(decide(id, "cancel"), final_sentence);
    // A payroll being finalized blocks the cancel too, but with a sentence of its own, since
    // waiting may settle it.
    exec("UPDATE payroll_runs SET status = 'finalizing' WHERE id = ?", {elsewhere});
    EXPECT_EQ(decide(id, "cancel"),
              "refused: Part of this time off is in a payroll being finalized, so it can't be "
              "cancelled. Try again in a moment.");
    // A refused cancel is all or nothing: the draft could have given its 8 hours back, but the
    // status, the line and both rows stay as they were.
    EXPECT_EQ(req(id).text("status"), "approved");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
    EXPECT_EQ(applied(id), 2);

    // A void payroll no longer blocks anything. The cancel takes the 8 hours out of the draft and
    // removes that row, while the void payroll's row stays, so one row is left.
    exec("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {elsewhere});
    EXPECT_EQ(decide(id, "cancel"), "Cancelled.");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM time_off_applied WHERE id = ?", {held}), 1);
    EXPECT_EQ(applied(id), 1);
    // Reopening is refused only by a finalized payroll.
    EXPECT_EQ(decide(id, "reopen"), "Back to waiting.");
    EXPECT_EQ(decide(id, "cancel"), "Cancelled.");
    // The kept row now points to a finalized payroll again. It was enough to allow the reopening
    // while that payroll was void, and it stops it now.
    exec("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {elsewhere});
    EXPECT_EQ(decide(id, "reopen"),
              "refused: Part of this time off is in a finalized payroll, so it can't be reopened.");
}

// The rows in time_off_applied give the amount as 1 day and carry no hours, so the cancel has to
// work out how many hours to take back. For Ann the usual day gives 8; for Nia there is nothing to
// work it out from.
TEST_F(Decide, AnOldPersonalDayRowWithoutHoursIsTakenBackAsTheUsualDay) {
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann, nia});
    const auto ann_day =
        request(ann, "floating", "2026-11-17", "2026-11-17", 1, {{"status", "approved"}});
    const auto nia_day =
        request(nia, "floating", "2026-11-17", "2026-11-17", 1, {{"status", "approved"}});
    for (auto [rid, emp] : {std::pair{ann_day, ann}, {nia_day, nia}}) {
        exec("UPDATE run_inputs SET holiday_hours = 8 WHERE run_id = ? AND employee_id = ?",
             {run, emp});
        insert("time_off_applied", {{"request_id", rid}, {"run_id", run}, {"amount", 1.0}});
    }
    EXPECT_EQ(decide(ann_day, "cancel"), "Cancelled.");
    // 8 hours on the line less Ann's usual day of 8 leave 0. Taking back the stored amount as if
    // it were hours would leave 7.
    EXPECT_DOUBLE_EQ(line(run, ann, "holiday_hours"), 0);
    EXPECT_EQ(decide(nia_day, "cancel"),
              "refused: Draft #" + std::to_string(run) +
                  " holds part of this personal day without its hours, and they can't be worked "
                  "out (no hours: set the Weekly schedule on the employee's page), so it can't be "
                  "cancelled.");
    // Rather than guess, the cancel is refused, and Nia's line and request keep what they had.
    EXPECT_DOUBLE_EQ(line(run, nia, "holiday_hours"), 8);
    EXPECT_EQ(req(nia_day).text("status"), "approved");
}

// The counterpart of the approval without tax tables: the hours come off the line and the request
// is cancelled even though the draft can't be figured again, and the answer names the draft
// concerned.
TEST_F(Decide, ADraftThatCannotBeFiguredAfterACancelIsTold) {
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto id = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    ASSERT_EQ(decide(id, "approve").rfind("Approved.", 0), 0u);
    exec("DELETE FROM tax_tables");
    EXPECT_EQ(decide(id, "cancel"), "Cancelled. Taken out of draft #" + std::to_string(run) +
                                        ", but it could not be figured again: No tax tables "
                                        "installed. Go to Tax Tables and import one.");
    EXPECT_EQ(req(id).text("status"), "cancelled");
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 0);
}

// ---- two at once ------------------------------------------------------------------------------

TEST_F(Decide, TwoApprovalsAtOnceApproveOncePayOnceAndMailOnce) {
    // A local mail server that counts what it receives. This test sends through the real
    // to::notify, because the recording notifier would not show whether a mail really went out
    // twice.
    tw::testing::SmtpServer server;
    exec("UPDATE companies SET email_smtp_host = '127.0.0.1', email_smtp_port = ?, "
         "email_security = 'none', email_username = '', email_from_address = "
         "'payroll@acme.example' WHERE id = ?",
         {std::int64_t{server.port()}, co});
    untracked(ann);
    exec("UPDATE employees SET email = 'ann@example.com' WHERE id = ?", {ann});
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto id = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    // Read once before the threads start and then just read by both, so it needs no lock. It has
    // to come after the mail settings are stored, or notify would be handed the old ones.
    const Row company = co_row();
    const to::Notifier mail = [](tw::db::Connection& c, const Row& co_rec, std::int64_t rid) {
        return to::notify(c, co_rec, rid);
    };
    // A third window holds the write lock while both approvals read the request as waiting;
    // then both go for the lock at once.
    auto blocker = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    tw::db::Transaction holding(blocker);
    // Sets the name to itself: no data changes, but the UPDATE makes this connection hold the
    // write lock until the commit below.
    holding.execute("UPDATE companies SET name = name WHERE id = ?", {co});
    // Three arrivals: the two approving threads and the test thread. Nobody goes on until both
    // threads have their connection open, so the time it takes to connect doesn't pull the two
    // approvals apart.
    std::latch start(3);
    std::mutex m;
    std::vector<std::string> answers;
    const auto approving = [&] {
        // Each thread opens its own connection, so the two approvals meet in the database as two
        // separate windows would. The fixture's conn_ is left to the test thread.
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        start.arrive_and_wait();
        std::string got;
        try {
            got = to::decide(mine, company, id, "approve", {}, owner, mail);
        } catch (const tw::UserError& e) {
            got = std::string("refused: ") + e.what();
        }
        mine.close();
        // Both threads append to the same vector, so the mutex is needed here. The decision itself
        // runs outside it; holding it there would put the approvals one after the other.
        std::lock_guard lock(m);
        answers.push_back(got);
    };
    tw::testing::TestThread a(approving), b(approving);
    start.arrive_and_wait();
    // Gives both approvals time to read the request and queue for the lock. It is a wait and not a
    // guarantee, but a thread that comes late still finds the request approved, so the results
    // expected below stay the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    holding.commit();
    blocker.close();
    a.join();
    b.join();
    // Either thread may win. Sorting puts the winner first, since a capital "A" sorts before the
    // small "r" of "refused".
    std::sort(answers.begin(), answers.end());
    // ASSERT, because the next checks index both answers.
    ASSERT_EQ(answers.size(), 2u);
    // Checks the start alone: what follows is the text that the real notify returns.
    EXPECT_EQ(answers[0].rfind("Approved. Added to the draft payroll for 2026-11-27.", 0), 0u)
        << answers[0];
    EXPECT_EQ(answers[1], "refused: Only a waiting request can be approved.");
    // One row, 8 hours and one mail together show that the losing approval left nothing behind. A
    // second pass would have left 16 hours on the line or a second mail.
    EXPECT_EQ(applied(id), 1);
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
    EXPECT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(req(id).text("notify_status"), "sent");
}

// Shared by the two tests below, so that the plain refusal and the one met in a race are held to
// the same words.
const char* const APPROVED = "This request was approved meanwhile, so it can't be cancelled "
                             "here; ask the office to take it back.";

// The employee's own cancel takes only their own waiting request and leaves every other one as
// it was.
TEST_F(Decide, TheEmployeesOwnCancelTakesOnlyTheirOwnWaitingRequest) {
    // `own` says whether the request is Ann's or Hal's, while Ann is the one cancelling in every
    // case. `same_company` says whether the company id passed in is the request's own.
    struct Case {
        const char* status;
        bool own;
        bool same_company;
        const char* after;
    };
    const Case cases[] = {
        {"pending", true, true, "cancelled"}, {"approved", true, true, "approved"},
        {"denied", true, true, "denied"},     {"cancelled", true, true, "cancelled"},
        {"pending", false, true, "pending"},  {"pending", true, false, "pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.own ? " own" : " another's") +
                     (c.same_company ? "" : " other company"));
        const auto id = request(c.own ? ann : hal, "vacation", "2026-11-17", "2026-11-17", 8,
                                {{"status", c.status}});
        // The request stays in `co`; just the id handed to cancel_waiting is different. Ann's own
        // waiting request must then be out of reach.
        const std::int64_t company_id = c.same_company ? co : co + 1000;
        // Kept as a flag because the check inside the catch doesn't run when nothing is thrown.
        // Without it, a cancel that wrongly went through would be missed there.
        bool refused = false;
        try {
            to::cancel_waiting(conn_, company_id, id, ann, "Cancelled by ann");
        } catch (const tw::UserError& e) {
            refused = true;
            // Only the employee's own request approved since the page was drawn says so.
            const bool approved_own =
                std::string(c.status) == "approved" && c.own && c.same_company;
            // The other refusals share one sentence, which doesn't tell whether the request is
            // someone else's, in another company or already closed.
            EXPECT_STREQ(e.what(), approved_own
                                       ? APPROVED
                                       : "Only your own waiting requests can be cancelled.");
        }
        const Row after = req(id);
        EXPECT_EQ(after.text("status"), c.after);
        const bool took = std::string(c.status) == "pending" && c.own && c.same_company;
        EXPECT_EQ(refused, !took);
        // In the "cancelled" case the status is the same before and after, so it can't show
        // whether a write took place. The empty note does.
        EXPECT_EQ(after.text("decision_note"), took ? "Cancelled by ann" : "");
    }
    // A missing request is refused the same way.
    EXPECT_THROW(to::cancel_waiting(conn_, co, 999999, ann, ""), tw::UserError);
}

// The owner approves while the employee cancels: the employee's window read the request as
// waiting before the approval took the write lock. An approval that goes first must be found
// approved by the cancel in its own write and left approved and in the payroll.
TEST_F(Decide, AnApprovalThatLandsFirstIsNeverCancelledByTheEmployee) {
    // Leaves the balance out of it, so that the approval can lose to nothing but the cancel.
    untracked(ann);
    const auto run = draft("2026-11-16", "2026-11-22", "2026-11-27", {ann});
    const auto id = request(ann, "vacation", "2026-11-17", "2026-11-17", 8);
    const Row company = co_row();
    auto blocker = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    tw::db::Transaction holding(blocker);
    holding.execute("UPDATE companies SET name = name WHERE id = ?", {co});
    // Each thread writes its own string and the test reads them after both joins, so no mutex is
    // needed.
    std::string approved, cancelled;
    tw::testing::TestThread a([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            // No notifier is passed here, since this test is about the request and the draft and
            // not about mail.
            approved = to::decide(mine, company, id, "approve", {}, owner);
        } catch (const tw::UserError& e) {
            approved = std::string("refused: ") + e.what();
        }
        mine.close();
    });
    // The approval queues for the write lock before the employee's cancel does.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tw::testing::TestThread b([&] {
        auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
        try {
            to::cancel_waiting(mine, co, id, ann, "Cancelled by ann");
            // Set by hand, and reached just when cancel_waiting didn't throw. The branch below
            // uses this exact text to tell who won.
            cancelled = "Cancelled.";
        } catch (const tw::UserError& e) {
            cancelled = std::string("refused: ") + e.what();
        }
        mine.close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Frees the write lock that both threads have been waiting for; from here on one of them lands
    // first.
    holding.commit();
    blocker.close();
    a.join();
    b.join();
    // The approval queued first, but which of two waiting writers the database lets in first
    // is not promised, least of all on a loaded machine: whichever lands first wins, and the
    // other finds it so in its own write.
    if (cancelled == "Cancelled.") {
        EXPECT_EQ(approved.rfind("refused: ", 0), 0u) << approved;
        EXPECT_EQ(req(id).text("status"), "cancelled");
        EXPECT_EQ(applied(id), 0);
        EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 0);
        return;
    }
    EXPECT_EQ(approved.rfind("Approved.", 0), 0u) << approved;
    // The cancel gets the sentence for a request approved meanwhile and not the general one, which
    // shows that it looked at the status as it stood after the approval.
    EXPECT_EQ(cancelled, std::string("refused: ") + APPROVED);
    EXPECT_EQ(req(id).text("status"), "approved");
    EXPECT_EQ(applied(id), 1);
    EXPECT_DOUBLE_EQ(line(run, ann, "vacation_hours"), 8);
}

} // namespace
