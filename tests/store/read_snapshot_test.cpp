// A read transaction: every statement inside it sees one state, a commit by another
// connection meanwhile included; it ends by itself, and inside an open transaction it is none.
#include "store/read_snapshot.hpp"

#include "support/test_db.hpp"

#include <chrono>

using namespace tw;
using namespace std::chrono_literals;

namespace {

class ReadSnapshot : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        db::connect(db_path_).execute_script("CREATE TABLE runs (id INTEGER PRIMARY KEY);"
                                             "INSERT INTO runs (id) VALUES (1);");
    }
    static std::int64_t count(db::Connection& conn) {
        return conn.query_one("SELECT COUNT(*) AS n FROM runs")->integer("n");
    }
};

TEST_F(ReadSnapshot, AnotherConnectionsCommitIsNotSeenHalfWay) {
    auto reader = db::connect(db_path_);
    auto writer = db::connect(db_path_);
    {
        const db::ReadSnapshot one_state(reader);
        EXPECT_TRUE(one_state.began());
        EXPECT_TRUE(reader.in_transaction());
        EXPECT_EQ(count(reader), 1);
        // With the reader's lock held the writer either waits its turn out and fails, or (in a
        // write-ahead log) commits where the reader doesn't look: the reader sees one state.
        db::testing::BusyWait brief(100ms);
        try {
            writer.execute("INSERT INTO runs (id) VALUES (2)");
            writer.commit();
        } catch (const db::DatabaseError&) {
            writer.rollback();
        }
        EXPECT_EQ(count(reader), 1);
    }
    EXPECT_FALSE(reader.in_transaction());
    writer.execute("INSERT OR IGNORE INTO runs (id) VALUES (2)");
    writer.commit();
    EXPECT_EQ(count(reader), 2) << "the next read sees the commit";
}

TEST_F(ReadSnapshot, InsideAnOpenTransactionItLeavesThatOneAlone) {
    auto conn = db::connect(db_path_);
    conn.execute("INSERT INTO runs (id) VALUES (3)"); // opens a transaction, not committed
    {
        const db::ReadSnapshot one_state(conn);
        EXPECT_FALSE(one_state.began());
        EXPECT_EQ(count(conn), 2);
    }
    EXPECT_TRUE(conn.in_transaction());
    conn.commit();
    EXPECT_EQ(count(conn), 2);
}

TEST_F(ReadSnapshot, AnExceptionInsideEndsIt) {
    auto conn = db::connect(db_path_);
    try {
        const db::ReadSnapshot one_state(conn);
        conn.query("SELECT nothing FROM nowhere");
        FAIL() << "the statement should have failed";
    } catch (const db::DatabaseError&) {
    }
    EXPECT_FALSE(conn.in_transaction());
}

} // namespace
