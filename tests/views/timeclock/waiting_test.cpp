// A time clock file waiting for its columns counts toward the one bound of what is kept between
// pages: every other kind kept (the employee and earlier-pay imports' staged files, a backup
// waiting for its restore) pushes it out and is pushed out by it, oldest first; every way out of
// waiting stops its count; a file set aside says so on its pages; the count comes back after a
// restart; and a file whose columns were chosen meanwhile is never the one deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "backup/backup.hpp"
#include "backup/staging.hpp"
#include "clock_pages.hpp"
#include "core/staged_bytes.hpp"
#include "files/emp_import.hpp"
#include "support/real_app.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "views/backup/restore.hpp"
#include "web/security.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace fs = std::filesystem;
using Flashes = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr std::uint64_t ROOMY = 1u << 30;

class WaitingClockFiles : public TimeClockPages {
protected:
    fs::path backups = real.dir.path() / "backups";

    void SetUp() override {
        TimeClockPages::SetUp();
        fs::create_directories(backups);
        auto c = db::connect(real.db_path);
        db::set_setting(c, "backup_local_dir", db::Value(backups.string()));
        emp_import::clear_all();
        empty_the_bound();
    }
    void TearDown() override {
        staged_bytes::testing::set_bound(0);
        emp_import::clear_all();
    }
    // Gives up everything kept (other tests' leftovers too): nothing is counted after.
    static void empty_the_bound() {
        staged_bytes::testing::set_bound(ROOMY);
        staged_bytes::admit("test:everything", ROOMY, {});
        staged_bytes::release("test:everything");
        ASSERT_EQ(staged_bytes::held(), 0u);
    }
    // Uploads the clock file for the draft payroll: the import waiting for its columns.
    std::int64_t waiting_file() {
        const auto up = upload("clock.csv", CLOCK_CSV, for_run());
        const auto iid = newest()->integer("id");
        EXPECT_EQ(up.location(), path_of(iid, "/columns")) << flash_list(real.flashes(owner));
        EXPECT_EQ(status_of(iid), "mapping");
        return iid;
    }
    std::uint64_t clock_file_bytes() {
        empty_the_bound();
        const auto iid = waiting_file();
        const std::uint64_t a = staged_bytes::held();
        owner.post(path_of(iid, "/delete"));
        real.flashes(owner);
        EXPECT_EQ(staged_bytes::held(), 0u);
        return a;
    }
    bool exists(std::int64_t iid) {
        return real.count("SELECT COUNT(*) FROM time_imports WHERE id = " + std::to_string(iid)) ==
               1;
    }
    bool backup_staged() {
        std::error_code ec;
        for (fs::directory_iterator it(real.dir.path() / "data" / backup::STAGING_FOLDER, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".zip")
                return true;
        return false;
    }
    // A backup of the data as it is now, uploaded to the restore page; answers its token.
    std::string restore_waits(const std::string& bytes) {
        owner.get("/backup/");
        const auto r =
            owner.post_file("/backup/restore", "file", "mine.zip", bytes, "application/zip");
        EXPECT_EQ(r.status, 200) << flash_list(real.flashes(owner));
        const auto at = r.body.find("name=\"token\" value=\"");
        return at == std::string::npos ? ""
                                       : r.body.substr(at + 20, views::backup_views::TOKEN_LENGTH);
    }
};

std::function<bool()> staged_import(const std::string& file, Grid rows, std::int64_t co) {
    const std::string token = emp_import::stage(co, file, std::move(rows));
    return [token, co] { return emp_import::get(token, co).has_value(); };
}

// Every other kind of file kept between pages: each staged, answering whether it is still kept.
struct Kinds : WaitingClockFiles {
    struct Kind {
        const char* name;
        std::function<std::function<bool()>(const std::string& backup)> stage;
    };
    std::vector<Kind> kinds() {
        return {{"an employee import",
                 [this](const std::string&) {
                     return staged_import("people.csv",
                                          Grid{{"First", "Last", "SSN"}, {"Cy", "Doe", "1"}}, co);
                 }},
                {"an earlier-pay import",
                 [this](const std::string&) {
                     return staged_import("pay.csv", Grid{{"Name", "Gross"}, {"Cy", "10.00"}}, co);
                 }},
                {"a backup waiting for its restore", [this](const std::string& backup) {
                     restore_waits(backup);
                     return std::function<bool()>([this] { return backup_staged(); });
                 }}};
    }
};

TEST_F(Kinds, EveryOtherFileKeptPushesOutAWaitingClockFileAndIsPushedOutByOne) {
    const std::uint64_t a = clock_file_bytes();
    ASSERT_GT(a, 4096u);
    const std::string backup = backup::build(real.db_path).bytes;
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // Its size, alone: the bound then holds one of the two, never both.
        empty_the_bound();
        kind.stage(backup);
        const std::uint64_t o = staged_bytes::held();
        ASSERT_GT(o, 0u);
        empty_the_bound();
        staged_bytes::testing::set_bound(a + o - 1);

        // The clock file first: the newer file makes room by setting it aside.
        const auto iid = waiting_file();
        EXPECT_EQ(staged_bytes::held(), a);
        const auto kept = kind.stage(backup);
        EXPECT_TRUE(kept());
        EXPECT_EQ(staged_bytes::held(), o);
        // Set aside only: its row goes with the next time clock page, on that page's own
        // connection, never from the thread that made the room.
        EXPECT_TRUE(exists(iid));
        const auto back = owner.get(path_of(iid, "/columns"));
        EXPECT_EQ(back.status, 302);
        EXPECT_EQ(back.location(), "/timeclock/");
        EXPECT_EQ(real.flashes(owner), (Flashes{{timeclock::waiting::SET_ASIDE, "error"}}));
        EXPECT_FALSE(exists(iid));
        // Every page of it says so, again and again.
        for (const auto& page : {path_of(iid), path_of(iid, "/columns")}) {
            const auto again = owner.get(page);
            EXPECT_EQ(again.location(), "/timeclock/") << page;
            EXPECT_EQ(real.flashes(owner), (Flashes{{timeclock::waiting::SET_ASIDE, "error"}}))
                << page;
        }
        const auto removed = owner.post(path_of(iid, "/delete"));
        EXPECT_EQ(removed.location(), "/timeclock/");
        EXPECT_EQ(real.flashes(owner), (Flashes{{timeclock::waiting::SET_ASIDE, "error"}}));
        EXPECT_EQ(staged_bytes::held(), o);

        // The other first: the clock file makes room by giving it up.
        empty_the_bound();
        staged_bytes::testing::set_bound(a + o - 1);
        const auto older = kind.stage(backup);
        EXPECT_TRUE(older());
        const auto newer = waiting_file();
        EXPECT_FALSE(older());
        EXPECT_EQ(staged_bytes::held(), a);
        EXPECT_EQ(owner.get(path_of(newer, "/columns")).status, 200);
        staged_bytes::testing::set_bound(ROOMY);
        owner.post(path_of(newer, "/delete"));
        real.flashes(owner);
    }
}

// Two clock files: the newer sets the older aside, the older's row going at once on the upload's
// own connection.
TEST_F(WaitingClockFiles, ANewerClockFileSetsTheOlderAside) {
    const std::uint64_t a = clock_file_bytes();
    empty_the_bound();
    staged_bytes::testing::set_bound(2 * a - 1);
    const auto older = waiting_file();
    const auto newer = waiting_file();
    EXPECT_FALSE(exists(older));
    EXPECT_EQ(staged_bytes::held(), a);
    EXPECT_EQ(owner.get(path_of(older)).location(), "/timeclock/");
    EXPECT_EQ(real.flashes(owner), (Flashes{{timeclock::waiting::SET_ASIDE, "error"}}));
    EXPECT_EQ(owner.get(path_of(newer, "/columns")).status, 200);
}

// Every way out of waiting stops the count: its columns saved, the import deleted, its company
// deleted, the data restored from a backup made before it; a restore from a backup made while it
// waited counts it again.
TEST_F(WaitingClockFiles, EveryWayOutOfWaitingStopsItsCount) {
    const std::uint64_t a = clock_file_bytes();
    ASSERT_GT(a, 4096u);
    struct Way {
        const char* name;
        std::function<void(std::int64_t iid, const std::string& before)> take;
        bool counted_after;
    };
    const std::vector<Way> ways{
        {"its columns saved",
         [this](std::int64_t iid, const std::string&) {
             const auto saved =
                 owner.post(path_of(iid, "/columns"), body_of(columns("Acme Clock")));
             EXPECT_EQ(saved.location(), path_of(iid)) << flash_list(real.flashes(owner));
             EXPECT_EQ(status_of(iid), "review");
         },
         false},
        {"the import deleted",
         [this](std::int64_t iid, const std::string&) {
             owner.post(path_of(iid, "/delete"));
             EXPECT_FALSE(exists(iid));
         },
         false},
        {"the data restored from a backup made before it",
         [this](std::int64_t iid, const std::string& before) {
             const std::string token = restore_waits(before);
             const auto done = owner.post("/backup/restore/confirm",
                                          "token=" + token + "&confirm=1&current_password=" +
                                              web::url_quote(OWNER_PASSWORD));
             EXPECT_EQ(done.status, 302) << flash_list(real.flashes(owner));
             EXPECT_FALSE(exists(iid));
         },
         false},
        {"the data restored from a backup made while it waited",
         [this](std::int64_t iid, const std::string&) {
             const std::string token = restore_waits(backup::build(real.db_path).bytes);
             owner.post("/backup/restore/confirm",
                        "token=" + token +
                            "&confirm=1&current_password=" + web::url_quote(OWNER_PASSWORD));
             EXPECT_EQ(status_of(iid), "mapping");
         },
         true},
        {"its company deleted",
         [this](std::int64_t iid, const std::string&) {
             const auto gone = owner.post("/company/delete", "confirm=Acme");
             EXPECT_EQ(gone.location(), "/companies") << flash_list(real.flashes(owner));
             EXPECT_FALSE(exists(iid));
         },
         false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        empty_the_bound();
        const std::string before = backup::build(real.db_path).bytes;
        const auto iid = waiting_file();
        EXPECT_EQ(staged_bytes::held(), a);
        way.take(iid, before);
        real.flashes(owner);
        // The restore's own staged copy is gone with its confirmation.
        EXPECT_EQ(staged_bytes::held(), way.counted_after ? a : 0u);
    }
}

// The count lives in memory and the files in the data: the unlock after a restart counts them
// again, a file set aside then included.
TEST_F(WaitingClockFiles, TheUnlockAfterARestartCountsTheWaitingFilesAgain) {
    const std::uint64_t a = clock_file_bytes();
    empty_the_bound();
    const auto first = waiting_file();
    const auto second = waiting_file();
    ASSERT_EQ(staged_bytes::held(), 2 * a);
    timeclock::waiting::forget_database(real.db_path); // what a restart forgets
    EXPECT_EQ(staged_bytes::held(), 0u);
    // Only one fits now: the older is set aside and goes at once.
    staged_bytes::testing::set_bound(2 * a - 1);
    security::on_unlocked(*real.app);
    EXPECT_EQ(staged_bytes::held(), a);
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(exists(second));
    // Counted once however often it is unlocked.
    security::on_unlocked(*real.app);
    EXPECT_EQ(staged_bytes::held(), a);
    EXPECT_EQ(owner.get(path_of(second, "/columns")).status, 200);
}

// The delete of a file set aside re-checks that it still waits: columns saved between the
// give-up and the delete keep it.
TEST_F(WaitingClockFiles, AFileWhoseColumnsWereChosenMeanwhileIsKept) {
    const std::uint64_t a = clock_file_bytes();
    ASSERT_GT(a, 4096u);
    empty_the_bound();
    const auto iid = waiting_file();
    staged_bytes::testing::set_bound(a);
    staged_bytes::admit("test:newer", a, {});
    ASSERT_TRUE(exists(iid));
    // The columns' save, landing between the two.
    real.insert("UPDATE time_imports SET status = 'review' WHERE id = " + std::to_string(iid));
    const auto page = owner.get(path_of(iid));
    EXPECT_EQ(page.status, 200) << flash_list(real.flashes(owner));
    EXPECT_TRUE(exists(iid));
    EXPECT_EQ(status_of(iid), "review");
    staged_bytes::release("test:newer");
}

// A file larger alone than the bound is refused before it is stored.
TEST_F(WaitingClockFiles, AClockFileLargerThanTheBoundIsRefusedBeforeItIsStored) {
    const std::uint64_t a = clock_file_bytes();
    empty_the_bound();
    staged_bytes::testing::set_bound(a - 1);
    const auto stored = imports();
    const auto up = upload("clock.csv", CLOCK_CSV, for_run());
    EXPECT_EQ(up.location(), "/timeclock/");
    EXPECT_EQ(real.flashes(owner), (Flashes{{staged_bytes::TOO_LARGE, "error"}}));
    EXPECT_EQ(imports(), stored);
    EXPECT_EQ(staged_bytes::held(), 0u);
    // Refused, its form may be sent again.
    staged_bytes::testing::set_bound(a);
    waiting_file();
}

} // namespace
