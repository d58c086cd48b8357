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

namespace {

// How many times the connection's prepared statements were prepared again, all together.
int reprepared(tw::db::Connection& conn) {
    int n = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.handle(), nullptr); st;
         st = sqlite3_next_stmt(conn.handle(), st))
        n += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    return n;
}

} // namespace

// Beginning and ending a read prepares none of the connection's kept statements again, and a
// write refused inside is any write: a kept one, one in a transaction of its own, a script.
TEST_F(ReadSnapshot, KeepsThePreparedStatementsAndRefusesEveryWayOfWriting) {
    auto conn = db::connect(db_path_);
    const std::string write = "UPDATE runs SET status='final' WHERE id=1";
    conn.execute(write); // kept, as every statement is
    conn.commit();
    EXPECT_EQ(count(conn), 1);
    const int before = reprepared(conn);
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
    EXPECT_EQ(reprepared(conn), before);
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
