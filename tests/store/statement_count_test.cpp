// The statement counter sees every statement of its thread, on any connection, and nothing of a
// trigger's own statements or of another thread.
#include <gtest/gtest.h>

#include <thread>

#include "store/statement_count.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

using Counted = testing::EncryptedDb;

TEST_F(Counted, EveryStatementOfTheThreadOnAnyConnectionButNoTriggersOwn) {
    conn_.execute_script("CREATE TABLE t (x INTEGER); CREATE TABLE seen (x INTEGER); "
                         "CREATE TRIGGER t_seen AFTER INSERT ON t BEGIN INSERT INTO seen VALUES "
                         "(NEW.x); INSERT INTO seen VALUES (NEW.x + 1); END;");
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    std::vector<std::string> run;
    {
        db::testing::StatementsCounted outer;
        {
            db::testing::StatementsCounted inner;
            conn_.execute("INSERT INTO t VALUES (?)", {std::int64_t(1)}); // opens a transaction
            conn_.commit();
            {
                db::Transaction tx(conn_);
                tx.execute("INSERT INTO t VALUES (2)");
                tx.commit();
            }
            other.query("SELECT COUNT(*) FROM seen");
            // Another thread's statements are its own.
            std::thread([&] { other.query("SELECT 1"); }).join();
            run = inner.statements();
        }
        EXPECT_EQ(outer.statements(), run);
    }
    const std::vector<std::string> expected = {
        "BEGIN IMMEDIATE",          "INSERT INTO t VALUES (?)", "COMMIT",
        "BEGIN IMMEDIATE",          "INSERT INTO t VALUES (2)", "COMMIT",
        "SELECT COUNT(*) FROM seen"};
    EXPECT_EQ(run, expected);
    EXPECT_EQ(std::get<std::int64_t>(other.query("SELECT COUNT(*) FROM seen")[0][0]), 4);
}

} // namespace
} // namespace tw
