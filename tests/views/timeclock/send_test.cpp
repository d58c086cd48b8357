// Sending an import's hours to a draft payroll and deleting an import, through the real
// application: the messages, the paychecks figured from the hours to the cent, the refusals,
// the question about the payroll's earlier file, a payroll that can't be figured after the hours
// are in, an import that already pays another payroll, what a delete may remove, and two
// windows at once: the columns saved while the hours are sent, and two sends of one import.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clock_pages.hpp"
#include "engine/timeclock/apply.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace tc = tw::timeclock;

namespace {

// Ann: 8 hours on 03-02 and 4.5 on 03-10; Bob 4 hours on 03-02. Both at 20.00 an hour.
const std::string PLAIN_CSV = "ID,Name,Date,In,Out\n"
                              "101,Ann Lee,2026-03-02,08:00,16:00\n"
                              "102,Bob Ray,2026-03-02,08:00,12:00\n"
                              "101,Ann Lee,2026-03-10,08:00,12:30\n";

const char* SEND_OK_TAIL = " are in the payroll. Check them, then Calculate and Finalize.";

// Both threads wait here until the other one arrives too (or a while has passed).
class Meeting {
public:
    void arrive() {
        std::unique_lock lock(m_);
        if (++here_ >= 2)
            cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return here_ >= 2; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int here_ = 0;
};

class SendPages : public TimeClockPages {
protected:
    std::int64_t ann = 0, bob = 0;
    void SetUp() override {
        TimeClockPages::SetUp();
        ann = real.count("SELECT id FROM employees WHERE first_name = 'Ann'");
        bob = real.count("SELECT id FROM employees WHERE first_name = 'Bob'");
    }
    void TearDown() override {
        tc::testing::before_lock = nullptr;
        tc::testing::while_locked = nullptr;
        TimeClockPages::TearDown();
    }
    // The payroll's lines, as creating it gave them.
    void lines(std::int64_t run_id, std::initializer_list<std::int64_t> emps) {
        for (const auto e : emps)
            real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run_id, e});
    }
    std::int64_t draft(const std::string& pay_date = "2026-03-20") {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date) VALUES (?, '2026-03-01', '2026-03-14', ?)",
                           {co, pay_date});
    }
    Reply send(Browser& b, std::int64_t iid, std::int64_t run_id, const std::string& earlier = "") {
        Fields f = {{"apply_run", std::to_string(run_id)}};
        if (!earlier.empty())
            f.emplace_back("earlier", earlier);
        return b.post(path_of(iid, "/apply"), body_of(f));
    }
    Reply send(std::int64_t iid, std::int64_t run_id, const std::string& earlier = "") {
        return send(owner, iid, run_id, earlier);
    }
    double hours_of(std::int64_t run_id, std::int64_t emp) {
        auto c = db::connect(real.db_path);
        const auto r =
            c.query_one("SELECT CAST(COALESCE(hours_wk1, 0) + COALESCE(hours_wk2, 0) AS REAL) AS h "
                        "FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                        {run_id, emp});
        return r ? r->real("h") : -1;
    }
    double gross_of(std::int64_t run_id, std::int64_t emp) {
        auto c = db::connect(real.db_path);
        const auto r = c.query_one("SELECT CAST(gross AS REAL) AS gross FROM pay_lines WHERE "
                                   "run_id = ? AND employee_id = ?",
                                   {run_id, emp});
        return r ? r->real("gross") : -1;
    }
    // Ann's hours only, 8 on 03-02 and 03-03, read under a clock's own layout of total hours.
    std::int64_t hours_file(const std::string& clock, const std::string& file) {
        upload(file, "ID,Name,Date,Hours\n101,Ann Lee,2026-03-02,8\n101,Ann Lee,2026-03-03,8\n",
               for_run());
        const auto iid = newest()->integer("id");
        const Fields f = {{"col_emp_id", "0"},         {"col_name", "1"},
                          {"col_date", "2"},           {"col_hours", "3"},
                          {"map_header", "1"},         {"map_layout", "hours"},
                          {"map_date_format", "auto"}, {"map_name_format", "auto"},
                          {"map_skip_rows", "0"},      {"map_source_name", clock}};
        const auto saved = owner.post(path_of(iid, "/columns"), body_of(f));
        const auto said = real.flashes(owner);
        EXPECT_EQ(saved.location(), path_of(iid)) << flash_list(said);
        return iid;
    }
    std::string payroll_page(std::int64_t run_id) { return "/payroll/" + std::to_string(run_id); }
};

TEST_F(SendPages, TheHoursGoInAndThePayrollPageOpens) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    const auto r = send(iid, run);
    ASSERT_EQ(r.location(), payroll_page(run));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    // Ann 8 + 4.5 and Bob 4: 16.50 in all.
    EXPECT_EQ(f[0],
              std::make_pair("Hours for 2 employees (16.50 in all)" + std::string(SEND_OK_TAIL),
                             std::string("success")));
    EXPECT_EQ(status_of(iid), "applied");
    EXPECT_EQ(hours_of(run, ann), 12.5);
    EXPECT_EQ(hours_of(run, bob), 4.0);
    // Figured at once: Ann 12.5 x 20.00 = 250.00, Bob 4 x 20.00 = 80.00.
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 250.00);
    EXPECT_DOUBLE_EQ(gross_of(run, bob), 80.00);
    // The review page now says where the hours are.
    EXPECT_TRUE(has(owner.get(path_of(iid)).body, "These hours are in <a href=\"/payroll/" +
                                                      std::to_string(run) + "\">payroll #"));
}

TEST_F(SendPages, OneEmployeeIsSaidInTheSingular) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", "ID,Name,Date,In,Out\n101,Ann Lee,2026-03-02,08:00,"
                                            "15:30\n");
    approve_all(iid); // Bob has no hours: approved, his line keeps none
    send(iid, run);
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    EXPECT_EQ(f[0].first, "Hours for 1 employee (7.50 in all)" + std::string(SEND_OK_TAIL));
    // 7.5 x 20.00 = 150.00.
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 150.00);
}

TEST_F(SendPages, RefusalsSayWhyOnTheReviewPage) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", CLOCK_CSV); // Zed Quill matches nobody
    const std::string pick = "Pick the draft payroll (or start one under Payrolls > New payroll "
                             "for 2026-03-01 to 2026-03-14).";
    struct Case {
        const char* what;
        std::string apply_run;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no payroll", "", pick},
        {"not a number", "x", pick},
        {"a sign", "-3", pick},
        {"a plus sign", "+" + std::to_string(run), pick},
        {"none", "0", pick},
        {"an exception still open", std::to_string(run),
         "1 exception still needs a fix or approval."},
        {"a bonus payroll", std::to_string(bonus),
         "Payroll #" + std::to_string(bonus) +
             " is a bonus / off-cycle payroll: it pays only bonuses, not hours. Send the time "
             "clock hours to the regular payroll for 2026-03-01 to 2026-03-14."},
        {"a payroll of nobody", "999999", "Pick a draft payroll."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto r = owner.post(path_of(iid, "/apply"), body_of({{"apply_run", k.apply_run}}));
        EXPECT_EQ(r.location(), path_of(iid) + "#timeclock-apply");
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], std::make_pair(k.message, std::string("error")));
        EXPECT_EQ(status_of(iid), "review");
        EXPECT_EQ(hours_of(run, ann), 0.0);
    }
    // A hand-made post for a file whose columns were never saved sends nothing.
    upload("clock.csv", PLAIN_CSV, for_run());
    const auto waiting = newest()->integer("id");
    send(waiting, run);
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], std::make_pair(std::string("Choose the file's columns first."),
                                   std::string("error")));
    EXPECT_EQ(status_of(waiting), "mapping");
    // Another company's import is not found.
    const auto theirs = real.insert(
        "INSERT INTO time_imports (company_id, status, raw) VALUES (?, 'review', '[]')", {other});
    EXPECT_EQ(send(theirs, run).status, 404);
    EXPECT_EQ(owner.post(path_of(theirs, "/delete")).status, 404);
}

TEST_F(SendPages, ThoseWithoutALineAreNamedInAWarning) {
    lines(run, {ann, bob});
    for (const auto& [first, last, id] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"Cy", "Doe", "103"},
                                                                        {"Dee", "Fox", "104"}})
        real.insert("INSERT INTO employees (company_id, first_name, last_name, active, "
                    "timeclock_id, hourly_rate, term_date) VALUES (?, ?, ?, 1, ?, 20, "
                    "'2026-02-01')",
                    {co, first, last, id});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV + "104,Dee Fox,2026-03-03,08:00,12:00\n"
                                                        "103,Cy Doe,2026-03-03,08:00,12:00\n");
    approve_all(iid);
    send(iid, run);
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 2u) << flash_list(f);
    EXPECT_EQ(f[0].second, "success");
    EXPECT_EQ(f[1], std::make_pair(std::string("Not in this payroll, so their hours in the file "
                                               "were left out: Cy Doe, Dee Fox."),
                                   std::string("warning")));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id = " + std::to_string(run)),
              2);
}

// The same file of total hours read again under another clock's layout has no punches to count
// once: sending it asks, naming the earlier file, Ann and the days, and adds nothing meanwhile.
// Ann: 16 hours at 20.00 = 320.00, which replacing keeps.
TEST_F(SendPages, TheSameHoursUnderAnotherClockNameAreAskedAbout) {
    lines(run, {ann});
    const auto first = hours_file("Clock A", "a.csv");
    approve_all(first);
    EXPECT_EQ(send(first, run).location(), payroll_page(run));
    real.flashes(owner);
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 320.00);

    const auto second = hours_file("Clock B", "b.csv");
    approve_all(second);
    EXPECT_EQ(send(second, run).location(),
              path_of(second) + "?choose=" + std::to_string(run) + "#timeclock-apply");
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    EXPECT_EQ(f[0],
              std::make_pair(std::string("This payroll already has hours from a.csv (Clock A) "
                                         "for the same employees on some of the same days. "
                                         "a.csv (Clock A) and this file both have Ann Lee "
                                         "on 2026-03-02 and 2026-03-03. If this file is a "
                                         "corrected copy of it, pick Replace the earlier "
                                         "file; if it comes from another time clock, pick "
                                         "Add to it. Replacing keeps 16.00 hours in this "
                                         "payroll; adding keeps 32.00, the time both files "
                                         "hold counted once."),
                             std::string("warning")));
    EXPECT_EQ(status_of(second), "review");
    EXPECT_DOUBLE_EQ(hours_of(run, ann), 16.0);

    EXPECT_EQ(send(second, run, "replace").location(), payroll_page(run));
    real.flashes(owner);
    EXPECT_EQ(status_of(first), "superseded");
    EXPECT_DOUBLE_EQ(hours_of(run, ann), 16.0);
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 320.00);
}

// A file of the same clock that lacks someone of the payroll's earlier file may be a corrected
// copy or a second export: the owner is asked at the sending form, and the answer sends it.
TEST_F(SendPages, ASecondFileOfTheClockWithoutEveryoneIsAskedAbout) {
    lines(run, {ann, bob});
    const auto first = reviewed("Front desk", PLAIN_CSV, "front.csv");
    approve_all(first);
    send(first, run);
    real.flashes(owner);
    // Ann from 09:00 on the same morning; Bob isn't in it.
    const auto second = reviewed(
        "Front desk", "ID,Name,Date,In,Out\n101,Ann Lee,2026-03-02,09:00,17:00\n", "front.csv");
    approve_all(second);
    const auto r = send(second, run);
    EXPECT_EQ(r.location(),
              path_of(second) + "?choose=" + std::to_string(run) + "#timeclock-apply");
    auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "warning");
    EXPECT_EQ(f[0].first.rfind(
                  "This payroll already has hours from front.csv (Front desk) for the same", 0),
              0u)
        << f[0].first;
    EXPECT_EQ(status_of(second), "review");
    // The review page asks at its sending form.
    const auto page = owner.get(path_of(second) + "?choose=" + std::to_string(run));
    EXPECT_TRUE(has(page.body, "name=\"apply_run\" value=\"" + std::to_string(run) + "\""));
    EXPECT_TRUE(has(page.body, "name=\"earlier\" value=\"replace\""));
    EXPECT_TRUE(has(page.body, "name=\"earlier\" value=\"add\""));
    // "Add": both files count, time punched in both once: Ann 08:00 to 17:00 on 03-02 (9) and
    // 4.5 on 03-10; Bob keeps his 4.
    EXPECT_EQ(send(second, run, "add").location(), payroll_page(run));
    f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    EXPECT_EQ(status_of(first), "applied");
    EXPECT_EQ(status_of(second), "applied");
    EXPECT_EQ(hours_of(run, ann), 13.5);
    EXPECT_EQ(hours_of(run, bob), 4.0);
    // 13.5 x 20.00 = 270.00.
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 270.00);

    // A third copy answered "replace": only its own hours count for Ann (8 from 08:00 to 16:00),
    // and Bob keeps the hours of the replaced files, which the message names.
    const auto third = reviewed(
        "Front desk", "ID,Name,Date,In,Out\n101,Ann Lee,2026-03-02,08:00,16:00\n", "front.csv");
    approve_all(third);
    EXPECT_EQ(send(third, run).location(),
              path_of(third) + "?choose=" + std::to_string(run) + "#timeclock-apply");
    real.flashes(owner);
    EXPECT_EQ(send(third, run, "replace").location(), payroll_page(run));
    f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(has(f[0].first, "Replaced the earlier file")) << f[0].first;
    EXPECT_TRUE(has(f[0].first, "Kept the hours of Bob Ray from the replaced file; check them."))
        << f[0].first;
    EXPECT_EQ(hours_of(run, ann), 8.0);
    EXPECT_EQ(hours_of(run, bob), 4.0);
    // 8 x 20.00 = 160.00.
    EXPECT_DOUBLE_EQ(gross_of(run, ann), 160.00);
}

// The hours are in and the import applied even when the payroll can't be figured afterwards:
// a warning on the payroll page, never an error on the review page.
TEST_F(SendPages, APayrollThatCantBeFiguredAfterwardsIsAWarningOnItsPage) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    // With no tax table at all the payroll can't be figured.
    real.insert("UPDATE tax_tables SET status = 'retired'");
    const auto r = send(iid, run);
    EXPECT_EQ(r.location(), payroll_page(run));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    EXPECT_EQ(f[0].second, "warning");
    EXPECT_EQ(f[0].first.rfind("Hours for 2 employees (16.50 in all) are in payroll #" +
                                   std::to_string(run) + ", but it couldn't be recalculated: ",
                               0),
              0u)
        << f[0].first;
    EXPECT_TRUE(has(f[0].first, "Open the payroll and click Calculate.")) << f[0].first;
    EXPECT_EQ(status_of(iid), "applied");
    EXPECT_EQ(hours_of(run, ann), 12.5);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines WHERE run_id = " + std::to_string(run)),
              0);
}

// An import already in one payroll is never moved to another payroll of the period while the
// first still stands; once it is void, it may be.
TEST_F(SendPages, AnImportInOnePayrollIsNotSentToAnotherUntilThatOneIsVoid) {
    lines(run, {ann, bob});
    const auto second = draft();
    lines(second, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    send(iid, run);
    real.flashes(owner);
    const auto r = send(iid, second);
    EXPECT_EQ(r.location(), path_of(iid) + "#timeclock-apply");
    auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], std::make_pair("These hours are already in payroll #" + std::to_string(run) +
                                       ". Delete or void that payroll first, or import the file "
                                       "again to send it to another payroll.",
                                   std::string("error")));
    EXPECT_EQ(hours_of(second, ann), 0.0);
    // Sending it again to its own payroll is the model's to decide: the hours stay once.
    send(iid, run);
    f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    EXPECT_EQ(hours_of(run, ann), 12.5);

    real.insert("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    EXPECT_EQ(send(iid, second).location(), payroll_page(second));
    f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].second, "success") << f[0].first;
    EXPECT_EQ(hours_of(second, ann), 12.5);
}

// What a delete may remove, and what the review page offers first: a finished payroll's import
// is never offered a delete or a file sent again (neither can change paid hours), and a delete
// posted anyway says that only a void lets go of them.
TEST_F(SendPages, DeletingKeepsWhatAPayrollThatStandsPaid) {
    enum class Refusal { none, in_draft, paid };
    struct Case {
        const char* what;
        const char* import_status;
        const char* run_status; // nullptr: the payroll is gone
        Refusal refusal;
    };
    const std::vector<Case> cases = {
        {"under review", "review", "draft", Refusal::none},
        {"in a draft", "applied", "draft", Refusal::in_draft},
        {"in a finished payroll", "applied", "final", Refusal::paid},
        {"in a payroll being finalized", "applied", "finalizing", Refusal::in_draft},
        {"in a voided payroll", "applied", "void", Refusal::none},
        {"in a payroll deleted since", "applied", nullptr, Refusal::none},
        {"replaced by a later file", "superseded", "draft", Refusal::none},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto p = draft();
        const auto iid = reviewed("Acme Clock", PLAIN_CSV);
        real.insert("UPDATE time_imports SET status = ?, run_id = ? WHERE id = ?",
                    {std::string(k.import_status), p, iid});
        if (k.run_status)
            real.insert("UPDATE payroll_runs SET status = ? WHERE id = ?",
                        {std::string(k.run_status), p});
        else
            real.insert("DELETE FROM payroll_runs WHERE id = ?", {p});
        const std::string page = owner.get(path_of(iid)).body;
        const std::string payroll = "payroll #" + std::to_string(p);
        EXPECT_EQ(has(page, "Delete the import"), k.refusal != Refusal::paid);
        if (k.refusal == Refusal::paid) {
            EXPECT_TRUE(has(page, "These hours were paid in <a href=\"/payroll/" +
                                      std::to_string(p) + "\">" + payroll +
                                      "</a>, so they stay as they are; to correct them, void "
                                      "that payroll."))
                << page;
            EXPECT_FALSE(has(page, "import the file again"));
        }
        const auto r = owner.post(path_of(iid, "/delete"));
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u);
        const auto rows = real.count("SELECT COUNT(*) FROM time_entries WHERE import_id = " +
                                     std::to_string(iid));
        if (k.refusal == Refusal::none) {
            EXPECT_EQ(r.location(), "/timeclock/");
            EXPECT_EQ(f[0], std::make_pair(std::string("Import deleted (hours already in a payroll "
                                                       "stay there)."),
                                           std::string("success")));
            EXPECT_EQ(
                real.count("SELECT COUNT(*) FROM time_imports WHERE id = " + std::to_string(iid)),
                0);
            EXPECT_EQ(rows, 0);
            EXPECT_FALSE(has(owner.get("/timeclock/").body, path_of(iid) + "\""));
        } else {
            EXPECT_EQ(r.location(), path_of(iid));
            const std::string said =
                k.refusal == Refusal::paid
                    ? "These hours were paid in " + payroll +
                          ", so this import can't be deleted: later overtime and holiday pay use "
                          "it. To correct them, void that payroll first."
                    : "These hours are in " + payroll +
                          ", so this import can't be deleted: later overtime and holiday pay use "
                          "it. Delete or void that payroll first, or import the file again to "
                          "replace it.";
            EXPECT_EQ(f[0], std::make_pair(said, std::string("error")));
            EXPECT_EQ(rows, 3);
        }
    }
}

// The list of imports says "paid" only of the hours a payroll holds: a file replaced by a later
// one keeps its link to the payroll it was sent to, but pays nothing there.
TEST_F(SendPages, TheListCallsOnlyAnAppliedImportPaid) {
    struct Case {
        const char* import_status;
        const char* run_status;
        const char* shown;
    };
    const Case cases[] = {{"applied", "final", "paid 03/20/2026 (Paid)"},
                          {"applied", "draft", "paid 03/20/2026 (Not finished)"},
                          {"superseded", "final", "replaced by a later file"},
                          {"superseded", "draft", "replaced by a later file"},
                          {"review", "draft", ""}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.import_status) + " in a " + k.run_status + " payroll");
        real.insert("DELETE FROM time_imports");
        const auto p = draft();
        const auto iid = reviewed("Acme Clock", PLAIN_CSV);
        real.insert("UPDATE time_imports SET status = ?, run_id = ? WHERE id = ?",
                    {std::string(k.import_status), p, iid});
        real.insert("UPDATE payroll_runs SET status = ? WHERE id = ?",
                    {std::string(k.run_status), p});
        const std::string list = owner.get("/timeclock/").body;
        const auto row = list.find(path_of(iid) + "\"");
        ASSERT_NE(row, std::string::npos) << list;
        const auto end = list.find("</tr>", row);
        const auto last_cell = list.rfind("<td>", end);
        EXPECT_EQ(list.substr(last_cell + 4, end - last_cell - 9), k.shown);
    }
}

// The columns page saved in another window while the hours are being sent: the send holds the
// import, and the columns it was read with stay the import's.
TEST_F(SendPages, ColumnsSavedWhileTheHoursAreSentNeverChangeTheSentImport) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    const auto before =
        *db::connect(real.db_path).query_one("SELECT * FROM time_imports WHERE id = ?", {iid});
    Browser other_window = real.with_token(real.as("owner", "owner"), "token-of-another-window");
    Reply saved;
    tw::testing::TestThread saving;
    tc::testing::while_locked = [&] {
        saving = tw::testing::TestThread([&] {
            auto f = columns("Back door");
            f.emplace_back("confirm_remap", "on");
            saved = other_window.post(path_of(iid, "/columns"), body_of(f));
        });
        // Long enough for the save to read the import and wait for the write lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const auto sent = send(iid, run);
    saving.join();
    EXPECT_EQ(sent.location(), payroll_page(run));
    EXPECT_EQ(saved.location(), path_of(iid));
    const auto f = real.flashes(other_window);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].first.rfind("This import was already sent to a payroll", 0), 0u) << f[0].first;
    auto c = db::connect(real.db_path);
    const auto after = c.query_one("SELECT * FROM time_imports WHERE id = ?", {iid});
    EXPECT_EQ(after->text("status"), "applied");
    EXPECT_EQ(after->integer("mapping_id"), before.integer("mapping_id"));
    EXPECT_EQ(after->text("source_name"), "Acme Clock");
    EXPECT_EQ(after->text("approvals"), before.text("approvals"));
    EXPECT_EQ(hours_of(run, ann), 12.5);
}

// Delete pressed in another window while the hours are being sent: it waits for the send and
// then finds the import in a payroll, so it keeps it.
TEST_F(SendPages, ADeleteWhileTheHoursAreSentKeepsTheImport) {
    lines(run, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    Browser other_window = real.with_token(real.as("owner", "owner"), "token-of-another-window");
    Reply deleted;
    tw::testing::TestThread deleting;
    tc::testing::while_locked = [&] {
        deleting =
            tw::testing::TestThread([&] { deleted = other_window.post(path_of(iid, "/delete")); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    EXPECT_EQ(send(iid, run).location(), payroll_page(run));
    deleting.join();
    EXPECT_EQ(deleted.location(), path_of(iid));
    const auto f = real.flashes(other_window);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first.rfind("These hours are in payroll #" + std::to_string(run), 0), 0u)
        << f[0].first;
    EXPECT_EQ(status_of(iid), "applied");
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM time_entries WHERE import_id = " + std::to_string(iid)),
        3);
}

struct TwoSends {
    const char* what;
    bool same_payroll;
};

class TwoSendsAtOnce : public SendPages, public ::testing::WithParamInterface<TwoSends> {};

// Two windows send one import at the same moment, to its payroll twice or to two payrolls of the
// period: the hours land in one payroll, once.
TEST_P(TwoSendsAtOnce, TheHoursLandOnce) {
    const bool same = GetParam().same_payroll;
    lines(run, {ann, bob});
    const auto second = same ? run : draft();
    if (!same)
        lines(second, {ann, bob});
    const auto iid = reviewed("Acme Clock", PLAIN_CSV);
    approve_all(iid);
    Browser a = real.with_token(real.as("owner", "owner"), "token-a");
    Browser b = real.with_token(real.as("owner", "owner"), "token-b");
    Meeting both_checked;
    tc::testing::before_lock = [&] { both_checked.arrive(); };
    Reply ra, rb;
    tw::testing::TestThread ta([&] { ra = send(a, iid, run); });
    tw::testing::TestThread tb([&] { rb = send(b, iid, second); });
    ta.join();
    tb.join();
    const auto fa = real.flashes(a), fb = real.flashes(b);
    ASSERT_FALSE(fa.empty());
    ASSERT_FALSE(fb.empty());
    const int succeeded = (fa[0].second == "success") + (fb[0].second == "success");
    EXPECT_EQ(succeeded, same ? 2 : 1) << flash_list(fa) << flash_list(fb);
    if (same) {
        EXPECT_EQ(hours_of(run, ann), 12.5);
        EXPECT_DOUBLE_EQ(gross_of(run, ann), 250.00);
    } else {
        // One payroll holds Ann's 12.5 hours, the other none; the import names the first.
        const double h1 = hours_of(run, ann), h2 = hours_of(second, ann);
        EXPECT_EQ(h1 + h2, 12.5) << h1 << " " << h2;
        EXPECT_TRUE(h1 == 0.0 || h2 == 0.0) << h1 << " " << h2;
        const auto paid =
            real.count("SELECT run_id FROM time_imports WHERE id = " + std::to_string(iid));
        EXPECT_EQ(hours_of(paid, ann), 12.5);
        const auto& refused = fa[0].second == "success" ? fb[0] : fa[0];
        EXPECT_EQ(refused.first, "These hours are already in payroll #" + std::to_string(paid) +
                                     ". Delete or void that payroll first, or import the file "
                                     "again to send it to another payroll.");
    }
    EXPECT_EQ(status_of(iid), "applied");
}

INSTANTIATE_TEST_SUITE_P(Windows, TwoSendsAtOnce,
                         ::testing::Values(TwoSends{"same", true}, TwoSends{"two", false}),
                         [](const ::testing::TestParamInfo<TwoSends>& p) {
                             return std::string(p.param.what) + "Payroll";
                         });

} // namespace
