// The read snapshot: it holds one state for its life, ends itself, and leaves a caller's open
// transaction alone.
#include <gtest/gtest.h>

#include "store/read_snapshot.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace tw::db {
namespace {

class Snapshot : public tw::testing::EncryptedDb {};

TEST_F(Snapshot, HoldsOneStateUntilItEnds) {
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('snap_test', 'before')");
    conn_.commit();
    Connection other = connect(db_path_, tw::testing::TEST_DB_KEY);
    {
        ReadSnapshot snap(conn_);
        EXPECT_TRUE(conn_.in_transaction());
        EXPECT_EQ(
            conn_.query_one("SELECT value FROM app_settings WHERE key='snap_test'")->text("value"),
            "before");
        // Another connection may still read while the snapshot stands.
        EXPECT_EQ(
            other.query_one("SELECT value FROM app_settings WHERE key='snap_test'")->text("value"),
            "before");
    }
    EXPECT_FALSE(conn_.in_transaction());
    other.execute("UPDATE app_settings SET value='after' WHERE key='snap_test'");
    other.commit();
    EXPECT_EQ(
        conn_.query_one("SELECT value FROM app_settings WHERE key='snap_test'")->text("value"),
        "after");
}

// A snapshot never asks for the write lock: it begins while another connection is writing, and
// sees none of that connection's work that isn't committed.
TEST_F(Snapshot, ReadsWhileAnotherConnectionWrites) {
    conn_.commit();
    Connection other = connect(db_path_, tw::testing::TEST_DB_KEY);
    Transaction tx(other);
    tx.execute("INSERT INTO app_settings (key, value) VALUES ('snap_test', 'uncommitted')");
    {
        ReadSnapshot snap(conn_);
        EXPECT_FALSE(conn_.query_one("SELECT value FROM app_settings WHERE key='snap_test'"));
    }
    EXPECT_FALSE(conn_.in_transaction());
    tx.rollback();
}

TEST_F(Snapshot, LeavesTheCallersTransactionOpen) {
    Transaction tx(conn_);
    tx.execute("INSERT INTO app_settings (key, value) VALUES ('snap_test', 'mine')");
    {
        ReadSnapshot snap(conn_);
        EXPECT_EQ(
            conn_.query_one("SELECT value FROM app_settings WHERE key='snap_test'")->text("value"),
            "mine");
    }
    EXPECT_TRUE(conn_.in_transaction());
    tx.commit();
    EXPECT_EQ(
        conn_.query_one("SELECT value FROM app_settings WHERE key='snap_test'")->text("value"),
        "mine");
}

} // namespace
} // namespace tw::db
