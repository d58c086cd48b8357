// Corrections carried by the next payrolls, figured whole: the wages owed paid once, an
// overpayment taken back within 15% of each check after its notice, and a voided payroll giving
// back what it carried.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"

#include "core/stored_json.hpp"
#include "engine/corrections/carried.hpp"
#include "engine/corrections/records.hpp"
#include "engine/corrections/standing.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/void.hpp"
#include "finished_check_fixture.hpp"

namespace en = tw::engine;
namespace c = tw::corrections;
using tw::dates::parse_date;

namespace {

class CarriedCorrections : public FinishedCheck {
protected:
    en::Saved save(const c::TypedHours& h, const std::string& today) {
        return en::save_correction(conn_, company_row(), line, h, "Typed wrong", true,
                                   parse_date(today), std::nullopt, day_worked());
    }
    // The payroll of the fortnight starting `start`, paid six days after it ends, figured.
    std::int64_t figured(const std::string& start, const std::string& end, const std::string& pay) {
        const auto id =
            payroll(co, {{"period_start", start}, {"period_end", end}, {"pay_date", pay}});
        input(id, emp);
        en::compute_run(conn_, id);
        return id;
    }
    struct Line {
        double gross = 0, corr_pay = 0, corr_ot_premium = 0, overpay_recovery = 0;
        nlohmann::ordered_json detail;
    };
    Line line_of(std::int64_t run) {
        const auto r = conn_.query_one("SELECT * FROM pay_lines WHERE run_id=?", {run});
        return {r->real("gross"), r->real("corr_pay"), r->real("corr_ot_premium"),
                r->real("overpay_recovery"), tw::stored_json::loads(r->text("detail"))};
    }
    std::vector<std::string> texts(const Line& l) {
        std::vector<std::string> out;
        if (const auto it = l.detail.find("corrections"); it != l.detail.end())
            for (const auto& item : *it)
                out.push_back(item.value("text", ""));
        return out;
    }
    std::int64_t stored_lines(std::int64_t run, const std::string& kind) {
        return count("SELECT COUNT(*) AS n FROM correction_lines WHERE run_id=? AND kind=?",
                     {run, kind});
    }
};

// Eight of the 80 regular hours were sick time at the same 20.00: no money moves, but the next
// check counts the 8 hours as sick time used, on the corrected check's date.
TEST_F(CarriedCorrections, HoursMovedWithNoMoneyCountAsLeaveUsed) {
    const auto next = figured("2026-03-01", "2026-03-14", "2026-03-20");
    const double before =
        conn_.query_one("SELECT sick_balance FROM pay_lines WHERE run_id=?", {next})
            ->real("sick_balance");
    save({72.0, std::nullopt, 8.0, std::nullopt, std::nullopt}, "2026-03-09");
    const Line l = line_of(next); // figured again by the save
    EXPECT_DOUBLE_EQ(l.gross, 1600.00);
    EXPECT_DOUBLE_EQ(l.corr_pay, 0.0);
    EXPECT_DOUBLE_EQ(l.detail.value("corr_sick", 0.0), 8.0);
    const auto row = conn_.query_one(
        "SELECT amount, sick_hours, used_date FROM correction_lines WHERE run_id=?", {next});
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->real("amount"), 0.0);
    EXPECT_DOUBLE_EQ(row->real("sick_hours"), 8.0);
    EXPECT_EQ(row->text("used_date"), "2026-03-06");
    const double after =
        conn_.query_one("SELECT sick_balance FROM pay_lines WHERE run_id=?", {next})
            ->real("sick_balance");
    EXPECT_NEAR(after, before - 8.0, 0.00005) << before;
}

TEST_F(CarriedCorrections, WagesOwedArePaidOnTheNextPayrollOnly) {
    // Two hours of overtime left off: 2 x 20.00 x 1.5 = 60.00, 20.00 of it overtime premium.
    const auto s =
        save({std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt}, "2026-03-09");
    const auto next = figured("2026-03-01", "2026-03-14", "2026-03-20");
    const Line l = line_of(next);
    EXPECT_DOUBLE_EQ(l.corr_pay, 60.00);
    EXPECT_DOUBLE_EQ(l.corr_ot_premium, 20.00);
    EXPECT_DOUBLE_EQ(l.gross, 1660.00);
    EXPECT_DOUBLE_EQ(l.overpay_recovery, 0.0);
    ASSERT_EQ(texts(l).size(), 1u);
    EXPECT_EQ(texts(l)[0].substr(0, 15), "Correction for ");
    EXPECT_EQ(stored_lines(next, "correction"), 1);

    // Figured again, the draft still carries it once; another draft beside it carries nothing.
    en::compute_run(conn_, next);
    EXPECT_EQ(stored_lines(next, "correction"), 1);
    const auto beside = figured("2026-03-15", "2026-03-28", "2026-04-03");
    EXPECT_DOUBLE_EQ(line_of(beside).gross, 1600.00);
    EXPECT_FALSE(line_of(beside).detail.contains("corrections"));

    // Once the carrying payroll is finished, the correction is paid and no later line has it.
    en::finalize_run(conn_, next, true);
    EXPECT_EQ(en::where(conn_, s.id).word, "paid");
    en::compute_run(conn_, beside);
    EXPECT_DOUBLE_EQ(line_of(beside).gross, 1600.00);

    // Voiding the payroll that paid it puts it back on the next one.
    en::void_run(conn_, next);
    en::compute_run(conn_, beside);
    EXPECT_DOUBLE_EQ(line_of(beside).corr_pay, 60.00);
    EXPECT_DOUBLE_EQ(line_of(beside).gross, 1660.00);
}

// Two regular hours left off on Wednesday 02/18, in a workweek of 40 hours already: overtime,
// 2 x 20.00 x 1.5 = 60.00; the payroll paying it keeps them in that week once finished.
TEST_F(CarriedCorrections, HoursAddedOnADayAreKeptInItsWorkweekByThePayrollPayingThem) {
    const auto s = en::save_correction(
        conn_, company_row(), line, {82.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        "Typed wrong", true, parse_date("2026-03-09"), {}, parse_date("2026-02-18"));
    EXPECT_DOUBLE_EQ(s.figured.want[c::OT], 2.0);
    const auto next = figured("2026-03-01", "2026-03-14", "2026-03-20");
    EXPECT_DOUBLE_EQ(line_of(next).corr_pay, 60.00);
    EXPECT_DOUBLE_EQ(line_of(next).corr_ot_premium, 20.00);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM week_pay WHERE run_id=?", {next}), 0);
    en::finalize_run(conn_, next, true);
    const auto rows =
        conn_.query("SELECT * FROM week_pay WHERE run_id=? AND week<'2026-03-01'", {next});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("week"), "2026-02-15");
    EXPECT_EQ(rows[0].text("days"), R"({"2026-02-18":2.0})");
    EXPECT_DOUBLE_EQ(rows[0].real("hours"), 2.0);
    EXPECT_DOUBLE_EQ(rows[0].real("straight_pay"), 40.00);
    EXPECT_DOUBLE_EQ(rows[0].real("ot_hours"), 2.0);
    EXPECT_DOUBLE_EQ(rows[0].real("ot_premium"), 20.00);
    // One more hour of that week, corrected later, finds 42 hours there: overtime, 1 x 30.00.
    const auto again = en::save_correction(
        conn_, company_row(), line, {81.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        "Typed wrong", true, parse_date("2026-03-21"), {}, parse_date("2026-02-19"));
    EXPECT_DOUBLE_EQ(again.figured.total, 30.00);
}

TEST_F(CarriedCorrections, AnOverpaymentIsTakenBackWithinFifteenPercentOfEachCheckAfterItsNotice) {
    // 20 of the 80 hours were not worked: 400.00 overpaid.
    const auto s =
        save({60.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "2026-03-09");
    const auto op = c::overpayment_for(conn_, s.id);
    ASSERT_TRUE(op);
    EXPECT_DOUBLE_EQ(op->amount, 400.00);
    const std::string ref = c::ref_of(*c::correction(conn_, s.id));

    // Before the notice nothing is taken, and the line says why.
    const auto before = figured("2026-03-01", "2026-03-14", "2026-03-20");
    Line l = line_of(before);
    EXPECT_DOUBLE_EQ(l.gross, 1600.00);
    EXPECT_DOUBLE_EQ(l.overpay_recovery, 0.0);
    // The correction itself rides on this check: the hours it moved, no money.
    ASSERT_EQ(texts(l).size(), 1u);
    EXPECT_EQ(texts(l)[0].substr(0, 15), "Correction for ");
    EXPECT_DOUBLE_EQ(l.corr_pay, 0.0);
    ASSERT_TRUE(l.detail["warnings"].is_array());
    bool noted = false;
    for (const auto& w : l.detail["warnings"])
        noted =
            noted || w.get<std::string>().rfind("Overpayment (" + ref + "): nothing taken", 0) == 0;
    EXPECT_TRUE(noted) << l.detail["warnings"].dump();

    // Handed over on March 9: received that day, so payrolls after March 23 may take it.
    exec("UPDATE overpayments SET notice_method='hand', notice_given='2026-03-09', "
         "notice_received='2026-03-09' WHERE id=?",
         {op->id});
    en::compute_run(conn_, before);
    EXPECT_DOUBLE_EQ(line_of(before).overpay_recovery, 0.0); // paid March 20: too early
    en::finalize_run(conn_, before, true);

    // April 3: 15% of 1,600.00 is 240.00, taken off gross so every tax follows.
    const auto taken = figured("2026-03-15", "2026-03-28", "2026-04-03");
    l = line_of(taken);
    EXPECT_DOUBLE_EQ(l.overpay_recovery, 240.00);
    EXPECT_DOUBLE_EQ(l.gross, 1360.00);
    const auto taxed = conn_.query_one(
        "SELECT ss_wages, state_wages, ss, medicare FROM pay_lines WHERE run_id=?", {taken});
    EXPECT_DOUBLE_EQ(taxed->real("ss_wages"), 1360.00);
    EXPECT_DOUBLE_EQ(taxed->real("state_wages"), 1360.00);
    EXPECT_DOUBLE_EQ(taxed->real("ss"), 84.32);       // 6.2% of 1,360.00
    EXPECT_DOUBLE_EQ(taxed->real("medicare"), 19.72); // 1.45% of 1,360.00
    EXPECT_EQ(texts(l), std::vector<std::string>{"Overpayment repayment, " + ref +
                                                 ": -$240.00, balance left $160.00"});
    EXPECT_EQ(stored_lines(taken, "recovery"), 1);
    EXPECT_DOUBLE_EQ(conn_.query_one("SELECT amount FROM correction_lines WHERE run_id=?", {taken})
                         ->real("amount"),
                     -240.00);
    en::finalize_run(conn_, taken, true);

    // April 17: the 160.00 left, under the 15%.
    const auto rest = figured("2026-03-29", "2026-04-11", "2026-04-17");
    l = line_of(rest);
    EXPECT_DOUBLE_EQ(l.overpay_recovery, 160.00);
    EXPECT_DOUBLE_EQ(l.gross, 1440.00);
    EXPECT_EQ(texts(l), std::vector<std::string>{"Overpayment repayment, " + ref +
                                                 ": -$160.00, balance left $0.00"});
    en::finalize_run(conn_, rest, true);
    EXPECT_EQ(c::state(conn_, company_row(), *c::overpayment(conn_, op->id)).stage, "paid");

    // Nothing more is taken; voiding the April 17 payroll puts its 160.00 back on the balance.
    const auto after = figured("2026-04-12", "2026-04-25", "2026-05-01");
    EXPECT_DOUBLE_EQ(line_of(after).overpay_recovery, 0.0);
    en::void_run(conn_, rest);
    EXPECT_DOUBLE_EQ(c::state(conn_, company_row(), *c::overpayment(conn_, op->id)).balance,
                     160.00);
    en::compute_run(conn_, after);
    EXPECT_DOUBLE_EQ(line_of(after).overpay_recovery, 160.00);
    EXPECT_DOUBLE_EQ(line_of(after).gross, 1440.00);
}

// The paycheck calculator's what-if lines and a bonus payroll carry nothing.
TEST_F(CarriedCorrections, ABonusPayrollCarriesNothing) {
    save({std::nullopt, 2.0, std::nullopt, std::nullopt, std::nullopt}, "2026-03-09");
    const auto bonus = payroll(co, {{"period_start", "2026-03-13"},
                                    {"period_end", "2026-03-13"},
                                    {"pay_date", "2026-03-13"},
                                    {"run_type", "bonus"}});
    input(bonus, emp, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"bonus", 500.0}});
    en::compute_run(conn_, bonus);
    const Line l = line_of(bonus);
    EXPECT_DOUBLE_EQ(l.corr_pay, 0.0);
    EXPECT_FALSE(l.detail.contains("corrections"));
    EXPECT_EQ(stored_lines(bonus, "correction"), 0);
}

// A cancel from another window racing the Finalize of the payroll that carries the correction:
// either the correction is cancelled and the finished check doesn't pay it, or the check pays
// it and the cancel is refused. Never both, never neither.
TEST_F(CarriedCorrections, ACancelRacingTheCarryingPayrollsFinalizeLeavesOneOutcome) {
    int cancelled = 0, paid = 0;
    for (int i = 0; i < 8; ++i) {
        const auto s =
            save({std::nullopt, 1.0 + i, std::nullopt, std::nullopt, std::nullopt}, "2026-03-09");
        const auto start = parse_date("2026-03-01") + std::chrono::days(14 * i);
        const auto draft =
            figured(tw::dates::iso(start), tw::dates::iso(start + std::chrono::days(13)),
                    tw::dates::iso(start + std::chrono::days(19)));
        ASSERT_EQ(stored_lines(draft, "correction"), 1) << i;
        // Every other time the cancel gets a head start, so both orders are met.
        const std::string cancel =
            race_finalize(draft, i, 30, [&](tw::db::Connection& mine, const tw::db::Row& company) {
                en::cancel_correction(mine, company, s.id);
                return std::string();
            });
        EXPECT_EQ(
            conn_.query_one("SELECT status FROM payroll_runs WHERE id=?", {draft})->text("status"),
            "final");
        const bool is_cancelled = c::correction(conn_, s.id)->status == "cancelled";
        const bool carried = stored_lines(draft, "correction") == 1;
        // Hours typed count from what the corrections before left: each new hour is 30.00.
        const double owed =
            conn_.query_one("SELECT amount FROM pay_corrections WHERE id=?", {s.id})
                ->real("amount");
        EXPECT_EQ(std::fmod(owed, 30.0), 0.0) << owed;
        EXPECT_GT(owed, 0.0);
        EXPECT_NE(is_cancelled, carried) << i << ": " << cancel;
        EXPECT_DOUBLE_EQ(line_of(draft).corr_pay, carried ? owed : 0.0) << i;
        EXPECT_EQ(cancel.empty(), is_cancelled) << i << ": " << cancel;
        (is_cancelled ? cancelled : paid)++;
    }
    EXPECT_EQ(cancelled + paid, 8);
}

} // namespace
