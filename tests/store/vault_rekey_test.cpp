// The renewal and the sign-in repair through the real key vault.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "store/db.hpp"
#include "store/rekey.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

using namespace tw;
namespace fs = std::filesystem;

namespace {

const char* kPassword = "correct horse battery";

class RealVault : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.path();
        db_ = (dir_ / "payroll.db").string();
        auto created = vault::create(db_, kPassword, true, false);
        dk_ = created.dk;
        recovery_ = created.recovery_key;
        auto c = db::connect(db_, dk_);
        db::init_db(c);
        c.execute("CREATE TABLE t (n INTEGER)");
        for (int i = 0; i < 20; ++i)
            c.execute("INSERT INTO t VALUES (?)", {std::int64_t(i)});
        c.commit();
    }
    void TearDown() override {
        rekey::testing::fail_at("");
        vault::forget(db_);
    }
    std::int64_t rows(const std::string& key) {
        auto c = db::connect(db_, key);
        return std::get<std::int64_t>(c.query("SELECT count(*) FROM t")[0][0]);
    }
    tw::testing::TempDir folder_{"tw-rekey-"};
    fs::path dir_;
    std::string db_, dk_, recovery_;
};

} // namespace

TEST_F(RealVault, RenewalReplacesTheDataKeyAndTheOldRecoveryKeyStopsWorking) {
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    std::string fresh =
        rekey::new_recovery(rekey::vault_key_file(), db_, kPassword, nullptr, &report);
    EXPECT_EQ(fresh.size(), 39u);
    vault::forget(db_);
    std::string now = vault::unlock(db_, kPassword);
    EXPECT_NE(now, dk_);
    EXPECT_EQ(rows(now), 20);
    EXPECT_EQ(rekey::opens(db_, dk_), db::OpenStatus::NotDatabase);
    EXPECT_THROW(vault::unwrap_with_recovery(vault::load(db_), recovery_), vault::VaultError);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(db_), fresh), now);
    EXPECT_EQ(vault::pending_recovery_key(db_, std::string_view(now)), fresh);
}

TEST_F(RealVault, InterruptedRenewalLosesNothing) {
    for (const char* step : {"copy", "rekey", "stage", "replace"}) {
        rekey::testing::fail_at(step);
        EXPECT_THROW(rekey::new_recovery(rekey::vault_key_file(), db_, kPassword), std::exception)
            << step;
        vault::forget(db_);
        EXPECT_EQ(vault::unlock(db_, kPassword), dk_) << step;
        EXPECT_EQ(rows(dk_), 20) << step;
    }
}

TEST_F(RealVault, StopBetweenReKeyAndKeyFileIsRepairedAtSignIn) {
    auto kf = rekey::vault_key_file();
    const std::string next(32, '\x5a');
    rekey::rekey(kf, db_, dk_, next);
    vault::write_vault_side(vault::vault_path_for_db(db_) + ".new",
                            vault::build(next, kPassword, vault::new_recovery_key()));
    EXPECT_EQ(rekey::opens(db_, dk_), db::OpenStatus::NotDatabase);
    EXPECT_EQ(vault::unlock(db_, kPassword), dk_); // the sign-in puts the saved copy back
    EXPECT_EQ(rows(dk_), 20);
    auto kept = vault::take_repaired(db_);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(vault::take_repaired(db_)); // told once, not at every sign-in
    EXPECT_TRUE(fs::exists(dir_ / *kept));
    EXPECT_FALSE(fs::exists(db_ + ".pre-rekey"));
    EXPECT_FALSE(fs::exists(vault::vault_path_for_db(db_) + ".new"));
}

// A sign-in or a password change that starts while a renewal runs waits for it and then works
// on the new key file: nothing is lost and the key held is the one that opens the data.
TEST_F(RealVault, KeyFileChangesDuringARenewalWaitAndAreKept) {
    const std::string changed = "a password changed meanwhile";
    // Runs the renewal with `meanwhile` started on another thread once the renewal is under way.
    auto renew_while = [&](const std::function<void()>& meanwhile) {
        tw::testing::TestThread other;
        std::string fresh =
            rekey::new_recovery(rekey::vault_key_file(), db_, kPassword, [&](const std::string&) {
                other = tw::testing::TestThread(meanwhile);
                // Long enough for it to read the old key file had nothing stopped it.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            });
        other.join();
        return fresh;
    };
    std::string error = "not run";
    renew_while([&] {
        try {
            vault::unlock(db_, kPassword);
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "");
    auto held = vault::get_key(db_);
    ASSERT_TRUE(held);
    EXPECT_EQ(rows(*held), 20); // the sign-in holds the new data key

    error = "not run";
    std::string fresh = renew_while([&] {
        try {
            vault::change_password(db_, kPassword, changed);
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "");
    vault::forget(db_);
    std::string now;
    ASSERT_NO_THROW(now = vault::unlock(db_, changed)); // the password change is kept
    EXPECT_EQ(rows(now), 20);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(db_), fresh), now); // so is the renewal
    EXPECT_THROW(vault::unlock(db_, kPassword), vault::WrongPassword);
    EXPECT_EQ(rekey::opens(db_, dk_), db::OpenStatus::NotDatabase);
}

// Files an interrupted attempt left are judged by the sign-in repair before a renewal starts,
// and never put back by the renewal's own undo.
TEST_F(RealVault, RenewalFirstRepairsWhatAnEarlierAttemptLeft) {
    auto kf = rekey::vault_key_file();
    const std::string next(32, '\x5a');
    rekey::rekey(kf, db_, dk_, next); // stopped before the new key file went in place
    vault::write_vault_side(vault::vault_path_for_db(db_) + ".new",
                            vault::build(next, kPassword, vault::new_recovery_key()));
    ASSERT_EQ(rekey::opens(db_, dk_), db::OpenStatus::NotDatabase);
    std::string fresh = rekey::new_recovery(kf, db_, kPassword);
    vault::forget(db_);
    std::string now = vault::unlock(db_, kPassword);
    EXPECT_EQ(rows(now), 20);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(db_), fresh), now);
    EXPECT_FALSE(fs::exists(db_ + ".pre-rekey"));
    EXPECT_FALSE(fs::exists(vault::vault_path_for_db(db_) + ".new"));
}

TEST_F(RealVault, SignOutDuringARenewalStaysSignedOut) {
    vault::set_key(db_, dk_);
    std::string fresh = rekey::new_recovery(rekey::vault_key_file(), db_, kPassword,
                                            [&](const std::string&) { vault::forget(db_); });
    EXPECT_FALSE(vault::is_unlocked(db_));
    std::string now = vault::unlock(db_, kPassword);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(db_), fresh), now);
    // Signed in throughout: the key held moves to the new one.
    std::string again = rekey::new_recovery(rekey::vault_key_file(), db_, kPassword);
    ASSERT_TRUE(vault::get_key(db_));
    EXPECT_EQ(rows(*vault::get_key(db_)), 20);
    EXPECT_EQ(vault::unwrap_with_recovery(vault::load(db_), again), *vault::get_key(db_));
}
