// Write transactions: commit, rollback on an exception, savepoints inside an open transaction,
// and two connections racing a check-then-write.
#include "store/transaction.hpp"

#include "support/test_db.hpp"
#include "support/test_thread.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace tw;

namespace {

// Each test starts with one committed row, run 1 in status 'draft', written through a connection
// that is closed before the test opens its own.
class Transaction : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        auto conn = db::connect(db_path_);
        conn.execute_script(
            "CREATE TABLE runs (id INTEGER PRIMARY KEY, status TEXT, finalized_by TEXT);"
            "INSERT INTO runs (id, status) VALUES (1, 'draft');");
    }
    // Reads through a fresh connection, so it shows what was committed and not what the test's own
    // connection still holds open. The order is by id.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& r : db::connect(db_path_).query("SELECT status FROM runs ORDER BY id"))
            out.push_back(r.text("status"));
        return out;
    }
};

} // namespace

TEST_F(Transaction, CommitKeepsTheWorkAndTheDestructorRollsBackWhatWasNot) {
    auto conn = db::connect(db_path_);
    {
        db::Transaction tx(conn);
        EXPECT_FALSE(tx.nested());
        // execute returns the number of rows changed: run 1 matches both conditions, so 1.
        EXPECT_EQ(tx.execute("UPDATE runs SET status = 'final' WHERE id = 1 AND status = 'draft'"),
                  1);
        tx.commit();
    }
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(statuses(), std::vector<std::string>{"final"});
    {
        db::Transaction tx(conn);
        tx.execute("INSERT INTO runs (id, status) VALUES (2, 'draft')");
    } // left without commit
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(statuses(), std::vector<std::string>{"final"});
}

// The helper has to roll back before the exception reaches the caller, and leave the connection
// fit for the next transaction, which the second half runs on the same one.
TEST_F(Transaction, AnExceptionRollsBackAndPassesOn) {
    auto conn = db::connect(db_path_);
    EXPECT_THROW(db::in_write_transaction(conn,
                                          [](db::Transaction& tx) {
                                              tx.execute("UPDATE runs SET status = 'void'");
                                              throw std::runtime_error("stop");
                                          }),
                 std::runtime_error);
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(statuses(), std::vector<std::string>{"draft"});
    // Without an exception the helper commits, and hands back what the function returned, here the
    // count of changed rows.
    int changed = db::in_write_transaction(
        conn, [](db::Transaction& tx) { return tx.execute("UPDATE runs SET status = 'void'"); });
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(statuses(), std::vector<std::string>{"void"});
}

// A Transaction begun while another is open on the same connection is a savepoint: it can be
// undone alone, but its commit becomes lasting only with the outer one.
TEST_F(Transaction, ANestedRollbackKeepsTheOuterWork) {
    auto conn = db::connect(db_path_);
    {
        db::Transaction outer(conn);
        outer.execute("INSERT INTO runs (id, status) VALUES (2, 'outer')");
        {
            db::Transaction inner(conn);
            EXPECT_TRUE(inner.nested());
            // This touches rows 1 and 2, so the undo must restore the outer transaction's
            // uncommitted row as well as the committed one.
            inner.execute("UPDATE runs SET status = 'inner'");
            inner.execute("INSERT INTO runs (id, status) VALUES (3, 'inner')");
        } // the savepoint alone is undone
        {
            db::Transaction kept(conn);
            kept.execute("INSERT INTO runs (id, status) VALUES (4, 'kept')");
            kept.commit();
        }
        EXPECT_TRUE(conn.in_transaction());
        outer.commit();
    }
    // Row 1 is back to 'draft', row 2 to 'outer', row 3 is gone with its savepoint and row 4 was
    // kept.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"draft", "outer", "kept"}));

    // A savepoint committed inside an outer transaction that is then dropped is dropped with it.
    {
        db::Transaction outer(conn);
        // Locals are destroyed in reverse order, so inner ends before outer rolls back and the
        // three deleted rows return.
        db::Transaction inner(conn);
        inner.execute("DELETE FROM runs");
        inner.commit();
    }
    EXPECT_EQ(statuses().size(), 3u);
}

TEST_F(Transaction, ACommitInsideItIsRefusedNotReportedAsDone) {
    auto conn = db::connect(db_path_);
    db::Transaction tx(conn);
    tx.execute("UPDATE runs SET status = 'final'");
    // Ends the transaction on the connection without tx knowing. A later tx.commit() has nothing
    // left to commit, so it must throw rather than look successful.
    conn.commit();
    EXPECT_THROW(tx.commit(), std::logic_error);
}

// Two connections finalize the same draft at once: the write lock is taken before the check,
// so the second sees the first's result, and its re-checking write changes nothing.
TEST_F(Transaction, TwoConnectionsRacingACheckThenWriteHaveExactlyOneWinner) {
    // Repeated because either thread may win a round; each round first puts run 1 back to an
    // unclaimed draft.
    for (int round = 0; round < 3; ++round) {
        db::connect(db_path_).execute_script(
            "UPDATE runs SET status = 'draft', finalized_by = NULL WHERE id = 1");
        std::atomic<int> ready{0};
        std::atomic<int> winners{0};
        // Each thread writes only its own slot, and the slots are read after both joins, so they
        // need no lock.
        int changed[2] = {-1, -1};
        auto finalize = [&](int who) {
            auto conn = db::connect(db_path_);
            ++ready;
            // Both threads wait until both connections are open, so that they reach the
            // transaction at nearly the same time.
            while (ready.load() < 2)
                std::this_thread::yield();
            // The write lock is taken here, so the other thread waits at this line until the first
            // one's transaction ends. Reading the status before it would let both threads see
            // 'draft'.
            db::Transaction tx(conn);
            auto row = conn.query_one("SELECT status FROM runs WHERE id = 1");
            bool was_draft = row && row->text("status") == "draft";
            // Widen the window between the check and the write.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            changed[who] = tx.execute("UPDATE runs SET status = 'final', finalized_by = ? WHERE id "
                                      "= 1 AND status = 'draft'",
                                      {std::string(1, char('a' + who))});
            // The check and the write must agree: the winner saw a draft and changed 1 row, the
            // loser saw 'final' and changed 0.
            EXPECT_EQ(changed[who] == 1, was_draft);
            // The loser doesn't commit; its transaction is rolled back when tx goes out of scope.
            if (changed[who] == 1) {
                tx.commit();
                ++winners;
            }
        };
        tw::testing::TestThread a(finalize, 0), b(finalize, 1);
        a.join();
        b.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(changed[0] + changed[1], 1);
        auto row =
            db::connect(db_path_).query_one("SELECT status, finalized_by FROM runs WHERE id = 1");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text("status"), "final");
        // The stored name must be that of the thread whose update counted: 'a' for slot 0, 'b' for
        // slot 1.
        EXPECT_EQ(row->text("finalized_by"), std::string(1, char(changed[0] == 1 ? 'a' : 'b')));
    }
}
