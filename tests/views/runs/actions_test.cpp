// Calculate and Finalize on the payroll page: the preparer, the refusals in their order and their
// texts, finishing with its history and messages, and the steps after finishing that must not
// turn a finished payroll into an error page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/payroll/services.hpp"
#include "store/db.hpp"
#include "support/pages.hpp"
#include "support/source_dir.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"
#include "views/runs/actions.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/security.hpp"

namespace tw {
namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (category, message)

const std::string CHANGED =
    "Hours or employee details changed since the preview. Review the new figures, then click "
    "Finalize again.";
const std::string NOT_SHOWN =
    "Not finalized yet: review the figures below, then click Finalize again.";
const std::string FINISHED = "Payroll finalized and locked. Its next steps are listed below.";

struct Posted {
    std::string location;
    Flashes flashes;
};

class RunActions : public testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        conn = std::make_shared<db::Connection>(db::connect(db_path_, testing::TEST_DB_KEY));
        db::init_db(*conn);
        web::Blueprint runs("runs", "/payroll"), employees("employees", "/employees");
        auto nothing = [](web::Request&) { return web::Response(); };
        runs.route("/<int:run_id>", {"GET", "POST"}, "edit_run", nothing);
        employees.route("/<int:emp_id>", {"GET", "POST"}, "edit_employee", nothing);
        frame.app->register_blueprint(runs);
        frame.app->register_blueprint(employees);

        conn->execute("INSERT INTO companies (name) VALUES ('Lakeside Bakery')");
        company_id = conn->last_insert_rowid();
        conn->execute("INSERT INTO app_users (username, display_name, role) VALUES "
                      "('owner', 'Olive Owner', 'owner'), ('al', '', 'payroll'), "
                      "('bea', 'Bea Park', 'payroll')");
        conn->commit();
        run_id = new_run();

        // The process's after-finalize steps start empty here whatever another test bound (a
        // real app binds the backup), so a finalize flashes only what this test asks of it.
        services::hooks() = {};
        auto& h = views::runs::testing::hooks();
        h.compute_run = [this](db::Connection& c, std::int64_t id) {
            ++computed;
            auto run = engine::get_run(c, id);
            if (!run || run->text("status") != "draft")
                throw UserError("Only draft payrolls can be recalculated.");
            if (compute_error)
                compute_error();
            if (post_changes)
                ++figures;
        };
        h.preview_sig = [this](db::Connection&, std::int64_t id) {
            return "figures-" + std::to_string(id) + "-" + std::to_string(figures);
        };
        h.forget_sig = [this](db::Connection& c, std::int64_t id) {
            if (forget_fails)
                throw std::runtime_error("settings table locked");
            c.execute("DELETE FROM app_settings WHERE key=?", {views::runs::sig_key(id)});
            c.commit();
        };
        h.review_state = [this](db::Connection&, std::int64_t) { return review; };
        h.open_collisions = [this](db::Connection&, const db::Row&, const db::Row&) {
            return collisions;
        };
        h.finalize_run = [this](db::Connection& c, std::int64_t id, bool confirm,
                                const engine::AfterFiguring& after) -> std::int64_t {
            return fake_finalize(c, id, confirm, after);
        };
    }
    void TearDown() override {
        views::runs::testing::hooks() = {};
        services::hooks() = {};
        conn->close();
        TempFolder::TearDown();
    }

    // Finishing as the engine does it: one guarded claim, figured again, the caller's check,
    // final; back to draft on any failure before the commit.
    std::int64_t fake_finalize(db::Connection& c, std::int64_t id, bool confirm,
                               const engine::AfterFiguring& after) {
        ++finalize_calls;
        confirmed = confirm;
        c.execute("UPDATE payroll_runs SET status='finalizing' WHERE id=? AND status='draft'",
                  {id});
        if (c.changes() != 1) {
            c.rollback();
            auto run = engine::get_run(c, id);
            throw engine::AlreadyFinalizing(
                std::string("This payroll is already ") +
                (run->text("status") == "final" ? "finalized" : "not a draft") + ".");
        }
        c.commit();
        try {
            if (while_refiguring)
                while_refiguring();
            if (after)
                after(c);
            if (!refuse_with.empty())
                throw UserError(refuse_with);
            c.execute("UPDATE payroll_runs SET status='final' WHERE id=? AND status='finalizing'",
                      {id});
            c.commit();
        } catch (...) {
            c.rollback();
            c.execute("UPDATE payroll_runs SET status='draft' WHERE id=? AND status='finalizing'",
                      {id});
            c.commit();
            throw;
        }
        if (fail_after_commit)
            throw std::runtime_error("sick-time size refresh failed");
        return later;
    }

    // A draft for the two weeks from the first of `month` (2026).
    std::int64_t new_run(int month = 3) {
        const std::string m = (month < 10 ? "2026-0" : "2026-") + std::to_string(month);
        conn->execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                      "VALUES (?, ?, ?, ?)",
                      {company_id, m + "-01", m + "-14", m + "-20"});
        std::int64_t id = conn->last_insert_rowid();
        conn->commit();
        return id;
    }
    std::int64_t add_employee(const std::string& first, const std::string& last,
                              std::optional<std::int64_t> on_run = std::nullopt) {
        conn->execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?,?,?)",
                      {company_id, first, last});
        std::int64_t id = conn->last_insert_rowid();
        conn->execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)",
                      {on_run.value_or(run_id), id});
        conn->commit();
        return id;
    }

    // One POST of the payroll page's form by `user`, after its boxes were saved. The form carries
    // the fingerprint of what that person's window last showed; the page the post leads to is
    // then shown in that window.
    Posted post(const std::string& user, const std::string& body,
                std::optional<std::int64_t> id = std::nullopt) {
        const std::int64_t rid = id.value_or(run_id);
        httplib::Request raw;
        raw.method = "POST";
        raw.path = raw.target = "/payroll/" + std::to_string(rid);
        raw.remote_addr = "127.0.0.1";
        raw.body = body;
        if (auto it = windows.find({user, rid}); it != windows.end())
            raw.body += std::string("&") + views::runs::SHOWN_SIG_FIELD + "=" + it->second;
        raw.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
        web::Request rq(*frame.app, raw);
        rq.g.conn = conn;
        security::sign_in(rq, user, user == "owner" ? "owner" : "payroll");
        views::runs::LoadedRun loaded{*engine::get_run(*conn, rid),
                                      *db::get_company(*conn, company_id)};
        web::Response r = views::runs::run_action(rq, loaded);
        EXPECT_EQ(r.status, 302);
        const std::string location = r.header("Location").value_or("");
        if (location.rfind(page(rid), 0) == 0)
            windows[{user, rid}] = figures_now(rid);
        return {location, rq.get_flashed_messages()};
    }
    Posted calculate(const std::string& user) { return post(user, "x=1"); }
    Posted calculate_in(std::int64_t id, const std::string& user) { return post(user, "x=1", id); }
    // Finalize as the page's question, answered "Yes, finalize", sends it.
    Posted finalize(const std::string& user, std::optional<std::int64_t> id = std::nullopt) {
        return post(user,
                    std::string("action=finalize&") + views::runs::FINALIZE_CONFIRMED_FIELD + "=1",
                    id);
    }
    std::string figures_now(std::int64_t rid) const {
        return "figures-" + std::to_string(rid) + "-" + std::to_string(figures);
    }
    // The page shown again in every person's window carries the fingerprint of what it shows.
    void show(std::optional<std::int64_t> id = std::nullopt) {
        const std::int64_t rid = id.value_or(run_id);
        for (const char* user : {"owner", "al", "bea"})
            windows[{user, rid}] = figures_now(rid);
    }
    std::string stored_sig(std::optional<std::int64_t> id = std::nullopt) {
        return db::get_setting(*conn, views::runs::sig_key(id.value_or(run_id)));
    }
    db::Row run(std::optional<std::int64_t> id = std::nullopt) {
        return *engine::get_run(*conn, id.value_or(run_id));
    }
    std::string page(std::optional<std::int64_t> id = std::nullopt) {
        return "/payroll/" + std::to_string(id.value_or(run_id));
    }
    void two_person(bool on) { db::set_setting(*conn, "two_person_finalize", on ? "1" : "0"); }
    std::vector<std::string> history_notes() {
        std::vector<std::string> out;
        for (const auto& r : conn->query("SELECT note FROM change_log WHERE kind='payroll' AND "
                                         "entity='payroll' AND entity_id=? ORDER BY id",
                                         {run_id}))
            out.push_back(r.text("note"));
        return out;
    }
    static engine::ReviewState
    warnings(std::vector<std::pair<std::int64_t, std::vector<std::pair<std::string, bool>>>> by_emp,
             const std::string& note = "") {
        engine::ReviewState s;
        for (auto& [emp, items] : by_emp) {
            engine::EmployeeReview e;
            e.employee_id = emp;
            e.note = note;
            e.all_ok = true;
            for (auto& [text, ok] : items) {
                e.warnings.push_back({"hours", text, "id-" + text, ok});
                if (!ok) {
                    e.all_ok = false;
                    ++s.open;
                }
            }
            s.employees.push_back(e);
        }
        return s;
    }
    void add_dst_entry(std::int64_t rid, int row_no, const std::string& in,
                       const std::string& problem = "dst_invalid") {
        auto imp = conn->query_one("SELECT id FROM time_imports WHERE run_id=? AND status='review'",
                                   {rid});
        std::int64_t import_id = 0;
        if (imp) {
            import_id = imp->integer("id");
        } else {
            conn->execute("INSERT INTO time_imports (company_id, run_id, period_start, period_end, "
                          "status) SELECT company_id, id, period_start, period_end, 'review' FROM "
                          "payroll_runs WHERE id=?",
                          {rid});
            import_id = conn->last_insert_rowid();
        }
        conn->execute("INSERT INTO time_entries (import_id, row_no, work_date, time_in, time_out, "
                      "problem) VALUES (?, ?, '2026-03-08', ?, '08:00', ?)",
                      {import_id, std::int64_t(row_no), in, problem});
        conn->commit();
    }

    testing_frame::Frame frame;
    std::shared_ptr<db::Connection> conn;
    std::int64_t company_id = 0, run_id = 0;

    int figures = 1;           // stands for the payroll's figures: a change of any box changes it
    bool post_changes = false; // the next posts' figuring makes new figures (a box was typed)
    // What each person's window shows of each payroll, as the fingerprint its form carries.
    std::map<std::pair<std::string, std::int64_t>, std::string> windows;
    int computed = 0, finalize_calls = 0;
    bool confirmed = false, fail_after_commit = false, forget_fails = false;
    std::function<void()> compute_error, while_refiguring;
    std::string refuse_with;
    std::int64_t later = 0;
    engine::ReviewState review;
    std::vector<holidays::Occurrence> collisions;
};

// ---- Calculate -------------------------------------------------------------------------------

TEST_F(RunActions, CalculateCountsTheWarningsStoresNothingAndRecordsThePreparer) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    struct Case {
        engine::ReviewState state;
        std::string message;
    };
    const std::vector<Case> cases = {
        {warnings({}), "Calculated. Review the preview below, then Finalize."},
        {warnings({{lee, {{"a", false}, {"b", true}}}}),
         "Calculated. 1 \"Check this\" warning below: look at each one and tick it, then "
         "Finalize. Ticking doesn't need another Calculate; changing hours, pay or tips does."},
        {warnings({{lee, {{"a", false}, {"b", false}, {"c", false}}}}),
         "Calculated. 3 \"Check this\" warnings below: look at each one and tick it, then "
         "Finalize. Ticking doesn't need another Calculate; changing hours, pay or tips does."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        review = c.state;
        ++figures;
        const std::string user = i % 2 ? "al" : "bea";
        Posted p = calculate(user);
        EXPECT_EQ(p.location, page());
        EXPECT_EQ(p.flashes, (Flashes{{"success", c.message}}));
        // The page it leads to carries the fingerprint of what it shows; the post stores none.
        EXPECT_EQ(stored_sig(), "");
        EXPECT_EQ(run().text("prepared_by"), user);
        EXPECT_EQ(run().text("status"), "draft");
    }
}

TEST_F(RunActions, FiguringFailuresAreShownOnThePayrollPage) {
    // No tax table at all: its own text as an error, nothing else done.
    compute_error = [] { throw taxtables::NoTaxTable(); };
    Posted p = finalize("al");
    EXPECT_EQ(p.location, page());
    EXPECT_EQ(p.flashes,
              (Flashes{{"error", "No tax tables installed. Go to Tax Tables and import one."}}));
    EXPECT_EQ(stored_sig(), "");
    EXPECT_EQ(run().text("prepared_by"), "");
    EXPECT_EQ(finalize_calls, 0);

    // Another click finished the payroll between this click's save and its figuring.
    compute_error = nullptr;
    conn->execute("UPDATE payroll_runs SET status='final' WHERE id=?", {run_id});
    conn->commit();
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", "This payroll is already finalized."}}));
    EXPECT_EQ(run().text("prepared_by"), "");
}

TEST_F(RunActions, OpeningAnEmployeeFiguresFirstAndGoesToTheirPage) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    const std::int64_t elsewhere = add_employee("Cy", "Ode", new_run());
    // Any failure of that figuring is dropped without a message.
    compute_error = [] { throw std::runtime_error("figuring failed"); };
    Posted p = post("al", "goto_employee=" + std::to_string(lee));
    EXPECT_EQ(p.location,
              "/employees/" + std::to_string(lee) + "?from_run=" + std::to_string(run_id));
    EXPECT_TRUE(p.flashes.empty());
    EXPECT_EQ(computed, 1);

    compute_error = nullptr;
    p = post("al", "goto_employee=" + std::to_string(elsewhere) + "&action=finalize");
    EXPECT_EQ(p.location, page());
    EXPECT_TRUE(p.flashes.empty());
    EXPECT_EQ(stored_sig(), "") << "no fingerprint is stored on the way to an employee";
    EXPECT_EQ(finalize_calls, 0);

    // Not a whole number, or 0: the click goes on as Calculate.
    for (const std::string typed : {"abc", "0", "", "-3", "1.5"}) {
        p = post("al", "goto_employee=" + typed);
        ASSERT_EQ(p.flashes.size(), 1u) << typed;
        EXPECT_EQ(p.flashes[0].second, "Calculated. Review the preview below, then Finalize.");
    }
}

// ---- Finalize: the refusals ------------------------------------------------------------------

TEST_F(RunActions, FinalizeRefusesInItsFixedOrder) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    const std::string dst_text =
        "Not finalized: 1 daylight saving time question in the time clock import for this period "
        "must be answered first (2026-03-08 row 3: 02:30 to 08:00 - a time in this shift never "
        "happened that night, because the clocks were moved forward for daylight saving time. "
        "Type the real time (or the hours).). Open the import from the Time clock box below, or "
        "delete the import if it isn't used.";
    const std::string holiday_text =
        "Not finalized: Christmas Day on Fri 12/25/2026 (with Company Day) - two paid holidays "
        "land on the same day in this pay period. Decide what to do on the Holidays page first.";
    const std::string warning_text =
        "Not finalized: 1 \"Check this\" warning on the payroll is not ticked yet (Ann Lee). Look "
        "at each one and tick it (or \"I checked this\" on the line), then Finalize. Ticking "
        "doesn't need another Calculate.";
    const std::string rule_text = "Not finalized. Two-person rule: you calculated this payroll, "
                                  "so someone else (Olive Owner, Bea Park) checks it and "
                                  "finalizes it.";
    enum Shown { same, absent, differs };
    struct Case {
        const char* name;
        bool rule, dst, holiday, unticked;
        Shown shown;
        std::string category, message, anchor;
    };
    const std::vector<Case> cases = {
        {"everything open", true, true, true, true, differs, "error", rule_text, ""},
        {"two-person rule alone", true, false, false, false, same, "error", rule_text, ""},
        {"daylight saving first", false, true, true, true, differs, "error", dst_text, ""},
        {"holidays before warnings", false, false, true, true, absent, "error", holiday_text, ""},
        // Ticking the warnings is the next step, not a fault: said as a warning.
        {"warnings before figures", false, false, false, true, differs, "warning", warning_text,
         "#hours"},
        {"never shown", false, false, false, false, absent, "warning", NOT_SHOWN, ""},
        {"changed since shown", false, false, false, false, differs, "warning", CHANGED, ""},
        {"nothing open", false, false, false, false, same, "success", FINISHED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each in a period of its own: a time clock import counts for every payroll of its period.
        const std::int64_t rid = new_run(4 + int(&c - cases.data()));
        conn->execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {rid, lee});
        conn->execute("UPDATE payroll_runs SET prepared_by='al' WHERE id=?", {rid});
        conn->commit();
        two_person(c.rule);
        if (c.dst)
            add_dst_entry(rid, 3, "02:30");
        collisions.clear();
        if (c.holiday) {
            holidays::Occurrence o;
            o.name = "Christmas Day";
            o.collision.emplace();
            o.collision->date = dates::parse_date("2026-12-25");
            o.collision->with = "Company Day";
            collisions.push_back(o);
        }
        review = c.unticked ? warnings({{lee, {{"Hours look high", false}}}}) : warnings({});
        if (c.shown == same)
            show(rid);
        else if (c.shown == differs)
            windows[{"al", rid}] = "figures-shown-earlier";
        const std::string before = stored_sig(rid);

        Posted p = finalize("al", rid);
        EXPECT_EQ(p.location, page(rid) + c.anchor);
        ASSERT_FALSE(p.flashes.empty());
        EXPECT_EQ(p.flashes[0], (std::pair{c.category, c.message}));
        const bool finished = c.category == "success";
        EXPECT_EQ(run(rid).text("status"), finished ? "final" : "draft");
        // No refusal stores a fingerprint: only a page shown to someone says what was seen.
        EXPECT_EQ(stored_sig(rid), finished ? "" : before);
    }
}

// Finalize locks the payroll for good, so a post without the answer to its question (a browser
// without scripts) finalizes nothing: it goes back to the page, which asks. The refusals still
// come first, and the older tax table's tick goes along with the question.
TEST_F(RunActions, FinalizeWithoutTheAnswerAsksOnThePageAndFinalizesNothing) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    show();
    struct Case {
        const char* name;
        std::string body;
        std::string location;
    };
    const std::string field = views::runs::FINALIZE_CONFIRMED_FIELD;
    const std::vector<Case> cases = {
        {"no answer", "action=finalize", page() + "?confirm=finalize#confirm-finalize"},
        {"an empty answer (the dialog's field as drawn)", "action=finalize&" + field + "=",
         page() + "?confirm=finalize#confirm-finalize"},
        {"any other answer", "action=finalize&" + field + "=yes",
         page() + "?confirm=finalize#confirm-finalize"},
        {"the older tax table ticked", "action=finalize&confirm_table=1",
         page() + "?confirm=finalize&table=1#confirm-finalize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Posted p = post("al", c.body);
        EXPECT_EQ(p.location, c.location);
        EXPECT_TRUE(p.flashes.empty());
        EXPECT_EQ(finalize_calls, 0);
        EXPECT_EQ(run().text("status"), "draft");
    }

    // A refusal is said first: the question is asked only of a payroll that may be finished.
    review = warnings({{lee, {{"Hours look high", false}}}});
    Posted p = post("al", "action=finalize");
    EXPECT_EQ(p.location, page() + "#hours");
    ASSERT_EQ(p.flashes.size(), 1u);
    EXPECT_EQ(p.flashes[0].first, "warning");
    review = warnings({});

    // Answered, it finishes, with the table's tick.
    p = post("al", "action=finalize&confirm_table=1&" + field + "=1");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(finalize_calls, 1);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(run().text("status"), "final");
}

// A payroll figured with last year's table while the tick is missing is refused before the
// question, in the tick's own words; with the tick, the question is asked.
TEST_F(RunActions, AnotherYearsTableIsRefusedBeforeTheQuestionInTheTicksWords) {
    taxtables::install_bundled(*conn, testing::source_path("/tax_tables"));
    conn->execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                  "VALUES (?, '2027-01-01', '2027-01-14', '2027-01-20')",
                  {company_id});
    const std::int64_t next_year = conn->last_insert_rowid();
    conn->commit();
    const std::int64_t lee = add_employee("Ann", "Lee", next_year);
    conn->execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, detail, "
                  "tax_table_version) VALUES (?, ?, 100, 90, '{\"tt_mismatch\": true}', '2026.1')",
                  {next_year, lee});
    conn->commit();
    calculate_in(next_year, "al");

    Posted p = post("al", "action=finalize", next_year);
    EXPECT_EQ(p.location, page(next_year) + "#tt-confirm");
    EXPECT_EQ(p.flashes,
              (Flashes{{"error",
                        "Not finalized: there is no 2027 tax table, so this payroll was figured "
                        "with the 2026 rates and wage limits. Install the 2027 tax table on Setup "
                        "> Tax tables, then press Finalize again; to pay with the 2026 figures, "
                        "tick \"Use the older tax table (version 2026.1) for this payroll\" "
                        "beside the Finalize button."}}));
    EXPECT_EQ(finalize_calls, 0);

    p = post("al", "action=finalize&confirm_table=1", next_year);
    EXPECT_EQ(p.location, page(next_year) + "?confirm=finalize&table=1#confirm-finalize");
    EXPECT_TRUE(p.flashes.empty());
    EXPECT_EQ(finalize_calls, 0);
}

// A payroll of a year whose W-2s were made says whose W-2 it changes and is finalized only with
// the owner's tick, checked again under the lock that makes it final.
TEST_F(RunActions, APayrollChangingW2sAlreadyMadeIsFinalizedOnlyWithItsTick) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    const std::int64_t ray = add_employee("Bob", "Ray");
    conn->execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 1392, "
                  "1100), (?, ?, 0, 0)",
                  {run_id, lee, run_id, ray});
    conn->commit();
    auto copies_made = [this] {
        conn->execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) "
                      "VALUES ('2027-01-25 15:00:00', ?, 'w2', 'company', ?, "
                      "'W-2 copies for 2026')",
                      {company_id, company_id});
        conn->commit();
    };
    const std::string field = views::runs::FINALIZE_CONFIRMED_FIELD;
    const std::string refused =
        "Not finalized: W-2s of 2026 were already made (W-2 copies on 01/25/2027), and "
        "finalizing this payroll changes the 2026 W-2 of Ann Lee: each needs a corrected W-2 "
        "(Form W-2c), and SSA a Form W-3c. To finalize it all the same, tick \"Finalize anyway: "
        "I'll give Ann Lee a corrected 2026 W-2 (Form W-2c)\" beside the Finalize button.";
    show();

    // W-2 copies made while the payroll was being finished: refused by the check made under
    // the finalize's lock, and left a draft
    while_refiguring = copies_made;
    Posted p = post("owner", "action=finalize&" + field + "=1");
    EXPECT_EQ(p.flashes, (Flashes{{"error", refused}}));
    EXPECT_EQ(finalize_calls, 1);
    EXPECT_EQ(run().text("status"), "draft");
    while_refiguring = nullptr;

    // said before the question is asked, pointing at the tick
    p = post("owner", "action=finalize");
    EXPECT_EQ(p.location, page() + "#w2-confirm");
    EXPECT_EQ(p.flashes, (Flashes{{"error", refused}}));
    EXPECT_EQ(finalize_calls, 1);

    // ticked, the question is asked with the tick carried, and the answer finishes it
    p = post("owner", "action=finalize&confirm_w2=1");
    EXPECT_EQ(p.location, page() + "?confirm=finalize&w2=1#confirm-finalize");
    p = post("owner", "action=finalize&confirm_w2=1&" + field + "=1");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(finalize_calls, 2);
    EXPECT_EQ(run().text("status"), "final");
}

// The answered Finalize asks the W-2 question once, under the lock that makes the payroll final,
// not before it as well: W-2s already made refuse it there, pointing at the tick, and leave it a
// draft.
TEST_F(RunActions, TheAnsweredFinalizeAsksTheW2QuestionOnceUnderTheLock) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    conn->execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 1392, "
                  "1100)",
                  {run_id, lee});
    conn->execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) "
                  "VALUES ('2027-01-25 15:00:00', ?, 'w2', 'company', ?, 'W-2 copies for 2026')",
                  {company_id, company_id});
    conn->commit();
    show();
    const std::string field = views::runs::FINALIZE_CONFIRMED_FIELD;

    Posted p = post("owner", "action=finalize&" + field + "=1");
    EXPECT_EQ(p.location, page() + "#w2-confirm");
    ASSERT_EQ(p.flashes.size(), 1u);
    EXPECT_EQ(p.flashes[0].first, "error");
    EXPECT_NE(p.flashes[0].second.find("changes the 2026 W-2 of Ann Lee"), std::string::npos);
    EXPECT_EQ(finalize_calls, 1);
    EXPECT_EQ(run().text("status"), "draft");

    p = post("owner", "action=finalize&confirm_w2=1&" + field + "=1");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(finalize_calls, 2);
    EXPECT_EQ(run().text("status"), "final");
}

TEST_F(RunActions, RefusalListsNameFiveEmployeesAndCountTheRest) {
    // Warnings count one by one, names once per employee, in last-name order.
    const std::vector<std::pair<std::string, std::string>> people = {
        {"Gus", "Young"}, {"Ann", "Abel"}, {"Dee", "Moss"}, {"Bo", "Diaz"},
        {"Eve", "Kent"},  {"Fay", "Neal"}, {"Cy", "Baker"}, {"Hal", "Ash"}};
    std::vector<std::pair<std::int64_t, std::vector<std::pair<std::string, bool>>>> by_emp;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const std::int64_t id = add_employee(people[i].first, people[i].second);
        if (people[i].second == "Ash")
            by_emp.push_back({id, {{"ticked", true}}}); // all ticked: not named
        else
            by_emp.push_back({id, {{"one", false}, {"two", i % 2 == 0}}});
    }
    review = warnings(by_emp);
    ASSERT_EQ(review.open, 10);
    show();
    Posted p = finalize("al");
    EXPECT_EQ(p.location, page() + "#hours");
    EXPECT_EQ(p.flashes,
              (Flashes{{"warning",
                        "Not finalized: 10 \"Check this\" warnings on the payroll are not ticked "
                        "yet (Ann Abel, Cy Baker, Bo Diaz, Eve Kent, Dee Moss and 2 more). Look at "
                        "each one and tick it (or \"I checked this\" on the line), then Finalize. "
                        "Ticking doesn't need another Calculate."}}));

    EXPECT_EQ(views::runs::names_text({"A", "B", "C", "D", "E"}), "A, B, C, D, E");
    EXPECT_EQ(views::runs::names_text({"A", "B", "C", "D", "E", "F", "G"}),
              "A, B, C, D, E and 2 more");
}

TEST_F(RunActions, DaylightSavingRefusalCountsAllAndDetailsThree) {
    for (int row = 1; row <= 5; ++row)
        add_dst_entry(run_id, row, "0" + std::to_string(row) + ":30");
    show();
    Posted p = finalize("al");
    auto detail = [](int row) {
        return "2026-03-08 row " + std::to_string(row) + ": 0" + std::to_string(row) +
               ":30 to 08:00 - a time in this shift never happened that night, because the clocks "
               "were moved forward for daylight saving time. Type the real time (or the hours).";
    };
    EXPECT_EQ(p.flashes,
              (Flashes{{"error", "Not finalized: 5 daylight saving time questions in the time "
                                 "clock import for this period must be answered first (" +
                                     detail(1) + "; " + detail(2) + "; " + detail(3) +
                                     "). Open the import from the Time clock box below, or "
                                     "delete the import if it isn't used."}}));
    EXPECT_EQ(run().text("status"), "draft");
}

// ---- Preparer and the two-person rule --------------------------------------------------------

TEST_F(RunActions, TwoPersonRuleLetsOnlySomeoneElseFinishWhatWasCalculated) {
    two_person(true);
    add_employee("Ann", "Lee");
    calculate("al");
    ASSERT_EQ(run().text("prepared_by"), "al");

    // The preparer is refused; the figures are unchanged, so the preparer stays.
    Posted p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"error", "Not finalized. Two-person rule: you calculated this "
                                            "payroll, so someone else (Olive Owner, Bea Park) "
                                            "checks it and finalizes it."}}));
    EXPECT_EQ(run().text("prepared_by"), "al");

    // Bea changes a box before her click: she prepared those figures and is refused in turn.
    post_changes = true;
    p = finalize("bea");
    post_changes = false;
    EXPECT_EQ(p.flashes, (Flashes{{"error", "Not finalized. Two-person rule: you calculated this "
                                            "payroll, so someone else (Olive Owner, al) checks "
                                            "it and finalizes it."}}));
    EXPECT_EQ(run().text("prepared_by"), "bea");
    EXPECT_EQ(run().text("status"), "draft");

    // Al, who only looked, is shown her change first, then finishes it.
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", CHANGED}}));
    EXPECT_EQ(run().text("status"), "draft");
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(run().text("status"), "final");
    EXPECT_EQ(run().text("prepared_by"), "bea");
    EXPECT_EQ(run().text("finalized_by"), "al");
}

TEST_F(RunActions, AChangeMadeOnTheWayToAnEmployeeMakesThatPersonThePreparer) {
    two_person(true);
    const std::int64_t lee = add_employee("Ann", "Lee");
    calculate("al");
    // The preview's line, as figuring leaves it.
    conn->execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run_id, lee});
    conn->commit();
    // Bea types new hours and clicks an employee's name; the page she comes back to shows her
    // figures.
    post_changes = true;
    post("bea", "goto_employee=" + std::to_string(lee));
    post_changes = false;
    EXPECT_EQ(run().text("prepared_by"), "bea");
    show();
    Posted p = finalize("bea");
    ASSERT_EQ(p.flashes.size(), 1u);
    EXPECT_EQ(p.flashes[0].first, "error");
    EXPECT_EQ(p.flashes[0].second.rfind("Not finalized. Two-person rule:", 0), 0u);
    EXPECT_EQ(run().text("status"), "draft");

    // Opening an employee without changing anything keeps the preparer.
    post("al", "goto_employee=" + std::to_string(lee));
    EXPECT_EQ(run().text("prepared_by"), "bea");
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(run().text("finalized_by"), "al");
}

// Two windows show the same preview; the second one's Finalize brings new figures and is
// refused. The first window's Finalize, still showing the old figures, must not pay the new ones
// nobody was shown: it is refused with them, and only then finishes.
TEST_F(RunActions, ARefusedFinalizeLeavesNothingAStaleWindowCouldFinish) {
    struct Case {
        const char* name;
        bool rule;           // the second window's refusal: the two-person rule, else its figures
        std::string refusal; // what the second window is told
    };
    const std::vector<Case> cases = {
        {"figures changed", false, CHANGED},
        {"two-person rule", true,
         "Not finalized. Two-person rule: you calculated this payroll, so someone else (Olive "
         "Owner, al) checks it and finalizes it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t rid = new_run(4 + int(&c - cases.data()));
        add_employee("Ann", "Lee", rid);
        two_person(c.rule);
        calculate_in(rid, "bea");
        show(rid); // al's window and bea's show the preview
        const int seen = figures;

        post_changes = true; // bea types new hours and clicks Finalize
        Posted p = finalize("bea", rid);
        post_changes = false;
        EXPECT_EQ(p.flashes, (Flashes{{c.rule ? "error" : "warning", c.refusal}}));
        ASSERT_NE(figures, seen);
        EXPECT_EQ(stored_sig(rid), "");

        p = finalize("al", rid);
        EXPECT_EQ(p.flashes, (Flashes{{"warning", CHANGED}}));
        EXPECT_EQ(run(rid).text("status"), "draft");
        EXPECT_EQ(run(rid).text("prepared_by"), "bea");

        // Al's window now shows bea's figures: his Finalize pays them.
        p = finalize("al", rid);
        EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
        EXPECT_EQ(run(rid).text("status"), "final");
        EXPECT_EQ(run(rid).text("finalized_by"), "al");
    }
}

TEST_F(RunActions, FinalizeRecordsAPreparerOnlyWhenNeeded) {
    add_employee("Ann", "Lee");
    // No preparer yet: the finisher becomes it even on figures already shown.
    show();
    finalize("bea");
    EXPECT_EQ(run().text("prepared_by"), "bea");
    EXPECT_EQ(run().text("finalized_by"), "bea");
    // A finished payroll takes no preparer.
    conn->execute("UPDATE payroll_runs SET prepared_by='' WHERE id=?", {run_id});
    conn->commit();
    computed = 0;
    Posted p = calculate("al");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", "This payroll is already finalized."}}));
    EXPECT_EQ(run().text("prepared_by"), "");
}

// ---- Finishing -------------------------------------------------------------------------------

TEST_F(RunActions, FinishingWritesTheHistoryAndReportsInOrder) {
    const std::int64_t lee = add_employee("Ann", "Lee");
    const std::int64_t ode = add_employee("Cy", "Ode");
    review = warnings(
        {{lee, {{"Hours look high", true}, {"Pay looks low", true}}}, {ode, {{"No hours", true}}}},
        "phoned her");
    conn->execute("UPDATE companies SET email_auto_send=1 WHERE id=?", {company_id});
    conn->commit();
    db::set_setting(*conn, "backup_auto_finalize", "1");
    services::hooks().send_run = [](db::Connection&, const db::Row&, std::int64_t) {
        return services::MailResult{2, 1, 1, 0, "Mail server refused one."};
    };
    services::hooks().run_backup = [](db::Connection&, const std::string&,
                                      const std::string& label) {
        EXPECT_EQ(label, "after payroll #1");
        return services::BackupResult{true, {"Saved to backups", "Copied to USB"}};
    };
    later = 2;
    show();
    Posted p = post("bea", std::string("action=finalize&confirm_table=1&") +
                               views::runs::FINALIZE_CONFIRMED_FIELD + "=1");
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(p.location, page());
    EXPECT_EQ(p.flashes,
              (Flashes{{"success", FINISHED},
                       {"warning", "Emailed pay stubs: 1 sent, 1 failed. Mail server refused one."},
                       {"success", "Backup: Saved to backups; Copied to USB"},
                       {"warning",
                        "Note: payrolls with later pay dates were already finalized; their "
                        "YTD-based limits (Social Security, FUTA, SUTA wage bases) were figured "
                        "without this payroll."}}));
    EXPECT_EQ(history_notes(),
              (std::vector<std::string>{"Payroll #1 finalized (pay date 2026-03-20)",
                                        "Payroll #1: checked before finalizing: Hours look high",
                                        "Payroll #1: checked before finalizing: Pay looks low",
                                        "Payroll #1: checked before finalizing: No hours"}));
    auto checked = conn->query("SELECT employee_id, field, new_value FROM change_log WHERE "
                               "field='review_check' ORDER BY id");
    ASSERT_EQ(checked.size(), 3u);
    EXPECT_EQ(checked[0].integer("employee_id"), lee);
    EXPECT_EQ(checked[2].integer("employee_id"), ode);
    EXPECT_EQ(checked[2].text("new_value"), "phoned her");
    EXPECT_EQ(stored_sig(), "");
    EXPECT_EQ(run().text("finalized_by"), "bea");
}

TEST_F(RunActions, FinishingRefusedByTheEngineIsShownAndLeavesADraft) {
    add_employee("Ann", "Lee");
    show();
    refuse_with = "Cannot finalize: Ann Lee - net pay is below zero";
    Posted p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"error", refuse_with}}));
    EXPECT_EQ(run().text("status"), "draft");
    EXPECT_EQ(run().text("finalized_by"), "");
    EXPECT_TRUE(history_notes().empty());

    // Another window's claim lands between this click's figuring and its finishing: a warning,
    // nothing of this click written.
    refuse_with.clear();
    views::runs::testing::hooks().review_state = [this](db::Connection& c, std::int64_t id) {
        c.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {id});
        c.commit();
        return review;
    };
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", "This payroll is already finalized."}}));
    EXPECT_EQ(run().text("finalized_by"), "");
    EXPECT_TRUE(history_notes().empty());
}

TEST_F(RunActions, AChangedBoxIsRefusedOnceThenTheSameFiguresFinish) {
    add_employee("Ann", "Lee");
    calculate("al");
    ++figures; // an hours box typed, Finalize clicked straight away
    Posted p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", CHANGED}}));
    EXPECT_EQ(finalize_calls, 0);
    p = finalize("al");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(computed, 3);
}

TEST_F(RunActions, FiguresThatChangeWhileFinishingAreRefusedOnce) {
    add_employee("Ann", "Lee");
    calculate("al");
    show();
    // A timesheet change lands after the page's check, before finishing figures again.
    while_refiguring = [this] { ++figures; };
    Posted p = finalize("bea");
    EXPECT_EQ(p.flashes, (Flashes{{"warning", CHANGED}}));
    EXPECT_EQ(run().text("status"), "draft");
    EXPECT_EQ(stored_sig(), "");
    EXPECT_TRUE(history_notes().empty());

    // Nothing changes again: the next click finishes.
    while_refiguring = nullptr;
    p = finalize("bea");
    EXPECT_EQ(p.flashes, (Flashes{{"success", FINISHED}}));
    EXPECT_EQ(run().text("status"), "final");
}

TEST_F(RunActions, StepsAfterTheCommitFailWithoutHidingTheFinishedPayroll) {
    add_employee("Ann", "Lee");
    later = 1;
    // Finishing's own last step fails after its commit, and so does forgetting the preview.
    fail_after_commit = true;
    forget_fails = true;
    conn->execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-03-15', '2026-03-28', '2026-04-03', 'final')",
                  {company_id});
    conn->commit();
    show();
    Posted p = finalize("bea");
    ASSERT_EQ(p.flashes.size(), 3u);
    EXPECT_EQ(p.flashes[0], (std::pair<std::string, std::string>{"success", FINISHED}));
    EXPECT_EQ(p.flashes[1].first, "warning");
    EXPECT_NE(p.flashes[1].second.find("finalized, but"), std::string::npos);
    EXPECT_EQ(p.flashes[2].second.rfind("Note: payrolls with later pay dates", 0), 0u);
    EXPECT_EQ(run().text("status"), "final");
    EXPECT_EQ(run().text("finalized_by"), "bea");
    EXPECT_EQ(history_notes(),
              (std::vector<std::string>{"Payroll #1 finalized (pay date 2026-03-20)"}));

    // An automatic step failing outright is a warning too.
    fail_after_commit = forget_fails = false;
    const std::int64_t second = new_run();
    conn->execute("UPDATE companies SET email_auto_send=1 WHERE id=?", {company_id});
    conn->commit();
    services::hooks().send_run = [](db::Connection&, const db::Row&,
                                    std::int64_t) -> services::MailResult {
        throw std::runtime_error("mail queue unreadable");
    };
    show(second);
    p = finalize("bea", second);
    ASSERT_GE(p.flashes.size(), 2u);
    EXPECT_EQ(p.flashes[0].second, FINISHED);
    EXPECT_EQ(p.flashes[1].first, "warning");
    EXPECT_EQ(run(second).text("status"), "final");
    EXPECT_EQ(run(second).text("finalized_by"), "bea");
}

} // namespace
} // namespace tw
