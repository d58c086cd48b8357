// Schema migration and the one-time data moves that run inside its transaction.
#include "store/db_migrate.hpp"
#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "store/db.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "store/schema_gate.hpp"
#include "store/transaction.hpp"
#include "store/unique_guards.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <set>
#include <string_view>

namespace tw::db {
namespace fs = std::filesystem;
namespace {

// Wraps a name in double quotes and doubles each quote inside it, so a"b becomes "a""b" and stays
// one SQL identifier. Names can't be bound as parameters, which is why statements that need one in
// their text are built with this.
std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Looks for a table with exactly this name; a view or an index so named doesn't count. The steps
// below use it to pass over work on a database that has been made only in part.
bool has_table(Connection& conn, const std::string& table) {
    return conn.query_one("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", {table})
        .has_value();
}

std::set<std::string> columns(Connection& conn, const std::string& table) {
    std::set<std::string> out;
    for (const Row& r : conn.query_stored("PRAGMA table_info(" + quote_ident(table) + ")"))
        out.insert(r.text("name"));
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& x : list)
        if (x == item)
            return true;
    return false;
}

// The current year in the computer's local time zone, not UTC; tm_year counts from 1900.
int this_year() {
    std::time_t t = tw::clock::seconds_now();
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

// SQLite refuses ALTER TABLE ADD COLUMN with these defaults.
bool non_constant_default(const std::string& dflt) {
    // Stripped and raised to upper case first, so a default written as current_date is recognised
    // too.
    std::string u = text::upper(text::strip(dflt));
    return u == "CURRENT_TIMESTAMP" || u == "CURRENT_DATE" || u == "CURRENT_TIME" ||
           (!u.empty() && u[0] == '(');
}

bool setting_exists(Connection& conn, const std::string& key) {
    return conn.query_one("SELECT 1 FROM app_settings WHERE key=?", {key}).has_value();
}

// Relies on key being the primary key of app_settings: an existing row is replaced rather than
// joined by a second one. The table has to exist already.
void put_setting(Connection& conn, const std::string& key, const std::string& value) {
    conn.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)", {key, value});
}

// Pairs of a companies column and the value that migrate_steps writes to it on rows with
// is_demo=1. The column names are pasted into the UPDATE text while the values are bound, so the
// first half of a pair must be a plain column name. A pair whose column the database lacks is
// passed over.
const std::vector<std::pair<std::string, std::string>>& demo_numbers() {
    static const std::vector<std::pair<std::string, std::string>> d = {
        {"ein", "00-0000000"},
        {"mi_withholding_acct", "00-0000000"},
        {"mi_uia_acct", "0000000000"},
        {"ach_immediate_destination", "072000326"},
        {"ach_immediate_origin", "1000000000"},
        {"ach_company_id", "1000000000"},
        {"ach_odfi_routing", "072000326"},
        {"ach_offset_routing", ""},
        {"ach_offset_account", ""},
        {"check_routing", "072000326"},
        {"check_account", "123456789"},
        {"check_fraction", "74-32/724"},
        {"fund_gen_routing", ""},
        {"fund_gen_account", ""},
        {"fund_pay_routing", ""},
        {"fund_pay_account", ""},
    };
    return d;
}

// The statements of the script that create the named tables.
std::string statements_for(const std::vector<std::string>& tables) {
    const std::string& script = schema::script();
    std::string out;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find(';', start);
        // A last statement without a semicolon runs to the end of the script.
        if (end == std::string::npos)
            end = script.size();
        std::string stmt = text::strip(script.substr(start, end - start));
        for (const auto& t : tables) {
            std::string head = "CREATE TABLE IF NOT EXISTS " + t;
            // The character after the name must be a blank or an opening bracket. Without that
            // test, asking for suta_rates would also take a table called suta_rates_old.
            if (stmt.starts_with(head) && stmt.size() > head.size() &&
                (std::isspace((unsigned char)stmt[head.size()]) || stmt[head.size()] == '('))
                out += stmt + ";\n";
        }
        start = end + 1;
    }
    return out;
}

// Compares each table of the schema's own in-memory database (ref) with the real one and adds the
// columns the real one lacks. Existing columns are left as they are, even when their type or
// default differs from the schema.
void add_missing_columns(Connection& conn, Connection& ref, std::vector<std::string>& added) {
    for (const Row& t : ref.query("SELECT name FROM sqlite_master WHERE type='table'")) {
        std::string table = t.text("name");
        // An empty set means the table isn't there at all; making whole tables is left to the
        // schema script.
        std::set<std::string> have = columns(conn, table);
        if (have.empty())
            continue;
        for (const Row& c : ref.query_stored("PRAGMA table_info(" + quote_ident(table) + ")")) {
            std::string name = c.text("name");
            // SQLite can't add a primary key column with ALTER TABLE, so key columns are passed
            // over.
            if (have.count(name) || c.integer("pk") > 0)
                continue;
            // Just the type and the default are carried over; a NOT NULL or other constraint in
            // the schema doesn't reach a column added this way.
            std::string sql = "ALTER TABLE " + table + " ADD COLUMN " + name + " " + c.text("type");
            std::string dflt = c.is_null("dflt_value") ? "" : c.text("dflt_value");
            // The column keeps the schema's default for rows made later; rows that existed
            // before it get the migration default from added_column_moves.
            // The engine refuses a non-constant default here: add the column bare and fill the
            // existing rows, so one such column cannot fail every later migration.
            bool backfill = !dflt.empty() && non_constant_default(dflt);
            if (!dflt.empty() && !backfill)
                sql += " DEFAULT " + dflt;
            conn.execute(sql);
            if (backfill)
                conn.execute("UPDATE " + table + " SET " + name + " = " + dflt);
            // This "table.column" text, such as companies.pay_method, is what added_column_moves
            // looks for to decide which one-time moves to run, so its form must not change.
            added.push_back(table + "." + name);
        }
    }
}

// Gives prior_wages the schema's present key. SQLite can't change a table's constraints in place,
// so a new table is made under another name, filled, and renamed once the old one is dropped. It
// runs after add_missing_columns, so the old table already has the newer columns to copy.
void rebuild_prior_wages(Connection& conn, Connection& ref, std::vector<std::string>& added) {
    auto stored =
        conn.query_one("SELECT sql FROM sqlite_master WHERE type='table' AND name='prior_wages'");
    if (!stored)
        return;
    std::string sql = stored->text("sql");
    // Line breaks become blanks so that a key list broken across lines can still match the text
    // searched for next.
    for (char& c : sql)
        if (c == '\n')
            c = ' ';
    // A key list ending in "quarter, month)" marks a table that already has the monthly key, which
    // makes this step do nothing on later runs.
    if (sql.find("quarter, month)") != std::string::npos)
        return;
    auto ref_sql =
        ref.query_one("SELECT sql FROM sqlite_master WHERE type='table' AND name='prior_wages'");
    if (!ref_sql)
        return;
    std::string create = ref_sql->text("sql");
    // The schema's own statement is reused with the name changed to prior_wages_1100. Both
    // spellings are tried; once the first has matched, the second no longer occurs in the text, so
    // the suffix is added once.
    for (const std::string head :
         {"CREATE TABLE prior_wages", "CREATE TABLE IF NOT EXISTS prior_wages"}) {
        auto pos = create.find(head);
        if (pos != std::string::npos)
            create.replace(pos, head.size(), head + "_1100");
    }
    conn.execute(create);
    // Columns are copied by name, and just those both tables have, so a different column order in
    // the old table does no harm. The two lists grow in step: the nth selected expression fills
    // the nth named column.
    std::set<std::string> have = columns(conn, "prior_wages");
    std::string list, select;
    for (const Row& c : ref.query_stored("PRAGMA table_info(prior_wages)")) {
        std::string name = c.text("name");
        if (!have.count(name))
            continue;
        if (!list.empty()) {
            list += ", ";
            select += ", ";
        }
        list += name;
        // A whole-quarter row may have NULL here. SQL counts NULLs as distinct in a unique key, so
        // two such rows for one quarter would not collide; 0 makes them comparable, and
        // mark_typed_by_quarter reads 0 as the whole quarter.
        select += name == "month" ? "COALESCE(month, 0)" : name;
    }
    const std::string kept =
        " FROM prior_wages p WHERE EXISTS (SELECT 1 FROM employees e WHERE e.id=p.employee_id) "
        "AND EXISTS (SELECT 1 FROM companies c WHERE c.id=p.company_id)";
    conn.execute("INSERT INTO prior_wages_1100 (" + list + ") SELECT " + select + kept);
    // The exact opposite of the condition used for the copy, so each old row is either copied or
    // reported. It must run before the DROP, while the rows can still be read.
    Rows orphans = conn.query(
        "SELECT id, company_id, employee_id, year, quarter FROM prior_wages p WHERE NOT ("
        "EXISTS (SELECT 1 FROM employees e WHERE e.id=p.employee_id) AND "
        "EXISTS (SELECT 1 FROM companies c WHERE c.id=p.company_id))");
    for (const Row& o : orphans)
        std::cerr << "payroll WARNING: Upgrade skipped earlier-pay row " << o.text("id", "None")
                  << " (company " << o.text("company_id", "None") << ", employee "
                  << o.text("employee_id", "None") << ", " << o.text("year", "None") << " Q"
                  << o.text("quarter", "None") << "): its company or employee no longer exists.\n";
    if (!orphans.empty())
        added.push_back("prior_wages.orphans_skipped=" + std::to_string(orphans.size()));
    // The old table has to go first, since its name is needed for the new one. All this happens
    // inside migrate's transaction, so a failure between the two statements doesn't leave the
    // database without the table.
    conn.execute("DROP TABLE prior_wages");
    conn.execute("ALTER TABLE prior_wages_1100 RENAME TO prior_wages");
    // The indexes went with the old table: every one the schema makes on it, made again (read
    // from the schema's own database, so an index added to the schema later is never missed).
    for (const Row& ix : ref.query_stored("SELECT sql FROM sqlite_master WHERE type='index' AND "
                                          "tbl_name='prior_wages' AND sql IS NOT NULL")) {
        // IF NOT EXISTS is put in after the head unless it is there already (the 14 characters
        // compared are that phrase with its blank): "CREATE INDEX x ON ..." becomes "CREATE INDEX
        // IF NOT EXISTS x ON ...". Indexes that SQLite makes itself for a UNIQUE key have NULL as
        // their sql and came with the new table.
        std::string index_sql = ix.text("sql");
        for (const std::string head : {"CREATE INDEX ", "CREATE UNIQUE INDEX "})
            if (index_sql.rfind(head, 0) == 0 &&
                index_sql.compare(head.size(), 14, "IF NOT EXISTS ") != 0)
                index_sql.insert(head.size(), "IF NOT EXISTS ");
        conn.execute(index_sql);
    }
    added.push_back("prior_wages.monthly_key");
}

// A quarter's month rows, in month order, that are one total spread by calendar days as the
// quarterly form saves it: the months paid from the hire date through the last row's date, each
// month but the last dated on its last day, one city and note, and every typed amount of each
// month but the last its share of the rows' sum to the cent.
bool spread_from_quarter(const Rows& months, const std::optional<dates::Date>& hired) {
    // A single month can't show a spread, so it counts as typed for itself. The rows must be one
    // employee's, of one year and quarter, sorted by month, as the query in mark_typed_by_quarter
    // gives them.
    if (months.size() < 2)
        return false;
    const Row& last = months.back();
    const auto through = dates::read_date(last.text("through_date"));
    if (!through)
        return false;
    const int year = static_cast<int>(last.integer("year"));
    const int quarter = static_cast<int>(last.integer("quarter"));
    // Stored numbers may be anything, so they are checked before they are used as a calendar year
    // and quarter.
    if (year < 1 || year > 9999 || quarter < 1 || quarter > 4)
        return false;
    const auto parts = dates::paid_months(year, quarter, hired, *through);
    // A month missing from the rows, or one too many, means they aren't a full spread.
    if (parts.size() != months.size())
        return false;
    std::vector<double> days;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Row& r = months[i];
        if (r.integer("month") != parts[i].month ||
            r.text("through_date") != dates::iso(parts[i].end) ||
            r.text("city_name") != last.text("city_name") || r.text("note") != last.text("note"))
            return false;
        days.push_back(static_cast<double>(parts[i].days));
    }
    // Stays false when every amount is zero: zeros match any spread, so they prove nothing, and
    // such a quarter isn't marked.
    bool any = false;
    for (std::string_view key : PRIOR_INPUTS) {
        // Social security wages as typed, before the wage-base cap.
        const auto typed = [&](const Row& r) {
            return key == "ss_wages" && !r.is_null("ss_subject") ? number_or_zero(r, "ss_subject")
                                                                 : number_or_zero(r, key);
        };
        double total = 0;
        for (const Row& r : months)
            total += typed(r);
        total = rounding::r2(total);
        any = any || std::fabs(total) >= 0.005;
        // Example: rows adding up to 9000.00 over months of 31, 28 and 31 days should read
        // 3100.00, 2800.00 and 3100.00. A first month of 3000.00 shows that the months were typed
        // one by one.
        const auto shares = rounding::r2_spread(total, days);
        // The last month isn't compared: the total is the sum of the rows, so once the others
        // match, the last is what remains. The tolerance of half a cent lets floating-point noise
        // pass but not a difference of one cent.
        for (std::size_t i = 0; i + 1 < months.size(); ++i)
            if (std::fabs(typed(months[i]) - shares[i]) >= 0.005)
                return false;
    }
    return any;
}

// Earlier pay kept before its rows were marked: a whole-quarter row was typed for its quarter,
// and so were a quarter's month rows that are its total spread over them; months typed one by
// one (or uploaded by month) are their own.
void mark_typed_by_quarter(Connection& conn) {
    conn.execute("UPDATE prior_wages SET by_quarter=1 WHERE COALESCE(month,0)=0");
    // The query below joins employees for the hire date and would fail without that table; the
    // whole-quarter rows are marked by then.
    if (!has_table(conn, "employees"))
        return;
    Rows rows =
        conn.query("SELECT p.*, e.hire_date AS hired FROM prior_wages p LEFT JOIN employees e ON "
                   "e.id=p.employee_id WHERE COALESCE(p.month,0)>0 ORDER BY p.employee_id, p.year, "
                   "p.quarter, p.month");
    std::vector<std::int64_t> spread;
    // Each pass takes one run of rows with the same employee, year and quarter, from i up to but
    // not including j. The ORDER BY is what keeps such rows next to each other.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        Rows quarter;
        while (j < rows.size() &&
               rows[j].integer("employee_id") == rows[i].integer("employee_id") &&
               rows[j].integer("year") == rows[i].integer("year") &&
               rows[j].integer("quarter") == rows[i].integer("quarter"))
            quarter.push_back(rows[j++]);
        // Just the first ten characters, the length of YYYY-MM-DD, are read, so a time stored
        // after the date doesn't matter.
        const std::string hired = rows[i].text("hired");
        if (spread_from_quarter(quarter, dates::read_date(std::string_view(hired).substr(0, 10))))
            for (const Row& r : quarter)
                spread.push_back(r.integer("id"));
        i = j;
    }
    for (const std::int64_t id : spread)
        conn.execute("UPDATE prior_wages SET by_quarter=1 WHERE id=?", {id});
}

} // namespace

// Turns the stored CREATE statement of companies into one for companies_numbered with
// AUTOINCREMENT: "CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT)" becomes "CREATE
// TABLE companies_numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)". The rest of the
// text is kept as it is. Gives nothing when the key or the name isn't found in the expected form.
std::optional<std::string> numbered_companies_sql(const std::string& sql) {
    const std::string_view s(sql);
    // Words compared without case, each after at least one blank.
    auto words = [&](std::size_t at, std::initializer_list<std::string_view> list,
                     bool blanks_after) -> std::optional<std::size_t> {
        // Gives the position after the last word and its blanks, or nothing as soon as one word is
        // missing, so a caller can go on reading from the result.
        for (std::string_view w : list) {
            if (!scan::word_at(s, at, w))
                return std::nullopt;
            at += w.size();
            const std::size_t gap = scan::spaces(s, at);
            if (blanks_after && gap == 0)
                return std::nullopt;
            at += blanks_after ? gap : 0;
        }
        return at;
    };
    // The key: "id INTEGER PRIMARY KEY" as words of their own.
    std::optional<std::size_t> key_end;
    // Tries each position until the whole key phrase is found. The boundary tests keep it from
    // starting inside a longer name, such as at the end of "paid", or stopping inside one.
    for (std::size_t at = 0; !key_end && at < s.size(); ++at) {
        if (!scan::boundary(s, at) || !scan::word_at(s, at, "id"))
            continue;
        const auto before_key = words(at, {"id", "integer", "primary"}, true);
        if (before_key && scan::word_at(s, *before_key, "key") &&
            scan::boundary(s, *before_key + 3))
            key_end = *before_key + 3;
    }
    // The name: CREATE TABLE [IF NOT EXISTS] then companies, quoted or not, at the start.
    const auto after_table = words(scan::spaces(s, 0), {"create", "table"}, true);
    if (!key_end || !after_table)
        return std::nullopt;
    std::size_t prefix_end = *after_table;
    if (const auto after_if = words(prefix_end, {"if", "not", "exists"}, true))
        prefix_end = *after_if;
    // prefix_end stays before an opening quote and name_end moves past the closing one, so the
    // quotes go out together with the old name.
    std::size_t name_end = prefix_end;
    auto quote = [&](std::size_t at) { return at < s.size() && (s[at] == '"' || s[at] == '`'); };
    name_end += quote(name_end);
    if (!scan::word_at(s, name_end, "companies"))
        return std::nullopt;
    name_end += 9;
    name_end += quote(name_end);
    std::string create = sql;
    // The insertion at the key comes first because the key lies after the table name: prefix_end
    // and name_end still point to the right places afterwards.
    create.insert(*key_end, " AUTOINCREMENT");
    return create.substr(0, prefix_end) + "companies_numbered" + create.substr(name_end);
}

namespace {

// A companies table made without AUTOINCREMENT hands a deleted company's number to the next
// company added, and with it the settings, history and mail logs that still carry the number.
// The table is made again with AUTOINCREMENT, rows and numbers kept. Dropping the old table must
// not cascade, so foreign keys are off for the swap, which runs outside the migration's own
// transaction (the setting can't change inside one).
bool companies_keep_numbers(Connection& conn) {
    auto stored =
        conn.query_one("SELECT sql FROM sqlite_master WHERE type='table' AND name='companies'");
    if (!stored)
        return false;
    std::string sql = stored->text("sql");
    // A table already converted has the word in its stored statement, so the swap is done once.
    if (text::lower(sql).find("autoincrement") != std::string::npos)
        return false;
    const auto numbered = numbered_companies_sql(sql);
    if (!numbered) {
        tw::log_line("The companies table has an unexpected form; its numbers stay as they are.");
        return false;
    }
    const std::string& create = *numbered;
    // Ends any transaction still open on the connection; inside one, SQLite ignores the
    // foreign_keys setting without an error, and the DROP below could then cascade.
    conn.commit();
    conn.execute("PRAGMA foreign_keys = OFF");
    try {
        Transaction tx(conn);
        tx.execute("DROP TABLE IF EXISTS companies_numbered");
        tx.execute(create);
        // SELECT * works here because the new table comes from the old one's own statement, so
        // both have the same columns in the same order. The id values are copied too, and
        // AUTOINCREMENT goes on above the highest of them.
        tx.execute("INSERT INTO companies_numbered SELECT * FROM companies");
        // Dropping the old table and renaming the new one, not the other way about, leaves the
        // references to companies in other tables pointing to the right name.
        tx.execute("DROP TABLE companies");
        tx.execute("ALTER TABLE companies_numbered RENAME TO companies");
        tx.commit();
    } catch (...) {
        // Foreign keys are turned on again on the failure path as well, or the connection would go
        // on without enforcing them. The Transaction has left its scope by the time this handler
        // runs.
        conn.execute("PRAGMA foreign_keys = ON");
        throw;
    }
    conn.execute("PRAGMA foreign_keys = ON");
    return true;
}

// Gives a year to each employee who has a ret_other_ytd amount but no year for it: the year of
// their last finalized pay with a nonzero gross, or the current year if there is none. The
// app_settings table must exist, since the flag that this was done is stored there.
void other_employer_year(Connection& conn, std::vector<std::string>& added) {
    int year = this_year();
    int changed = 0;
    auto emp = columns(conn, "employees");
    if (emp.count("ret_other_year") && emp.count("ret_other_ytd")) {
        bool have_lines = has_table(conn, "pay_lines") && has_table(conn, "payroll_runs");
        for (const Row& e :
             conn.query("SELECT id FROM employees WHERE COALESCE(ret_other_year, 0)=0 AND "
                        "COALESCE(ret_other_ytd, 0)<>0")) {
            int y = year;
            if (have_lines) {
                auto last = conn.query_one(
                    "SELECT MAX(r.pay_date) AS d FROM pay_lines l JOIN payroll_runs r ON "
                    "r.id=l.run_id "
                    "WHERE l.employee_id=? AND r.status='final' AND COALESCE(l.gross, 0)<>0",
                    {e[0]});
                // MAX gives one row even when nothing matches, with NULL in it, so the text is
                // tested for four leading digits before it is read as a year.
                std::string d = last ? last->text("d") : "";
                bool digits = d.size() >= 4;
                for (int i = 0; digits && i < 4; ++i)
                    digits = std::isdigit((unsigned char)d[i]);
                // The year is raised to at least 2026 and then held to the current one. If this is
                // 2027, a last pay date in 2025 gives 2026 and one in 2028 gives 2027.
                if (digits)
                    y = std::min(std::max(std::stoi(d.substr(0, 4)), 2026), year);
            }
            conn.execute("UPDATE employees SET ret_other_year=? WHERE id=?",
                         {std::int64_t(y), e[0]});
            changed += conn.changes();
        }
    }
    // Stored even when no row changed, so that migrate_steps doesn't call this again and later
    // entries aren't given a year by it.
    put_setting(conn, "ret_other_year_set", std::to_string(year));
    if (changed)
        added.push_back("employees.ret_other_year (" + std::to_string(changed) + " rows)");
}

// A trigger the schema now makes otherwise: the script makes each only if it is missing, so
// one kept from an earlier version is dropped and made again as the schema has it.
void replace_changed_triggers(Connection& conn, Connection& ref, std::vector<std::string>& added) {
    for (const Row& t : ref.query_stored("SELECT name, sql FROM sqlite_master WHERE "
                                         "type='trigger' AND sql IS NOT NULL ORDER BY name")) {
        const std::string name = t.text("name");
        auto stored =
            conn.query_one("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?", {name});
        // The stored text is compared exactly, so a difference in blanks alone also replaces the
        // trigger. One that is missing is left for the schema script to make.
        if (!stored || stored->text("sql") == t.text("sql"))
            continue;
        conn.execute("DROP TRIGGER " + quote_ident(name));
        conn.execute(t.text("sql"));
        added.push_back("trigger " + name);
    }
}

// The steps in their required order, all within the caller's transaction. Columns come first
// because nearly everything after them names columns that may be new, and schema_version is
// written last because the version tests read the old one. Each change is noted in added.
void migrate_steps(Connection& conn, Connection& ref, std::vector<std::string>& added) {
    add_missing_columns(conn, ref, added);
    replace_changed_triggers(conn, ref, added);
    rebuild_prior_wages(conn, ref, added);
    auto runs = columns(conn, "payroll_runs");
    if (runs.count("status") && runs.count("finalized_at"))
        // A finalize never commits its claim on its own, so a payroll stored as being
        // finalized was left by a program that stopped: it is a draft again at once.
        conn.execute("UPDATE payroll_runs SET status='draft', finalized_at=NULL WHERE "
                     "status='finalizing'");
    added_column_moves(conn, added);
    // setting_exists and put_setting need this table, and a database being made in pieces may not
    // have it.
    conn.execute("CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT)");
    // Checks finished before each kept what it paid by workweek get their rows once, from what
    // they paid; the move waits for the engine when it is not loaded.
    if (!setting_exists(conn, "week_pay_filled") && has_table(conn, "week_pay")) {
        // The move is queued rather than run here; run_waiting_moves just below does it at once if
        // its hook is installed. The flag records that it was queued, so it isn't queued again
        // after it has run.
        move_waits(conn, WEEK_PAY_MOVE);
        put_setting(conn, "week_pay_filled", "1");
    }
    run_waiting_moves(conn);
    // Written only when something changed, so a start with nothing to do keeps the record of the
    // last migration that did something.
    if (!added.empty()) {
        std::string joined;
        for (const auto& a : added)
            joined += (joined.empty() ? "" : ", ") + a;
        put_setting(conn, "last_migration", joined);
    }
    auto comp = columns(conn, "companies");
    if (comp.count("mi_withholding_acct"))
        conn.execute("UPDATE companies SET mi_withholding_acct='00-0000000' WHERE "
                     "mi_withholding_acct='DEMO-MI-WH'");
    if (comp.count("mi_uia_acct"))
        conn.execute("UPDATE companies SET mi_uia_acct='0000000000' WHERE mi_uia_acct='DEMO-UIA'");
    // Sets the listed columns of the demo companies on each migration, not once. The placeholders
    // and the values are added in the same pass, so they stay in the same order.
    if (comp.count("is_demo")) {
        std::string set;
        Params values;
        for (const auto& [col, value] : demo_numbers()) {
            if (!comp.count(col))
                continue;
            set += (set.empty() ? "" : ", ") + col + "=?";
            values.emplace_back(value);
        }
        if (!set.empty())
            conn.execute("UPDATE companies SET " + set + " WHERE is_demo=1", values);
    }

    // The version from before this migration. With no stored version the key is {0}, which is
    // below both versions tested below, so those steps run for it too.
    auto stored = conn.query_one("SELECT value FROM app_settings WHERE key='schema_version'");
    VersionKey key =
        version_key(stored ? std::optional<std::string>(stored->text("value")) : std::nullopt);
    if (key < VersionKey{1, 10, 1} && comp.count("ret_limit_stop")) {
        conn.execute("UPDATE companies SET ret_limit_stop=1 WHERE ret_limit_stop=0 OR "
                     "ret_limit_stop IS NULL");
        if (conn.changes() > 0) {
            added.push_back("companies.ret_limit_stop=1 (N10)");
            // The notice is an extra: if it can't be saved, that is logged and the migration goes
            // on.
            try {
                put_setting(
                    conn, "ret_limit_stop_notice",
                    "This version turned on 'Stop retirement and HSA deductions at the yearly "
                    "limit' for every company. Company Setup can turn it off if you only want a "
                    "warning.");
            } catch (const DatabaseError&) {
                tw::log_ignored("Saving the notice about stopping retirement deductions");
            }
        }
    }
    if (key < VersionKey{1, 10, 2} && comp.count("email_pin_length")) {
        // The default as this database's own table declares it. Stripping the quotes makes '8' and
        // 8 read the same. The column keeps its old default through upgrades, so it shows whether
        // the table was made when 8 was the standard length.
        std::string declared;
        for (const Row& c : conn.query_stored("PRAGMA table_info(companies)"))
            if (c.text("name") == "email_pin_length" && !c.is_null("dflt_value"))
                declared = c.text("dflt_value");
        if (declared.size() >= 2 && declared.front() == '\'' && declared.back() == '\'')
            declared = declared.substr(1, declared.size() - 2);
        if (declared == "8") {
            // A length other than 8 is left as the company set it. The notice is stored only when
            // at least one company was changed.
            conn.execute("UPDATE companies SET email_pin_length=12 WHERE email_pin_length=8");
            int n = conn.changes();
            if (n > 0) {
                added.push_back("companies.email_pin_length=12 (" + std::to_string(n) + ")");
                put_setting(
                    conn, "stub_pin_length_notice",
                    "Tallyworth 1.10.2 changed the random stub PIN length from 8 to 12 digits (a "
                    "longer PIN keeps emailed pay stubs safer). PINs already made are unchanged; "
                    "Email settings can set another length.");
            }
        }
    }
    // The tax tables clean up their own documents after the schema (taxtables::after_schema).
    if (key < VersionKey{1, 10, 2} && has_table(conn, "tax_tables"))
        put_setting(conn, TAX_TABLES_CLEANUP_DUE, "1");
    if (!setting_exists(conn, "ret_other_year_set"))
        other_employer_year(conn, added);

    // Makes these three tables if they are missing, with the text taken from the schema script so
    // there is one definition of each. It must come before the seeding below, which needs
    // suta_rates.
    std::string block = statements_for({"prior_mi_paid", "suta_rates", "import_mappings"});
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find(';', start);
        if (end == std::string::npos)
            end = block.size();
        std::string piece = text::strip(block.substr(start, end - start));
        if (!piece.empty())
            conn.execute(piece);
        start = end + 1;
    }

    if (!setting_exists(conn, "suta_rates_seeded")) {
        int n = has_table(conn, "suta_rates") && has_table(conn, "payroll_runs")
                    ? seed_suta_rates(conn)
                    : 0;
        // Set whether or not any rows were made, so rates deleted later aren't seeded again.
        put_setting(conn, "suta_rates_seeded", "1");
        if (n)
            added.push_back("suta_rates (" + std::to_string(n) + " rows)");
    }
    // Changes the name only where it still equals the old default; a name the user chose doesn't
    // match and stays.
    conn.execute("UPDATE app_settings SET value=? WHERE key='app_name' AND value=?",
                 {std::string(DEFAULT_APP_NAME), std::string(OLD_DEFAULT_APP_NAME)});
    if (conn.changes() > 0)
        added.push_back(std::string("app_settings.app_name=") + DEFAULT_APP_NAME);
    // Last, after every version test has read the old value, and in the same transaction: if a
    // step fails, the old version stays and the next migration tries all the steps again.
    put_setting(conn, "schema_version", SCHEMA_VERSION);
}

} // namespace

// Written to app_settings by migrate_steps, compared as exact text by backup_before_upgrade, and
// part of the backup's file name. While it stays the same, an upgraded database gets no new
// backup.
const char* const SCHEMA_VERSION = "1.10.2";

// Values for rows that existed before the column did, as table, column and SQL text. The third
// part is pasted into the UPDATE, so a text value carries its own quotes, as in 'full'.
const std::vector<std::tuple<std::string, std::string, std::string>>& migration_defaults() {
    static const std::vector<std::tuple<std::string, std::string, std::string>> d = {
        {"companies", "email_pin_length", "12"},
        {"companies", "sick_midyear_mode", "'full'"},
        {"companies", "esta_increase_timing", "'immediate'"},
    };
    return d;
}

// Collects the runs of digits as numbers, so that 1.9 sorts below 1.10, which comparing text would
// get wrong. "1.10.2" gives {1, 10, 2}; no digits at all gives {0}. A shorter key sorts below a
// longer one that begins the same: {1, 10} is less than {1, 10, 1}.
VersionKey version_key(const std::optional<std::string>& stored) {
    VersionKey key;
    std::string s = stored.value_or("");
    for (std::size_t i = 0; i < s.size();) {
        if (!std::isdigit((unsigned char)s[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && std::isdigit((unsigned char)s[j]))
            ++j;
        // At most 18 digits of a run are read, which fits a 64-bit number, so a damaged version
        // text can't make stoll throw for overflow.
        key.push_back(std::stoll(s.substr(i, std::min<std::size_t>(j - i, 18))));
        i = j;
    }
    if (key.empty())
        key.push_back(0);
    return key;
}

// One-time data moves, each run only when its column is in added, that is, in the migration that
// made the column. Running one again later would overwrite what users have entered since.
void added_column_moves(Connection& conn, const std::vector<std::string>& added) {
    for (const auto& [table, column, dflt] : migration_defaults())
        if (contains(added, table + "." + column))
            conn.execute("UPDATE " + table + " SET " + column + "=" + dflt);
    // The first matching WHEN wins, so the combined cases must stand before the single ones.
    // Direct deposit and checks both on, with no check_method, gives dd_printed; both off with
    // handwritten checks still gives handwritten.
    if (contains(added, "companies.pay_method"))
        conn.execute(
            "UPDATE companies SET pay_method = CASE "
            "WHEN COALESCE(feature_direct_deposit,0)=1 AND COALESCE(feature_checks,0)=1 AND "
            "COALESCE(check_method,'printed')='handwritten' THEN 'dd_handwritten' "
            "WHEN COALESCE(feature_direct_deposit,0)=1 AND COALESCE(feature_checks,0)=1 THEN "
            "'dd_printed' "
            "WHEN COALESCE(feature_direct_deposit,0)=1 THEN 'direct_deposit' "
            "WHEN COALESCE(check_method,'printed')='handwritten' THEN 'handwritten' "
            "WHEN COALESCE(feature_checks,0)=1 THEN 'printed' ELSE 'other' END");
    // Matches quarterly keys such as 2026-Q1: seven characters, with "-Q" at positions 5 and 6.
    if (contains(added, "tax_payments.with_return"))
        conn.execute("UPDATE tax_payments SET with_return=1 WHERE kind='941' AND "
                     "length(period_key)=7 AND substr(period_key, 5, 2)='-Q'");
    if (contains(added, "employees.w4_version"))
        conn.execute("UPDATE employees SET w4_version='2020'");
    if (contains(added, "employees.fit_exempt_year"))
        conn.execute("UPDATE employees SET fit_exempt_year=? WHERE COALESCE(fit_exempt,0)=1",
                     {std::int64_t(this_year())});
    // The old step3 amount moves to the new column, and w4_step3_migrated keeps a copy of it where
    // it wasn't zero; NULL there means nothing was carried over.
    if (contains(added, "employees.w4_other_credits"))
        conn.execute("UPDATE employees SET w4_other_credits=COALESCE(step3,0), "
                     "w4_step3_migrated=CASE WHEN COALESCE(step3,0)<>0 THEN step3 ELSE NULL END");
    // The same constant is the name add_missing_columns records and the name of the queued move,
    // so it must stay equal to the table and column name.
    if (contains(added, WEEK_SCHEDULE_MOVE)) {
        if (hooks().schedule_convert_all)
            hooks().schedule_convert_all(conn);
        else
            move_waits(conn, WEEK_SCHEDULE_MOVE);
    }
    if (contains(added, "prior_wages.by_quarter"))
        mark_typed_by_quarter(conn);
    // Pay before this program kept cash and charged tips in one box, counted as paid in the
    // checks: they stay so, in the box of the tips the checks paid, so the year's tips (W-2 box
    // 12 TP), its social security tips and its take-home pay read as they always have.
    if (contains(added, "prior_wages.tips_charged"))
        conn.execute("UPDATE prior_wages SET tips_charged = tips_cash, tips_cash = 0 WHERE "
                     "COALESCE(tips_cash, 0) <> 0");
    // The flag has to be set before the override is cleared, because it is worked out from it: an
    // override of 25 sets the flag, one of 8 doesn't, and both are then emptied.
    if (contains(added, "companies.esta_force_large")) {
        conn.execute(
            "UPDATE companies SET esta_force_large=1 WHERE COALESCE(employer_size_override,0)>10");
        conn.execute("UPDATE companies SET employer_size_override=NULL");
    }
}

// The app_settings key under which the names of the waiting moves are kept, as a JSON array of
// strings.
const char* const MOVES_WAITING = "moves_waiting";
// These names are stored in users' databases. If one were changed, run_move would no longer know a
// move queued under the old name and would leave it waiting.
const char* const WEEK_SCHEDULE_MOVE = "employees.week_schedule";
const char* const WEEK_PAY_MOVE = "week_pay.fill";

namespace {

constexpr std::string_view REFIGURE_PREFIX = "prior.refigure_company:";
constexpr std::string_view DRAFT_PREFIX = "engine.compute_run:";

// Reads the number after the prefix, which the caller must have checked for. The whole rest must
// be digits that fit 64 bits, with at most a leading minus; an empty, mixed or overflowing rest
// gives nothing.
std::optional<std::int64_t> id_after(const std::string& move, std::string_view prefix) {
    const std::string digits = move.substr(prefix.size());
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

// A draft's lines figured again; one that can't be figured keeps its lines, and its Calculate
// says why, so the upgrade itself never fails on it.
void refigure_draft_now(Connection& conn, std::int64_t run_id) {
    // The run may have been finalized or deleted while the move waited; then there is nothing to
    // figure.
    if (!conn.query_one("SELECT 1 FROM payroll_runs WHERE id=? AND status='draft'", {run_id}))
        return;
    try {
        hooks().refigure_draft(conn, run_id);
    } catch (const std::exception&) {
        log_line("Draft payroll #" + std::to_string(run_id) +
                 " could not be figured again after the upgrade; press Calculate on it.");
    }
}

void store_waiting(Connection& conn, const std::vector<std::string>& moves) {
    // With nothing left to wait for, the row is removed rather than kept as an empty list.
    if (moves.empty()) {
        conn.execute("DELETE FROM app_settings WHERE key=?", {std::string(MOVES_WAITING)});
        return;
    }
    put_setting(conn, MOVES_WAITING, nlohmann::json(moves).dump());
}

// Runs one waiting move when its hook is installed; false when it must wait on.
bool run_move(Connection& conn, const std::string& move) {
    if (move == WEEK_SCHEDULE_MOVE) {
        if (!hooks().schedule_convert_all)
            return false;
        hooks().schedule_convert_all(conn);
        return true;
    }
    if (move == WEEK_PAY_MOVE) {
        if (!hooks().fill_week_pay)
            return false;
        hooks().fill_week_pay(conn);
        return true;
    }
    if (move.starts_with(REFIGURE_PREFIX)) {
        if (!hooks().refigure_company)
            return false;
        const std::string digits = move.substr(REFIGURE_PREFIX.size());
        std::int64_t id = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // A company deleted meanwhile has nothing left to refigure.
        if (ec == std::errc() && end == digits.data() + digits.size())
            if (auto company = get_company(conn, id))
                hooks().refigure_company(conn, *company);
        // Also true when the number can't be read or the company is gone, so the move leaves the
        // queue instead of being tried on every start.
        return true;
    }
    if (move.starts_with(DRAFT_PREFIX)) {
        if (!hooks().refigure_draft)
            return false;
        if (auto id = id_after(move, DRAFT_PREFIX))
            refigure_draft_now(conn, *id);
        return true;
    }
    return false; // a move of a later version, kept for it
}

} // namespace

// The name to queue for a company, read back by run_move: 42 gives prior.refigure_company:42.
std::string refigure_move(std::int64_t company_id) {
    return std::string(REFIGURE_PREFIX) + std::to_string(company_id);
}

// Figures the draft now if the engine's hook is installed, otherwise queues it under its number
// for run_waiting_moves. Callers needn't know which of the two happened.
void refigure_draft_or_wait(Connection& conn, std::int64_t run_id) {
    if (hooks().refigure_draft)
        refigure_draft_now(conn, run_id);
    else
        move_waits(conn, std::string(DRAFT_PREFIX) + std::to_string(run_id));
}

std::vector<std::string> moves_waiting(Connection& conn) {
    std::vector<std::string> out;
    // May be asked of a database that has no settings table yet; that counts as nothing waiting.
    if (!has_table(conn, "app_settings"))
        return out;
    auto row =
        conn.query_one("SELECT value FROM app_settings WHERE key=?", {std::string(MOVES_WAITING)});
    if (!row)
        return out;
    // Parsed without exceptions: damaged text gives a discarded value, which isn't an array, so
    // the list reads as empty. Entries that aren't strings are passed over.
    auto list = nlohmann::json::parse(row->text("value"), nullptr, false);
    if (list.is_array())
        for (const auto& m : list)
            if (m.is_string())
                out.push_back(m.get<std::string>());
    return out;
}

void move_waits(Connection& conn, const std::string& move) {
    // Made here as well because migrate_steps calls added_column_moves, which may queue a move,
    // before it makes this table itself.
    conn.execute("CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT)");
    auto moves = moves_waiting(conn);
    // A move asked for twice is queued once, and it keeps its first place in the order.
    if (!contains(moves, move))
        moves.push_back(move);
    store_waiting(conn, moves);
}

// Runs the waiting moves in the order they were queued and returns the names of those that ran.
// Those whose hook isn't installed, or whose name isn't known, stay queued in the same order. An
// exception from a hook ends the pass before the list is stored.
std::vector<std::string> run_waiting_moves(Connection& conn) {
    std::vector<std::string> ran, left;
    const auto moves = moves_waiting(conn);
    for (const auto& m : moves)
        (run_move(conn, m) ? ran : left).push_back(m);
    if (!ran.empty())
        store_waiting(conn, left);
    return ran;
}

// Builds the current schema in an empty in-memory database and brings conn up to it, so the schema
// script is the one description of what tables should look like. Returns a note for each change
// made.
std::vector<std::string> migrate(Connection& conn) {
    Connection ref = connect(":memory:");
    ref.execute_script(schema::script());
    std::vector<std::string> added;
    // Ends what the caller left open, so that the steps below run in a transaction of their own
    // and are kept or undone together.
    conn.commit();
    {
        Transaction tx(conn);
        migrate_steps(conn, ref, added);
        schema::add_unique_guards(conn);
        tx.commit();
    }
    // Every column they name is there now; a database being made in pieces has no lines yet.
    if (has_table(conn, "pay_lines"))
        conn.execute_script(schema::late_indexes());
    ref.close();
    return added;
}

// Makes a new database or upgrades an old one. The script first makes whatever tables are missing
// and leaves existing ones alone, then the companies table is swapped if it needs to be, and
// migrate does the rest. The swap can't be moved into migrate, whose transaction would keep
// foreign keys on.
void init_db(Connection& conn) {
    const schema_gate::Making making;
    conn.execute_script(schema::script());
    conn.commit();
    if (companies_keep_numbers(conn))
        conn.execute_script(schema::script()); // the indexes of the table made again
    migrate(conn);
}

// Copies the database file before an upgrade and returns the copy's path. Returns nothing when no
// copy is made: the version is already current, the database is in memory, it has no companies
// table, or a copy for this version exists. A failure to read or write throws instead.
std::optional<std::string> backup_before_upgrade(Connection& conn, const std::string& path) {
    std::optional<std::string> stored;
    try {
        if (auto row = conn.query_one("SELECT value FROM app_settings WHERE key='schema_version'"))
            stored = row->text("value");
    } catch (const DatabaseError&) {
        // no settings table yet: a new database has no version to compare
    }
    if (path.empty() || path == ":memory:" || stored == std::optional<std::string>(SCHEMA_VERSION))
        return std::nullopt;
    if (!conn.query_one("SELECT 1 FROM sqlite_master WHERE name='companies'"))
        return std::nullopt;
    // For payroll.db this gives payroll.db.before-1.10.2.bak, next to the database.
    std::string copy = path + ".before-" + SCHEMA_VERSION + ".bak";
    std::error_code ec;
    // An existing copy is kept: it dates from an earlier attempt at this upgrade, and writing over
    // it could replace the older state with a half-upgraded one.
    if (fs::exists(copy, ec))
        return std::nullopt;
    // In WAL mode, recent commits may still be in the separate -wal file. The checkpoint moves
    // them into the main file, the one that is copied here.
    conn.query("PRAGMA wal_checkpoint(TRUNCATE)");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), path);
    // Written under a temporary name and renamed, so a copy that fails half way leaves no file
    // under the final name to stop the next attempt.
    atomic_file::Writer out(copy, st.st_mode & 07777, atomic_file::Sync::forced);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path + " to copy it.");
    // Copied in pieces of 1 MiB, so a large database doesn't have to fit in memory.
    std::string buffer(1 << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // count: a file of 2.5 MiB is written as 1, 1 and 0.5. Hence the write depends on gcount
        // and not on the stream's state.
        std::streamsize n = in.gcount();
        if (n > 0)
            out.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // Tells a read error from the normal end of the file. Throwing before commit keeps a partial
    // copy from getting the final name.
    if (in.bad())
        throw std::runtime_error("Cannot read " + path + " to copy it.");
    out.commit();
    // The copy takes the original's access and change times and its permissions. The results of
    // both calls are ignored, so a copy whose times can't be set is still returned.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
    ::chmod(copy.c_str(), st.st_mode & 07777);
    return copy;
}

// The copy must come first, because init_db changes the tables and stores the new version. If the
// copy throws, init_db isn't reached and the database isn't upgraded.
std::optional<std::string> backup_and_init_db(Connection& conn, const std::string& path) {
    auto copy = backup_before_upgrade(conn, path);
    init_db(conn);
    return copy;
}

} // namespace tw::db
