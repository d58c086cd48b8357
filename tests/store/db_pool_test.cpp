// Connections kept between requests: reused only while key and file are the same, always handed
// back clean, and closed once the key is forgotten.
#include "store/db_pool.hpp"

#include "store/crypto.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

class DbPool : public testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        db_pool::clear();
        key_ = crypto::random_bytes(32);
        vault::set_key(db_path_, key_);
        auto c = db::connect(db_path_);
        c.execute("CREATE TABLE t (v TEXT)");
        c.execute("INSERT INTO t VALUES ('first')");
        c.commit();
    }
    void TearDown() override {
        TempFolder::TearDown(); // forgets the key, which empties the pool
        EXPECT_EQ(db_pool::idle(), 0u);
    }
    std::string key_;

    // A connection's own mark (a temporary table), which only that connection sees.
    static void mark(db::Connection& c) { c.execute_script("CREATE TEMP TABLE mark (x)"); }
    static bool marked(db::Connection& c) {
        return !c.query("SELECT name FROM sqlite_temp_master WHERE name = 'mark'").empty();
    }
};

// A connection that wrote a large upload's rows (here 48 MB, as a time clock file at its limits
// stores) waits idle with no more page cache than a company's pay needs, so the memory the write
// took goes back; a connection that only read keeps its pages.
TEST_F(DbPool, AnIdleConnectionKeepsNoLargeWritesPages) {
    {
        auto c = db_pool::take(db_path_);
        c->execute("CREATE TABLE rows (data TEXT)");
        const std::string part(1 << 20, 'r');
        for (int i = 0; i < 48; ++i)
            c->execute("INSERT INTO rows VALUES (?)", {db::Value(part + std::to_string(i))});
        c->commit();
    }
    ASSERT_EQ(db_pool::idle(), 1u);
    EXPECT_LE(db_pool::idle_cache_bytes(), 16u << 20);
    {
        auto c = db_pool::take(db_path_);
        EXPECT_EQ(c->query("SELECT count(*) AS n FROM t")[0].integer("n"), 1);
    }
    EXPECT_GT(db_pool::idle_cache_bytes(), 0u);
}

TEST_F(DbPool, ReusesTheConnectionAndHandsItBackRolledBack) {
    {
        auto c = db_pool::take(db_path_);
        mark(*c);
        c->execute("INSERT INTO t VALUES ('never committed')");
        EXPECT_TRUE(c->in_transaction());
    }
    EXPECT_EQ(db_pool::idle(), 1u);
    auto again = db_pool::take(db_path_);
    EXPECT_TRUE(marked(*again));
    EXPECT_FALSE(again->in_transaction());
    EXPECT_EQ(again->query("SELECT count(*) AS n FROM t")[0].integer("n"), 1);
    // Two holders at once never share one connection.
    auto other = db_pool::take(db_path_);
    EXPECT_FALSE(marked(*other));
}

// A commit drops the page cache of every other connection to the file, so the page drawn after a
// save is drawn from the connection that saved, given back last: its pages are still held.
TEST_F(DbPool, TheConnectionGivenBackLastIsTakenFirstWithItsPagesHeld) {
    const auto misses = [](db::Connection& c) {
        int now = 0, most = 0;
        sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_MISS, &now, &most, 1);
        c.query("SELECT count(*) AS n FROM t");
        sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_CACHE_MISS, &now, &most, 0);
        return now;
    };
    {
        auto reader = db_pool::take(db_path_);
        auto saver = db_pool::take(db_path_);
        misses(*reader);
        mark(*saver);
        saver->execute("INSERT INTO t VALUES ('saved')");
        saver->commit();
        EXPECT_GT(misses(*reader), 0); // the save dropped what the other connection held
        misses(*saver);
        reader.reset();
    } // the saver goes back last, as a post's connection does before its page is drawn
    ASSERT_EQ(db_pool::idle(), 2u);
    auto next = db_pool::take(db_path_);
    EXPECT_TRUE(marked(*next));
    EXPECT_EQ(misses(*next), 0);
}

TEST_F(DbPool, AForgottenKeyClosesIdleAndInUseConnections) {
    auto in_use = db_pool::take(db_path_);
    db_pool::take(db_path_).reset();
    EXPECT_EQ(db_pool::idle(), 1u);
    vault::forget(db_path_);
    EXPECT_EQ(db_pool::idle(), 0u);
    in_use.reset();
    EXPECT_EQ(db_pool::idle(), 0u);
}

TEST_F(DbPool, ANewKeyOrAReplacedFileGetsANewConnection) {
    {
        auto c = db_pool::take(db_path_);
        mark(*c);
    }
    // Another database with the same key put in the place of the file.
    const std::string other = path("other.db");
    {
        auto c = db::connect(other, key_);
        c.execute("CREATE TABLE t (v TEXT)");
        c.execute("INSERT INTO t VALUES ('replaced')");
        c.commit();
    }
    std::filesystem::rename(other, db_path_);
    {
        auto c = db_pool::take(db_path_);
        EXPECT_FALSE(marked(*c));
        EXPECT_EQ(c->query("SELECT v FROM t")[0].text("v"), "replaced");
        mark(*c);
    }
    EXPECT_EQ(db_pool::idle(), 1u);
    // A new data key (as after a re-key): the idle connection no longer fits.
    const std::string new_key = crypto::random_bytes(32);
    {
        auto c = db::connect(db_path_, key_);
        c.execute("PRAGMA rekey = \"x'" + crypto::hex(new_key) + "'\"");
    }
    vault::set_key(db_path_, new_key);
    auto c = db_pool::take(db_path_);
    EXPECT_FALSE(marked(*c));
    EXPECT_EQ(db_pool::idle(), 0u);
    EXPECT_EQ(c->query("SELECT v FROM t")[0].text("v"), "replaced");
}

} // namespace
} // namespace tw
