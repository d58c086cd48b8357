// A reader's one state: statements inside a read transaction all see the moment it began, a
// writer's commit waits for it to end, and inside an open transaction nothing more is begun.
#include "store/read_transaction.hpp"

#include "store/transaction.hpp"
#include "support/test_db.hpp"

#include <chrono>

using namespace tw;
using namespace std::chrono_literals;

namespace {

// Each test starts from one row of amount 10, so the totals below follow from it: 11 after adding
// 1, and 15 after adding 5.
class ReadTransaction : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        auto conn = db::connect(db_path_);
        conn.execute_script("CREATE TABLE lines (id INTEGER PRIMARY KEY, amount REAL);"
                            "INSERT INTO lines (amount) VALUES (10);");
    }
    static double total(db::Connection& conn) {
        return conn.query_one("SELECT SUM(amount) AS s FROM lines")->real("s");
    }
};

} // namespace

TEST_F(ReadTransaction, AWriterCommitsOnlyAfterTheReadEnds) {
    auto reader = db::connect(db_path_);
    auto writer = db::connect(db_path_);
    {
        const db::ReadTransaction one_state(reader);
        EXPECT_TRUE(one_state.began());
        EXPECT_TRUE(reader.in_transaction());
        EXPECT_DOUBLE_EQ(total(reader), 10.0);
        {
            // Declared before the transaction, so it is destroyed after it and still holds while
            // the commit is tried and the transaction ends.
            db::testing::BusyWait brief(200ms);
            db::Transaction tx(writer);
            tx.execute("INSERT INTO lines (amount) VALUES (5)");
            // The refused commit keeps nothing. The total goes from 10 to 15 once the later insert
            // commits; had this row been kept as well, it would be 20.
            EXPECT_THROW(tx.commit(), db::DatabaseError) << "the reader holds its state";
        }
        EXPECT_DOUBLE_EQ(total(reader), 10.0) << "the same state throughout";
    }
    EXPECT_FALSE(reader.in_transaction());
    db::in_write_transaction(
        writer, [](db::Transaction& tx) { tx.execute("INSERT INTO lines (amount) VALUES (5)"); });
    EXPECT_DOUBLE_EQ(total(reader), 15.0);
}

TEST_F(ReadTransaction, InsideAnOpenTransactionNothingMoreIsBegun) {
    auto conn = db::connect(db_path_);
    {
        db::Transaction tx(conn);
        tx.execute("INSERT INTO lines (amount) VALUES (1)");
        {
            const db::ReadTransaction inner(conn);
            EXPECT_FALSE(inner.began());
            // The row inserted above is not committed yet. 10 + 1 = 11 shows that the read runs
            // inside the open write transaction and not on an older state.
            EXPECT_DOUBLE_EQ(total(conn), 11.0) << "sees the writer's own work";
        }
        EXPECT_TRUE(conn.in_transaction()) << "the write is still open";
        tx.commit();
    }
    EXPECT_DOUBLE_EQ(total(conn), 11.0);
    {
        const db::ReadTransaction outer(conn);
        // Destroyed before outer, since locals go in reverse order. As nested began nothing, outer
        // has to end the transaction, and the check after the block shows that none is left open.
        const db::ReadTransaction nested(conn);
        EXPECT_TRUE(outer.began());
        EXPECT_FALSE(nested.began());
    }
    EXPECT_FALSE(conn.in_transaction());
}
