// One read state for a reader of many statements: every read sees the same rows while another
// connection's commit waits, writes are refused inside it, and inside a write transaction it
// changes nothing.
#include "store/transaction.hpp"

#include "support/test_db.hpp"

#include <chrono>

using namespace tw;

namespace {

class ReadSnapshot : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        auto conn = db::connect(db_path_);
        conn.execute_script("CREATE TABLE runs (id INTEGER PRIMARY KEY, status TEXT);"
                            "INSERT INTO runs (id, status) VALUES (1, 'final');");
    }
    static std::int64_t count(db::Connection& conn) {
        return conn.query_one("SELECT COUNT(*) AS n FROM runs")->integer("n");
    }
};

} // namespace

TEST_F(ReadSnapshot, AnotherConnectionsCommitWaitsUntilTheReadEnds) {
    db::testing::BusyWait quick(std::chrono::milliseconds(100));
    auto reader = db::connect(db_path_);
    auto writer = db::connect(db_path_);
    {
        db::ReadSnapshot snap(reader);
        EXPECT_TRUE(snap.owns());
        EXPECT_EQ(count(reader), 1);
        writer.execute("INSERT INTO runs (id, status) VALUES (2, 'final')");
        EXPECT_THROW(writer.commit(), db::DatabaseError);
        EXPECT_EQ(count(reader), 1); // the same state as the first read
        writer.rollback();
    }
    EXPECT_FALSE(reader.in_transaction());
    writer.execute("INSERT INTO runs (id, status) VALUES (2, 'final')");
    writer.commit();
    EXPECT_EQ(count(reader), 2);
}

// A write inside would be undone by the rollback at the end without a word: it is refused, and
// the connection writes again once the read is over.
TEST_F(ReadSnapshot, RefusesWritesAndLeavesTheConnectionWritable) {
    auto conn = db::connect(db_path_);
    {
        db::ReadSnapshot snap(conn);
        EXPECT_THROW(conn.execute("UPDATE runs SET status='void'"), db::DatabaseError);
    }
    EXPECT_FALSE(conn.in_transaction());
    db::in_write_transaction(conn, [](db::Transaction& tx) {
        EXPECT_EQ(tx.execute("UPDATE runs SET status='void' WHERE id=1"), 1);
    });
    EXPECT_EQ(conn.query_one("SELECT status FROM runs")->text("status"), "void");
}

TEST_F(ReadSnapshot, InsideAWriteTransactionItChangesNothing) {
    auto conn = db::connect(db_path_);
    db::Transaction tx(conn);
    tx.execute("UPDATE runs SET status='void' WHERE id=1");
    {
        db::ReadSnapshot snap(conn);
        EXPECT_FALSE(snap.owns());
        EXPECT_EQ(conn.query_one("SELECT status FROM runs")->text("status"), "void");
    }
    EXPECT_TRUE(conn.in_transaction());
    tx.execute("UPDATE runs SET status='final' WHERE id=1");
    tx.commit();
    EXPECT_EQ(conn.query_one("SELECT status FROM runs")->text("status"), "final");
}

// Read after read on one connection, a write refused inside is any write: a kept one, one in a
// transaction of its own, a script; and the connection writes again once the reads are over.
TEST_F(ReadSnapshot, RefusesEveryWayOfWritingReadAfterRead) {
    auto conn = db::connect(db_path_);
    const std::string write = "UPDATE runs SET status='final' WHERE id=1";
    conn.execute(write); // kept, as every statement is
    conn.commit();
    EXPECT_EQ(count(conn), 1);
    for (int i = 0; i < 3; ++i) {
        db::ReadSnapshot snap(conn);
        EXPECT_EQ(count(conn), 1);
        EXPECT_THROW(conn.execute(write), db::DatabaseError);
        EXPECT_THROW(db::in_write_transaction(
                         conn, [](db::Transaction& tx) { tx.execute("DELETE FROM runs"); }),
                     db::DatabaseError);
        EXPECT_THROW(conn.execute_script("DELETE FROM runs;"), db::DatabaseError);
        EXPECT_TRUE(conn.in_transaction());
        EXPECT_EQ(count(conn), 1);
    }
    EXPECT_FALSE(conn.in_transaction());
    db::in_write_transaction(conn, [&](db::Transaction& tx) { EXPECT_EQ(tx.execute(write), 1); });
    EXPECT_EQ(count(conn), 1);
}

// A connection closed inside a read gives its hold back: one opened later writes.
TEST_F(ReadSnapshot, AConnectionClosedInsideAReadLeavesNoHoldBehind) {
    for (int i = 0; i < 3; ++i) {
        auto conn = db::connect(db_path_);
        db::ReadSnapshot snap(conn);
        conn.close();
    }
    auto conn = db::connect(db_path_);
    db::in_write_transaction(conn, [](db::Transaction& tx) {
        EXPECT_EQ(tx.execute("UPDATE runs SET status='void' WHERE id=1"), 1);
    });
}

// Every kind of write is refused inside a read, each leaving the file and the read as they were,
// while another connection to the same file writes as before.
TEST_F(ReadSnapshot, RefusesEveryKindOfWriteAndOnlyOnItsOwnConnection) {
    auto conn = db::connect(db_path_);
    auto other = db::connect(db_path_);
    const char* const writes[] = {
        "INSERT INTO runs (id, status) VALUES (3, 'draft')",
        "UPDATE runs SET status='void' WHERE id=1",
        "DELETE FROM runs",
        "INSERT OR REPLACE INTO runs (id, status) VALUES (1, 'void')",
        "CREATE TABLE more (id INTEGER)",
        "CREATE INDEX ix_runs_status ON runs(status)",
        "DROP TABLE runs",
        "ALTER TABLE runs ADD COLUMN note TEXT",
        "CREATE TEMP TABLE scratch (id INTEGER)",
        "PRAGMA user_version = 7",
        "WITH n(x) AS (SELECT 5) INSERT INTO runs (id, status) SELECT x, 'draft' FROM n",
    };
    {
        db::ReadSnapshot snap(conn);
        ASSERT_TRUE(snap.owns());
        for (const char* sql : writes) {
            EXPECT_THROW(conn.execute(sql), db::DatabaseError) << sql;
            EXPECT_THROW(conn.query(sql), db::DatabaseError) << sql;
            EXPECT_TRUE(conn.in_transaction()) << sql;
            EXPECT_EQ(count(conn), 1) << sql;
        }
        EXPECT_EQ(conn.query_one("PRAGMA user_version")->integer("user_version"), 0);
        // Savepoints inside it begin and end, and refuse the write all the same.
        EXPECT_THROW(db::in_write_transaction(conn,
                                              [&conn](db::Transaction&) {
                                                  db::Transaction inner(conn);
                                                  inner.execute("DELETE FROM runs");
                                              }),
                     db::DatabaseError);
        EXPECT_TRUE(conn.in_transaction());
    }
    EXPECT_EQ(count(conn), 1);
    EXPECT_EQ(conn.query_one("SELECT status FROM runs")->text("status"), "final");
    // Another connection to the file is not held by this one's read: its write is taken (its
    // commit waits for the read, as above).
    {
        db::ReadSnapshot snap(conn);
        EXPECT_NO_THROW(other.execute("INSERT INTO runs (id, status) VALUES (2, 'draft')"));
        other.rollback();
    }
    EXPECT_EQ(count(conn), 1);
}
