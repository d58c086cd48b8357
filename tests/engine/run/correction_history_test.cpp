// The employee page's correction lines to the character, the evidence of a disputed check's
// period, and a correction's history in the order things happened on the company's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/correction_history.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/overpay_actions.hpp"
#include "finished_check_fixture.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;

namespace {

// Corrections are saved through the engine, while payroll rows and change entries are mostly
// written by hand, so that a test can choose the exact times, amounts and texts that the notes and
// the history are made from.
class CorrectionHistory : public FinishedCheck {
protected:
    // A correction of the March 6 check to `worked` regular hours (and `sick` hours), saved on
    // March 9 and shown as check #1234.
    std::int64_t corrected(double worked, std::optional<double> sick = std::nullopt,
                           const std::string& label = "check #1234 (03/06/2026)") {
        // Fewer than 80 regular hours with no sick hours makes an overpayment of 20.00 an hour: 74
        // gives 6 x 20.00 = 120.00. Each further call in a test starts from the hours the last one
        // left, not from 80.
        const auto s = en::save_correction(
            conn_, company_row(), line, {worked, std::nullopt, sick, std::nullopt, std::nullopt},
            "Typed wrong", true, parse_date("2026-03-09"), std::nullopt, day_worked());
        // The saved label carries the check's own number. Writing a known one over it lets the
        // expected lines be compared to the character.
        exec("UPDATE pay_corrections SET check_label=? WHERE id=?", {label, s.id});
        return s.id;
    }
    // `day` stands for today. Which line is shown, and the next deduction date in it, can change
    // with it while the rows stay the same.
    std::vector<std::string> lines(const std::string& day) {
        std::vector<std::string> out;
        for (const auto& n : c::employee_notes(conn_, company_row(), emp, parse_date(day)))
            out.push_back(n.text);
        return out;
    }
    // Reads the row again on every call, so an action is handed the state left by the one before
    // it. The correction must have an overpayment: one that only moved hours, at no money, has
    // nothing to return here.
    c::Overpayment op_of(std::int64_t correction) { return *c::overpayment_for(conn_, correction); }
    // A payroll with one line of the employee carrying a row of the correction or overpayment.
    std::int64_t carrying(const std::string& pay_date, const std::string& status,
                          const std::string& finalized_at, const std::string& kind,
                          std::int64_t correction_id, std::int64_t op_id, double amount,
                          const std::string& text) {
        // The amount is signed from the employee's side: below zero is taken from pay, above zero
        // is paid back. Nothing is figured, so the row holds exactly what is passed in.
        const auto run = payroll(
            co, {{"pay_date", pay_date}, {"status", status}, {"finalized_at", finalized_at}});
        const auto pay_line = insert("pay_lines", {{"run_id", run}, {"employee_id", emp}});
        // An id of 0 means the row has no such link, and an empty database value is stored in its
        // place. A row of kind 'correction' links to the correction; 'recovery' and 'refund' rows
        // link to the overpayment.
        insert("correction_lines",
               {{"pay_line_id", pay_line},
                {"run_id", run},
                {"employee_id", emp},
                {"kind", kind},
                {"correction_id", correction_id ? tw::db::Value(correction_id) : tw::db::Value()},
                {"overpayment_id", op_id ? tw::db::Value(op_id) : tw::db::Value()},
                {"amount", amount},
                {"text", text}});
        return run;
    }
    void changed(const std::string& entity, std::int64_t id, const std::string& at,
                 const std::string& field, const std::string& value, const std::string& note) {
        // Written directly, because an entry logged by the engine takes the computer's own time,
        // and the order tests need chosen ones.
        insert("change_log", {{"at", at},
                              {"company_id", co},
                              {"who", "pat"},
                              {"kind", "correction"},
                              {"entity", entity},
                              {"entity_id", id},
                              {"field", field},
                              {"new_value", value},
                              {"note", note}});
    }
};

TEST_F(CorrectionHistory, AHoursCorrectionWaitsUntilAFinishedPayrollCarriesIt) {
    const auto id = corrected(72.0, 8.0); // 8 hours were sick time: no money
    // A correction of $0.00 still has hours to carry to a payroll, so it is announced like any
    // other.
    EXPECT_EQ(
        lines("2026-03-10"),
        std::vector<std::string>{"Correction for check #1234 waits for the next payroll ($0.00)"});
    // On a draft it still waits; once that payroll is finished, nothing is left to say.
    const auto draft = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    input(draft, emp);
    en::compute_run(conn_, draft);
    // Proves that figuring put the correction on the draft. Without this the next check would pass
    // for a correction no payroll had picked up.
    ASSERT_EQ(en::where(conn_, id).word, "draft");
    EXPECT_EQ(lines("2026-03-10").size(), 1u);
    en::finalize_run(conn_, draft, true);
    EXPECT_TRUE(lines("2026-03-21").empty());
}

// One overpayment is taken through its stages in order. Each expected line depends on the actions
// and dates before it, so a step moved or removed changes those that follow.
TEST_F(CorrectionHistory, LinesOfEachStageToTheCharacter) {
    // 6 of the 80 hours paid were not worked: 120.00 overpaid. Then money owed to the employee,
    // of 123.45.
    const auto over = corrected(74.0);
    // Inserted rather than saved, so that it can have odd cents and doesn't change the hours the
    // overpayment was figured from.
    insert("pay_corrections", {{"company_id", co},
                               {"employee_id", emp},
                               {"line_id", line},
                               {"orig_run_id", first},
                               {"orig_pay_date", "2026-03-06"},
                               {"check_label", "check #1234 (03/06/2026)"},
                               {"kind", "owed"},
                               {"amount", 123.45}});
    // What the employee owes is listed ahead of what is waiting to be paid.
    EXPECT_EQ(lines("2026-03-10"),
              (std::vector<std::string>{
                  "Owes $120.00 back (check #1234), notice not yet given",
                  "Correction for check #1234 waits for the next payroll (+$123.45)"}));
    // A cancelled correction drops out of the lines, which leaves the overpayment alone in the
    // comparisons below.
    exec("UPDATE pay_corrections SET status='cancelled' WHERE kind='owed'");

    c::mark_disputed(conn_, company_row(), op_of(over), parse_date("2026-03-10"));
    EXPECT_EQ(lines("2026-03-10"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), disputed: deductions "
                                       "paused"});
    // The decision that the overpayment stands ends the dispute, and with it the pause on
    // deductions.
    c::decide(conn_, company_row(), op_of(over), "stands", "Time clock", parse_date("2026-03-11"));

    // Weekly pay: a notice received March 27 lets payrolls after April 3 take deductions, and
    // the next Friday after that is April 10, whatever payroll is dated before.
    exec("UPDATE companies SET pay_frequency='weekly' WHERE id=?", {co});
    // The limit is seven days from receipt: March 27 + 7 = April 3, and a payroll must be dated
    // after that day. Pay falls on Fridays, as on March 6, so April 3 itself is too early and
    // April 10 is the first that may deduct.
    exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-27', "
         "notice_received='2026-03-27' WHERE id=?",
         {op_of(over).id});
    EXPECT_EQ(lines("2026-03-30"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), next deduction 4/10"});
    // The payroll of April 3 may take nothing, so it isn't named.
    const auto early = payroll(
        co,
        {{"period_start", "2026-03-22"}, {"period_end", "2026-03-28"}, {"pay_date", "2026-04-03"}});
    EXPECT_EQ(lines("2026-03-30"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), next deduction 4/10"});
    // Removed so that the date named below comes from the weekly pay schedule alone, with no run
    // on file for it.
    exec("DELETE FROM payroll_runs WHERE id=?", {early});
    // Being repaid on a pay date: that day's payroll takes the next deduction.
    EXPECT_EQ(lines("2026-04-10"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), next deduction 4/10"});
    // Past the 6-month limit without a consent.
    EXPECT_EQ(lines("2026-09-08"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), 6-month limit passed: "
                                       "signed consent needed"});
    // In January the 6-month limit has passed as well, but the change of year is the line shown.
    EXPECT_EQ(lines("2027-01-04"),
              std::vector<std::string>{"Owes $120.00 back (check #1234), from last year: see "
                                       "your accountant"});

    // 36.00 taken on a finished payroll, then the employee was right: it comes back.
    carrying("2026-04-10", "final", "2026-04-10 17:00:00", "recovery", 0, op_of(over).id, -36,
             "Overpayment repayment");
    // 120.00 - 36.00 = 84.00 still owed. April 10 has gone by, so the next weekly pay date is
    // April 17.
    EXPECT_EQ(lines("2026-04-13"),
              std::vector<std::string>{"Owes $84.00 back (check #1234), next deduction 4/17"});
    // Cancelling drops the 84.00 still owed and turns the 36.00 already taken into money due to
    // the employee.
    c::decide(conn_, company_row(), op_of(over), "cancel", "", parse_date("2026-04-13"));
    EXPECT_EQ(lines("2026-04-13"),
              std::vector<std::string>{"Gets $36.00 back on the next payroll (overpayment of "
                                       "check #1234 cancelled)"});
}

// Three overpayments of 20.00 each, one hour apart: 80 to 79, 79 to 78, 78 to 77. Each is settled
// in a different way before the next is saved, and none may leave a line.
TEST_F(CorrectionHistory, NothingIsSaidOfWhatIsSettled) {
    const auto forgiven = corrected(79.0);
    c::decide(conn_, company_row(), op_of(forgiven), "forgive", "", parse_date("2026-03-10"));
    const auto repaid = corrected(78.0);
    // The cash equals the whole 20.00, so nothing remains owed.
    c::record_cash(conn_, company_row(), op_of(repaid), "20", "2026-03-10", "cash");
    // Nothing had been taken for this one, so cancelling it leaves nothing to pay back either.
    const auto cancelled = corrected(77.0);
    c::decide(conn_, company_row(), op_of(cancelled), "cancel", "", parse_date("2026-03-10"));
    EXPECT_TRUE(lines("2026-03-10").empty());
    // A thousand dollars or more carries its comma.
    exec("UPDATE overpayments SET amount=1234.5 WHERE id=?", {op_of(repaid).id});
    // The 20.00 of cash still counts against the raised amount: 1,234.50 - 20.00 = 1,214.50.
    EXPECT_EQ(lines("2026-03-10"),
              std::vector<std::string>{"Owes $1,214.50 back (check #1234), notice not yet given"});
}

// Five punches and two requests are entered for the same employee, and the evidence must pick out
// those that belong to the period of the check, February 15 to 28.
TEST_F(CorrectionHistory, EvidenceOfTheCheckedPeriod) {
    const auto id = corrected(78.0);
    const auto imp = insert("time_imports", {{"company_id", co},
                                             {"file_name", "clock.csv"},
                                             {"status", "applied"},
                                             {"run_id", first},
                                             {"created_at", "2026-03-01 10:00:00"}});
    const auto other_co = company({{"name", "Other"}});
    // Its punch names the same employee and a day inside the period, so only the company of the
    // import can keep it out.
    const auto other_imp = insert("time_imports", {{"company_id", other_co}, {"file_name", "x"}});
    // Entered out of order on purpose: the evidence has to sort by day and then by time in, and
    // insertion order would fail the checks below.
    for (const auto& [import_id, day, in] :
         std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {imp, "2026-02-16", "09:00"},
             {imp, "2026-02-15", "13:00"},
             {imp, "2026-02-15", "08:00"},
             {imp, "2026-03-01", "08:00"},       // after the period
             {other_imp, "2026-02-16", "08:00"}, // another company's clock
         })
        insert("time_entries", {{"import_id", import_id},
                                {"employee_id", emp},
                                {"work_date", day},
                                {"time_in", in},
                                {"time_out", "17:00"},
                                {"hours", 8.0},
                                {"fixed", std::int64_t{1}},
                                {"fixed_by", "pat"}});
    // Begins in the period and ends after it, on March 2. Overlapping the period is enough to be
    // included.
    insert("time_off_requests", {{"company_id", co},
                                 {"employee_id", emp},
                                 {"kind", "sick"},
                                 {"start_date", "2026-02-27"},
                                 {"end_date", "2026-03-02"},
                                 {"amount", 8.0},
                                 {"unit", "hours"},
                                 {"status", "approved"},
                                 {"source", "callin"}});
    // Outside the period, so left out at first. It covers March 6, the check's pay date, which
    // matters once the payroll is deleted.
    insert("time_off_requests", {{"company_id", co},
                                 {"employee_id", emp},
                                 {"kind", "vacation"},
                                 {"start_date", "2026-03-05"},
                                 {"end_date", "2026-03-06"},
                                 {"amount", 8.0},
                                 {"unit", "hours"},
                                 {"status", "pending"}});
    const auto ev = c::evidence(conn_, company_row(), *c::correction(conn_, id));
    EXPECT_EQ(ev.period_start, "2026-02-15");
    EXPECT_EQ(ev.period_end, "2026-02-28");
    ASSERT_EQ(ev.punches.size(), 3u);
    EXPECT_EQ(ev.punches[0].work_date + " " + ev.punches[0].time_in, "2026-02-15 08:00");
    EXPECT_EQ(ev.punches[1].work_date + " " + ev.punches[1].time_in, "2026-02-15 13:00");
    EXPECT_EQ(ev.punches[2].work_date + " " + ev.punches[2].time_in, "2026-02-16 09:00");
    EXPECT_TRUE(ev.punches[0].fixed);
    EXPECT_EQ(ev.punches[0].fixed_by, "pat");
    EXPECT_EQ(ev.punches[0].file_name, "clock.csv");
    EXPECT_EQ(ev.punches[0].import_status, "applied");
    EXPECT_EQ(ev.punches[0].run_id, first);
    ASSERT_EQ(ev.timeoff.size(), 1u);
    EXPECT_EQ(ev.timeoff[0].kind, "sick");
    EXPECT_EQ(ev.timeoff[0].source, "callin");
    ASSERT_TRUE(ev.hours);
    // The hours the check paid, 80, not the 78 it was corrected to.
    EXPECT_EQ(*ev.hours, (c::Hours{80, 0, 0, 0, 0}));

    // Its payroll deleted: a one-day period on the check's date, no hours.
    exec("DELETE FROM payroll_runs WHERE id=?", {first});
    // The correction outlives its payroll and keeps the pay date, 2026-03-06, which now serves as
    // both start and end of the period.
    const auto gone = c::evidence(conn_, company_row(), *c::correction(conn_, id));
    EXPECT_EQ(gone.period_start, "2026-03-06");
    EXPECT_EQ(gone.period_end, "2026-03-06");
    EXPECT_FALSE(gone.hours);
    // The window has moved, so the answer flips: the sick days ended on March 2, and the vacation
    // of March 5 to 6 takes in the 6th. A pending request counts as evidence too.
    ASSERT_EQ(gone.timeoff.size(), 1u);
    EXPECT_EQ(gone.timeoff[0].kind, "vacation");
}

// A change at 09:15, a payroll finalized at 13:00 (17:00 UTC) and a draft dated that day: the
// draft first, then the change, then the finalize. An evening finalize (00:30 UTC the next day)
// sorts before a change made later that evening.
TEST_F(CorrectionHistory, OrderedOnTheCompanysClock) {
    // Detroit is four hours behind UTC in April. Finalize times are stored in UTC and must be
    // shifted: 17:00 becomes 13:00, and 00:30 on April 11 becomes 20:30 on April 10. Change
    // entries are already on the company's clock and stay as they are.
    exec("UPDATE companies SET tz_name='America/Detroit' WHERE id=?", {co});
    const auto id = corrected(78.0);
    const auto op = op_of(id);
    changed("overpayment", op.id, "2026-04-10 09:15:00", "notice", "Hand 04/10/2026",
            "Notice given (hand) 04/10/2026; counts as received 04/10/2026");
    // Expected below as "status: open", made from the field and its new value, where the other
    // changes show their note.
    changed("correction", id, "2026-04-10 21:00:00", "status", "open", "");
    // The same stored time as the evening finalize, but not shifted, so it stays on April 11 and
    // comes last. Shifting both kinds, or neither, would break the order.
    changed("overpayment", op.id, "2026-04-11 00:30:00", "notes", "x", "Dispute notes saved");
    // A change to another overpayment, which must not show up in this history.
    changed("overpayment", op.id + 1, "2026-04-10 10:00:00", "notes", "x", "Not this one");
    const auto finished = carrying("2026-04-10", "final", "2026-04-10 17:00:00", "correction", id,
                                   0, 0, "Correction for check #1234");
    // A draft has no finalize time and goes by its pay date alone. A bare "2026-04-10" sorts
    // before the same day with a time after it, which puts the draft first.
    const auto draft = carrying("2026-04-10", "draft", "", "recovery", 0, op.id, -20,
                                "Overpayment repayment, check #1234: -$20.00");
    // Placed by its finalize time on April 10, although its pay date is April 17. Voiding keeps
    // the entry in the history and says that it no longer counts.
    const auto evening = carrying("2026-04-17", "void", "2026-04-11 00:30:00", "refund", 0, op.id,
                                  5, "Repayment of overpayment deduction");
    const auto h = c::history(conn_, company_row(), *c::correction(conn_, id));
    // Each row is when, who and what. Payroll entries name nobody, as the rows they come from
    // record no user.
    const std::vector<std::vector<std::string>> want{
        {"2026-04-10", "",
         "Overpayment repayment, check #1234: -$20.00 - on the payroll of 04/10/2026 (#" +
             std::to_string(draft) + "), draft, not finalized yet"},
        {"2026-04-10 09:15:00", "pat",
         "Notice given (hand) 04/10/2026; counts as received 04/10/2026"},
        {"2026-04-10 13:00:00", "",
         "Correction for check #1234 - on the payroll of 04/10/2026 (#" + std::to_string(finished) +
             "), finalized"},
        {"2026-04-10 20:30:00", "",
         "Repayment of overpayment deduction - on the payroll of 04/17/2026 (#" +
             std::to_string(evening) + "), voided (this no longer counts)"},
        {"2026-04-10 21:00:00", "pat", "status: open"},
        {"2026-04-11 00:30:00", "pat", "Dispute notes saved"},
    };
    // The saving itself was written on the computer's clock today: left out here.
    std::vector<std::vector<std::string>> got;
    for (const auto& e : h)
        if (e.what != "Correction saved (Overpayment): Typed wrong")
            got.push_back({e.when, e.who, e.what});
    EXPECT_EQ(got, want);
    // Exactly one entry was filtered out above, the saving itself, so nothing unexpected is hidden
    // by the filter.
    EXPECT_EQ(h.size(), want.size() + 1);
}

// The same when: the change history first, then the payrolls by pay date and number.
TEST_F(CorrectionHistory, TiesKeepChangesBeforePayrolls) {
    const auto id = corrected(78.0);
    const auto op = op_of(id);
    exec("DELETE FROM correction_lines");
    // The run made first has the text "B", so that sorting by text would give A before B and fail.
    const auto b = carrying("2026-04-10", "draft", "", "recovery", 0, op.id, -1, "B");
    const auto a = carrying("2026-04-10", "draft", "", "recovery", 0, op.id, -1, "A");
    // Inserted last and given a bare date, equal to the when of both drafts, so neither time nor
    // insertion order explains why it comes first.
    changed("overpayment", op.id, "2026-04-10", "notes", "x", "Change");
    std::vector<std::string> got;
    // The saving itself was written on the computer's clock today: left out here.
    for (const auto& e : c::history(conn_, company_row(), *c::correction(conn_, id)))
        if (e.what.rfind("Correction saved", 0) != 0)
            got.push_back(e.what.substr(0, 1));
    EXPECT_EQ(got, (std::vector<std::string>{"C", "B", "A"}));
    // Confirms what the expected order rests on: with equal pay dates, the run with the lower
    // number is listed first.
    EXPECT_LT(b, a);
}

} // namespace
