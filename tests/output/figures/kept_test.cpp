// What is kept while the data stands: an answer asked again with nothing committed is the kept
// one; after this thread's own writes it stands again only when they were the only commits.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "output/figures/kept.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace tw::reports {
namespace {

class Kept : public testing::EncryptedDb {
protected:
    StandingMemo<int> memo;
    int figured = 0;

    // The answer to "asked" from the memo, counting each time it is figured afresh.
    int ask() {
        return while_standing(memo, conn_, "asked", [this] { return ++figured; });
    }
    void note(const std::string& what) {
        conn_.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('note', ?)",
                      {what});
        conn_.commit();
    }
};

TEST_F(Kept, AnAnswerStandsOverThisThreadsOwnWritesAlone) {
    EXPECT_EQ(ask(), 1);
    EXPECT_EQ(ask(), 1) << "nothing committed";

    // Only this thread's own note: the answer stands after it.
    OwnWrites before = before_own_writes(conn_);
    note("handed out");
    EXPECT_EQ(ask(), 2) << "a commit is a new state";
    before = before_own_writes(conn_);
    note("handed out again");
    stands_after_own_writes(memo, conn_, before, "asked");
    EXPECT_EQ(ask(), 2) << "named again after the thread's own note";

    // Another thread's commit between: asked afresh.
    before = before_own_writes(conn_);
    note("handed out");
    std::thread([this] {
        auto other = db::connect(db_path_, testing::TEST_DB_KEY);
        other.execute("INSERT INTO app_settings (key, value) VALUES ('theirs', '1')");
        other.commit();
    }).join();
    stands_after_own_writes(memo, conn_, before, "asked");
    EXPECT_EQ(ask(), 3);

    // Inside a write nothing is kept or named again.
    db::Transaction tx(conn_);
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('note', 'not yet')");
    EXPECT_FALSE(before_own_writes(conn_).state);
    EXPECT_EQ(ask(), 4);
    EXPECT_EQ(ask(), 5);
    tx.rollback();
}

} // namespace
} // namespace tw::reports
