// Finishing a draft payroll exactly once: its deposits and checks recorded together with the
// final status, or nothing of it at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/errors.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/finalize.hpp"
#include "payroll_fixture.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace en = tw::engine;
using namespace payroll_test;

namespace {

class Finalize : public PayrollDb {
protected:
    std::int64_t co = 0, abbot = 0, lee = 0, ray = 0, run = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company(
            {{"feature_checks", std::int64_t{1}}, {"feature_direct_deposit", std::int64_t{1}}});
        // Net 1,218.93 each by check (line_golden_test.cpp): 1,600.00 less 98.55 federal,
        // 99.20 social security, 23.20 Medicare, 55.12 Michigan, 80.00 401(k), 25.00 dues.
        for (auto* who : {&lee, &abbot}) {
            *who = employee(co, hourly("Ann", who == &lee ? "Lee" : "Abbot"));
            insert("deductions", {{"employee_id", *who},
                                  {"name", "401(k)"},
                                  {"type", "pretax_401k"},
                                  {"percent", 5.0}});
            insert("deductions", {{"employee_id", *who},
                                  {"name", "Union dues"},
                                  {"type", "posttax"},
                                  {"amount", 25.0}});
        }
        // Net 2,013.05, all of it by direct deposit: 500.00, then the rest (1,513.05).
        ray = employee(co, salaried("Bo", "Ray"));
        insert(
            "deductions",
            {{"employee_id", ray}, {"name", "Health"}, {"type", "pretax_125"}, {"amount", 100.0}});
        insert("bank_accounts", {{"employee_id", ray},
                                 {"routing", "072000326"},
                                 {"account", "987654321"},
                                 {"split_type", "remainder"},
                                 {"priority", std::int64_t{2}},
                                 {"prenote_status", "none"}});
        insert("bank_accounts", {{"employee_id", ray},
                                 {"routing", "072000805"},
                                 {"account", "55501234"},
                                 {"acct_type", "savings"},
                                 {"split_type", "amount"},
                                 {"split_value", 500.0},
                                 {"priority", std::int64_t{1}},
                                 {"prenote_status", "none"}});
        run = payroll(co);
        for (auto id : {ray, lee, abbot})
            input(run, id);
        en::compute_run(conn_, run);
    }

    tw::db::Row run_row(std::int64_t id) { return *en::get_run(conn_, id); }
    std::int64_t next_number() {
        return count("SELECT check_next_number AS n FROM companies WHERE id=?", {co});
    }
    // (employee, number, amount) of the payroll's checks by number.
    std::vector<std::tuple<std::int64_t, std::int64_t, double>> checks_of(std::int64_t id) {
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> out;
        for (const auto& r : rows("SELECT employee_id, check_number, amount FROM checks "
                                  "WHERE run_id=? ORDER BY check_number",
                                  {id}))
            out.emplace_back(r.integer("employee_id"), r.integer("check_number"), r.real("amount"));
        return out;
    }
    std::int64_t deposits_of(std::int64_t id) {
        return count("SELECT COUNT(*) AS n FROM pay_deposits WHERE run_id=?", {id});
    }
    std::vector<std::int64_t> line_ids(std::int64_t id) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows("SELECT id FROM pay_lines WHERE run_id=? ORDER BY id", {id}))
            out.push_back(r.integer("id"));
        return out;
    }
    // Nothing of the payroll was paid and it is a draft again; with no payroll finished before
    // it, the company's check counter, workweek day and sick-time weeks are as they were made.
    void expect_untouched_draft(std::int64_t id, const std::string& why, bool first = true) {
        const auto r = run_row(id);
        EXPECT_EQ(r.text("status"), "draft") << why;
        EXPECT_TRUE(r.is_null("finalized_at")) << why;
        EXPECT_EQ(r.text("tt_confirmed"), "") << why;
        EXPECT_EQ(deposits_of(id), 0) << why;
        EXPECT_TRUE(checks_of(id).empty()) << why;
        EXPECT_FALSE(conn_.in_transaction()) << why;
        if (!first)
            return;
        EXPECT_EQ(next_number(), 1001) << why;
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies WHERE id=? AND "
                        "workweek_start_day IS NULL",
                        {co}),
                  1)
            << why;
        EXPECT_EQ(count("SELECT COUNT(*) AS n FROM esta_weeks WHERE company_id=?", {co}), 0) << why;
        EXPECT_FALSE(conn_.in_transaction()) << why;
    }
    std::string finalize_error(std::int64_t id, bool confirm = false,
                               const en::AfterFiguring& after = {}) {
        try {
            en::finalize_run(conn_, id, confirm, after);
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

TEST_F(Finalize, RecordsDepositsAndChecksInNameOrderOnce) {
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    EXPECT_FALSE(conn_.in_transaction());
    const auto r = run_row(run);
    EXPECT_EQ(r.text("status"), "final");
    EXPECT_EQ(r.text("finalized_at").size(), 19u); // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(r.text("tt_confirmed"), "");

    // Checks follow the last names; the direct-deposit line gets none.
    const auto checks = checks_of(run);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0], std::make_tuple(abbot, std::int64_t{1001}, 1218.93));
    EXPECT_EQ(checks[1], std::make_tuple(lee, std::int64_t{1002}, 1218.93));
    EXPECT_EQ(next_number(), 1003);

    // Two deposits in the split's order, their numbers sealed.
    const auto deps = conn_.query_stored(
        "SELECT d.*, l.employee_id FROM pay_deposits d JOIN pay_lines l ON l.id=d.line_id "
        "WHERE d.run_id=? ORDER BY d.id",
        {run});
    ASSERT_EQ(deps.size(), 2u);
    const struct {
        const char *routing, *account, *type;
        double amount;
    } want[] = {{"072000805", "55501234", "savings", 500.00},
                {"072000326", "987654321", "checking", 1513.05}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(deps[i].integer("employee_id"), ray);
        EXPECT_TRUE(deps[i].text("routing").starts_with("fv1:")) << i;
        EXPECT_TRUE(deps[i].text("account").starts_with("fv1:")) << i;
        EXPECT_EQ(tw::db::value_text(tw::fieldcrypt::open_(conn_, deps[i]["routing"])),
                  want[i].routing);
        EXPECT_EQ(tw::db::value_text(tw::fieldcrypt::open_(conn_, deps[i]["account"])),
                  want[i].account);
        EXPECT_EQ(deps[i].text("acct_type"), want[i].type);
        EXPECT_EQ(deps[i].real("amount"), want[i].amount);
    }
    // The first finished payroll fixes the workweek: February 15, 2026 is a Sunday.
    EXPECT_EQ(count("SELECT workweek_start_day AS n FROM companies WHERE id=?", {co}), 6);

    // Once only: the same payroll again is refused and pays nothing more.
    EXPECT_EQ(finalize_error(run), "This payroll is already finalized.");
    EXPECT_EQ(checks_of(run).size(), 2u);
    EXPECT_EQ(deposits_of(run), 2);
    EXPECT_EQ(next_number(), 1003);
}

TEST_F(Finalize, RefusesWhatIsNotADraft) {
    const struct {
        const char* status;
        const char* message;
    } cases[] = {
        {"finalizing", "This payroll is already being finalized (another window or click)."},
        {"final", "This payroll is already finalized."},
        {"void", "This payroll is already not a draft."},
    };
    for (const auto& c : cases) {
        exec("UPDATE payroll_runs SET status=? WHERE id=?", {c.status, run});
        EXPECT_EQ(finalize_error(run), c.message);
        EXPECT_EQ(run_row(run).text("status"), c.status);
    }
    EXPECT_EQ(finalize_error(424242), "This payroll is already not a draft.");
    EXPECT_EQ(next_number(), 1001);
    EXPECT_EQ(deposits_of(run), 0);
}

TEST_F(Finalize, TwoWindowsFinalizingOneDraftPayItOnce) {
    std::atomic<int> ready{0};
    std::string outcome[2];
    tw::testing::TestThread windows[2];
    for (int i = 0; i < 2; ++i)
        windows[i] = tw::testing::TestThread([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < 2) {
            }
            try {
                en::finalize_run(mine, run);
                outcome[i] = "final";
            } catch (const en::AlreadyFinalizing& e) {
                outcome[i] = e.what();
            } catch (const std::exception& e) {
                outcome[i] = std::string("unexpected: ") + e.what();
            }
            mine.close();
        });
    for (auto& w : windows)
        w.join();
    const int finals = (outcome[0] == "final") + (outcome[1] == "final");
    EXPECT_EQ(finals, 1) << outcome[0] << " / " << outcome[1];
    for (const auto& o : outcome) {
        if (o != "final") {
            EXPECT_TRUE(o == "This payroll is already being finalized (another window or click)." ||
                        o == "This payroll is already finalized.")
                << o;
        }
    }
    EXPECT_EQ(run_row(run).text("status"), "final");
    EXPECT_EQ(checks_of(run).size(), 2u);
    EXPECT_EQ(deposits_of(run), 2);
    EXPECT_EQ(next_number(), 1003);
}

// A failure at any step after the claim leaves the draft as it was, with nothing paid: no
// deposit, no check, the check counter where it was, no final status, workweek day or sick-time
// week, and the lines figured before (the figuring under the claim is undone with the rest).
TEST_F(Finalize, AFailureAtEachStepPutsTheRunBackToDraftWithNothingPaid) {
    const std::string on_final = "CREATE TEMP TRIGGER fault BEFORE UPDATE OF status ON "
                                 "payroll_runs WHEN NEW.status='final' ";
    const struct {
        const char* step;
        std::string trigger; // SQL of a temporary trigger that makes the step fail
        bool after_figuring_refuses;
    } cases[] = {
        // (a line figured again is written over its row, and only when it changed: Lee's hours
        // change below, so his line is written)
        {"figuring the lines again",
         "CREATE TEMP TRIGGER fault BEFORE UPDATE ON pay_lines BEGIN SELECT RAISE(ABORT, 'disk'); "
         "END",
         false},
        {"the caller's check of the figures", "", true},
        {"a deposit row",
         "CREATE TEMP TRIGGER fault BEFORE INSERT ON pay_deposits BEGIN "
         "SELECT RAISE(ABORT, 'disk'); END",
         false},
        {"the second check",
         "CREATE TEMP TRIGGER fault BEFORE INSERT ON checks WHEN NEW.check_number=1002 BEGIN "
         "SELECT RAISE(ABORT, 'disk'); END",
         false},
        {"the final status", on_final + "BEGIN SELECT RAISE(ABORT, 'disk'); END", false},
        {"the workweek day",
         "CREATE TEMP TRIGGER fault BEFORE UPDATE OF workweek_start_day ON companies BEGIN "
         "SELECT RAISE(ABORT, 'disk'); END",
         false},
        {"the sick-time week recount",
         "CREATE TEMP TRIGGER fault BEFORE INSERT ON esta_weeks BEGIN "
         "SELECT RAISE(ABORT, 'disk'); END",
         false},
    };
    // Lee worked an hour more in the second week since the draft was figured.
    exec("UPDATE run_inputs SET hours_wk2=41 WHERE run_id=? AND employee_id=?", {run, lee});
    for (const auto& c : cases) {
        const auto before = line_ids(run);
        if (!c.trigger.empty())
            exec(c.trigger);
        en::AfterFiguring after;
        if (c.after_figuring_refuses)
            after = [](tw::db::Connection&) {
                throw tw::UserError("The figures changed since you last looked at them.");
            };
        EXPECT_THROW(en::finalize_run(conn_, run, false, after), std::exception) << c.step;
        if (!c.trigger.empty())
            exec("DROP TRIGGER fault");
        expect_untouched_draft(run, c.step);
        EXPECT_EQ(line_ids(run), before) << c.step;
        EXPECT_EQ(line_ids(run).size(), 3u) << c.step;
    }
    // And nothing stands in the way of finishing it afterwards.
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    EXPECT_EQ(checks_of(run).size(), 2u);
}

TEST_F(Finalize, BlockingLinesAreNamedInLineOrder) {
    exec("UPDATE companies SET feature_city_tax=1 WHERE id=?", {co});
    exec("UPDATE employees SET city_name='Atlantis' WHERE id IN (?, ?)", {lee, abbot});
    EXPECT_EQ(
        finalize_error(run),
        "Cannot finalize: Ann Abbot - Ann Abbot's city Atlantis isn't in the tax table, so "
        "no city tax would be withheld. Add Atlantis on Setup > Tax tables > View > Edit as a "
        "new version (rates from the "
        "city's withholding guide), or change Ann Abbot's city if it's wrong.; Ann Lee - "
        "Ann Lee's city Atlantis isn't in the tax table, so no city tax would be withheld. "
        "Add Atlantis on Setup > Tax tables > View > Edit as a new version (rates from the city's "
        "withholding guide), or "
        "change Ann Lee's city if it's wrong.");
    expect_untouched_draft(run, "blocked");
    // A refused finalize writes nothing: the lines are the ones figured before the city changed
    // (the payroll page figures them again, with the block, when it shows the refusal).
    EXPECT_EQ(en::run_lines(conn_, run)[0].detail.value("block", std::string()), "");
}

TEST_F(Finalize, AnotherYearsTableNeedsTheTick) {
    const auto next_year = payroll(
        co,
        {{"period_start", "2027-01-03"}, {"period_end", "2027-01-16"}, {"pay_date", "2027-01-22"}});
    input(next_year, lee);
    EXPECT_EQ(finalize_error(next_year),
              "Not finalized: there is no 2027 tax table, so this payroll was figured with the "
              "2026 rates and wage limits. Install the 2027 tax table on Setup > Tax tables, "
              "then press Finalize again; to pay with the 2026 figures, tick \"Use the older tax "
              "table (version 2026.1) for this payroll\" beside the Finalize button.");
    EXPECT_EQ(run_row(next_year).text("status"), "draft");
    EXPECT_EQ(run_row(next_year).text("tt_confirmed"), "");

    EXPECT_EQ(en::finalize_run(conn_, next_year, true), 0);
    const std::string confirmed = run_row(next_year).text("tt_confirmed");
    ASSERT_EQ(confirmed.size(), 19u) << confirmed; // YYYY-MM-DDTHH:MM:SS, local time
    EXPECT_EQ(confirmed[10], 'T');

    // Confirmed once, a payroll finishes without the tick; the count tells of the later one.
    const auto another = payroll(co, {{"period_start", "2027-01-17"},
                                      {"period_end", "2027-01-30"},
                                      {"pay_date", "2027-02-05"},
                                      {"tt_confirmed", "2027-01-30T10:00:00"}});
    input(another, abbot);
    EXPECT_EQ(en::finalize_run(conn_, another), 0);
    EXPECT_EQ(en::finalize_run(conn_, run), 2); // two finished payrolls are paid later
}

TEST_F(Finalize, ChecksOnlyForPrintedCheckPay) {
    const struct {
        const char* why;
        std::int64_t feature_checks;
        Value method;
        std::size_t checks;
    } cases[] = {
        {"checks turned off", 0, "printed", 0},
        {"handwritten checks", 1, "handwritten", 0},
        {"no method means printed", 1, Value(), 2},
    };
    for (const auto& c : cases) {
        const auto other = company({{"feature_direct_deposit", std::int64_t{1}},
                                    {"feature_checks", c.feature_checks},
                                    {"check_method", c.method}});
        const auto r = payroll(other);
        for (const char* last : {"Moss", "Nash"})
            input(r, employee(other, hourly("Al", last)));
        // A line paying nothing gets no check.
        input(r, employee(other, hourly("Al", "Zed")), {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
        en::finalize_run(conn_, r);
        EXPECT_EQ(checks_of(r).size(), c.checks) << c.why;
    }
}

// A payroll made twice for the same days must not pay the same people twice; one made for
// someone left out of the first may.
TEST_F(Finalize, RefusesToPayTheSameDaysTwice) {
    en::finalize_run(conn_, run);
    const auto twice = payroll(co, {{"period_start", "2026-02-22"}, {"period_end", "2026-03-07"}});
    input(twice, ray);
    input(twice, lee);
    EXPECT_EQ(finalize_error(twice),
              "Not finalized: payroll #" + std::to_string(run) +
                  " (pay date 2026-03-06) already paid Ann Lee and 1 more for 2026-02-15 to "
                  "2026-02-28. Leave them out of this payroll (untick Pay?), or delete this "
                  "payroll if it was started twice.");
    expect_untouched_draft(twice, "paid twice", false);
    EXPECT_EQ(next_number(), 1003);

    const auto left_out = employee(co, hourly("Di", "Fox"));
    const auto second = payroll(co);
    input(second, left_out);
    EXPECT_EQ(en::finalize_run(conn_, second), 0);

    // Another pay group's payroll for the same days pays other people.
    const auto night = insert(
        "pay_groups", {{"company_id", co}, {"name", "Night"}, {"pay_frequency", "biweekly"}});
    const auto other_group = payroll(co, {{"pay_group_id", night}});
    input(other_group, lee);
    EXPECT_EQ(finalize_error(other_group), "");

    // Bonus payrolls: the same pay date and group.
    const auto bonus = payroll(co, {{"run_type", "bonus"}});
    input(bonus, ray, {{"bonus", 300.0}});
    EXPECT_EQ(en::finalize_run(conn_, bonus), 0);
    const auto bonus_again = payroll(co, {{"run_type", "bonus"}, {"pay_group_id", Value()}});
    input(bonus_again, ray, {{"bonus", 300.0}});
    EXPECT_EQ(finalize_error(bonus_again),
              "Not finalized: bonus payroll #" + std::to_string(bonus) +
                  " already paid Bo Ray on 2026-03-06. Leave Bo Ray out of this payroll (untick "
                  "Pay?), or delete this payroll if it was started twice.");
    exec("UPDATE payroll_runs SET pay_date='2026-03-13' WHERE id=?", {bonus_again});
    EXPECT_EQ(finalize_error(bonus_again), "");
}

TEST_F(Finalize, TwoPayrollsFinalizedAtOnceGetDistinctCheckNumbers) {
    // Four more payrolls of the same company, each with two check-paid lines.
    std::vector<std::int64_t> runs{run};
    for (int i = 0; i < 4; ++i) {
        const auto g = insert("pay_groups", {{"company_id", co},
                                             {"name", "Group " + std::to_string(i)},
                                             {"pay_frequency", "biweekly"}});
        const auto r = payroll(co, {{"pay_group_id", g}});
        for (const char* last : {"Moss", "Nash"})
            input(r, employee(co, with(hourly("Al", last), {{"pay_group_id", g}})));
        runs.push_back(r);
    }
    std::vector<tw::testing::TestThread> windows;
    std::atomic<int> ready{0};
    std::vector<std::string> errors(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        windows.emplace_back([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            ++ready;
            while (ready < static_cast<int>(runs.size())) {
            }
            try {
                en::finalize_run(mine, runs[i]);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
            mine.close();
        });
    for (auto& w : windows)
        w.join();
    for (const auto& e : errors)
        EXPECT_EQ(e, "");
    const auto numbers = rows("SELECT check_number FROM checks ORDER BY check_number");
    ASSERT_EQ(numbers.size(), 10u);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].integer("check_number"), 1001 + static_cast<std::int64_t>(i));
    EXPECT_EQ(next_number(), 1011);
}

// The sick-time employer size is brought up to date after the payroll is final; its failure is
// logged, and the payroll stays final with everything recorded.
TEST_F(Finalize, ASickTimeSizeFailureAfterTheCommitStillFinishes) {
    // A company kept at large-employer rules by choice: each refresh marks the year when it is
    // missing. The year's mark disappears with the final status, and writing it fails then.
    exec("UPDATE companies SET esta_force_large=1 WHERE id=?", {co});
    exec("CREATE TEMP TRIGGER drop_mark AFTER UPDATE OF status ON payroll_runs WHEN "
         "NEW.status='final' BEGIN DELETE FROM esta_years; END");
    exec("CREATE TEMP TRIGGER fault BEFORE INSERT ON esta_years WHEN (SELECT status FROM "
         "payroll_runs WHERE id=" +
         std::to_string(run) + ")='final' BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    EXPECT_EQ(run_row(run).text("status"), "final");
    EXPECT_EQ(checks_of(run).size(), 2u);
    EXPECT_EQ(deposits_of(run), 2);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM esta_years"), 0); // the refresh did fail
    EXPECT_FALSE(conn_.in_transaction());
}

// Company Setup and the Dashboard only show the sick-time employer size; finishing a payroll
// is what records a switch of size, dated on its pay date.
TEST_F(Finalize, FinishingAPayrollRecordsASwitchOfSickTimeSize) {
    exec("UPDATE companies SET esta_increase_timing='immediate' WHERE id=?", {co});
    for (int i = 0; i < 9; ++i) // twelve workers: over the ten of a small employer
        employee(co, hourly("Extra", ("Worker" + std::to_string(i)).c_str()));
    auto since = [&] {
        return conn_
            .query_one("SELECT COALESCE(esta_large_since, '') AS s FROM companies "
                       "WHERE id=?",
                       {co})
            ->text("s");
    };
    EXPECT_EQ(since(), "");
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    EXPECT_EQ(since(), "2026-03-06");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM esta_years WHERE company_id=? AND year=2026 AND "
                    "large=1",
                    {co}),
              1);
    EXPECT_FALSE(conn_.in_transaction());
}

// A finalize never commits its claim alone, so a payroll stored as being finalized was left by a
// program that stopped: the next start (the migration) and the next look at the payroll put it
// back to draft at once, however recent the claim.
TEST_F(Finalize, AClaimLeftByAStoppedProgramIsADraftAgainAtTheNextStartOrLook) {
    const auto fresh = payroll(co);
    exec("UPDATE payroll_runs SET status='finalizing', finalized_at=datetime('now', '-11 minutes') "
         "WHERE id=?",
         {run});
    exec("UPDATE payroll_runs SET status='finalizing', finalized_at=datetime('now') WHERE id=?",
         {fresh});
    tw::db::migrate(conn_);
    for (auto id : {run, fresh}) {
        EXPECT_EQ(run_row(id).text("status"), "draft");
        EXPECT_TRUE(run_row(id).is_null("finalized_at"));
    }
    EXPECT_EQ(en::finalize_run(conn_, run), 0);

    exec("UPDATE payroll_runs SET status='finalizing', finalized_at=datetime('now') WHERE id=?",
         {fresh});
    EXPECT_EQ(en::get_run_released(conn_, fresh)->text("status"), "draft");
    EXPECT_EQ(run_row(fresh).text("status"), "draft");
    EXPECT_FALSE(conn_.in_transaction());
    // Any other status is read as it stands.
    EXPECT_EQ(en::get_run_released(conn_, run)->text("status"), "final");
}

// Hours changed after the page last showed the figures (a timesheet, a time clock import) are
// figured before the caller's check, so the check compares what is about to be paid.
TEST_F(Finalize, TheCallersCheckSeesTheFiguresAboutToBePaid) {
    exec("UPDATE run_inputs SET hours_wk1=30, hours_wk2=30 WHERE run_id=? AND employee_id=?",
         {run, lee});
    double gross_seen = 0;
    std::string status_seen;
    en::finalize_run(conn_, run, false, [&](tw::db::Connection& c) {
        gross_seen =
            c.query_one("SELECT gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, lee})
                ->real("gross");
        status_seen = en::get_run(c, run)->text("status");
    });
    EXPECT_EQ(gross_seen, 1200.00); // 60 hours at 20.00
    EXPECT_EQ(status_seen, "finalizing");
    // Lee's check as paid: 1,200.00 less the 401(k) 60.00 and dues 25.00, and the taxes:
    //   federal (1,140.00 x 26 - 8,600 = 21,040.00; 1,240 + 12% x 1,140.00 = 1,376.80) / 26 =
    //   52.9538 -> 52.95; social security 74.40; Medicare 17.40;
    //   Michigan (1,140.00 - 223.0769) x 4.25% = 38.9692 -> 38.97; taxes 183.72; net 931.28.
    EXPECT_EQ(checks_of(run)[1], std::make_tuple(lee, std::int64_t{1002}, 931.28));
}

TEST_F(Finalize, AnEmptyPayrollFinishesAndOnlyTheFirstSetsTheWorkweekDay) {
    const auto empty = payroll(
        co,
        {{"period_start", "2026-01-05"}, {"period_end", "2026-01-18"}, {"pay_date", "2026-01-23"}});
    EXPECT_EQ(en::finalize_run(conn_, empty), 0);
    EXPECT_EQ(run_row(empty).text("status"), "final");
    EXPECT_TRUE(en::run_lines(conn_, empty).empty());
    EXPECT_EQ(deposits_of(empty), 0);
    EXPECT_TRUE(checks_of(empty).empty());
    // January 5, 2026 is a Monday.
    EXPECT_EQ(count("SELECT workweek_start_day AS n FROM companies WHERE id=?", {co}), 0);

    // A voided payroll paid later does not count; the finished one paid later does.
    payroll(co, {{"pay_date", "2026-04-03"},
                 {"period_start", "2026-03-15"},
                 {"period_end", "2026-03-28"},
                 {"status", "void"}});
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    EXPECT_EQ(count("SELECT workweek_start_day AS n FROM companies WHERE id=?", {co}), 0);
}

// A Timesheet day saved just before Finalize, whose draft update lost the race to the claim, is
// still paid; once finished, the day is locked.
TEST_F(Finalize, TimesheetDaysSavedBeforeTheClaimArePaidAndThenLocked) {
    const auto company = *tw::db::get_company(conn_, co);
    const std::optional<tw::users::SignedIn> owner = tw::users::SignedIn{};
    auto save = [&](const char* day, const char* hours) {
        tw::db::Transaction tx(conn_);
        tw::timesheet::save_day(conn_, company, owner, lee, tw::dates::parse_date(day),
                                {hours, {}, {}});
        tx.commit();
    };
    // 8 hours on each weekday of the first week, 8 on three days of the second: 64 hours at
    // $20.00 is $1,280.00, where the typed 40 + 40 would have paid $1,600.00.
    for (const char* d : {"2026-02-16", "2026-02-17", "2026-02-18", "2026-02-19", "2026-02-20",
                          "2026-02-23", "2026-02-24", "2026-02-25"})
        save(d, "8");
    en::finalize_run(conn_, run);
    const auto line = *conn_.query_one(
        "SELECT reg_hours, gross FROM pay_lines WHERE run_id=? AND employee_id=?", {run, lee});
    EXPECT_DOUBLE_EQ(line.real("reg_hours"), 64.0);
    EXPECT_DOUBLE_EQ(line.real("gross"), 1280.00);
    try {
        save("2026-02-16", "4");
        ADD_FAILURE() << "a paid day was changed";
    } catch (const tw::UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Ann Lee was already paid for Mon 02/16/2026 in payroll #" + std::to_string(run) +
                      ", so that day can't be changed here. Use the Corrections page to fix a "
                      "paycheck.");
    }
}

// A Timesheet save from another window while the payroll is being finalized is refused (the
// payroll is being finalized, or already paid the day), so the day never shows hours the
// paycheck did not pay.
TEST_F(Finalize, ATimesheetSaveRacingFinalizeChangesNoPaidDay) {
    std::string refusal;
    tw::testing::TestThread other;
    en::finalize_run(conn_, run, false, [&](tw::db::Connection&) {
        other = tw::testing::TestThread([&] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                tw::db::Transaction tx(mine);
                tw::timesheet::save_day(mine, *tw::db::get_company(mine, co), tw::users::SignedIn{},
                                        lee, tw::dates::parse_date("2026-02-16"), {"10", {}, {}});
                tx.commit();
            } catch (const tw::UserError& e) {
                refusal = e.what();
            }
            mine.close();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    other.join();
    EXPECT_TRUE(refusal.find(" is being finalized right now, so Ann Lee's hours for Mon "
                             "02/16/2026 can't be changed.") != std::string::npos ||
                refusal.find("Ann Lee was already paid for Mon 02/16/2026") != std::string::npos)
        << refusal;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM timesheet_days", {}), 0);
    EXPECT_DOUBLE_EQ(
        conn_
            .query_one("SELECT reg_hours FROM pay_lines WHERE run_id=? AND employee_id=?",
                       {run, lee})
            ->real("reg_hours"),
        80.0);
}

namespace {

// Two payrolls paid on one day each count the other in their year-to-date limits once it is
// final; finished at the same moment, the second figures only after the first is final.
class FinalizeTogether : public PayrollDb {};

TEST_F(FinalizeTogether, TwoPayrollsOfADayFinishedAtOnceShareTheFutaWageBase) {
    const auto co = company();
    const auto cy = employee(co, with(salaried("Cy", "Park"), {{"salary_per_period", 4000.0}}));
    const auto regular = payroll(co);
    input(regular, cy, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    const auto bonus = payroll(
        co, {{"run_type", "bonus"}, {"period_start", "2026-03-06"}, {"period_end", "2026-03-06"}});
    input(bonus, cy, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}, {"bonus", 4000.0}});
    const std::int64_t runs[2] = {regular, bonus};
    std::atomic<int> figured{0};
    std::string errors[2];
    tw::testing::TestThread windows[2];
    for (int i = 0; i < 2; ++i)
        windows[i] = tw::testing::TestThread([&, i] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                en::finalize_run(mine, runs[i], false, [&](tw::db::Connection&) {
                    // Each waits a while for the other to figure too: figured outside the
                    // lock, both would count $4,000 of FUTA wages with nothing before them.
                    ++figured;
                    const auto until =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
                    while (figured < 2 && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                });
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
            mine.close();
        });
    for (auto& w : windows)
        w.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    // $4,000.00 + $4,000.00 of pay on the $7,000.00 base: $4,000.00 then $3,000.00, FUTA at
    // 0.6% $24.00 then $18.00, whichever finished first.
    const auto lines = rows("SELECT futa_wages, futa FROM pay_lines WHERE employee_id=? "
                            "ORDER BY futa_wages DESC",
                            {cy});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].real("futa_wages"), 4000.00);
    EXPECT_DOUBLE_EQ(lines[1].real("futa_wages"), 3000.00);
    EXPECT_DOUBLE_EQ(lines[0].real("futa"), 24.00);
    EXPECT_DOUBLE_EQ(lines[1].real("futa"), 18.00);
}

} // namespace

namespace {

// The latest finished payroll deleted while a later one is being finalized: the delete waits for
// the finalize's write lock and then finds a payroll finished after it, so the finished one never
// counts a payroll that is gone.
TEST_F(Finalize, DeletingTheLatestWhileALaterOneFinalizesIsRefusedAfterIt) {
    EXPECT_EQ(en::finalize_run(conn_, run), 0);
    const auto next = payroll(
        co,
        {{"period_start", "2026-03-01"}, {"period_end", "2026-03-14"}, {"pay_date", "2026-03-20"}});
    input(next, lee);
    en::compute_run(conn_, next);
    std::atomic<bool> figured{false};
    std::string deleted;
    tw::testing::TestThread other;
    en::finalize_run(conn_, next, false, [&](tw::db::Connection&) {
        other = tw::testing::TestThread([&] {
            auto mine = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
            try {
                en::delete_final_run(mine, run, "", false, "");
                deleted = "deleted";
            } catch (const tw::UserError& e) {
                deleted = e.what();
            }
            mine.close();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        figured = true;
    });
    other.join();
    EXPECT_TRUE(figured);
    EXPECT_EQ(deleted, "Payroll #" + std::to_string(next) +
                           " (paid 2026-03-20) was finished after this one, so this one can't be "
                           "deleted (only the latest payroll can). Use Void & correct instead.");
    EXPECT_EQ(run_row(run).text("status"), "final");
    EXPECT_EQ(run_row(next).text("status"), "final");
}

} // namespace
