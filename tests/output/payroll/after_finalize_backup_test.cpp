// The backup after a finalized payroll through the program's own binding: the backup file in the
// local folder (it opens and holds the database), its log row and status settings, and every
// destination's message when one fails or none is turned on.
#include "core/clock.hpp"
#include "support/real_app.hpp"

#include <filesystem>
#include <fstream>

#include "backup/backup.hpp"
#include "backup/backup_status.hpp"
#include "backup/run_backup.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "output/payroll/services.hpp"
#include "support/temp_folder.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;
namespace fs = std::filesystem;

class FinalizeBackup : public ::testing::Test {
protected:
    testing_frame::TempDir folder{"tw-finalize-backups-"};
    std::string backups;
    std::unique_ptr<RealApp> real;
    std::int64_t acme = 0, run = 0;

    void SetUp() override {
        backups = (folder.path() / "backups").string();
        ::setenv("PAYROLL_BACKUP_DIR", backups.c_str(), 1);
        real = std::make_unique<RealApp>();
        acme = real->insert("INSERT INTO companies (name, email_auto_send) VALUES ('Acme', 0)");
        run = real->insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status) VALUES (?, '2026-03-01', '2026-03-14', "
                           "'2026-03-20', 'final')",
                           {acme});
    }
    void TearDown() override {
        real.reset();
        services::hooks() = {};
        ::unsetenv("PAYROLL_BACKUP_DIR");
    }
    Messages after() {
        auto c = db::connect(real->db_path);
        return services::after_finalize(c, *db::get_company(c, acme), run, real->db_path);
    }
    void set(const std::string& key, const std::string& value) {
        auto c = db::connect(real->db_path);
        db::set_setting(c, key, value);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        if (fs::exists(backups))
            for (const auto& e : fs::directory_iterator(backups))
                out.push_back(e.path());
        return out;
    }
};

TEST_F(FinalizeBackup, ABackupInTheLocalFolderThatOpensWithTheDataKey) {
    const Messages m = after();
    const auto made = files();
    ASSERT_EQ(made.size(), 1u);
    const std::string name = made[0].filename().string();
    EXPECT_EQ(name.rfind(backup::PREFIX, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".zip");
    EXPECT_EQ(m, (Messages{{"success", "Backup: Saved " + name + " in " + backups}}));

    // the file is a whole backup of this database
    std::ifstream in(made[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto key = vault::get_key(real->db_path);
    ASSERT_TRUE(key);
    const auto opened = backup::open_backup(bytes, std::nullopt, std::nullopt, std::nullopt, *key);
    EXPECT_NO_THROW(backup::integrity(*opened.db_file, *key));

    auto c = db::connect(real->db_path);
    const auto log = c.query("SELECT reason, file_name, destination, status FROM backup_log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text("reason"), "after payroll #" + std::to_string(run));
    EXPECT_EQ(log[0].text("file_name"), name);
    EXPECT_EQ(log[0].text("destination"), "local");
    EXPECT_EQ(log[0].text("status"), "ok");
    EXPECT_EQ(db::get_setting(c, "backup_last_status"), "ok");
    EXPECT_FALSE(db::get_setting(c, "backup_last_success_at").empty());
}

TEST_F(FinalizeBackup, EachDestinationSaysWhatHappened) {
    // Both turned off: one warning, and nothing written anywhere.
    set("backup_local_enabled", "0");
    EXPECT_EQ(after(), (Messages{{"warning", "Backup: No backup destination is turned on."}}));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(real->setting("backup_last_status"), "failed");

    // A server turned on without its address says so; the local folder still takes it.
    set("backup_local_enabled", "1");
    set("backup_remote_enabled", "1");
    auto m = after();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "warning");
    EXPECT_EQ(m[0].second.rfind("Backup: Saved ", 0), 0u) << m[0].second;
    EXPECT_TRUE(
        m[0].second.ends_with(" in " + backups + "; Enter the online server address first."))
        << m[0].second;
    EXPECT_EQ(files().size(), 1u);

    // A local folder that can't be made: its own message, no half-written file anywhere.
    set("backup_remote_enabled", "0");
    const std::string blocked = (folder.path() / "a-file").string();
    std::ofstream(blocked) << "not a folder";
    set("backup_local_dir", blocked + "/inside");
    m = after();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "warning");
    EXPECT_EQ(m[0].second.rfind("Backup: Could not write to " + blocked + "/inside (", 0), 0u)
        << m[0].second;
    EXPECT_EQ(real->setting("backup_last_status"), "failed");
}

// The flash after Finalize names the backup folder as the owner knows it: inside the home
// folder it starts with "~", never the full path; a folder that can't be made is named so too,
// with the reason alone.
TEST_F(FinalizeBackup, TheFolderIsNamedWithTheHomeFolderAsATilde) {
    const char* was = std::getenv("HOME");
    const std::string old_home = was ? was : "";
    ::setenv("HOME", (folder.path().string() + "/").c_str(), 1);
    const Messages m = after();
    const auto made = files();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(m, (Messages{{"success",
                            "Backup: Saved " + made[0].filename().string() + " in ~/backups"}}));

    std::ofstream(folder.path() / "a-file") << "not a folder";
    set("backup_local_dir", (folder.path() / "a-file" / "inside").string());
    const Messages refused = after();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, "warning");
    EXPECT_EQ(refused[0].second.rfind("Backup: Could not write to ~/a-file/inside (", 0), 0u)
        << refused[0].second;
    EXPECT_EQ(refused[0].second.find(folder.path().string()), std::string::npos)
        << refused[0].second;
    if (was)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// A payroll finished as the Finalize button finishes it (the engine's finalize, then the steps
// after it with the program's own binding) leaves a backup file in the folder and its log row,
// and the Dashboard then says when the last backup was made.
TEST_F(FinalizeBackup, AFinishedPayrollLeavesABackupTheDashboardReports) {
    const auto ann = real->insert(
        "INSERT INTO employees (company_id, first_name, last_name, pay_type, hourly_rate, "
        "w4_version, filing_status, mi_exemptions, min_wage_class, ssn, zip) VALUES (?, 'Ann', "
        "'Lee', 'hourly', 20, '2020', 'single', 1, 'regular', '123-45-6789', '48933')",
        {acme});
    const auto draft = real->insert("INSERT INTO payroll_runs (company_id, period_start, "
                                    "period_end, pay_date, pay_group_id) VALUES (?, "
                                    "'2026-04-05', '2026-04-18', '2026-04-24', 0)",
                                    {acme});
    real->insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES (?, "
                 "?, 40, 40)",
                 {draft, ann});
    Messages m;
    {
        auto c = db::connect(real->db_path);
        engine::compute_run(c, draft);
        c.commit();
        engine::finalize_run(c, draft);
        m = services::after_finalize(c, *db::get_company(c, acme), draft, real->db_path);
    }
    const auto made = files();
    ASSERT_EQ(made.size(), 1u) << (m.empty() ? "" : m[0].second);
    EXPECT_EQ(m, (Messages{{"success",
                            "Backup: Saved " + made[0].filename().string() + " in " + backups}}));
    auto c = db::connect(real->db_path);
    const auto log = c.query("SELECT reason, file_name, destination, status, size FROM backup_log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text("reason"), "after payroll #" + std::to_string(draft));
    EXPECT_EQ(log[0].text("file_name"), made[0].filename().string());
    EXPECT_EQ(log[0].text("status"), "ok");
    EXPECT_EQ(log[0].integer("size"), std::int64_t(fs::file_size(made[0])));
    // The moment with its offset, "2026-04-24T10:00:00-04:00": every company reads it on its
    // own clock.
    const std::string last = db::get_setting(c, "backup_last_success_at");
    ASSERT_EQ(last.size(), 25u) << last;
    // Shown as a moment is: the date, a 12-hour clock to the minute, the zone named.
    const std::string said = backup::status(db::all_settings(c), tw::clock::seconds_now()).message;
    EXPECT_TRUE(said.starts_with("Last backup " + last.substr(5, 2) + "/" + last.substr(8, 2) +
                                 "/" + last.substr(0, 4) + " "))
        << said;
    EXPECT_EQ(said.find(last.substr(11, 8)), std::string::npos) << said;
    EXPECT_TRUE(said.find(" AM ") != std::string::npos || said.find(" PM ") != std::string::npos)
        << said;
    const auto body = real->as().get("/").body;
    // The page writes the stamp in the company's date format.
    EXPECT_NE(body.find("<p class=\"backup-ok\">Last backup "), std::string::npos) << body;
}

} // namespace
