// The connection wrapper: Python sqlite3's transaction rules, the settings every connection gets,
// rows by name, the locked refusal, and the settings store with company records.
#include "store/db.hpp"

#include "store/schema.hpp"
#include "support/test_db.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace tw;

namespace {
class Db : public tw::testing::TempFolder {};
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
    EXPECT_THROW(c2.execute("SELECT 1; SELECT 2"), db::DatabaseError);
    EXPECT_TRUE(c2.in_transaction()); // the failed insert opened one, as in Python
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
