// Adding and deleting companies: the settings a new company starts with, the cascade of a
// deletion, and company numbers that are never handed out twice, also in a database whose
// companies table was made without AUTOINCREMENT.
#include "store/companies.hpp"
#include "store/db.hpp"
#include "store/db_migrate.hpp"
#include "support/test_db.hpp"

#include <gtest/gtest.h>

using namespace tw;

namespace {

// Three tests add and remove companies through the fixture's open connection conn_ and read the
// outcome back with plain SQL. The next one works on a file of its own: it turns the companies
// table back into one without AUTOINCREMENT, closes the file, and opens it again so that
// db::init_db has to convert it. The last test needs no database and gives CREATE statements as
// text to db::numbered_companies_sql.
class Companies : public tw::testing::EncryptedDb {};

TEST_F(Companies, ANewCompanyStartsInMichiganWithRandomStubPins) {
    const auto id = companies::add(conn_, "Acme Tool");
    conn_.commit();
    auto row = db::get_company(conn_, id);
    // Stops the test here when no row came back, since the lines below dereference it.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("name"), "Acme Tool");
    EXPECT_EQ(row->text("state"), "MI");
    EXPECT_EQ(row->text("email_pin_kind"), "random");
    EXPECT_EQ(row->integer("workweek_start_day"), 6);
    EXPECT_EQ(row->integer("is_demo"), 0);
}

TEST_F(Companies, DeletingTakesWhatHangsOffTheCompanyAndKeepsTheHistory) {
    const auto a = companies::add(conn_, "A");
    const auto b = companies::add(conn_, "B");
    // Two employees for A and one for B: after A is deleted the count must be exactly 1, which
    // shows both that all of A's went and that B's stayed.
    for (auto id : {a, a, b})
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'x', "
                      "'y')",
                      {db::Value(id)});
    // The note 'n' marks this entry, so the count below finds it whatever else the log holds.
    conn_.execute("INSERT INTO change_log (at, company_id, kind, note) VALUES "
                  "('2026-01-05 10:00:00', ?, 'company', 'n')",
                  {db::Value(a)});
    conn_.commit();
    EXPECT_TRUE(companies::remove(conn_, a));
    // Nothing here commits after the removal, so this shows that remove() leaves no transaction
    // open behind it.
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_FALSE(companies::remove(conn_, a)) << "already gone";
    // Dereferences the row unchecked, which holds because a COUNT query always gives one row; the
    // statement must name its column n.
    auto n = [&](const std::string& sql) { return conn_.query_one(sql)->integer("n"); };
    EXPECT_EQ(n("SELECT COUNT(*) AS n FROM employees"), 1);
    EXPECT_EQ(n("SELECT COUNT(*) AS n FROM change_log WHERE note = 'n'"), 1);
}

TEST_F(Companies, ANumberIsNeverGivenTwice) {
    companies::add(conn_, "A");
    const auto b = companies::add(conn_, "B");
    // B has the highest number, the one case where a plain INTEGER PRIMARY KEY would repeat
    // itself: with 1 and 2 given and 2 deleted, SQLite takes the highest left plus one, which is 2
    // again. AUTOINCREMENT remembers the 2 and gives 3.
    companies::remove(conn_, b);
    EXPECT_GT(companies::add(conn_, "C"), b);
}

// Starts from a bare path, not an open connection, because the test must close the file and open
// it a second time.
class OldCompanies : public tw::testing::TempFolder {};

TEST_F(OldCompanies, ATableWithoutAutoincrementIsMadeAgainWithItsRowsAndNumbers) {
    {
        // Today's schema with the companies table as earlier versions made it.
        auto conn = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        db::init_db(conn);
        // The gap between 1 and 5 shows whether the numbers are copied or given afresh when the
        // table is made again.
        conn.execute("INSERT INTO companies (id, name) VALUES (1, 'One')");
        conn.execute("INSERT INTO companies (id, name) VALUES (5, 'Five')");
        conn.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (5, 'Pat', "
                     "'Lee')");
        conn.commit();
        std::string sql =
            conn.query_one("SELECT sql FROM sqlite_master WHERE name = 'companies'")->text("sql");
        // The erased text is 14 characters with its leading space. If the schema no longer had the
        // word, find() would give npos and erase() would throw, so the test cannot pass without
        // having removed it.
        sql.erase(sql.find(" AUTOINCREMENT"), 14);
        // Only the first "companies", the table's own name of 9 letters, is replaced, so the copy
        // can stand beside the original until that is dropped.
        sql.replace(sql.find("companies"), 9, "companies_plain");
        // With foreign keys on, DROP TABLE first deletes the table's rows, and that would cascade
        // to the employee before the real test begins.
        conn.execute("PRAGMA foreign_keys = OFF");
        // SELECT * fits because both tables come from the same statement and so have the same
        // columns in the same order. Without the sqlite_sequence row no counter is remembered, and
        // the highest number can be learned only from the rows.
        conn.execute_script(sql + ";\nINSERT INTO companies_plain SELECT * FROM companies;\n"
                                  "DROP TABLE companies;\n"
                                  "ALTER TABLE companies_plain RENAME TO companies;\n"
                                  "DELETE FROM sqlite_sequence WHERE name = 'companies';");
        // Proves that the setup kept the employee, so a loss found later comes from init_db.
        ASSERT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM employees")->integer("n"), 1);
    }
    auto conn = db::connect(db_path_, tw::testing::TEST_DB_KEY);
    db::init_db(conn);
    auto sql = conn.query_one("SELECT sql FROM sqlite_master WHERE name = 'companies'");
    EXPECT_NE(sql->text("sql").find("AUTOINCREMENT"), std::string::npos) << sql->text("sql");
    EXPECT_EQ(conn.query_one("SELECT name FROM companies WHERE id = 5")->text("name"), "Five");
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM employees")->integer("n"), 1)
        << "making the table again deletes nothing that hangs off it";
    // The setting belongs to a connection and not to the file, and SQLite cascades only while it
    // is on, so the deletion below depends on it.
    EXPECT_EQ(conn.query_one("PRAGMA foreign_keys")->integer("foreign_keys"), 1);
    companies::remove(conn, 5);
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM employees")->integer("n"), 0)
        << "deleting still cascades";
    // Only company 1 is left, so a table without AUTOINCREMENT would give 2. Getting 6 shows that
    // the 5 was remembered although its row is gone.
    EXPECT_EQ(companies::add(conn, "Next"), 6);
    db::init_db(conn); // a second start changes nothing
    EXPECT_EQ(conn.query_one("SELECT COUNT(*) AS n FROM companies")->integer("n"), 2);
}

// The old table's statement made again with AUTOINCREMENT: where the key and the name are found,
// and the forms left as they are.
TEST(NumberedCompaniesSql, FindsTheKeyAndTheName) {
    // Stands for an empty result, so one comparison serves both kinds of case; it can't be
    // mistaken for a CREATE statement.
    const std::string none = "(left as it is)";
    // In the rewritten forms, spacing and letter case outside the name and the key stay as they
    // were, and quotes around the name are dropped. The refused ones include near misses at word
    // edges, such as KEYS, xid and INTEGERPRIMARY.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT)",
         "CREATE TABLE companies_numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)"},
        {"create table if not exists \"companies\" (\n  id  integer\tprimary key,\n name)",
         "create table if not exists companies_numbered (\n  id  integer\tprimary key "
         "AUTOINCREMENT,\n name)"},
        {"  CREATE TABLE `companies` (Id Integer Primary Key)",
         "  CREATE TABLE companies_numbered (Id Integer Primary Key AUTOINCREMENT)"},
        {"CREATE TABLE companies (company_id INTEGER, id INTEGER PRIMARY KEY)",
         "CREATE TABLE companies_numbered (company_id INTEGER, id INTEGER PRIMARY KEY "
         "AUTOINCREMENT)"},
        {"CREATE TABLE \"companies (id INTEGER PRIMARY KEY)",
         "CREATE TABLE companies_numbered (id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {"CREATE TABLE companiesx (id INTEGER PRIMARY KEY)",
         "CREATE TABLE companies_numberedx (id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {"CREATE  TABLE\tIF  NOT\nEXISTS companies(id INTEGER PRIMARY KEY)",
         "CREATE  TABLE\tIF  NOT\nEXISTS companies_numbered(id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {"CREATE TABLE companies (id INTEGER PRIMARY KEYS)", none},
        {"CREATE TABLE companies (xid INTEGER PRIMARY KEY)", none},
        {"CREATE TABLE companies (id INTEGERPRIMARY KEY)", none},
        {"CREATE TABLE companies (\"id\" INTEGER PRIMARY KEY)", none},
        {"CREATE TABLE other (id INTEGER PRIMARY KEY)", none},
        {"CREATE TABLE 'companies' (id INTEGER PRIMARY KEY)", none},
        {"CREATE TEMP TABLE companies (id INTEGER PRIMARY KEY)", none},
        {"CREATE TABLE IF NOT companies (id INTEGER PRIMARY KEY)", none},
        {"x CREATE TABLE companies (id INTEGER PRIMARY KEY)", none},
    };
    for (const auto& [sql, want] : cases)
        EXPECT_EQ(db::numbered_companies_sql(sql).value_or(none), want) << sql;
}

} // namespace
