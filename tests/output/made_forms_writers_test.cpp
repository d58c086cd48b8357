// Every writer of what a filed return or a made form reads, found from the code, and what each
// kind of write does to every such form, in one company and in a sister company of its EIN: the
// tables and columns the forms read are recorded while they are figured; each function in the
// source whose SQL writes one of those tables goes through the watch or the one question (or is
// listed below with why it needn't); and one table of writes x forms says which each write
// changes, worked out by hand and checked against the forms figured before and after it and
// against what the watch names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
        filed_monthly();
        conn_.execute("UPDATE companies SET ein_shared_ok=1 WHERE id=?", {cid});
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
        eve_paid(cafe_run, 2400, 201.00, 148.80, 34.80, 90.78);

        for (const char* form : {"941", "uia"})
            mark(cid, form, "2026-Q1");
        mark(cid, "mi5080", "2026-01");
        for (const char* form : {"940", "mi5081", "w2", "miw2", "city_annual", "1099"})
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
    // Eve's line of `run`: every dollar of `gross` wages for every tax, all of it subject to UIA.
    void eve_paid(std::int64_t run, double gross, double fit, double ss, double medicare,
                  double mi_tax) {
        Line l;
        l.gross = l.fit_wages = l.ss_wages = l.med_wages = l.state_wages = gross;
        l.futa_wages = l.suta_wages = gross;
        l.fit = fit, l.ss = ss, l.medicare = medicare, l.mi_tax = mi_tax;
        l.net = gross - fit - ss - medicare - mi_tax;
        line(run, eve, l);
        conn_.execute("UPDATE pay_lines SET suta_subject = gross WHERE run_id = ?", {run});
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
// action asks from what it changes (made_forms.hpp, or a page's through views/shared/made_ask,
// which keeps its tick for the page), the tax tables' guard.
bool asks(const std::string& b) {
    for (const char* s :
         {"madeforms::Watch", "madeforms::ask(", "madeforms::refusal(", "made_ask::ask(",
          "made_ask::refusal(", "w2_refusal(", "made_ask::view(", "write_check(conn"})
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
                                            "city_annual", "1099", "w2made"}));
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

// ---- what each kind of write changes of every form, in the bakery and across its EIN ----

// The forms as columns: each return of the employer (one, whichever company of the EIN it is
// seen from), and the W-2s made in each company.
const std::vector<std::string> FORMS = {"941",  "940",  "5080", "5081",     "uia",     "w2",
                                        "miw2", "city", "1099", "w2made A", "w2made B"};

std::string column_of_form(const std::string& form) {
    if (form == "mi5080")
        return "5080";
    if (form == "mi5081")
        return "5081";
    if (form == "city_annual")
        return "city";
    return form;
}

// The column a form the watch names is in, by its words.
std::string column_of_named(const std::string& what) {
    const std::pair<const char*, const char*> words[] = {
        {"Form 941 of", "941"},
        {"Form 940", "940"},
        {"Form 5080", "5080"},
        {"Form 5081", "5081"},
        {"UIA wage/tax report", "uia"},
        {"W-2s and W-3 filed with SSA", "w2"},
        {"W-2s filed with Michigan Treasury", "miw2"},
        {"city withholding reconciliation", "city"},
        {"Forms 1099-NEC", "1099"}};
    for (const auto& [w, column] : words)
        if (what.find(w) != std::string::npos)
            return column;
    if (what.find(" W-2 of ") != std::string::npos)
        return what.find("(Lakeshore Cafe)") != std::string::npos ? "w2made B" : "w2made A";
    return "unknown: " + what;
}

TEST_F(EveryWriter, EachKindOfWriteChangesTheFormsItReachesAndTheWatchNamesThem) {
    clock::testing::Scope day{"2026-05-12T10:00:00", true};
    const dates::Date today = dates::local_today();
    keep_all(conn_, today);
    const std::int64_t table = taxtables::table_for_date(conn_, "2026-06-30").id;
    const auto table_set = [&](const char* part, const char* key, double v) {
        auto doc = nlohmann::json::parse(
            conn_.query_one("SELECT data FROM tax_tables WHERE id = ?", {table})->text("data"));
        doc[part][key] = v;
        conn_.execute("UPDATE tax_tables SET data = ? WHERE id = ?", {doc.dump(), table});
    };
    const auto set = [&](std::int64_t company, const char* column, const db::Value& v) {
        conn_.execute(std::string("UPDATE companies SET ") + column + " = ? WHERE id = ?",
                      {v, company});
    };
    const auto earlier_pay = [&](std::int64_t company, std::int64_t employee) {
        // Subject to UIA, as pay before the program is saved: the UIA report's gross.
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross, fit_wages, ss_wages, med_wages, state_wages, "
                      "suta_wages, suta_subject) VALUES (?, ?, 2026, 1, '2026-01-02', 500, 500, "
                      "500, 500, 500, 500, 500)",
                      {company, employee});
    };
    const auto void_run = [&](std::int64_t run) {
        conn_.execute("UPDATE payroll_runs SET status = 'void' WHERE id = ?", {run});
    };
    const auto delete_run = [&](std::int64_t run) {
        conn_.execute("DELETE FROM pay_lines WHERE run_id = ?", {run});
        conn_.execute("DELETE FROM payroll_runs WHERE id = ?", {run});
    };
    // A draft of the cafe paying Eve 1,000.00 on 03/27, to be finalized.
    std::int64_t cafe_draft = 0;
    const auto cafe_draft_made = [&] {
        cafe_draft = payroll(sister, "2026-03-16", "2026-03-29", "2026-03-27", "draft");
        eve_paid(cafe_draft, 1000, 60.00, 62.00, 14.50, 37.83);
    };
    const std::int64_t A = cid, B = sister;
    struct Case {
        const char* what;
        std::int64_t in; // the company whose write it is
        std::function<void()> prepare, write;
        std::set<std::string> want;
    };
    // The W-2s filed with SSA are the employer's return, kept once, as the bakery that marked
    // them filed made them; each company's W-2s made are those it made itself: the bakery's
    // copies of everyone, the cafe's of Eve alone. A change of the bakery's people reaches the
    // bakery's; one of Eve's, both.
    const std::set<std::string> w2s = {"w2", "miw2", "city", "w2made A", "w2made B"};
    const std::set<std::string> w2s_a = {"w2", "miw2", "city", "w2made A"};
    const auto with = [](std::set<std::string> a, std::initializer_list<const char*> more) {
        for (const char* m : more)
            a.insert(m);
        return a;
    };
    const std::vector<Case> cases = {
        // The lines name no table of their own: the filed UIA report reads the year's base,
        // Novak's 9,000.00 of Q1 capped at 5,000.00; the 941's social security at 12.6 %.
        {"tax table: 2026 UIA wage base 5,000",
         A,
         {},
         [&] { table_set("suta", "wage_base_qualified", 5000); },
         {"uia"}},
        {"tax table: social security rate 6.3 %",
         A,
         {},
         [&] { table_set("fica", "ss_rate", 0.063); },
         {"941"}},
        // Nothing a form reads.
        {"company phone", A, {}, [&] { set(A, "phone", std::string("517-555-0100")); }, {}},
        {"check number", A, {}, [&] { set(A, "check_next_number", std::int64_t{5001}); }, {}},
        // The 940's line 4 and the FUTA owed: a 501(c)(3) pays none; kept in step in the cafe.
        {"501(c)(3) from 2026",
         A,
         {},
         [&] {
             set(A, "org_501c3", std::int64_t{1});
             set(A, "org_501c3_year", std::int64_t{2026});
             employer::keep_in_step(conn_, *db::get_company(conn_, A));
         },
         {"940"}},
        // Boxes c of the bakery's W-2s made; a return (the W-2s filed) isn't amended for it.
        {"company address",
         A,
         {},
         [&] { set(A, "address", std::string("99 Lake Dr")); },
         {"w2made A"}},
        // The filed schedule, frequency and rate of Q1 and January are kept.
        {"deposit schedule semiweekly",
         A,
         {},
         [&] { set(A, "depositor_schedule", std::string("semiweekly")); },
         {}},
        {"Michigan frequency quarterly",
         A,
         {},
         [&] { set(A, "mi_filing_frequency", std::string("quarterly")); },
         {}},
        {"UIA rate 2026 3 %",
         A,
         {},
         [&] { db::set_suta_rate(conn_, *db::get_company(conn_, A), 0.03, std::int64_t{2026}); },
         {}},
        // The history the Q1 return was filed on, rewritten: its month rows become Schedule B.
        {"deposit schedule's history",
         A,
         {},
         [&] {
             conn_.execute("INSERT OR REPLACE INTO setting_history (company_id, name, from_day, "
                           "value) VALUES (?, 'depositor_schedule', '0000-01-01', 'semiweekly')",
                           {A});
         },
         {"941"}},
        // Novak's SSN and name are on the UIA report's rows and her W-2 (not the cafe's).
        {"employee SSN",
         A,
         {},
         [&] { conn_.execute("UPDATE employees SET ssn = '123-45-6799' WHERE id = ?", {emp[0]}); },
         with(w2s_a, {"uia"})},
        {"employee last name",
         A,
         {},
         [&] { conn_.execute("UPDATE employees SET last_name = 'Reyes' WHERE id = ?", {emp[0]}); },
         with(w2s_a, {"uia"})},
        {"employee address",
         A,
         {},
         [&] {
             conn_.execute("UPDATE employees SET address = '7 Birch Rd' WHERE id = ?", {emp[0]});
         },
         w2s_a},
        // A finished check keeps what it was figured with.
        {"employee W-4",
         A,
         {},
         [&] {
             conn_.execute("UPDATE employees SET filing_status = 'married', w4_children = 2 "
                           "WHERE id = ?",
                           {emp[0]});
         },
         {}},
        // 500.00 more wages in Q1, through 01/02: the 941's line 2, the 940's payments, the
        // gross wages of January's 5080 and of the year's 5081, the UIA report's gross, the W-2s.
        {"earlier pay of Q1",
         A,
         {},
         [&] { earlier_pay(A, emp[0]); },
         with(w2s_a, {"941", "940", "5080", "5081", "uia"})},
        {"contractor's address",
         A,
         {},
         [&] { conn_.execute("UPDATE contractors SET address = '9 Oak Ave'"); },
         {"1099"}},
        {"contractor payment",
         A,
         {},
         [&] {
             conn_.execute("INSERT INTO contractor_payments (company_id, contractor_id, "
                           "pay_date, amount, method) VALUES (?, ?, '2026-03-02', 500, 'check')",
                           {A, dana});
         },
         {"1099"}},
        // A 941 deposit of March: the return's deposits and balance; a Michigan payment of
        // January: the 5080's and the 5081's payments.
        {"941 deposit",
         A,
         {},
         [&] {
             conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, "
                           "method, paid_date) VALUES (?, '941', '2026-03', 100, 'eftps', "
                           "'2026-04-10')",
                           {A});
         },
         {"941"}},
        {"Michigan payment",
         A,
         {},
         [&] {
             conn_.execute("INSERT INTO tax_payments (company_id, kind, period_key, amount, "
                           "method, paid_date) VALUES (?, 'mi_wh', '2026-01', 100, 'eft', "
                           "'2026-02-15')",
                           {A});
         },
         {"5080", "5081"}},
        // The draft of 04/17 is no form's until it is finished; finished, it is the year's.
        {"a draft figured again",
         A,
         {},
         [&] {
             conn_.execute("UPDATE pay_lines SET gross = gross + 1 WHERE run_id = ?", {runs[8]});
         },
         {}},
        {"payroll finalized (04/17)",
         A,
         {},
         [&] { conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {runs[8]}); },
         with(w2s_a, {"940", "5081"})},
        {"payroll voided (03/20)",
         A,
         {},
         [&] { void_run(runs[6]); },
         with(w2s_a, {"941", "940", "5081", "uia"})},
        {"payroll deleted (01/09)",
         A,
         {},
         [&] { delete_run(runs[0]); },
         with(w2s_a, {"941", "940", "5080", "5081", "uia"})},
        // The cafe's pay is on every return of the EIN and on every W-2 made, its own and the
        // bakery's copies of everyone.
        {"sister's payroll finalized (03/27)", B, cafe_draft_made,
         [&] {
             conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {cafe_draft});
         },
         with(w2s, {"941", "940", "5081", "uia"})},
        {"sister's payroll voided (03/13)",
         B,
         {},
         [&] { void_run(cafe_run); },
         with(w2s, {"941", "940", "5081", "uia"})},
        {"sister's payroll deleted (03/13)",
         B,
         {},
         [&] { delete_run(cafe_run); },
         with(w2s, {"941", "940", "5081", "uia"})},
        {"sister's earlier pay of Q1",
         B,
         {},
         [&] { earlier_pay(B, eve); },
         with(w2s, {"941", "940", "5080", "5081", "uia"})},
        {"sister's employee SSN",
         B,
         {},
         [&] { conn_.execute("UPDATE employees SET ssn = '123-45-6798' WHERE id = ?", {eve}); },
         with(w2s, {"uia"})},
        // Box c of the cafe's own copy; the bakery's carry the bakery's.
        {"sister's address",
         B,
         {},
         [&] { set(B, "address", std::string("15 Main St")); },
         {"w2made B"}},
        // The schedule Q1 was filed on holds for the whole EIN.
        {"sister's deposit schedule",
         B,
         {},
         [&] {
             set(B, "depositor_schedule", std::string("semiweekly"));
             employer::keep_in_step(conn_, *db::get_company(conn_, B));
         },
         {}},
    };

    // The columns whose form reads otherwise: a return as the bakery, which marked it filed,
    // figures it (its W-2s carry the bakery's name and address), the W-2s made of each company;
    // with, by column, the companies a form reads otherwise from.
    const auto changed_columns = [&](const Figures& before, const Figures& after,
                                     std::map<std::string, std::set<std::int64_t>>& views) {
        std::set<std::string> out;
        const auto note = [&](const Figured& f) {
            const bool made = f.form == "w2made";
            const std::string column =
                made ? (f.company_id == cid ? "w2made A" : "w2made B") : column_of_form(f.form);
            views[column].insert(f.company_id);
            if (made || f.company_id == cid)
                out.insert(column);
        };
        for (const auto& [k, f] : before)
            if (const auto now = after.find(k); now == after.end() || now->second.text != f.text)
                note(f);
        for (const auto& [k, f] : after)
            if (!before.contains(k))
                note(f);
        return out;
    };
    const auto cells = [&](const std::set<std::string>& on) {
        std::string out;
        for (const auto& f : FORMS)
            out += (on.contains(f) ? " X" : " .");
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> real, named;
        std::map<std::string, std::set<std::int64_t>> views;
        {
            db::Transaction tx(conn_);
            if (c.prepare)
                c.prepare();
            const Figures before = figures(conn_, {cid, sister}, today);
            Watch watch(conn_, c.in, today);
            c.write();
            for (const auto& t : watch.changed())
                named.insert(column_of_named(t.what));
            real = changed_columns(before, figures(conn_, {cid, sister}, today), views);
        }
        EXPECT_EQ(real, c.want) << "forms figured before and after:" << cells(real)
                                << "\n                     worked out:" << cells(c.want);
        EXPECT_EQ(named, c.want) << "named by the watch:" << cells(named)
                                 << "\n         worked out:" << cells(c.want);
        // A payroll return of the EIN reads the same from either company.
        for (const auto& [column, in] : views)
            if (std::set<std::string>{"941", "940", "5080", "5081", "uia"}.contains(column)) {
                EXPECT_EQ(in.size(), 2u) << column << " changed as seen from one company only";
            }
    }
    EXPECT_EQ(cases.size() * FORMS.size(), 30u * 11u);
}

} // namespace
} // namespace tw::madeforms
