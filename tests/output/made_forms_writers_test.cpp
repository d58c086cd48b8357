// Every writer of what a filed return or a made form reads, found from the code, and what each
// kind of write does to every such form, in one company and in a sister company of its EIN: the
// tables and columns the forms read are recorded while they are figured; each function in the
// source whose SQL writes one of those tables goes through the watch or the one question (or is
// listed below with why it needn't); and one table of writes x forms says which each write
// changes, worked out by hand and checked against the forms figured before and after it and
// against what the watch names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "engine/base/employer.hpp"
#include "output/made_forms_watch.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/made.hpp"
#include "source_functions.hpp"
#include "store/tables_seen.hpp"
#include "store/transaction.hpp"
#include "support/source_dir.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::madeforms {
namespace {

namespace fs = std::filesystem;
using namespace testing::source;

// The worked quarter's bakery with every kind of return marked filed and every kind of W-2 made
// (copies of everyone, the EFW2 file, one e-mailed), a contractor's 1099-NEC, and a sister cafe
// of its EIN paying Eve Lind 80 h x 30.00 = 2,400.00 on 03/13, whose W-2 copy alone was made.
class EveryWriter : public testing::WorkedQuarter {
protected:
    std::int64_t sister = 0, eve = 0, dana = 0, cafe_run = 0;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, testing::source_path("/tax_tables"));
        // Without the bonus (whose 250,000.00 day made the quarter semiweekly), the schedule is
        // the setting's.
        conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {runs[5]});
        conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {runs[5]});
        conn_.execute("UPDATE pay_lines SET suta_subject = gross");
        conn_.execute("UPDATE companies SET depositor_schedule='monthly', "
                      "mi_filing_frequency='monthly', efw2_kind='N', ein_shared_ok=1 WHERE id=?",
                      {cid});
        conn_.execute("UPDATE employees SET address = '1 Elm St', city = 'Lansing', state = 'MI', "
                      "zip = '48933' WHERE company_id = ?",
                      {cid});
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip, "
                      "ein_shared_ok, depositor_schedule, mi_filing_frequency, efw2_kind) VALUES "
                      "('Lakeshore Cafe', '38-1234567', '14 Main St', 'Lansing', 'MI', '48933', "
                      "1, 'monthly', 'monthly', 'N')");
        sister = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address, "
                      "city, state, zip) VALUES (?, 'Eve', 'Lind', '123-45-6790', '5 Pine St', "
                      "'Lansing', 'MI', '48933')",
                      {sister});
        eve = conn_.last_insert_rowid();
        cafe_run = payroll(sister, "2026-03-02", "2026-03-15", "2026-03-13", "final");
        Line l;
        l.gross = l.fit_wages = l.ss_wages = l.med_wages = l.state_wages = 2400;
        l.futa_wages = l.suta_wages = 2400;
        l.fit = 201.00, l.ss = 148.80, l.medicare = 34.80, l.mi_tax = 90.78;
        l.net = 2400 - 201.00 - 148.80 - 34.80 - 90.78;
        line(cafe_run, eve, l);
        conn_.execute("UPDATE pay_lines SET suta_subject = gross WHERE run_id = ?", {cafe_run});

        for (const char* form : {"941", "uia"})
            mark(cid, form, "2026-Q1");
        mark(cid, "mi5080", "2026-01");
        for (const char* form : {"940", "mi5081", "w2", "miw2", "1099"})
            mark(cid, form, "2026");
        // The bakery made copies of everyone and the file, and e-mailed Novak hers; the cafe
        // printed Eve's copy alone.
        log(cid, std::nullopt, "w2", w2forms::copies_log_note(2026));
        log(cid, std::nullopt, "viewed", w2forms::efw2_log_note(2026));
        log(sister, eve, "w2", w2forms::copies_log_note(2026));
        conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status, "
                      "sent_at) VALUES (?, 2026, ?, 'ann@example.com', 'sent', "
                      "'2026-04-22 09:00:00')",
                      {cid, emp[0]});
        conn_.execute("INSERT INTO contractors (company_id, name, kind, address, city, state, "
                      "zip) VALUES (?, 'Dana Whitfield', 'individual', '412 Elm St', 'Okemos', "
                      "'MI', '48864')",
                      {cid});
        dana = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, "
                      "amount, method) VALUES (?, ?, '2026-02-02', 2500, 'check')",
                      {cid, dana});
        conn_.commit();
    }

    std::int64_t payroll(std::int64_t company, const char* start, const char* end, const char* pay,
                         const char* status) {
        conn_.execute(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
            {company, std::string(start), std::string(end), std::string(pay), std::string(status)});
        return conn_.last_insert_rowid();
    }
    void mark(std::int64_t company, const char* form, const char* key) {
        conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                      "(?, ?, ?, '2026-04-20')",
                      {company, std::string(form), std::string(key)});
    }
    void log(std::int64_t company, std::optional<std::int64_t> employee, const char* kind,
             const std::string& note) {
        conn_.execute(
            "INSERT INTO change_log (at, company_id, employee_id, kind, entity, note) "
            "VALUES ('2026-04-21 10:00:00', ?, ?, ?, 'company', ?)",
            {company, employee ? db::Value(*employee) : db::Value(), std::string(kind), note});
    }
};

// ---- the tables and columns the forms read, and every function in the source writing them ----

// One write statement of a body: its table, the columns an UPDATE sets (none known when the
// list is built of names), and its SQL as one text (clang-format's adjacent literals joined).
struct Write {
    std::string table;
    std::optional<std::vector<std::string>> set;
    std::string sql;
};

// The SQL from `at` to the end of its literal, the pieces of one literal split over lines joined.
std::string literal_from(const std::string& b, std::size_t at) {
    std::string out;
    for (std::size_t i = at; i < b.size(); ++i) {
        if (b[i] != '"') {
            out += b[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < b.size() && (b[j] == ' ' || b[j] == '\n'))
            ++j;
        if (j < b.size() && b[j] == '"') {
            i = j;
            continue;
        }
        break;
    }
    return out;
}

std::vector<Write> writes_of(const std::string& b) {
    std::vector<Write> out;
    static const char* heads[] = {"INSERT INTO ",           "INSERT OR REPLACE INTO ",
                                  "INSERT OR IGNORE INTO ", "INSERT OR ABORT INTO ",
                                  "REPLACE INTO ",          "UPDATE ",
                                  "UPDATE OR IGNORE ",      "DELETE FROM "};
    for (const char* head : heads) {
        const std::string h = head;
        for (std::size_t at = b.find(h); at != std::string::npos; at = b.find(h, at + 1)) {
            if (at > 0 && word_char(b[at - 1]))
                continue;
            const std::string sql = literal_from(b, at);
            std::size_t end = h.size();
            while (end < sql.size() && word_char(sql[end]))
                ++end;
            Write w{sql.substr(h.size(), end - h.size()), std::nullopt, sql};
            // A table named by the program ("UPDATE " + table + ...): any table.
            if (w.table.empty() && sql == h) {
                out.push_back({"*", std::nullopt, sql});
                continue;
            }
            if (w.table.empty() || w.table == "OR")
                continue;
            if (h.rfind("UPDATE", 0) == 0) {
                // "UPDATE t SET a = ?, b = b + ? WHERE ...": a and b.
                if (sql.compare(end, 5, " SET ") != 0)
                    continue;
                const std::size_t where = sql.find(" WHERE", end);
                const std::string list = sql.substr(
                    end + 5, where == std::string::npos ? std::string::npos : where - end - 5);
                // Built of names where the literal stops before its WHERE.
                if (where != std::string::npos) {
                    std::vector<std::string> cols;
                    std::size_t depth = 0, from = 0;
                    for (std::size_t i = 0; i <= list.size(); ++i) {
                        if (i < list.size() && list[i] == '(')
                            ++depth;
                        if (i < list.size() && list[i] == ')')
                            --depth;
                        if (i == list.size() || (list[i] == ',' && depth == 0)) {
                            std::string part = list.substr(from, i - from);
                            std::size_t a = 0;
                            while (a < part.size() && !word_char(part[a]))
                                ++a;
                            std::size_t z = a;
                            while (z < part.size() && word_char(part[z]))
                                ++z;
                            // "c = c" takes the row's lock and changes nothing.
                            std::string value = part.substr(part.find('=') + 1);
                            value.erase(0, value.find_first_not_of(' '));
                            value.erase(value.find_last_not_of(' ') + 1);
                            if (part.find('=') != std::string::npos && z > a &&
                                value != part.substr(a, z - a))
                                cols.push_back(part.substr(a, z - a));
                            from = i + 1;
                        }
                    }
                    w.set = cols;
                }
            }
            out.push_back(std::move(w));
        }
    }
    return out;
}

template <class C> std::string joined(const C& items, const std::string& between) {
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : between) + i;
    return out;
}

std::string text_of(const std::set<std::string>& items, const std::string& between = " ") {
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : between) + i;
    return out;
}

// A body that asks the one question or keeps the watch: the watch over a write, the question an
// action asks from what it changes (made_forms.hpp), the tax tables' guard.
bool asks(const std::string& b) {
    for (const char* s : {"madeforms::Watch", "madeforms::ask(", "madeforms::refusal(",
                          "w2_refusal(", "made_ask::view(", "write_check(conn"})
        if (b.find(s) != std::string::npos)
            return true;
    return false;
}

// Tables the forms read that say which forms are kept, not what they say.
const std::map<std::string, std::string> KEPT_BY = {
    {"filings", "the marks of returns filed: marking one or taking it back keeps it or lets it "
                "go, through keep_now"},
    {"change_log", "what of the W-2s was made (the copies, the file): making them is what keeps "
                   "them, and the watch reads it before it records"},
    {"w2_sent_log", "the W-2s e-mailed: sending one is what keeps it"},
    {"sqlite_master", "the schema itself"},
};

// Files (or a function, by its path under src) whose calls are no way in: an upgrade of the
// schema, the demo company's making, its reset and its returns settled write no one's books; the
// composition root binds the store's hooks, which run where the store calls them (a UIA rate
// saved, inside its watch; the upgrade); a shorthand only the tests call.
const std::set<std::string> NO_WAY_IN = {"db_migrate.cpp",
                                         "demo_company.cpp",
                                         "demo.cpp",
                                         "app_factory.cpp",
                                         "output/reports/filings.cpp settle_demo",
                                         "output/contractors/contractors.cpp add_payment"};

// Writers of what the forms read that need not ask, each with why.
const std::map<std::string, std::string> NEED_NOT_ASK = {
    {"engine/line/pay_line.cpp insert_pay_line",
     "a draft's line: no form counts a payroll before finalize, which asks"},
    {"engine/run/compute.cpp save_lines", "a draft's lines figured again, as insert_pay_line"},
    {"engine/run/compute.cpp update_pay_line", "a draft's line figured again, as insert_pay_line"},
    {"engine/run/setup.cpp create_run", "a new payroll is a draft"},
    {"engine/run/correct.cpp save_correction",
     "a correction opened counts on a form only once paid on a payroll (finalize asks) or repaid "
     "in cash (asks)"},
    {"engine/run/correct.cpp cancel_correction",
     "an open correction taken back before anything of it was paid or repaid"},
    {"store/companies.cpp add", "a new company has paid no one yet"},
    {"store/fieldcrypt.cpp seal_all",
     "a value sealed (after a restore of an older book): it reads the same"},
    {"store/fieldcrypt.cpp reseal", "a sealed value sealed again under a new key reads the same"},
    {"backup/plain_db.cpp copy_rows",
     "a restore puts a whole book back as it was backed up, forms kept with it"},
    {"backup/plain_db.cpp import_plaintext", "as copy_rows"},
    {"store/schema_filings.cpp sql", "the schema's own trigger keeping the UIA rate's history"},
    {"taxes/tables/store.cpp reapply_code_owned",
     "the start-up's one upgrade of stored tables: the sections it strips are the code's own"},
    {"taxes/taxpay/facts.cpp save_fact_boxes",
     "the agencies' details and due-date rules: when a return is due, not what it says"},
    {"taxes/taxpay/facts.cpp reset_facts", "as save_fact_boxes"},
    {"views/main/paygroups.cpp add_group", "a new pay group pays no one yet"},
    {"views/main/paygroups.cpp save_list",
     "a group's name and whether it is offered: the forms read its pay frequency, which the "
     "group's own page keeps once paid"},
    {"views/main/paygroups.cpp turn", "as save_list"},
};

TEST_F(EveryWriter, EveryFunctionWritingWhatAFormReadsAsksFirst) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    const dates::Date today = dates::local_today();
    // The columns each statement reads, where it reads them (a join's, a WHERE's too), as the
    // engine's authorizer tells them, figured first so no figure comes from an earlier reading.
    std::set<std::string> sql_columns;
    sqlite3_set_authorizer(
        conn_.handle(),
        [](void* into, int action, const char* table, const char* column, const char*,
           const char*) {
            if (action == SQLITE_READ && table && column)
                static_cast<std::set<std::string>*>(into)->insert(std::string(table) + "." +
                                                                  column);
            return SQLITE_OK;
        },
        &sql_columns);
    figures(conn_, {cid, sister}, today);
    sqlite3_set_authorizer(conn_.handle(), nullptr, nullptr);

    // The tables and the names of columns the forms read, as the watch records them, with the
    // statements that read the application's settings.
    keep_all(conn_, today);
    std::set<std::string> names, tables, settings_sql;
    sqlite3_trace_v2(
        conn_.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* into, void* stmt, void*) {
            const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql.find("app_settings") != std::string::npos) {
                char* x = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
                static_cast<std::set<std::string>*>(into)->insert(x ? x : sql.c_str());
                sqlite3_free(x);
            }
            return 0;
        },
        &settings_sql);
    {
        db::testing::NamesRead n(names);
        db::TablesRead t(conn_, tables);
        figures(conn_, {cid, sister}, today);
    }
    sqlite3_trace_v2(conn_.handle(), 0, nullptr, nullptr);
    std::set<std::string> forms;
    for (const auto& k : kept(conn_, {cid, sister})) {
        forms.insert(k.form);
        for (const auto& r : k.reads) {
            const std::string bare = r.rfind("l:", 0) == 0 ? r.substr(2) : r;
            if (bare.rfind("t:", 0) == 0)
                tables.insert(bare.substr(2));
        }
    }
    // Every kind of form is among those figured.
    EXPECT_EQ(forms, (std::set<std::string>{"941", "940", "mi5080", "mi5081", "uia", "w2", "miw2",
                                            "1099", "w2made"}));
    // Found from the code, so each of these is among them without being listed there.
    for (const char* t : {"pay_lines", "payroll_runs", "employees", "companies", "prior_wages",
                          "contractors", "contractor_payments", "tax_tables", "tax_payments",
                          "setting_history", "suta_rates", "overpayment_cash"})
        EXPECT_TRUE(tables.contains(t)) << t;
    for (const auto& [t, why] : KEPT_BY)
        tables.erase(t);

    // The application settings the forms read: the keys of the ranges their statements name.
    std::set<std::string> prefixes;
    for (const auto& q : settings_sql)
        for (const char* op : {"key >= '", "key = '", "key='"})
            if (const auto at = q.find(op); at != std::string::npos)
                prefixes.insert(q.substr(at + std::strlen(op), q.find('\'', at + std::strlen(op)) -
                                                                   at - std::strlen(op)));
    const std::string keys = read_all(testing::source_path("/src/store/setting_keys.hpp"));
    const auto names_key = [&](const std::string& b, const std::string& file) {
        for (const auto& p : prefixes) {
            if (b.find('"' + p) != std::string::npos)
                return true;
            // A key built on the file's own prefix, or on one of setting_keys.hpp.
            if (b.find("PREFIX") != std::string::npos &&
                file.find("PREFIX = \"" + p) != std::string::npos)
                return true;
            for (std::size_t at = b.find("setting_keys::"); at != std::string::npos;
                 at = b.find("setting_keys::", at + 1)) {
                std::size_t z = at + 14;
                while (z < b.size() && word_char(b[z]))
                    ++z;
                const std::string name = b.substr(at + 14, z - at - 14);
                const auto def = keys.find(" " + name + "[] = \"");
                if (def != std::string::npos &&
                    keys.compare(def + name.size() + 7, p.size(), p) == 0)
                    return true;
            }
        }
        return false;
    };
    // Whether a write can change what a form reads: a row put in or taken out of a table read,
    // a column read set, a setting of the ranges read.
    // A company's and an employee's row is read whole and then by name: the names say which
    // columns a form reads of them. Of another table, the columns its statements read too.
    const auto read_of = [&](const std::string& table) {
        const bool whole = table == "companies" || table == "employees";
        std::set<std::string> out;
        for (const auto& r : conn_.query("PRAGMA table_info(" + table + ")")) {
            const std::string c = r.text("name");
            if (c != "id" &&
                (names.contains(c) || (!whole && sql_columns.contains(table + "." + c))))
                out.insert(c);
        }
        return out;
    };
    const auto feeds = [&](const Write& w, const std::string& b, const std::string& file) {
        if (w.table == "*")
            return true;
        if (!tables.contains(w.table))
            return false;
        if (w.table == "app_settings")
            return names_key(b, file);
        // A payroll not finished kept so: the forms count finished payrolls only.
        const std::string where = w.sql.substr(std::min(w.sql.find(" WHERE"), w.sql.size()));
        if (w.table == "payroll_runs" && w.sql.find("'final'") == std::string::npos &&
            (where.find("status='draft'") != std::string::npos ||
             where.find("status = 'draft'") != std::string::npos ||
             where.find("status='finalizing'") != std::string::npos))
            return false;
        if (!w.sql.starts_with("UPDATE"))
            return true;
        const auto columns = read_of(w.table);
        if (w.set)
            return std::any_of(w.set->begin(), w.set->end(),
                               [&](const std::string& c) { return columns.contains(c); });
        // Built of names: those its file names.
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& c) { return names_column(file, c); });
    };

    const auto all = sources();
    std::set<std::string> found, around;
    for (const auto& s : all) {
        if (NO_WAY_IN.contains(s.path.filename().string()))
            continue;
        const std::string file = read_all(s.path);
        const std::string where = fs::relative(s.path, testing::source_path("/src")).string();
        for (const auto& f : s.functions) {
            const std::string b = body(s, f);
            std::set<std::string> fed;
            for (const auto& w : writes_of(b))
                if (feeds(w, b, file))
                    fed.insert(w.table);
            if (fed.empty())
                continue;
            const std::string name = where + " " + f.name;
            found.insert(name);
            std::vector<std::string> way;
            if (!NEED_NOT_ASK.contains(name) && !watched(all, NO_WAY_IN, s, f, 0, asks, &way))
                around.insert(name + " (" + text_of(fed) + "), by " + joined(way, " <- "));
        }
    }
    EXPECT_TRUE(around.empty()) << "writers of what a filed or made form reads that go around "
                                   "the watch and the question:\n  "
                                << text_of(around, "\n  ");
    // Each writer excused still writes what a form reads.
    for (const auto& [name, why] : NEED_NOT_ASK)
        EXPECT_TRUE(found.contains(name)) << name << " no longer writes what a form reads";
    // The writers found: the watch's own saves and the questions' paths among them.
    EXPECT_GE(found.size(), 40u) << text_of(found, "\n");
}

} // namespace
} // namespace tw::madeforms
