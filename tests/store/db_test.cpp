// The connection wrapper: Python sqlite3's transaction rules, the settings every connection gets,
// rows by name, the locked refusal, and the settings store with company records.
#include "store/db.hpp"

#include "store/schema.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

using namespace tw;

using namespace std::chrono_literals;

namespace {
class Db : public tw::testing::TempFolder {};

// Another connection holding the file's write lock on a thread of its own until let go, then
// adding 1 to t's value: through a db::Transaction of this program, or as another program would,
// outside this program's queue of writers.
struct LockHolder {
    std::atomic<bool> holding{false}, let_go{false};
    tw::testing::TestThread thread;
    LockHolder(const std::string& path, bool outside_queue) {
        thread = tw::testing::TestThread([this, path, outside_queue] {
            auto c = db::connect(path);
            std::optional<db::Transaction> tx;
            if (outside_queue) {
                c.execute_script("BEGIN IMMEDIATE; UPDATE t SET v = v + 1 WHERE id = 1;");
            } else {
                tx.emplace(c);
                tx->execute("UPDATE t SET v = v + 1 WHERE id = 1");
            }
            holding = true;
            while (!let_go)
                std::this_thread::sleep_for(1ms);
            if (tx)
                tx->commit();
            else
                c.commit();
        });
        while (!holding)
            std::this_thread::sleep_for(1ms);
    }
    void release_after(std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        let_go = true;
    }
    ~LockHolder() {
        let_go = true;
        thread.join();
    }
};

std::int64_t value_of_t(const std::string& path) {
    return db::connect(path).query_one("SELECT v FROM t WHERE id = 1")->integer("v");
}

void make_t(const std::string& path) {
    db::connect(path).execute_script(
        "DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER);"
        "INSERT INTO t VALUES (1, 0);");
}
} // namespace

TEST_F(Db, TransactionsFollowPythonSqlite3) {
    {
        auto conn = db::connect(db_path_);
        EXPECT_EQ(conn.query_one("PRAGMA foreign_keys")->integer("foreign_keys"), 1);
        EXPECT_EQ(conn.query_one("PRAGMA temp_store")->integer("temp_store"), 2);
        conn.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, Name TEXT)");
        EXPECT_FALSE(conn.in_transaction());
        conn.execute("INSERT INTO t (Name) VALUES (?)", {std::string("kept")});
        EXPECT_TRUE(conn.in_transaction());
        conn.commit();
        conn.commit(); // nothing open: no error
        conn.rollback();
        conn.execute("  -- comment\n UPDATE t SET Name='dropped'");
        EXPECT_TRUE(conn.in_transaction());
    } // closed without commit: rolled back
    auto conn = db::connect(db_path_);
    auto row = conn.query_one("SELECT id, Name AS n, Name FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("N"), "kept");
    EXPECT_EQ(row->text("NAME"), "kept");
    EXPECT_EQ(std::get<std::int64_t>((*row)[0]), 1);
    EXPECT_THROW((*row)["missing"], std::out_of_range);

    conn.execute("INSERT INTO t (Name) VALUES ('pending')");
    conn.execute_script("INSERT INTO t (Name) VALUES ('script');");
    EXPECT_FALSE(conn.in_transaction()); // the script committed the pending insert first
    conn.close();
    EXPECT_EQ(db::connect(db_path_).query("SELECT * FROM t").size(), 3u);

    auto c2 = db::connect(db_path_);
    EXPECT_THROW(c2.execute("INSERT INTO t (id, Name) VALUES (1, 'dup')"), db::IntegrityError);
    // The transaction the failed insert opened went with it: left open, it would hold a read
    // that a later write of the same transaction could never turn into the write lock.
    EXPECT_FALSE(c2.in_transaction());
    EXPECT_THROW(c2.execute("SELECT 1; SELECT 2"), db::DatabaseError);
    c2.execute("INSERT INTO t (Name) VALUES ('open')");
    // A failure inside a transaction opened before keeps that transaction and its work.
    EXPECT_THROW(c2.execute("INSERT INTO t (id, Name) VALUES (1, 'dup')"), db::IntegrityError);
    EXPECT_TRUE(c2.in_transaction());
    EXPECT_EQ(c2.query("SELECT * FROM t WHERE Name = 'open'").size(), 1u);
    c2.rollback();
    c2.execute("BEGIN IMMEDIATE");
    EXPECT_TRUE(c2.in_transaction());
}

// Statements are kept prepared between runs; a kept statement must never hold the file's lock,
// must follow a changed table, and must not keep the file open after close.
TEST_F(Db, KeptStatementsHoldNoLockAndDieWithTheConnection) {
    auto a = db::connect(db_path_);
    a.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one');");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(a.query("SELECT * FROM t").size(), 1u);
    EXPECT_EQ(a.query("SELECT v FROM t WHERE v = ?", {std::string("one")}).size(), 1u);
    EXPECT_EQ(a.query("SELECT v FROM t WHERE v = ?", {std::string("two")}).size(), 0u);

    // Another connection takes the exclusive lock at once: the reader left nothing open.
    auto b = db::connect(db_path_);
    sqlite3_busy_timeout(b.handle(), 0);
    EXPECT_NO_THROW(b.execute_script("BEGIN EXCLUSIVE; ALTER TABLE t ADD COLUMN w TEXT; COMMIT;"));
    // The same text after the table changed gives the new shape.
    auto row = a.query_one("SELECT * FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), 2u);
    a.execute("INSERT INTO t VALUES ('x', 'y')");
    a.commit();

    auto open_handles = [&] {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(fd.path(), ec) == std::filesystem::path(db_path_))
                ++n;
        }
        return n;
    };
    b.close();
    EXPECT_EQ(open_handles(), 1);
    a.close();
    EXPECT_EQ(open_handles(), 0);
}

// The engine keeps no memory statistics: they take one process-wide lock on every allocation,
// which made parallel requests queue behind each other.
TEST_F(Db, TheEngineKeepsNoMemoryStatistics) {
    auto conn = db::connect(db_path_);
    conn.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x');");
    EXPECT_EQ(conn.query("SELECT v FROM t").size(), 1u);
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST_F(Db, PathsAndPlainFiles) {
    setenv("PAYROLL_DB", db_path_.c_str(), 1);
    {
        auto conn = db::connect("");
        conn.execute("CREATE TABLE x (a)");
    }
    unsetenv("PAYROLL_DB");
    EXPECT_TRUE(db::is_plaintext_file(db_path_));
    EXPECT_FALSE(db::is_plaintext_file(path("missing.db")));
    write_file(path("short.db"), "SQLite for");
    EXPECT_FALSE(db::is_plaintext_file(path("short.db")));
    write_file(path("head.db"), std::string("SQLite format 3\0garbage", 23));
    EXPECT_TRUE(db::is_plaintext_file(path("head.db")));
}

TEST_F(Db, SettingsAndCompanies) {
    auto conn = db::connect(db_path_);
    conn.execute_script(schema::script());
    EXPECT_EQ(db::get_setting(conn, "backup_keep"), "30");
    EXPECT_EQ(db::get_setting(conn, "no_such_key"), "");
    conn.execute("INSERT INTO app_settings (key, value) VALUES ('app_name', 'Ledger Bay')");
    EXPECT_EQ(db::get_setting(conn, "app_name"), "Tallyworth");
    conn.execute("INSERT INTO companies (name) VALUES ('pending')");
    db::set_setting(conn, "backup_keep", std::int64_t(12));
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(db::get_setting(conn, "backup_keep"), "12");
    db::set_setting(conn, "custom", std::string("x"));
    auto all = db::all_settings(conn);
    EXPECT_EQ(all["app_name"], "Tallyworth");
    EXPECT_EQ(all["custom"], "x");
    EXPECT_EQ(all["theme"], "auto");
    db::set_setting(conn, "app_name", std::string("ledger bay"));
    EXPECT_EQ(db::get_setting(conn, "app_name"), "ledger bay");

    conn.execute("DELETE FROM companies");
    for (auto [name, demo] :
         {std::pair{"Zeta", 0}, {"acme tools", 0}, {"Acme", 0}, {"Aaa Demo", 1}})
        conn.execute("INSERT INTO companies (name, is_demo) VALUES (?, ?)",
                     {std::string(name), std::int64_t(demo)});
    std::vector<std::string> names;
    for (const auto& r : db::list_companies(conn))
        names.push_back(r.text("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Zeta", "acme tools", "Aaa Demo"}));
    EXPECT_FALSE(db::get_company(conn, 999));

    auto company = *conn.query_one("SELECT * FROM companies WHERE name='Acme'");
    company.at("forms_legal_name") = std::string(" Jane Roe ");
    EXPECT_EQ(db::form_names(company), (std::pair<std::string, std::string>{"Jane Roe", "Acme"}));
    company.at("forms_legal_name") = std::string("ACME");
    EXPECT_EQ(db::form_names(company), (std::pair<std::string, std::string>{"Acme", ""}));

    company.at("org_501c3") = std::int64_t(1);
    company.at("org_501c3_year") = std::int64_t(2025);
    EXPECT_FALSE(db::org_501c3_in(company, std::int64_t(2024)));
    EXPECT_TRUE(db::org_501c3_in(company, std::string("2025")));
    company.at("org_501c3_year") = std::monostate{};
    EXPECT_TRUE(db::org_501c3_in(company, std::int64_t(1990)));
    company.at("org_501c3_year") = std::string("soon");
    EXPECT_TRUE(db::org_501c3_in(company, std::int64_t(2024)));
    company.at("org_501c3") = std::int64_t(0);
    EXPECT_FALSE(db::org_501c3_in(company, std::int64_t(2030)));
}

TEST_F(Db, UiaRateHistory) {
    auto conn = db::connect(db_path_);
    conn.execute_script(schema::script());
    conn.execute("INSERT INTO companies (id, name, suta_rate) VALUES (1, 'A', 0.027)");
    for (auto [date, status] : {std::pair{"2024-03-01", "final"},
                                {"2025-06-30", "final"},
                                {"2023-01-01", "void"},
                                {"2022-01-01", "draft"}})
        conn.execute("INSERT INTO payroll_runs (period_start, period_end, company_id, pay_date, "
                     "status) VALUES ('2026-01-01', '2026-01-01', 1, ?, ?)",
                     {std::string(date), std::string(status)});
    EXPECT_EQ(db::pay_years(conn, 1), (std::vector<std::int64_t>{2024, 2025}));
    auto company = *db::get_company(conn, 1);
    EXPECT_DOUBLE_EQ(db::suta_rate_for(conn, company, std::int64_t(2026)), 0.027);

    db::set_suta_rate(conn, company, 0.034, std::int64_t(2026));
    EXPECT_EQ(db::suta_rate_saved(conn, 1, std::int64_t(2024)), 0.027);
    EXPECT_EQ(db::suta_rate_saved(conn, 1, std::string("2025")), 0.027);
    EXPECT_EQ(db::suta_rate_saved(conn, 1, std::int64_t(2026)), 0.034);
    company = *db::get_company(conn, 1);
    EXPECT_DOUBLE_EQ(company.real("suta_rate"), 0.034);
    EXPECT_DOUBLE_EQ(db::suta_rate_for(conn, company, std::string("2025-06-30")), 0.027);
    EXPECT_DOUBLE_EQ(db::suta_rate_for(conn, company, std::int64_t(2030)), 0.034);
    EXPECT_DOUBLE_EQ(db::suta_rate_for(conn, company, std::int64_t(2023)), 0.034); // current rate
    EXPECT_DOUBLE_EQ(db::suta_rate_for(conn, company, std::string("n/a")), 0.034);

    db::set_suta_rate(conn, company, 0.030, std::int64_t(2024)); // a past correction
    EXPECT_DOUBLE_EQ(db::get_company(conn, 1)->real("suta_rate"), 0.034);
    EXPECT_EQ(db::seed_suta_rates(conn), 0);
    EXPECT_THROW(db::set_suta_rate(conn, company, 0.03, std::string("year")),
                 std::invalid_argument);
}

// A new database file, and the journal SQLite keeps beside it, can be read by their owner only,
// whatever the process's file-creation mask allows.
TEST_F(Db, NewDatabaseFileIsOwnerOnly) {
    const mode_t old_mask = ::umask(022);
    {
        auto conn = db::connect(db_path_);
        conn.execute("CREATE TABLE t (x)");
        conn.execute("INSERT INTO t VALUES (1)");
        struct stat st {};
        ASSERT_EQ(::stat((db_path_ + "-journal").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "journal";
        conn.commit();
    }
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(db_path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The message printed when the encryption engine is missing tells how this program installs it.
TEST(DbMessages, MissingEngineSaysToStartWithRun) {
    const std::string message = db::MISSING_SQLCIPHER;
    EXPECT_NE(
        message.find("Close this window and start Tallyworth with ./run so it can install it."),
        std::string::npos);
    EXPECT_EQ(message.find("run.bat"), std::string::npos);
    EXPECT_EQ(message.find("run.sh"), std::string::npos);
}

TEST_F(Db, ColumnsAreFoundByNameWithoutRegardToTheCaseOfLetters) {
    auto conn = db::connect(db_path_);
    auto r = conn.query_one("SELECT 1 AS City_Name, 2 AS \"x_9[\", 3 AS \"\xc3\x89t\xc3\xa9\"");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has("city_name"));
    EXPECT_TRUE(r->has("CITY_NAME"));
    EXPECT_EQ(r->integer("cItY_nAmE"), 1);
    EXPECT_EQ(r->integer("X_9["), 2);
    EXPECT_FALSE(r->has("city_nam"));
    EXPECT_FALSE(r->has("city_namf"));
    EXPECT_FALSE(r->has("x_9{")); // '[' and '{' differ by the case bit but are not letters
    EXPECT_TRUE(r->has("\xc3\x89t\xc3\xa9"));
    EXPECT_FALSE(r->has("\xc3\xa9t\xc3\xa9")); // only ASCII letters fold
}

// A write that failed while another connection held the lock, then a read on the same
// connection, then a write: the last one waits for the lock and succeeds. (The failed write's
// transaction once stayed open, the read took a read lock inside it, and the write, asking to
// turn that read into the write lock, was refused at once whatever the wait.)
TEST_F(Db, AWriteAfterAFailedWriteAndAReadWaitsForTheLockAndSucceeds) {
    for (const bool outside_queue : {false, true}) {
        make_t(db_path_);
        auto mine = db::connect(db_path_);
        std::optional<LockHolder> holder(std::in_place, db_path_, outside_queue);
        {
            db::testing::BusyWait brief(200ms);
            try {
                mine.execute("INSERT INTO t (v) VALUES (100)");
                ADD_FAILURE() << "written while the lock was held";
            } catch (const db::DatabaseError& e) {
                EXPECT_TRUE(db::is_busy(e)) << e.what();
            }
        }
        EXPECT_FALSE(mine.in_transaction()) << outside_queue;
        EXPECT_EQ(mine.query_one("SELECT v FROM t WHERE id = 1")->integer("v"), 0);
        tw::testing::TestThread letting_go([&] { holder->release_after(300ms); });
        EXPECT_NO_THROW(mine.execute("UPDATE t SET v = v + 10 WHERE id = 1")) << outside_queue;
        EXPECT_NO_THROW(mine.commit());
        letting_go.join();
        holder.reset();
        EXPECT_EQ(value_of_t(db_path_), 11) << outside_queue; // the holder's 1, then this 10
        EXPECT_EQ(db::connect(db_path_).query("SELECT * FROM t WHERE v = 100").size(), 0u);
    }
}

// When the lock is still held after the wait, the write fails as busy, in a sentence a person
// can act on, and nothing of it is left behind: no transaction open, nothing written.
TEST_F(Db, AWriteStillBusyAfterTheWaitIsToldInASentenceAndWritesNothing) {
    struct Case {
        const char* how;
        std::function<void(db::Connection&)> write;
    };
    const std::vector<Case> writes = {
        {"a statement", [](db::Connection& c) { c.execute("UPDATE t SET v = 50 WHERE id = 1"); }},
        {"a transaction",
         [](db::Connection& c) {
             db::in_write_transaction(
                 c, [](db::Transaction& tx) { tx.execute("UPDATE t SET v = 50 WHERE id = 1"); });
         }},
        {"a write opening with WITH",
         [](db::Connection& c) {
             c.execute(
                 "WITH n AS (SELECT 50 AS v) UPDATE t SET v = (SELECT v FROM n) WHERE id = 1");
         }},
    };
    for (const bool outside_queue : {false, true}) {
        for (const auto& w : writes) {
            make_t(db_path_);
            auto mine = db::connect(db_path_);
            {
                LockHolder holder(db_path_, outside_queue);
                db::testing::BusyWait brief(300ms);
                const auto start = std::chrono::steady_clock::now();
                try {
                    w.write(mine);
                    ADD_FAILURE() << w.how << " written while the lock was held";
                } catch (const db::DatabaseError& e) {
                    EXPECT_TRUE(db::is_busy(e)) << w.how;
                    EXPECT_STREQ(e.what(), "The payroll file is busy with another change; nothing "
                                           "was saved. Try again in a moment.");
                }
                const auto waited = std::chrono::steady_clock::now() - start;
                EXPECT_GE(waited, 290ms) << w.how << " " << outside_queue;
                EXPECT_LT(waited, 10s) << w.how << " " << outside_queue;
                EXPECT_FALSE(mine.in_transaction()) << w.how << " " << outside_queue;
            }
            EXPECT_EQ(value_of_t(db_path_), 1) << w.how << " " << outside_queue;
            // Once the lock is free the same write goes through.
            w.write(mine);
            mine.commit();
            EXPECT_EQ(value_of_t(db_path_), 50) << w.how << " " << outside_queue;
        }
    }
}

// A thread that holds the lock through one connection and writes through a second can never
// get it: the second is refused within the wait, not left waiting for ever.
TEST_F(Db, ASecondConnectionOfTheThreadHoldingTheLockIsRefusedWithinTheWait) {
    make_t(db_path_);
    auto first = db::connect(db_path_), second = db::connect(db_path_);
    db::Transaction tx(first);
    tx.execute("UPDATE t SET v = 5 WHERE id = 1");
    {
        db::testing::BusyWait brief(300ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(second.execute("UPDATE t SET v = 6 WHERE id = 1"), db::DatabaseError);
        EXPECT_THROW(db::Transaction{second}, db::DatabaseError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_FALSE(second.in_transaction());
    }
    tx.commit();
    second.execute("UPDATE t SET v = v + 1 WHERE id = 1");
    second.commit();
    EXPECT_EQ(value_of_t(db_path_), 6);
}

// Sixteen connections writing at once, each a read then a write that re-checks it, and each
// holding the lock a while: every one gets its turn within the wait, none is refused, and no
// write is lost. (SQLite's own wait, retrying with ever longer sleeps, let newcomers win the lock
// over writers that had waited long, until some ran out of time.)
TEST_F(Db, SixteenWritersAtOnceAllGetTheirTurn) {
    make_t(db_path_);
    constexpr int WRITERS = 16, ROUNDS = 12;
    std::atomic<int> ready{0}, failed{0}, lost{0};
    std::vector<std::string> errors(WRITERS);
    auto writer = [&](int who) {
        auto c = db::connect(db_path_);
        ++ready;
        while (ready < WRITERS)
            std::this_thread::yield();
        for (int round = 0; round < ROUNDS; ++round) {
            try {
                auto bump = [&](auto&& execute) {
                    const auto v = c.query_one("SELECT v FROM t WHERE id = 1")->integer("v");
                    std::this_thread::sleep_for(25ms);
                    if (execute("UPDATE t SET v = ? WHERE id = 1 AND v = ?",
                                db::Params{v + 1, v}) != 1)
                        ++lost;
                };
                if (who % 2) {
                    // A statement opens the transaction; the read then runs inside it.
                    c.execute("UPDATE t SET v = v WHERE id = 1");
                    bump([&](const char* sql, const db::Params& p) {
                        c.execute(sql, p);
                        return c.changes();
                    });
                    c.commit();
                } else {
                    db::in_write_transaction(c, [&](db::Transaction& tx) {
                        bump([&](const char* sql, const db::Params& p) {
                            return tx.execute(sql, p);
                        });
                    });
                }
            } catch (const std::exception& e) {
                ++failed;
                errors[static_cast<std::size_t>(who)] = e.what();
            }
        }
    };
    std::vector<tw::testing::TestThread> threads;
    for (int i = 0; i < WRITERS; ++i)
        threads.emplace_back(writer, i);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0) << ::testing::PrintToString(errors);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(value_of_t(db_path_), WRITERS * ROUNDS);
}

// A row finds a column by name as SQLite names match: ASCII case ignored, the first of two
// columns of one name, nothing for a name it lacks; also in a row as wide as employees.
TEST(RowColumns, FoundByNameIgnoringCaseFirstOfTwoWins) {
    auto conn = db::connect(":memory:");
    const auto row = *conn.query_one("SELECT 1 AS Gross, 2 AS gross, 3 AS net, 4 AS \"ÉTÉ\"");
    EXPECT_EQ(row.integer("gross"), 1);
    EXPECT_EQ(row.integer("GROSS"), 1);
    EXPECT_EQ(row.integer("Net"), 3);
    EXPECT_EQ(row.integer("ÉTÉ"), 4);
    EXPECT_FALSE(row.has("été")); // only ASCII letters match without their case
    EXPECT_FALSE(row.has("gros"));
    EXPECT_FALSE(row.has(""));
    EXPECT_THROW((void)row["missing"], std::out_of_range);
    // find() looks once for what has() and the value look for.
    for (const char* name : {"gross", "GROSS", "Net", "ÉTÉ", "été", "gros", ""})
        EXPECT_EQ(row.find(name), row.has(name) ? &row[name] : nullptr) << name;

    // Longer names: alike but for case in their first eight bytes or after them, or one byte
    // apart in either.
    const auto longer = *conn.query_one("SELECT 1 AS overpay_recovery, 2 AS tips_charged");
    EXPECT_EQ(longer.integer("OVERPAY_recovery"), 1);
    EXPECT_EQ(longer.integer("overpay_RECOVERY"), 1);
    EXPECT_EQ(longer.integer("Tips_Charged"), 2);
    EXPECT_FALSE(longer.has("overpay_recoverz"));
    EXPECT_FALSE(longer.has("overpax_recovery"));
    EXPECT_FALSE(longer.has("tips_charge"));
    EXPECT_FALSE(longer.has("tips_charged_"));

    std::string sql = "SELECT ";
    for (int i = 0; i < 300; ++i)
        sql += (i ? ", " : "") + std::to_string(i) + " AS c" + std::to_string(i);
    const auto wide = *conn.query_one(sql);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(wide.integer("C" + std::to_string(i)), i) << i;
    EXPECT_FALSE(wide.has("c300"));

    const db::Row made(
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "A", "b"}),
        {db::Value(std::int64_t(1)), db::Value(std::int64_t(2)), db::Value(std::int64_t(3))});
    EXPECT_EQ(made.integer("A"), 1);
    EXPECT_EQ(made.integer("b"), 3);
    EXPECT_TRUE(db::Row().columns().empty());
    EXPECT_FALSE(db::Row().has("a"));
}
