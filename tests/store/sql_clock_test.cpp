// The database tells the time by the program's clock: its own "now" and the stamps the schema
// writes by default are the moment a test set.
#include "store/sql_clock.hpp"

#include "core/clock.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

using DatabaseClock = testing::EncryptedDb;

TEST_F(DatabaseClock, ItsNowAndItsDefaultStampsAreTheProgramsClock) {
    // The set time holds while this object is in scope, so it must come before the query that
    // reads the clock.
    const clock::testing::Scope at("2027-01-16T15:30:05Z");
    // Four ways of asking for the time in one row: the keyword, a date, a shifted time and Unix
    // seconds. The shift takes 15:30:05 back to 15:29:05.
    const auto now = conn_.query_one("SELECT CURRENT_TIMESTAMP AS ts, date('now') AS d, "
                                     "datetime('now', '-60 seconds') AS before, "
                                     "CAST(strftime('%s', 'now') AS INTEGER) AS s");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->text("ts"), "2027-01-16 15:30:05");
    EXPECT_EQ(now->text("d"), "2027-01-16");
    EXPECT_EQ(now->text("before"), "2027-01-16 15:29:05");
    EXPECT_EQ(now->text("s"), "1800113405");

    conn_.execute(
        "CREATE TABLE stamped (id INTEGER PRIMARY KEY, at TEXT DEFAULT CURRENT_TIMESTAMP)");
    conn_.execute("INSERT INTO stamped (id) VALUES (1)");
    // The second scope opens inside the first. Row 1 keeps its January stamp because a default is
    // worked out at the insert, not at the read.
    const clock::testing::Scope later("2027-12-31T23:59:59Z");
    conn_.execute("INSERT INTO stamped (id) VALUES (2)");
    const auto rows = conn_.query("SELECT at FROM stamped ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("at"), "2027-01-16 15:30:05");
    EXPECT_EQ(rows[1].text("at"), "2027-12-31 23:59:59");
}

TEST_F(DatabaseClock, AConnectionOpenedBeforeTheClockWasSetFollowsItToo) {
    // Makes the open connection answer once under the earlier clock. That date depends on the day
    // of the run, so only its presence is checked.
    const auto before = conn_.query_one("SELECT date('now') AS d");
    ASSERT_TRUE(before);
    const clock::testing::Scope at("2031-07-04T12:00:00Z");
    const auto after = conn_.query_one("SELECT date('now') AS d");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->text("d"), "2031-07-04");
}

} // namespace
} // namespace tw
