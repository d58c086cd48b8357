// Registering and withdrawing clock devices: only the token's digest is kept, each change has its
// history row, and two registrations at once both stay listed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/digest.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/devices.hpp"
#include "timekeeping/punchclock/tags.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;

namespace {

class ClockDevices : public tw::testing::EncryptedDb {
protected:
    void TearDown() override {
        pc::testing::after_registry_read = nullptr;
        EncryptedDb::TearDown();
    }
    nlohmann::json registry() {
        return nlohmann::json::parse(db::get_setting(conn_, pc::DEVICES_KEY));
    }
    std::int64_t history(const char* field) {
        return conn_
            .query_one("SELECT COUNT(*) AS n FROM change_log WHERE entity = 'clock_device' AND "
                       "field = ?",
                       {std::string(field)})
            ->integer("n");
    }
};

TEST_F(ClockDevices, KeptUnderTheDigestAndWithdrawnWithHistory) {
    pc::add_device(conn_, 1, "token-one", "Front door", "2026-03-02", "owner");
    const auto key = tw::digest::sha256_hex("token-one");
    const auto reg = registry();
    ASSERT_TRUE(reg.contains(key));
    EXPECT_EQ(reg[key]["name"], "Front door");
    EXPECT_EQ(reg[key]["by"], "owner");
    EXPECT_EQ(db::get_setting(conn_, pc::DEVICES_KEY).find("token-one"), std::string::npos);
    EXPECT_EQ(history("added"), 1);

    EXPECT_FALSE(pc::remove_device(conn_, 1, "no-such-key"));
    EXPECT_EQ(history("removed"), 0);
    EXPECT_TRUE(pc::remove_device(conn_, 1, key));
    EXPECT_TRUE(registry().empty());
    EXPECT_EQ(history("removed"), 1);
    EXPECT_FALSE(pc::remove_device(conn_, 1, key));
    EXPECT_EQ(history("removed"), 1);
}

// Each registration, having read the registry, waits a while for the other to read it too: were
// the read outside the write lock, both would read it empty and the later write drop the other.
TEST_F(ClockDevices, TwoRegistrationsAtOnceBothStay) {
    std::mutex m;
    std::condition_variable cv;
    int read = 0;
    pc::testing::after_registry_read = [&] {
        std::unique_lock lock(m);
        ++read;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return read >= 2; });
    };
    auto add = [&](const char* token, const char* name) {
        auto c = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        pc::add_device(c, 1, token, name, "2026-03-02", "owner");
    };
    tw::testing::TestThread a(add, "token-a", "Front door"), b(add, "token-b", "Back door");
    a.join();
    b.join();
    pc::testing::after_registry_read = nullptr;
    const auto reg = registry();
    EXPECT_TRUE(reg.contains(tw::digest::sha256_hex("token-a"))) << reg.dump();
    EXPECT_TRUE(reg.contains(tw::digest::sha256_hex("token-b"))) << reg.dump();
    EXPECT_EQ(history("added"), 2);
}

} // namespace
