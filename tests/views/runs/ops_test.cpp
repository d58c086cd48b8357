// Fixing a payroll as a whole through the real pages: void, Void & correct and deleting its copy,
// deleting a draft or the latest finished payroll (backup first), and leaving one employee out.
#include "support/real_app.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backup/backup.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/rules/timebank.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "store/secretbox.hpp"
#include "views/runs/ops.hpp"
#include "views/shared/runs_sig.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace fs = std::filesystem;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// The cut must undo exactly what Void & correct adds to a note: "Bonus week" becomes "Bonus week
// voided for correction", and the restore has to return "Bonus week". One trailing phrase goes,
// with the space before it if there is one. A note that held the phrase twice keeps the first, and
// a full stop after the phrase means it is no longer the end, so nothing is cut.
TEST(NoteBeforeCorrection, OnlyTheLastWordsOfTheVoidAreCut) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"X voided for correction", "X"},
        {"voided for correction", ""},
        {"X voided for correction voided for correction", "X voided for correction"},
        {"Xvoided for correction", "X"},
        {"X voided for correction.", "X voided for correction."},
        {"Bonus week", "Bonus week"},
        {"", ""},
    };
    for (const auto& [note, want] : cases)
        EXPECT_EQ(views::runs::note_before_correction(note), want) << note;
}

// Tests put payrolls into the database with plain SQL, act on them through the pages as a
// signed-in owner, then read the result over a fresh connection, so they see what the request
// really committed. googletest builds a new fixture for each test, so ids and rows do not carry
// over from one test to the next.
class PayrollOps : public ::testing::Test {
protected:
    RealApp real;
    // The browser's posts act for acme. zenith is there to own payrolls that acme's pages must
    // answer with 404. ann and bob both belong to acme.
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0;
    Browser b;

    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bob', "
                     "'Baker')",
                     {acme});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-payroll-actions");
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // Runs any statement through insert() and drops the id, so it also serves for UPDATE and for
    // creating or dropping a trigger.
    void exec(const std::string& sql, const db::Params& params = {}) { insert(sql, params); }
    // Writes the row with the wanted status directly, so a "final" payroll made here has been
    // through no finalize: it has no pay lines, and finalized_at is not set unless a test does it.
    // The period is 2026-03-02 to 2026-03-08 whatever the pay date, so payrolls are told apart by
    // pay date, not by period.
    std::int64_t run(std::int64_t company, const std::string& status,
                     const std::string& pay = "2026-03-13", const std::string& type = "regular") {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', ?, "
                      "?, ?, 0)",
                      {company, pay, status, type});
    }
    // For a row that must exist. A missing one fails the test with the SQL as the message, and an
    // empty Row is returned so that the null optional is not dereferenced.
    db::Row row(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        auto r = c.query_one(sql, params);
        EXPECT_TRUE(r) << sql;
        return r ? *r : db::Row();
    }
    // Empty once the payroll's row is deleted. Tests that dereference it directly rely on the
    // payroll still being there.
    std::optional<db::Row> payroll(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return engine::get_run(c, id);
    }
    // "gone" stands for a deleted row, so one string comparison covers both a wrong status and a
    // payroll that should or should not exist.
    std::string status(std::int64_t id) {
        auto r = payroll(id);
        return r ? r->text("status") : "gone";
    }
    // Posts an action; answers where it sent the browser.
    std::string act(std::int64_t id, const std::string& action, const std::string& body = "x=1") {
        auto reply = b.post("/payroll/" + std::to_string(id) + "/" + action, body);
        // Refusals redirect as well, with the reason in a flash, so a 302 does not mean the action
        // was done. Requests that should end in 404 or 405 call the browser directly instead.
        EXPECT_EQ(reply.status, 302) << action;
        return reply.location();
    }
    // Reading takes the messages out of the session. That is why tests call it bare after a setup
    // step: otherwise the old messages would be mixed into the next comparison.
    Flashes flashes() { return real.flashes(b); }
    // Reads the log by payroll id alone, with no join to payroll_runs, so it still answers after
    // the payroll itself is deleted. Oldest entry first.
    std::vector<std::string> history(std::int64_t entity_id) {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT note FROM change_log WHERE kind='payroll' AND "
                                     "entity='payroll' AND entity_id=? ORDER BY id",
                                     {entity_id}))
            out.push_back(r.text("note"));
        return out;
    }
    static std::string page(std::int64_t id) { return "/payroll/" + std::to_string(id); }
    static std::string location(const std::string& l) {
        // the frame may answer with the full address
        auto at = l.find("/payroll");
        // Keeps everything from "/payroll" on, including a fragment such as "#corrections". An
        // answer without it is returned whole, so a wrong redirect shows in the failed comparison.
        return at == std::string::npos ? l : l.substr(at);
    }
    // Adds a pay line of its own (gross 1000, net 800) and ties the check of 800 to it, so two
    // calls give the payroll two lines. The company is acme in each case, and its
    // check_next_number is not moved: a test that depends on it sets it. prints above 0 makes the
    // check count as given out.
    std::int64_t check(std::int64_t run_id, std::int64_t emp, std::int64_t number,
                       const std::string& state = "issued", const std::string& reason = "",
                       std::int64_t prints = 0) {
        const auto line = insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, "
                                 "check_amount) VALUES (?, ?, 1000, 800, 800)",
                                 {run_id, emp});
        return insert("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                      "amount, payee, issue_date, status, void_reason, print_count) VALUES (?, ?, "
                      "?, ?, ?, 800, 'Payee', '2026-03-13', ?, ?, ?)",
                      {acme, run_id, line, emp, number, state, reason, prints});
    }
};

// Gives the original one of each thing a void touches (a note, an issued check, time off applied,
// a clock import), sends it through Void & correct and back, and compares each with its state
// before. The rows added to the copy in between show what the restore must not hand to the
// original.
TEST_F(PayrollOps, VoidAndCorrectThenDeletingTheCopyPutsTheOriginalBack) {
    const auto orig = run(acme, "final");
    exec("UPDATE payroll_runs SET note='Bonus week' WHERE id=?", {orig});
    const auto issued = check(orig, ann, 1207);
    // This check was void before the payroll was. The restore may bring back only the checks the
    // payroll's void took, so this one has to stay void with its own reason "torn".
    const auto torn = check(orig, bob, 1208, "void", "torn");
    const auto req = insert("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                            "start_date, end_date, amount, status) VALUES (?, ?, 'vacation', "
                            "'2026-03-03', '2026-03-03', 8, 'approved')",
                            {acme, ann});
    // Dated before the void, unlike the 2999 rows added to the copy further down. This row must be
    // the original's again after the copy is deleted.
    const auto applied = insert("INSERT INTO time_off_applied (request_id, run_id, amount, "
                                "created_at) VALUES (?, ?, 8, '2026-03-01 10:00:00')",
                                {req, orig});
    const auto clock = insert("INSERT INTO time_imports (company_id, run_id, created_at) VALUES "
                              "(?, ?, '2026-03-01 09:00:00')",
                              {acme, orig});

    const std::string to = location(act(orig, "correct"));
    EXPECT_EQ(flashes(),
              (Flashes{{"Original payroll voided; an editable copy was created. Fix it and "
                        "finalize.",
                        "success"}}));
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    // The browser is sent to the new copy, not back to the voided payroll.
    EXPECT_EQ(to, page(copy));
    EXPECT_EQ(status(orig), "void");
    // The phrase is added after the existing note with one space, the form that
    // note_before_correction takes off again.
    EXPECT_EQ(payroll(orig)->text("note"), "Bonus week voided for correction");
    // The reason written by the payroll's void differs from "torn", which lets the two voided
    // checks be told apart later.
    EXPECT_EQ(row("SELECT void_reason FROM checks WHERE id=?", {issued}).text("void_reason"),
              "payroll voided");

    // Rows the copy got after the void are its own (a request holds one row per payroll, so
    // this is another request).
    const auto later_req = insert("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                                  "start_date, end_date, amount, status) VALUES (?, ?, 'sick', "
                                  "'2026-03-04', '2026-03-04', 4, 'approved')",
                                  {acme, ann});
    // The year 2999 puts this row after the void on whatever day the test runs.
    const auto later_off = insert("INSERT INTO time_off_applied (request_id, run_id, amount, "
                                  "created_at) VALUES (?, ?, 4, '2999-01-01 00:00:00')",
                                  {later_req, copy});
    const auto later_clock = insert("INSERT INTO time_imports (company_id, run_id, created_at) "
                                    "VALUES (?, ?, '2999-01-01 00:00:00')",
                                    {acme, copy});
    // The copy's fingerprint lives in app_settings under a key made from its id, not in the
    // payroll's row, so the delete has to remove it separately.
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'sig')", {views::runs::sig_key(copy)});

    EXPECT_EQ(location(act(copy, "delete")), page(orig));
    EXPECT_EQ(flashes(), (Flashes{{"Correction draft deleted. Payroll #" + std::to_string(orig) +
                                       ", which it was correcting, is final again with its "
                                       "checks, as it was before Void & correct.",
                                   "success"}}));
    EXPECT_EQ(status(copy), "gone");
    const auto back = *payroll(orig);
    EXPECT_EQ(back.text("status"), "final");
    // Status alone is not enough: a final payroll that kept its voided_at would carry the marks of
    // both states.
    EXPECT_TRUE(back.is_null("voided_at"));
    EXPECT_EQ(back.text("note"), "Bonus week");
    const auto c1 = row("SELECT * FROM checks WHERE id=?", {issued});
    EXPECT_EQ(c1.text("status"), "issued");
    EXPECT_EQ(c1.text("void_reason"), "");
    EXPECT_TRUE(c1.is_null("voided_at"));
    const auto c2 = row("SELECT * FROM checks WHERE id=?", {torn});
    EXPECT_EQ(c2.text("status"), "void");
    EXPECT_EQ(c2.text("void_reason"), "torn");
    EXPECT_EQ(row("SELECT run_id FROM time_off_applied WHERE id=?", {applied}).integer("run_id"),
              orig);
    // Time off applied to the copy itself goes with the copy. Moving it to the original would take
    // 4 sick hours there that the original never had.
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM time_off_applied WHERE id=" + std::to_string(later_off)),
        0);
    EXPECT_EQ(row("SELECT run_id FROM time_imports WHERE id=?", {clock}).integer("run_id"), orig);
    // A clock import made after the void is not given to the original. Its row stays and keeps the
    // id of the deleted copy.
    EXPECT_EQ(row("SELECT run_id FROM time_imports WHERE id=?", {later_clock}).integer("run_id"),
              copy);
    EXPECT_EQ(real.setting(views::runs::sig_key(copy)), "");
    // The original's log has only the void. The restore is logged under the copy's id, so each of
    // the two payrolls has one entry.
    EXPECT_EQ(history(orig), (std::vector<std::string>{"Payroll #" + std::to_string(orig) +
                                                       " voided and copied to #" +
                                                       std::to_string(copy) + " to correct it"}));
    EXPECT_EQ(history(copy),
              (std::vector<std::string>{"Correction draft #" + std::to_string(copy) +
                                        " deleted; payroll #" + std::to_string(orig) +
                                        " is final again, as before Void & correct"}));

    // A copy whose payroll is no longer void is deleted as a plain draft.
    const auto stale = run(acme, "draft");
    // The original is final again by now, so this draft points at a payroll with nothing to
    // restore. It is deleted like any draft, and the browser goes to the list instead of the
    // original's page.
    exec("UPDATE payroll_runs SET replaces_run_id=? WHERE id=?", {orig, stale});
    EXPECT_EQ(location(act(stale, "delete")), "/payroll/");
    EXPECT_EQ(flashes(), (Flashes{{"Draft deleted.", "success"}}));
    EXPECT_EQ(status(stale), "gone");
    EXPECT_EQ(status(orig), "final");
}

// Two clicks of Void & correct (two tabs) make one copy: the second finds the payroll void.
// Deleting the copy brings the original's time bank payout back; a payroll finished since may
// have paid the same money out already, and then the original stays void.
TEST_F(PayrollOps, DeletingTheCopyNeverPaysATimeBankOutTwice) {
    // The restore is allowed when the bank stays at zero or above with the original counted again:
    // 300 + orig_in + later_in - orig_out - later_out. The second case gives 300 - 300 - 300 =
    // -300 and is refused. After a refusal the original stays out of the sum, so the third case
    // leaves 300 - 150 = 150, not -50.
    struct Case {
        const char* what;
        double orig_in, orig_out;   // the corrected payroll of March 13
        double later_in, later_out; // a payroll of March 20 finished after the void
        bool restored;
        double left; // the bank over every finished payroll afterwards
    };
    // $300 were put in on February 6 in every case.
    const Case cases[] = {
        {"nothing paid since: $300 - $300 = $0", 0, 300, 0, 0, true, 0.0},
        {"the whole $300 paid again: it would be paid twice", 0, 300, 0, 300, false, 0.0},
        {"$200 back and $150 since: $300 - $150 - $200 is $50 short", 0, 200, 0, 150, false, 150.0},
        {"$200 back and $100 since: $300 - $100 - $200 = $0", 0, 200, 0, 100, true, 0.0},
        {"$50 put in since: $300 + $50 - $30 - $300 = $20", 0, 300, 50, 30, true, 20.0},
        {"only a deposit comes back: $300 + $40 - $300 = $40", 40, 0, 0, 300, true, 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new employee for each case, because the payrolls of earlier cases stay in the same
        // database and their bank amounts would otherwise add up.
        const auto pat = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                                "(?, 'Pat', 'Lee')",
                                {acme});
        const auto saved = run(acme, "final", "2026-02-06");
        // 15 hours at a rate of 20 are the $300 that each case starts from.
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_rate, tb_in_hours) VALUES "
             "(?, ?, 300, 20, 15)",
             {saved, pat});
        const auto orig = run(acme, "final");
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_out) VALUES (?, ?, ?, ?)",
             {orig, pat, c.orig_in, c.orig_out});
        // The number is built from the employee's id so that it differs in each case. The extra
        // pay line that check() adds carries no time bank amounts and leaves the sums alone.
        const auto issued = check(orig, pat, 3000 + pat);
        act(orig, "correct");
        flashes();
        const auto copy =
            row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
        // Added after the void, so its payout is drawn from a bank that no longer counts the
        // original's.
        const auto later = run(acme, "final", "2026-03-20");
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_out) VALUES (?, ?, ?, ?)",
             {later, pat, c.later_in, c.later_out});

        const std::string to = location(act(copy, "delete"));
        auto conn = db::connect(real.db_path);
        const auto bank = timebank::balance(conn, pat);
        // Exact comparison of doubles holds here because the amounts are whole dollars, which a
        // double stores without rounding.
        EXPECT_EQ(bank.amount, c.left);
        EXPECT_LE(bank.taken, bank.put_in); // never paid out more than was put in
        if (c.restored) {
            EXPECT_EQ(to, page(orig));
            EXPECT_EQ(status(orig), "final");
            EXPECT_EQ(status(copy), "gone");
            flashes();
            continue;
        }
        EXPECT_EQ(to, page(copy));
        EXPECT_EQ(flashes(), (Flashes{{"Payroll #" + std::to_string(orig) +
                                           " can't be brought back: Pat Lee's time bank was paid "
                                           "out again since, so it would be paid twice. Void and "
                                           "correct the later payroll first.",
                                       "error"}}));
        // nothing changed: the original void with its checks, the copy a draft
        EXPECT_EQ(status(orig), "void");
        EXPECT_EQ(payroll(orig)->text("note"), "voided for correction");
        EXPECT_EQ(row("SELECT status FROM checks WHERE id=?", {issued}).text("status"), "void");
        EXPECT_EQ(status(copy), "draft");
        // A refused delete leaves no entry in the log.
        EXPECT_TRUE(history(copy).empty());
    }
}

// Every employee the original would pay twice is named, and only they.
TEST_F(PayrollOps, TheRefusalNamesEachBankThatWouldBePaidTwice) {
    const auto cy = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                           "'Cy', 'Cole')",
                           {acme});
    const auto saved = run(acme, "final", "2026-02-06");
    const auto orig = run(acme, "final");
    const auto later = run(acme, "final", "2026-03-20");
    // $100 each in February; the original paid each $100 out, the later payroll Ann's and Cy's
    // $100 again (Bob's bank stays whole: $100 - $100 = $0 with the original back)
    for (auto e : {ann, bob, cy}) {
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_in) VALUES (?, ?, 100)", {saved, e});
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_out) VALUES (?, ?, 100)", {orig, e});
    }
    act(orig, "correct");
    flashes();
    // These payouts come after the void. Ann's and Cy's banks would end at $100 - $100 - $100 =
    // -$100 with the original back, while Bob has no line in the later payroll.
    for (auto e : {ann, cy})
        exec("INSERT INTO pay_lines (run_id, employee_id, tb_out) VALUES (?, ?, 100)", {later, e});
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    act(copy, "delete");
    // With more than one name the message changes to the plural ("banks were", "they would"), and
    // the names are joined with "and". The single form is checked in the test before.
    EXPECT_EQ(flashes(), (Flashes{{"Payroll #" + std::to_string(orig) +
                                       " can't be brought back: Ann Able's and Cy Cole's time "
                                       "banks were paid out again since, so they would be paid "
                                       "twice. Void and correct the later payroll first.",
                                   "error"}}));
    EXPECT_EQ(status(orig), "void");
    EXPECT_EQ(status(copy), "draft");
}

// No form token is sent here, so the payroll's status alone has to stop the second request. The
// answer is therefore an error, not the friendlier notice that a form was sent twice.
TEST_F(PayrollOps, ASecondVoidAndCorrectMakesNoSecondCopy) {
    const auto orig = run(acme, "final");
    check(orig, ann, 1001);
    act(orig, "correct");
    flashes();
    EXPECT_EQ(location(act(orig, "correct")), page(orig));
    EXPECT_EQ(flashes(), (Flashes{{"Only finalized payrolls can be voided.", "error"}}));
    EXPECT_EQ(location(act(orig, "void")), page(orig));
    EXPECT_EQ(flashes(), (Flashes{{"Only finalized payrolls can be voided.", "error"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE replaces_run_id=" +
                         std::to_string(orig)),
              1);
    // The two refused requests add nothing to the log.
    EXPECT_EQ(history(orig).size(), 1u);
}

// A copy that a Finalize claimed after the delete read it as a draft stays, and the payroll it
// replaces stays void: otherwise both would be paid.
TEST_F(PayrollOps, ACopyFinalizedMeanwhileIsNotDeletedNorItsOriginalRestored) {
    const auto orig = run(acme, "final");
    const auto issued = check(orig, ann, 1001);
    act(orig, "correct");
    flashes();
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    // Read before the status changes, so this row still says draft while the database says final.
    // That is the view a delete has when a finalize slips in after its read.
    const auto as_read = *payroll(copy);
    exec("UPDATE payroll_runs SET status='final' WHERE id=?", {copy});

    auto c = db::connect(real.db_path);
    // The function must check the status in the database again and not trust the row it was
    // handed. Otherwise the copy would be deleted although it is final.
    EXPECT_THROW(views::runs::restore_original(c, as_read), UserError);
    // The refusal has to end the transaction as well. One left open on this connection would keep
    // its write lock and hold up every other writer.
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(status(copy), "final");
    EXPECT_EQ(status(orig), "void");
    EXPECT_EQ(payroll(orig)->text("note"), "voided for correction");
    EXPECT_EQ(row("SELECT status FROM checks WHERE id=?", {issued}).text("status"), "void");
}

// A finalize never commits its claim alone: a copy stored as being finalized was left by a
// program that stopped, so an action on it finds a draft again and its delete restores the
// original. Only looking at its page changes nothing.
TEST_F(PayrollOps, ACopyLeftBeingFinalizedByAStoppedProgramIsADraftAgain) {
    const auto orig = run(acme, "final");
    act(orig, "correct");
    flashes();
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    exec("UPDATE payroll_runs SET status='finalizing', finalized_at=datetime('now') WHERE id=?",
         {copy});
    // The page is opened before the delete, because the delete removes the row and would hide a
    // status changed by merely looking.
    EXPECT_EQ(b.get(page(copy)).status, 200);
    EXPECT_EQ(status(copy), "finalizing");
    EXPECT_EQ(location(act(copy, "delete")), page(orig));
    EXPECT_EQ(status(orig), "final");
    EXPECT_FALSE(payroll(copy).has_value());
}

// Bringing a voided payroll back over one finished after the void would leave that one figured
// without it: refused under the write lock, and nothing changes.
TEST_F(PayrollOps, AnUndoOverAPayrollFinishedSinceTheVoidIsRefused) {
    const auto orig = run(acme, "final");
    act(orig, "correct");
    flashes();
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    // The later payroll gets the original's own pay date, and the same date is expected in the
    // message.
    const auto orig_pay_date = payroll(orig)->text("pay_date");
    const auto later = run(acme, "final");
    // datetime('now') has whole seconds, so the void and this finish could carry the same time.
    // The added minute puts the finish clearly after the void.
    exec("UPDATE payroll_runs SET pay_date=?, finalized_at=datetime('now', '+1 minute') WHERE id=?",
         {orig_pay_date, later});
    act(copy, "delete");
    EXPECT_EQ(flashes(),
              (Flashes{{"Payroll #" + std::to_string(orig) + " can't be brought back: payroll #" +
                            std::to_string(later) + " (paid " + orig_pay_date +
                            ") was finished after it was voided and was figured "
                            "without it. Finalize this correction instead: it pays "
                            "what payroll #" +
                            std::to_string(orig) + " paid unless you change it.",
                        "error"}}));
    EXPECT_EQ(status(orig), "void");
    EXPECT_EQ(status(copy), "draft");
    // Finished before the void: no reason to refuse.
    exec("UPDATE payroll_runs SET finalized_at=datetime('now', '-1 day') WHERE id=?", {later});
    // The same request now succeeds. Only finalized_at was changed in between, so the order of
    // finish and void is what decides, not the shared pay date.
    EXPECT_EQ(location(act(copy, "delete")), page(orig));
    EXPECT_EQ(status(orig), "final");
}

// Calls restore_original directly to pin its three answers: nothing for a draft that replaces no
// payroll, nothing for one that points at another company's, and the original's id when the
// restore is done.
TEST_F(PayrollOps, OnlyACopyOfAVoidPayrollOfTheSameCompanyIsRestored) {
    const auto orig = run(acme, "final");
    act(orig, "correct");
    flashes();
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    const auto plain = run(acme, "draft");
    const auto theirs_void = run(zenith, "void");
    const auto stranger = run(acme, "draft");
    exec("UPDATE payroll_runs SET replaces_run_id=? WHERE id=?", {theirs_void, stranger});

    auto c = db::connect(real.db_path);
    EXPECT_EQ(views::runs::restore_original(c, *engine::get_run(c, plain)), std::nullopt);
    EXPECT_EQ(views::runs::restore_original(c, *engine::get_run(c, stranger)), std::nullopt);
    // An empty answer means that nothing was touched: the caller still has its draft to delete,
    // and the other company's payroll stays void.
    EXPECT_EQ(status(theirs_void), "void");
    EXPECT_EQ(status(stranger), "draft");

    // Without any tax table the sick-time size can't be measured; the restore still stands.
    c.execute("UPDATE tax_tables SET status='inactive'");
    // Ends this connection's transaction before the restore starts its own work on it, and lets
    // the other connections see the change.
    c.commit();
    EXPECT_EQ(views::runs::restore_original(c, *engine::get_run(c, copy)), orig);
    EXPECT_EQ(status(orig), "final");
    EXPECT_EQ(status(copy), "gone");
}

// The same race through the page: a Finalize claims the draft between the page reading it and
// the delete (played here by a trigger on the fingerprint's removal, the step in between).
TEST_F(PayrollOps, ADeleteRacingAFinalizeLeavesThePayrollAndItsOriginal) {
    const auto orig = run(acme, "final");
    act(orig, "correct");
    flashes();
    const auto copy =
        row("SELECT id FROM payroll_runs WHERE replaces_run_id=?", {orig}).integer("id");
    const auto plain = run(acme, "draft");
    // Both ways of deleting a draft are tried: the copy goes through the restore, the plain draft
    // through the ordinary delete. Each needs its own check that the payroll is still a draft.
    for (auto id : {copy, plain}) {
        SCOPED_TRACE(id);
        // The trigger fires for a row that is really deleted. Without a stored fingerprint the
        // delete would remove no row, the claim would not happen and the race would go untested.
        exec("INSERT INTO app_settings (key, value) VALUES (?, 'sig')", {views::runs::sig_key(id)});
        exec("CREATE TRIGGER claim AFTER DELETE ON app_settings BEGIN UPDATE payroll_runs SET "
             "status='finalizing' WHERE id=" +
             std::to_string(id) + "; END");
        EXPECT_EQ(location(act(id, "delete")), page(id));
        EXPECT_EQ(flashes(), (Flashes{{views::runs::NO_LONGER_DRAFT, "error"}}));
        // The claim made by the trigger is still there after the refusal, and so is the payroll.
        EXPECT_EQ(status(id), "finalizing");
        // The trigger names one payroll id in its text, so the next round has to create it anew
        // under the same name.
        exec("DROP TRIGGER claim");
    }
    EXPECT_EQ(status(orig), "void");
}

TEST_F(PayrollOps, VoidNotesRefusalsAndOtherActions) {
    const auto one = run(acme, "final");
    const auto two = run(acme, "final");
    const auto draft = run(acme, "draft");
    const auto old = run(acme, "final", "2026-01-09", "imported");
    const auto theirs = run(zenith, "final");

    // This body has no note field at all, and the note then becomes "voided". A note field sent
    // empty, as for the second payroll below, stays empty and the log entry ends after the colon.
    EXPECT_EQ(location(act(one, "void")), page(one));
    EXPECT_EQ(flashes(), (Flashes{{"Payroll voided. It is excluded from all totals and reports.",
                                   "success"}}));
    EXPECT_EQ(history(one),
              (std::vector<std::string>{"Payroll #" + std::to_string(one) + " voided: voided"}));
    EXPECT_EQ(payroll(one)->text("note"), "voided");
    act(two, "void", "note=");
    flashes();
    EXPECT_EQ(history(two),
              (std::vector<std::string>{"Payroll #" + std::to_string(two) + " voided: "}));

    // The refusal comes before the note is used, so "oops" is stored nowhere.
    act(draft, "void", "note=oops");
    EXPECT_EQ(flashes(), (Flashes{{"Only finalized payrolls can be voided.", "error"}}));
    EXPECT_EQ(status(draft), "draft");

    // Delete on a finished payroll, an unknown action: back to the page, nothing else.
    for (const std::string action : {"delete", "bogus"}) {
        EXPECT_EQ(location(act(one, action)), page(one)) << action;
        EXPECT_TRUE(flashes().empty()) << action;
    }
    EXPECT_EQ(status(one), "void");

    // A void payroll pays nothing: no deposit file.
    EXPECT_EQ(location(act(two, "ach")), page(two));
    EXPECT_EQ(flashes(), (Flashes{{"Finalize the payroll before creating the direct deposit file.",
                                   "error"}}));

    // An old-program payroll: refused for anything but delete, which changes nothing.
    for (const std::string action : {"void", "correct", "bogus"}) {
        EXPECT_EQ(location(act(old, action)), page(old)) << action;
        EXPECT_EQ(flashes(), (Flashes{{engine::IMPORTED_NO, "error"}})) << action;
    }
    act(old, "delete");
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(status(old), "final");

    // Another company's payroll is no payroll at all; a GET is not an action.
    EXPECT_EQ(b.post(page(theirs) + "/void", "x=1").status, 404);
    EXPECT_EQ(b.post("/payroll/99999/void", "x=1").status, 404);
    EXPECT_EQ(status(theirs), "final");
    // The address exists but takes posts only, so the answer is 405 and not 404. A link or a
    // reload can't void a payroll.
    EXPECT_EQ(b.get(page(two) + "/void").status, 405);

    // A plain draft goes with its fingerprint.
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'sig')", {views::runs::sig_key(draft)});
    EXPECT_EQ(location(act(draft, "delete")), "/payroll/");
    EXPECT_EQ(flashes(), (Flashes{{"Draft deleted.", "success"}}));
    EXPECT_EQ(status(draft), "gone");
    EXPECT_EQ(real.setting(views::runs::sig_key(draft)), "");
}

// A voided payroll had held back tax on tips, and later payrolls withheld it. Voiding does not
// change those payrolls; it warns about each one, separately for federal and Michigan tax.
TEST_F(PayrollOps, VoidingWarnsOfTipTaxLaterPayrollsWithheldForIt) {
    const auto voided = run(acme, "final", "2026-03-06");
    const auto fit_later = run(acme, "final", "2026-03-20");
    const auto mi_later = run(acme, "final", "2026-03-27");
    exec("INSERT INTO pay_lines (run_id, employee_id, tip_fit_held, tip_mi_held) VALUES (?, ?, 40, "
         "5)",
         {voided, ann});
    // Less than the 40 held back above. The warning says $25.00, so its amount comes from what the
    // later payroll withheld, not from what the voided one held back.
    exec("INSERT INTO pay_lines (run_id, employee_id, tip_fit_carried) VALUES (?, ?, 25)",
         {fit_later, ann});
    // An amount over a thousand with one decimal shows the money format: 1234.5 must read
    // $1,234.50.
    exec("INSERT INTO pay_lines (run_id, employee_id, tip_mi_carried) VALUES (?, ?, 1234.5)",
         {mi_later, ann});
    act(voided, "void", "note=wrong week");
    const std::string v = std::to_string(voided), f = std::to_string(fit_later),
                      m = std::to_string(mi_later);
    // The success message comes first and the warnings follow in the order of the later payrolls.
    // The comparison covers the whole list, so an extra warning would fail it too.
    EXPECT_EQ(
        flashes(),
        (Flashes{
            {"Payroll voided. It is excluded from all totals and reports.", "success"},
            {"Payroll #" + f +
                 " withheld $25.00 of federal income tax on tips that Ann Able's voided "
                 "payroll #" +
                 v + " held back. That tax is no longer owed: use Void & correct on payroll #" + f +
                 " to give it back (or leave it: it counts as federal income tax "
                 "withheld on the W-2).",
             "warning"},
            {"Payroll #" + m +
                 " withheld $1,234.50 of Michigan income tax on tips that Ann Able's voided "
                 "payroll #" +
                 v + " held back. That tax is no longer owed: use Void & correct on payroll #" + m +
                 " to give it back (or leave it: it counts as Michigan income tax "
                 "withheld on the W-2).",
             "warning"},
        }));
    // The warnings are shown to the user but not written to the log.
    EXPECT_EQ(history(voided), (std::vector<std::string>{"Payroll #" + v + " voided: wrong week"}));
}

// Adds a backup folder inside the test's own directory, since deleting a finished payroll first
// writes a backup. The folder is not created here: it has to appear with the first backup.
class DeleteFinal : public PayrollOps {
protected:
    fs::path folder;
    void SetUp() override {
        PayrollOps::SetUp();
        folder = real.dir.path() / "backups";
        // The spaces around the path are deliberate. Backups must still land in the folder without
        // them, which is where backups() looks.
        exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('backup_local_dir', ?)",
             {"  " + folder.string() + " "});
    }
    // The fixed id 41 lets tests spell out messages and file names in full. It can be called once
    // per test, because a second call would insert the same id again.
    std::int64_t latest() {
        exec("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
             "status) VALUES (41, ?, '2026-03-02', '2026-03-08', '2026-03-13', 'final')",
             {acme});
        return 41;
    }
    // A folder that does not exist gives an error code and an empty list instead of an exception.
    // Tests use that to show that no backup was made.
    std::vector<fs::path> backups() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path());
        return out;
    }
    // Binary mode keeps the bytes of the backup as they are; a text read could change line ends on
    // Windows.
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The text after the bracket is the reason for the failure and depends on the system, so tests
    // compare only this start and the fixed end.
    static std::string refused_backup_start() {
        return "The payroll was not deleted: Tallyworth couldn't make a backup first (";
    }
};

// Takes one payroll through its refusals in turn (no reason or tick, then no backup) and only then
// lets the delete succeed, so each step also shows that the one before it changed nothing.
TEST_F(DeleteFinal, PrintedChecksNeedAReasonAndTheTickThenAreRetiredAfterABackup) {
    const auto id = latest();
    check(id, ann, 1207, "issued", "", 1);
    check(id, bob, 1208, "issued", "", 1);
    // These figures give the totals in the log: gross 1000.10 + 2345.50 = 3345.60 and net 800.25 +
    // 1999.99 = 2800.24. Filtering by employee is enough because each has one pay line here.
    exec("UPDATE pay_lines SET gross=1000.10, net=800.25 WHERE employee_id=?", {ann});
    exec("UPDATE pay_lines SET gross=2345.5, net=1999.99 WHERE employee_id=?", {bob});
    exec("UPDATE companies SET check_next_number=1209 WHERE id=?", {acme});

    const std::string given_out =
        "The payroll was not deleted: its paychecks were already given out, so type the reason "
        "and tick \"The paychecks given out were taken back or never cashed.\"";
    // Three incomplete requests: neither field, a reason without the tick, and the tick with a
    // reason of blanks only. The last counts as no reason.
    for (const std::string& body : {std::string("x=1"), form({{"del_reason", "typed twice"}}),
                                    form({{"del_reason", "  \n "}, {"del_given_out_ok", "1"}})}) {
        EXPECT_EQ(location(act(id, "delete_final", body)), page(id) + "#corrections") << body;
        EXPECT_EQ(flashes(), (Flashes{{given_out, "error"}})) << body;
    }
    EXPECT_TRUE(backups().empty()) << "no backup for a refused request";
    // The refusal quotes the tick in the page's own words.
    const std::string shown = b.get(page(id)).body;
    // The label is searched for from this input onward, so the words can't be found in some
    // earlier part of the page.
    const auto tick = shown.find("name=\"del_given_out_ok\"");
    ASSERT_NE(tick, std::string::npos);
    EXPECT_NE(shown.find("</span></span> The paychecks given out were taken back or never "
                         "cashed</label>",
                         tick),
              std::string::npos);

    // The backup folder can't be made: nothing is deleted.
    { std::ofstream(real.dir.path() / "a-file") << "x"; }
    // A regular file stands where the parent folder would have to be, so creating the folder fails
    // for any user, even one with full rights.
    exec("UPDATE app_settings SET value=? WHERE key='backup_local_dir'",
         {(real.dir.path() / "a-file" / "backups").string()});
    // Reason and tick are both given now, which leaves the backup as the only thing that can stop
    // the delete.
    act(id, "delete_final", form({{"del_reason", "typed twice"}, {"del_given_out_ok", "1"}}));
    auto refused = flashes();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].second, "error");
    EXPECT_EQ(refused[0].first.rfind(refused_backup_start(), 0), 0u) << refused[0].first;
    EXPECT_TRUE(refused[0].first.ends_with("). Check the backup folder in Backup settings."));
    EXPECT_EQ(status(id), "final");

    exec("UPDATE app_settings SET value=? WHERE key='backup_local_dir'", {folder.string()});
    {
        auto c = db::connect(real.db_path);
        // Stored encrypted, as the setting is expected to be. The block closes this connection
        // before the next post.
        db::set_setting(c, "backup_passphrase_enc",
                        secretbox::encrypt(c, "extra backup phrase one"));
    }
    // Runs of blanks and line breaks in the reason become one space and the ends are trimmed,
    // giving "typed twice by mistake". The tick counts as "on" here and as "1" above.
    EXPECT_EQ(location(act(id, "delete_final",
                           form({{"del_reason", "  typed \n twice   by  mistake "},
                                 {"del_given_out_ok", "on"}}))),
              "/payroll/");
    const auto made = backups();
    ASSERT_EQ(made.size(), 1u);
    const std::string path = made[0].string();
    // The name carries the payroll's id, so the file made for this delete can be told from an
    // ordinary backup.
    EXPECT_EQ(made[0].filename().string().rfind("before-deleting-payroll-41-Tallyworth-backup-", 0),
              0u);
    EXPECT_EQ(flashes(),
              (Flashes{{"Payroll #41 (paid 03/13/2026) deleted with its 2 paychecks. Enter it "
                        "again with New payroll. Check numbers 1207, 1208 are retired: they are "
                        "never given out again, and the check register shows them as deleted "
                        "with this payroll. A backup made just before is in " +
                            path + ".",
                        "success"}}));
    EXPECT_EQ(status(id), "gone");
    // The payroll's row is gone, so this entry has to hold what someone would later look for:
    // totals, reason, retired numbers and the path of the backup.
    EXPECT_EQ(history(41),
              (std::vector<std::string>{
                  "Payroll #41 paid 03/13/2026 deleted (entered by mistake): 2 paychecks, gross "
                  "$3,345.60, net $2,800.24; reason: typed twice by mistake; check numbers "
                  "retired: 1207, 1208; backup made just before: " +
                  path}));
    // Made with the extra passphrase, like every backup.
    EXPECT_TRUE(backup::read_manifest(read_file(made[0]))["has_passphrase"].get<bool>());
    const auto kept = row("SELECT reason, backup_file FROM deleted_payrolls WHERE run_id=41");
    EXPECT_EQ(kept.text("reason"), "typed twice by mistake");
    // The table keeps the bare file name, while the message and the log give the full path.
    EXPECT_EQ(kept.text("backup_file"), made[0].filename().string());
}

TEST_F(DeleteFinal, TheDemoCompanyNeedsNoBackupAndTheLastNumberIsGivenBack) {
    // The next number is 1002 and the deleted check is 1001, the last one given. It was not
    // printed, so the counter can step back to 1001. Printed checks, as in the test before, are
    // retired instead.
    exec("UPDATE companies SET is_demo=1, check_next_number=1002 WHERE id=?", {acme});
    // the demo company is listed last, so it is chosen by name
    exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('current_company_id', ?)",
         {std::to_string(acme)});
    // A folder that does not exist yet: if a backup were attempted for the demo company, it would
    // be created and the later check would find it.
    exec("UPDATE app_settings SET value=? WHERE key='backup_local_dir'",
         {(real.dir.path() / "nowhere").string()});
    const auto id = latest();
    check(id, ann, 1001);
    // No reason or tick is sent. An unprinted check was not given out, so none is asked for.
    act(id, "delete_final");
    EXPECT_EQ(flashes(),
              (Flashes{{"Payroll #41 (paid 03/13/2026) deleted with its 1 paycheck. Enter it "
                        "again with New payroll. Check number 1001 will be given again.",
                        "success"}}));
    EXPECT_FALSE(fs::exists(real.dir.path() / "nowhere"));
    // With no backup, no reason and no retired numbers, those parts are left out of the entry. The
    // amounts are the 1000 and 800 that check() writes.
    EXPECT_EQ(history(41), (std::vector<std::string>{
                               "Payroll #41 paid 03/13/2026 deleted (entered by mistake): 1 "
                               "paycheck, gross $1,000.00, net $800.00"}));
    EXPECT_EQ(row("SELECT check_next_number FROM companies WHERE id=?", {acme})
                  .integer("check_next_number"),
              1001);
}

// The payroll of March 13 is refused while the one of March 20 stands, and the refusal comes
// before any backup is written. The later payroll can then be deleted.
TEST_F(DeleteFinal, OnlyTheLatestAndNeverBeforeItsRulesPass) {
    const auto id = latest();
    const auto later = run(acme, "final", "2026-03-20");
    // a passphrase that won't open: the backup is made without it
    exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('backup_passphrase_enc', "
         "'dk1:not-a-token')");
    act(id, "delete_final");
    // The refusal shows the other payroll's date as stored (2026-03-20), while the success message
    // writes it as 03/20/2026.
    EXPECT_EQ(flashes(), (Flashes{{"Payroll #" + std::to_string(later) +
                                       " (paid 2026-03-20) was finished after this one, so this "
                                       "one can't be deleted (only the latest payroll can). Use "
                                       "Void & correct instead.",
                                   "error"}}));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(status(id), "final");
    // An empty payroll (no lines) is counted as 0 paychecks.
    act(later, "delete_final");
    auto done = flashes();
    ASSERT_EQ(done.size(), 1u);
    // Only the start is compared, because the path of the backup follows.
    EXPECT_EQ(done[0].first.rfind("Payroll #" + std::to_string(later) +
                                      " (paid 03/20/2026) deleted with its 0 paychecks. Enter "
                                      "it again with New payroll. A backup made just before is "
                                      "in ",
                                  0),
              0u)
        << done[0].first;
    ASSERT_EQ(backups().size(), 1u);
    // The manifest has to say that no passphrase was used. Claiming one would mislead whoever
    // restores the file.
    EXPECT_FALSE(backup::read_manifest(read_file(backups()[0]))["has_passphrase"].get<bool>());
}

TEST_F(PayrollOps, LeavingOneEmployeeOutOfADraft) {
    const auto draft = run(acme, "draft");
    const auto paid = run(acme, "final");
    // The note is there to show that leaving Ann out changes include and keeps what was written on
    // her line.
    exec("INSERT INTO run_inputs (run_id, employee_id, include, paid_note) VALUES (?, ?, 1, "
         "'kept note')",
         {draft, ann});
    exec("INSERT INTO run_inputs (run_id, employee_id, include) VALUES (?, ?, 1)", {paid, ann});
    exec("INSERT INTO app_settings (key, value) VALUES (?, 'sig')", {views::runs::sig_key(draft)});

    // Posts directly because this address carries an employee id after the action, and because
    // act() expects a redirect while the last requests of this test end in 404.
    auto reply = b.post(page(draft) + "/leave-out/" + std::to_string(ann), "x=1");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(location(reply.location()), page(draft));
    const auto got = flashes();
    ASSERT_FALSE(got.empty());
    // The last message is compared, so others may come before it.
    EXPECT_EQ(got.back(), (std::pair<std::string, std::string>{"Ann Able left out of this payroll.",
                                                               "success"}));
    const auto line = row("SELECT include, paid_note FROM run_inputs WHERE run_id=? AND "
                          "employee_id=?",
                          {draft, ann});
    EXPECT_EQ(line.integer("include"), 0);
    EXPECT_EQ(line.text("paid_note"), "kept note");
    // Leaving someone out changes what the draft would pay, so the stored fingerprint must go as
    // well.
    EXPECT_EQ(real.setting(views::runs::sig_key(draft)), "");

    // Paid days of the period in another pay group's payroll: the note says so.
    const auto office = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                               "(?, 'Office', 'weekly')",
                               {acme});
    // This period runs from February 26 to March 4 and the draft's from March 2 to March 8, so
    // March 2, 3 and 4 are in both. The other payroll is final and in another pay group.
    const auto other = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status, run_type, pay_group_id) VALUES (?, '2026-02-26', "
                              "'2026-03-04', '2026-03-06', 'final', 'regular', ?)",
                              {acme, office});
    exec("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 500, 400)",
         {other, bob});
    // Bob's line starts without a note. Ann's had one, so the two cover both a kept and a written
    // note.
    exec("INSERT INTO run_inputs (run_id, employee_id, include) VALUES (?, ?, 1)", {draft, bob});
    b.post(page(draft) + "/leave-out/" + std::to_string(bob), "x=1");
    EXPECT_EQ(flashes().back().first, "Bob Baker left out of this payroll.");
    const auto bobs = row("SELECT include, paid_note FROM run_inputs WHERE run_id=? AND "
                          "employee_id=?",
                          {draft, bob});
    EXPECT_EQ(bobs.integer("include"), 0);
    // The warning about days already paid is stored on the line, while the flash stays the short
    // one. The date named is the end of the other payroll's period.
    EXPECT_EQ(bobs.text("paid_note"), "Bob Baker was already paid through 2026-03-04 in payroll #" +
                                          std::to_string(other) +
                                          " (Office); left out of this payroll.");

    // Ann does have an input line in this payroll, so the 404 comes from its being finished.
    EXPECT_EQ(b.post(page(paid) + "/leave-out/" + std::to_string(ann), "x=1").status, 404);
    const auto cy = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                           "'Cy', 'Cole')",
                           {acme});
    // Cy belongs to the company but has no input line in the draft, and there is nothing to leave
    // out.
    EXPECT_EQ(b.post(page(draft) + "/leave-out/" + std::to_string(cy), "x=1").status, 404);
}

} // namespace

namespace {

// The second of two identical delete posts (a double click, a second window) is told what the
// first did, never sent to a page that no longer exists.
TEST_F(PayrollOps, ASecondDeleteOfADraftIsToldItWasDeleted) {
    const auto draft = run(acme, "draft");
    EXPECT_EQ(location(act(draft, "delete")), "/payroll/");
    EXPECT_EQ(flashes(), (Flashes{{"Draft deleted.", "success"}}));
    EXPECT_EQ(history(draft),
              (std::vector<std::string>{"Draft payroll #" + std::to_string(draft) + " deleted"}));

    // The row no longer exists, yet the answer is a notice and a redirect to the list, not a 404,
    // because this payroll did exist for this company.
    EXPECT_EQ(location(act(draft, "delete")), "/payroll/");
    EXPECT_EQ(flashes(), (Flashes{{"This payroll was deleted.", "info"}}));
    EXPECT_EQ(history(draft).size(), 1u) << "the repeat writes nothing";

    // A payroll this company never had is still not found, and so is another company's.
    const auto theirs = run(zenith, "draft");
    // The first id was given to no payroll and the second belongs to zenith. Both get the same
    // 404, so the answer does not reveal that another company's payroll exists.
    for (std::int64_t id : {draft + 1000, theirs}) {
        auto reply = b.post("/payroll/" + std::to_string(id) + "/delete", "x=1");
        EXPECT_EQ(reply.status, 404) << id;
    }
    EXPECT_EQ(status(theirs), "draft");
}

TEST_F(DeleteFinal, ASecondDeleteOfAFinishedPayrollIsToldItWasDeleted) {
    // As the demo company it needs no backup, which keeps this test to the repeated request.
    exec("UPDATE companies SET is_demo=1 WHERE id=?", {acme});
    exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('current_company_id', ?)",
         {std::to_string(acme)});
    const auto id = latest();
    act(id, "delete_final");
    // If the first delete had failed, the second would be a first one and the rest would prove
    // nothing, so the test stops here.
    ASSERT_EQ(status(id), "gone");
    flashes();
    EXPECT_EQ(location(act(id, "delete_final")), "/payroll/");
    EXPECT_EQ(flashes(), (Flashes{{"This payroll was deleted.", "info"}}));
}

} // namespace

namespace {

using namespace tw::testing_views::form_once_cases;

// Sends the form tokens of the real page, unlike the tests above, which post without one. A token
// marks one showing of a form, so a repeat of the same form can be told from a new request.
class PayrollOpsOnce : public PayrollOps {
protected:
    // The token of the page's form that posts to `action`.
    std::string token_of(std::int64_t id, const std::string& action) {
        const auto shown = b.get(page(id));
        EXPECT_EQ(shown.status, 200) << shown.body.substr(0, 2000);
        // The page has several forms. Searching from this form's action attribute picks the token
        // that belongs to it and not to a neighbour.
        return token_after(shown.body, "action=\"" + page(id) + "/" + action + "\"");
    }
};

// Void & correct and Void sent twice with the token of the page shown: done once, and the
// second post is told so; the second Void & correct opens the copy the first made.
TEST_F(PayrollOpsOnce, VoidAndCorrectSentTwiceAreDoneOnceAndTheSecondAnswerSaysSo) {
    const auto orig = run(acme, "final");
    check(orig, ann, 1001);
    const std::string token = token_of(orig, "correct");
    ASSERT_TRUE(form_token::read(token));
    // Each showing of the page gives a new token, so someone who opens the page again and sends
    // the form is not taken for a double click.
    EXPECT_NE(token_of(orig, "correct"), token);
    flashes();
    const std::string first = location(act(orig, "correct", "form_token=" + token));
    // The original's own page is where a refusal leads. Being sent elsewhere shows that the first
    // post was carried out and made the copy.
    ASSERT_NE(first, page(orig));
    flashes();
    // The repeat gets the same address as the first answer, although by now the payroll is void
    // and a new request would be refused.
    EXPECT_EQ(location(act(orig, "correct", "form_token=" + token)), first);
    EXPECT_EQ(flashes(), (Flashes{{again("correction"), "info"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE replaces_run_id=" +
                         std::to_string(orig)),
              1);

    const auto other = run(acme, "final", "2026-03-20");
    const std::string void_token = token_of(other, "void");
    ASSERT_TRUE(form_token::read(void_token));
    flashes();
    act(other, "void", "note=wrong+week&form_token=" + void_token);
    flashes();
    // The same token again gives a notice. Without a token this would be the error that only
    // finalized payrolls can be voided.
    EXPECT_EQ(location(act(other, "void", "note=wrong+week&form_token=" + void_token)),
              page(other));
    EXPECT_EQ(flashes(), (Flashes{{again("void"), "info"}}));
    EXPECT_EQ(status(other), "void");
    // One entry for two posts: the repeat did not void or log again.
    EXPECT_EQ(history(other).size(), 1u);
}

// Two posts of one Void & correct released together: one copy, one answer that the form was
// sent twice, and both answers open the copy.
TEST_F(PayrollOpsOnce, VoidAndCorrectSentTwiceAtOnceMakesOneCopyAndBothOpenIt) {
    const auto orig = run(acme, "final");
    check(orig, ann, 1001);
    const std::string token = token_of(orig, "correct");
    ASSERT_TRUE(form_token::read(token));
    flashes();
    // Both posts carry the same token, so they differ only in which one gets there first.
    auto sent = form_once_cases::post_from_two_tabs(b, page(orig) + "/correct",
                                                    "form_token=" + token, true);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE replaces_run_id=" +
                         std::to_string(orig)),
              1);
    // count() returns the first number of the result, so it can read the id too. The check just
    // above has made sure there is one such row.
    const auto copy =
        real.count("SELECT id FROM payroll_runs WHERE replaces_run_id=" + std::to_string(orig));
    EXPECT_EQ(location(sent.answers[0].location()), page(copy));
    EXPECT_EQ(location(sent.answers[1].location()), page(copy));
    const Flashes both = form_once_cases::flashes_of(real, sent);
    // Either post may win, so the messages of both are put together and the notice is counted.
    // Exactly one means that one post did the work and the other knew it was the repeat.
    EXPECT_EQ(std::count(both.begin(), both.end(),
                         std::pair<std::string, std::string>{again("correction"), "info"}),
              1);
}

} // namespace
