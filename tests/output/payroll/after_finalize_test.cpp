// The automatic steps after a payroll is finished: when each runs, the messages it leaves, and
// failures that become warnings instead of undoing a finished payroll.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "output/payroll/services.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;

// The tests call after_finalize directly on company 1 and its finished payroll 9. The mail and the
// backup are functions each test puts into services::hooks(), and the tests compare the messages
// that come back.
class AfterFinalize : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name, email_auto_send) VALUES (1, 'Acme', 1)");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status) VALUES (9, 1, '2026-03-01', '2026-03-14', '2026-03-20', "
                      "'final')");
        conn_.commit();
    }
    void TearDown() override {
        // The hooks hold lambdas that refer to locals of the test that set them, so they must be
        // gone before the next test runs.
        services::hooks() = {};
        EncryptedDb::TearDown();
    }
    Messages run(const std::string& path = "/data/payroll.db") {
        // The company is read afresh at each call, so an UPDATE made between two runs takes
        // effect.
        return services::after_finalize(conn_, *db::get_company(conn_, 1), 9, path);
    }
};

TEST_F(AfterFinalize, MessagesOfTheMailAndTheBackupInTheirOrder) {
    struct Case {
        const char* name;
        // As the expected texts show, the second number is the stubs sent, the third those failed,
        // the fourth those held back, and the one after the text those that may have arrived.
        services::MailResult mail;
        std::function<services::BackupResult()> backup;
        Messages expected;
    };
    const std::string held_text =
        "1 pay stub was not emailed: those employees already received a stub for this pay "
        "date from the payroll that was deleted. Use Email pay stubs to send them a corrected "
        "copy.";
    // The mail line is a success when no stub failed or is in doubt: 3 sent is one, while 2 sent,
    // 0 failed and 1 in doubt is a warning. Zero counts leave no mail line. A missed destination
    // or an exception turns the backup line into a warning, and several destinations are joined
    // with a semicolon.
    const std::vector<Case> cases = {
        {"all sent, backup made",
         {3, 3, 0, 0, ""},
         [] {
             return services::BackupResult{true, {"Saved to D:\\Backups"}};
         },
         {{"success", "Emailed pay stubs: 3 sent, 0 failed."},
          {"success", "Backup: Saved to D:\\Backups"}}},
        {"one failed, one held, a destination missed",
         {3, 2, 1, 1, "One address was refused."},
         [] {
             return services::BackupResult{false, {"Saved here", "USB drive not found"}};
         },
         {{"warning", "Emailed pay stubs: 2 sent, 1 failed. One address was refused."},
          {"warning", held_text},
          {"warning", "Backup: Saved here; USB drive not found"}}},
        {"one may have arrived",
         {3, 2, 0, 0, "", 1},
         [] {
             return services::BackupResult{true, {"Saved to D:\\Backups"}};
         },
         {{"warning", "Emailed pay stubs: 2 sent, 0 failed. 1 stub may have arrived although the "
                      "connection was lost as it went out; it is not sent again unless you tick "
                      "Send it again on the Email pay stubs page."},
          {"success", "Backup: Saved to D:\\Backups"}}},
        {"nothing to send, backup fails",
         {0, 0, 0, 0, ""},
         []() -> services::BackupResult { throw std::runtime_error("disk full"); },
         {{"warning", "Automatic backup failed: disk full"}}},
    };
    db::set_setting(conn_, "backup_auto_finalize", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int backups = 0;
        services::hooks().send_run = [&](db::Connection&, const db::Row& company, std::int64_t id) {
            EXPECT_EQ(company.integer("id"), 1);
            EXPECT_EQ(id, 9);
            return c.mail;
        };
        services::hooks().run_backup = [&](db::Connection&, const std::string& path,
                                           const std::string& label) {
            // Counted before the call that may throw, so a failed backup counts as an attempt too.
            ++backups;
            EXPECT_EQ(path, "/data/payroll.db");
            EXPECT_EQ(label, "after payroll #9");
            return c.backup();
        };
        // Comparing the whole list also fixes the order and rules out an extra message.
        EXPECT_EQ(run(), c.expected);
        EXPECT_EQ(backups, 1);
    }
}

// The stages build on each other: settings and status changed for one stay in force for the next,
// so moving one changes what the others check.
TEST_F(AfterFinalize, StepsRunOnlyWhenAskedFor) {
    int mails = 0, backups = 0;
    services::hooks().send_run = [&](db::Connection&, const db::Row&,
                                     std::int64_t) -> services::MailResult {
        ++mails;
        throw services::EmailError("No mail server is set up.");
    };
    services::hooks().run_backup = [&](db::Connection&, const std::string&, const std::string&) {
        ++backups;
        return services::BackupResult{true, {"Saved"}};
    };
    // The mailer's own failure is a warning; the backup still runs.
    db::set_setting(conn_, "backup_auto_finalize", "1");
    EXPECT_EQ(run(), (Messages{{"warning", "Pay stubs were not emailed: No mail server is set up."},
                               {"success", "Backup: Saved"}}));
    // No database path: no backup.
    EXPECT_EQ(run("").size(), 1u);
    // The one message of the run without a path was the mail warning, so the count still stands at
    // 1 from the first run.
    EXPECT_EQ(backups, 1);
    // A payroll that isn't final sends nothing; the setting off makes no backup.
    conn_.execute("UPDATE payroll_runs SET status='draft' WHERE id=9");
    conn_.commit();
    db::set_setting(conn_, "backup_auto_finalize", "0");
    // Both earlier runs reached the mail hook; the count starts again so that a 0 below speaks for
    // the later runs.
    mails = 0;
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(mails, 0);
    // Automatic e-mail off: no e-mail even for a final payroll.
    conn_.execute("UPDATE payroll_runs SET status='final' WHERE id=9");
    conn_.execute("UPDATE companies SET email_auto_send=0 WHERE id=1");
    conn_.commit();
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(mails, 0);
    // Steps whose modules aren't bound are left out.
    services::hooks() = {};
    conn_.execute("UPDATE companies SET email_auto_send=1 WHERE id=1");
    conn_.commit();
    db::set_setting(conn_, "backup_auto_finalize", "1");
    // Everything is switched on again, so the empty hooks alone keep the list empty, and they
    // bring no warning.
    EXPECT_TRUE(run().empty());
}

// Whatever stops the e-mail step, the backup still follows: the payroll is finished already and
// its backup is the one that matters.
TEST_F(AfterFinalize, AnyEmailFailureIsAWarningAndTheBackupStillRuns) {
    int backups = 0;
    services::hooks().run_backup = [&](db::Connection&, const std::string&, const std::string&) {
        ++backups;
        return services::BackupResult{true, {"Saved"}};
    };
    db::set_setting(conn_, "backup_auto_finalize", "1");
    // invalid_argument doesn't derive from runtime_error, so a handler for runtime_error alone
    // would let the third failure escape.
    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[] { throw services::EmailError("Sign-in to the mail server was refused."); },
         "Sign-in to the mail server was refused."},
        {[] { throw std::runtime_error("database is locked"); }, "database is locked"},
        {[] { throw std::invalid_argument("a stub PDF couldn't be drawn"); },
         "a stub PDF couldn't be drawn"},
    };
    for (const auto& [fail, text] : failures) {
        SCOPED_TRACE(text);
        services::hooks().send_run = [&](db::Connection&, const db::Row&,
                                         std::int64_t) -> services::MailResult {
            fail();
            // Not reached, as each fail() throws; the declared return type wants a value.
            return {};
        };
        EXPECT_EQ(run(), (Messages{{"warning", "Pay stubs were not emailed: " + text},
                                   {"success", "Backup: Saved"}}));
    }
    EXPECT_EQ(backups, 3);
}

TEST_F(AfterFinalize, OnlyExactlyOneTurnsTheBackupOn) {
    // No mail hook is set, so although the company sends stubs automatically, a message here can
    // come from the backup alone.
    int backups = 0;
    services::hooks().run_backup = [&](db::Connection&, const std::string&, const std::string&) {
        ++backups;
        return services::BackupResult{true, {"Saved"}};
    };
    // The value is compared as text: " 1", "1 " and "01" would all count as 1 if read as numbers.
    for (const char* value : {"0", "", "yes", "true", " 1", "1 ", "01"}) {
        db::set_setting(conn_, "backup_auto_finalize", value);
        EXPECT_TRUE(run().empty()) << "'" << value << "'";
    }
    EXPECT_EQ(backups, 0);
    // Without this last run, the empty results above could also come from a backup step that
    // doesn't run at all.
    db::set_setting(conn_, "backup_auto_finalize", "1");
    EXPECT_EQ(run(), (Messages{{"success", "Backup: Saved"}}));
}

} // namespace
} // namespace tw
