#include "views/shared/runs_sig.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/digest.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/schema.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"
#include "store/vault.hpp"
#include "views/shared/kept_latest.hpp"
#include "web/session.hpp"

namespace tw::views::runs {

namespace {

// Employee columns that never change what a paycheck pays: the photo, the pay stub PIN, stubs
// by e-mail and the consent to e-mailed W-2s.
constexpr std::array<std::string_view, 11> SIG_SKIP{
    "photo",          "photo_set",     "stub_pin_enc",        "stub_pin_set",
    "stub_pin_slip",  "stub_pin_kind", "email_stubs",         "w2_consent_date",
    "w2_consent_how", "w2_consent_by", "w2_consent_withdrawn"};

constexpr std::array<std::string_view, 9> CORRECTION_COLUMNS{
    "employee_id", "kind",      "correction_id", "overpayment_id", "amount", "sick_hours",
    "vac_hours",   "hol_hours", "text"};

// One value written so that two values render alike only when they are alike: its kind first,
// integers in their digits, reals in their eight bytes, texts and blobs with their length before
// the bytes.
void put_value(std::string& out, const db::Value& v) {
    char buf[64];
    if (std::holds_alternative<std::monostate>(v)) {
        out.append("N;", 2);
        return;
    }
    if (auto i = std::get_if<std::int64_t>(&v)) {
        buf[0] = 'i';
        char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, *i).ptr;
        *end++ = ';';
        out.append(buf, end);
        return;
    }
    if (auto d = std::get_if<double>(&v)) {
        // The number's own eight bytes: alike just when the numbers are (SQLite keeps no NaN),
        // -0 apart from 0, and far cheaper than its shortest text for a payroll's thousands.
        buf[0] = 'r';
        std::memcpy(buf + 1, d, sizeof *d);
        out.append(buf, 1 + sizeof *d);
        return;
    }
    const std::string* bytes = std::get_if<std::string>(&v);
    buf[0] = bytes ? 's' : 'b';
    if (!bytes)
        bytes = &std::get<db::Blob>(v).bytes;
    char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, bytes->size()).ptr;
    *end++ = ':';
    out.append(buf, end);
    out += *bytes;
    out += ';';
}

std::string record(const std::vector<db::Value>& values) {
    std::string out = "(";
    for (const auto& v : values)
        put_value(out, v);
    out += ')';
    return out;
}

// The same record of a row's values, written straight from the row; `skip` is a column left out
// (npos: none).
void put_row(std::string& out, const db::Row& row, std::size_t skip = std::string::npos) {
    out += '(';
    for (std::size_t i = 0; i < row.size(); ++i)
        if (i != skip)
            put_value(out, row[i]);
    out += ')';
}

// The employee columns that count, by name: read without the photo, which may be large.
std::vector<std::string> employee_columns(db::Connection& conn) {
    std::vector<std::string> cols;
    for (const auto& c : conn.query("PRAGMA table_info(employees)")) {
        std::string name = c.text("name");
        if (std::find(SIG_SKIP.begin(), SIG_SKIP.end(), name) == SIG_SKIP.end())
            cols.push_back(std::move(name));
    }
    std::sort(cols.begin(), cols.end());
    return cols;
}

constexpr std::array<std::string_view, 5> HEAD_COLUMNS{"period_start", "period_end", "pay_date",
                                                       "run_type", "pay_group_id"};

// The payroll's dates, kind and group, from its row when the caller read it.
void put_head(std::string& fed, db::Connection& conn, std::int64_t run_id,
              const db::Row* read = nullptr) {
    std::vector<db::Value> head;
    if (read) {
        for (auto c : HEAD_COLUMNS)
            head.push_back((*read)[c]);
        fed += record(head);
        return;
    }
    auto run = conn.query_one(
        "SELECT period_start, period_end, pay_date, run_type, pay_group_id FROM payroll_runs "
        "WHERE id = ?",
        {run_id});
    if (run)
        for (std::size_t i = 0; i < run->size(); ++i)
            head.push_back((*run)[i]);
    fed += record(head);
}

// The boxes, less the "Check this" ticks and note: ticking needs no new Calculate. `inputs` are
// in the order of their employees, each beginning with the `width` columns of run_inputs.
void put_inputs(std::string& fed, const std::vector<const db::Row*>& inputs, std::size_t width) {
    if (inputs.empty())
        return;
    const auto& cols = inputs.front()->columns();
    const auto end = cols.begin() + std::ptrdiff_t(std::min(width, cols.size()));
    const auto ticks = std::find(cols.begin(), end, "review_ok");
    const std::size_t skip = ticks == end ? std::string::npos : std::size_t(ticks - cols.begin());
    for (const db::Row* row : inputs) {
        fed += '(';
        for (std::size_t i = 0; i < width && i < row->size(); ++i)
            if (i != skip)
                put_value(fed, (*row)[i]);
        fed += ')';
    }
}

std::string employees_sql(const std::vector<std::string>& emp_cols) {
    std::string emp_sql = "SELECT ";
    for (std::size_t i = 0; i < emp_cols.size(); ++i)
        emp_sql += (i ? ", e.\"" : "e.\"") + emp_cols[i] + "\"";
    emp_sql += " FROM employees e WHERE e.id IN (SELECT employee_id FROM run_inputs WHERE "
               "run_id = ?) ORDER BY e.id";
    return emp_sql;
}

// The employee columns that hold a secret: the SSN, kept sealed, and the time clock PIN (the
// photo and the pay stub PIN are left out before).
bool secret_column(const std::string& name) {
    for (const auto& c : fieldcrypt::COLUMNS)
        if (std::string_view(c.table) == "employees" && name == c.column)
            return true;
    return audit::SENSITIVE().count(name) > 0 || audit::SECRET().count(name) > 0;
}

// The column names once, each as a text value of its own, then each employee's values in their
// order: every row of one read has those columns. A secret's text goes as the keyed digest of
// what it holds ("k", its 32 bytes), so a sealed SSN counts by its digits without being opened
// again for every page, and no secret is fed in the clear.
void put_employees(std::string& fed, db::Connection& conn, const std::vector<std::string>& emp_cols,
                   const db::Rows& employees) {
    std::vector<bool> sealed;
    fed += '[';
    for (const auto& c : emp_cols) {
        put_value(fed, db::Value(c));
        sealed.push_back(secret_column(c));
    }
    fed += ']';
    for (const auto& emp : employees) {
        fed += '(';
        for (std::size_t i = 0; i < emp.size(); ++i) {
            const auto* text = sealed[i] ? std::get_if<std::string>(&emp[i]) : nullptr;
            if (!text || text->empty()) {
                put_value(fed, emp[i]);
                continue;
            }
            fed += 'k';
            fed += fieldcrypt::held_digest(conn.cipher(), *text);
            fed += ';';
        }
        fed += ')';
    }
}

// The digest of the employees' records: their part of the fingerprint, of a fixed size however
// many columns they have.
std::string employees_digest(db::Connection& conn, const db::Rows& employees) {
    std::string fed;
    std::size_t width = 0;
    for (const auto& e : employees)
        for (std::size_t i = 0; i < e.size(); ++i)
            if (const auto* t = std::get_if<std::string>(&e[i]))
                width += t->size();
    fed.reserve(width + employees.size() * (employees.empty() ? 0 : employees.front().size()) * 12 +
                4096);
    put_employees(fed, conn,
                  employees.empty() ? std::vector<std::string>{} : employees.front().columns(),
                  employees);
    return digest::sha256(fed);
}

std::string line_sql() {
    std::string sql = "SELECT employee_id";
    for (auto f : db::PAY_LINE_NUM_FIELDS) {
        sql += ", ";
        sql += f;
    }
    sql += " FROM pay_lines WHERE run_id = ? ORDER BY employee_id, id";
    return sql;
}

void put_corrections(std::string& fed, db::Connection& conn, std::int64_t run_id) {
    std::string corr_sql = "SELECT ";
    for (std::size_t i = 0; i < CORRECTION_COLUMNS.size(); ++i) {
        corr_sql += i ? ", " : "";
        corr_sql += CORRECTION_COLUMNS[i];
    }
    corr_sql += " FROM correction_lines WHERE run_id = ? ORDER BY employee_id, kind, id";
    for (const auto& corr : conn.query(corr_sql, {run_id}))
        put_row(fed, corr);
}

// The first column named `name`: a line read with its employee's names holds its own columns
// first.
std::size_t column_at(const std::vector<std::string>& cols, std::string_view name) {
    const auto it = std::find(cols.begin(), cols.end(), name);
    if (it == cols.end())
        throw std::out_of_range("no column " + std::string(name));
    return std::size_t(it - cols.begin());
}

// A value as db::Row::integer reads it (NULL as 0).
std::int64_t integer_of(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (const auto* t = std::get_if<std::string>(&v))
        return std::strtoll(t->c_str(), nullptr, 10);
    return 0;
}

// The lines' figures in the order of their employees, then of their ids.
void put_lines(std::string& fed, const std::vector<engine::RunLine>& lines) {
    if (lines.empty())
        return;
    const auto& cols = lines.front().row.columns();
    std::vector<std::size_t> at{column_at(cols, "employee_id")};
    for (auto f : db::PAY_LINE_NUM_FIELDS)
        at.push_back(column_at(cols, f));
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const db::Row*>> ordered;
    ordered.reserve(lines.size());
    const std::size_t id_at = column_at(cols, "id");
    for (const auto& l : lines) {
        // Lines of one read share their columns; any other is read by name.
        if (&l.row.columns() == &cols)
            ordered.push_back({{integer_of(l.row[at[0]]), integer_of(l.row[id_at])}, &l.row});
        else
            ordered.push_back({{l.row.integer("employee_id"), l.row.integer("id")}, &l.row});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, row] : ordered) {
        fed += '(';
        for (std::size_t i : at)
            put_value(fed, (*row)[i]);
        fed += ')';
    }
}

// The employees' rows read under a standing state of the data, a few of the latest kept
// (KeptLatest). They hold the SSN sealed, as stored.
struct KeptEmployees {
    std::string state;
    std::int64_t run_id;
    std::weak_ptr<const crypto::Fernet> cipher; // what opened the rows' other sealed-looking text
    std::set<std::string> tables;
    std::shared_ptr<const SigEmployees> employees;
};

} // namespace

namespace {
// The rows with their digest, their secrets then dropped: what is kept of them holds none.
SigEmployees sig_employees_of(db::Connection& conn, std::int64_t run_id) {
    SigEmployees out;
    out.rows = sig_employees(conn, run_id);
    out.digest = employees_digest(conn, out.rows);
    if (out.rows.empty())
        return out;
    std::vector<std::string> secrets;
    for (const auto& c : out.rows.front().columns())
        if (secret_column(c))
            secrets.push_back(c);
    for (auto& row : out.rows)
        for (const auto& c : secrets)
            row.at(c) = db::Value();
    return out;
}
} // namespace

std::shared_ptr<const SigEmployees> kept_sig_employees(db::Connection& conn, std::int64_t run_id) {
    // The state is read before the rows: a commit meanwhile leaves them under a state gone.
    const auto state = db::standing_state(conn);
    if (!state)
        return std::make_shared<const SigEmployees>(sig_employees_of(conn, run_id));
    return KeptLatest<KeptEmployees>::one().find_or_make(
        conn,
        [&](const KeptEmployees& k) {
            return k.state == *state && k.run_id == run_id && k.cipher.lock() == conn.cipher();
        },
        [](const KeptEmployees& k) { return k.employees; },
        KeptEmployees{*state, run_id, conn.cipher(), {}, nullptr},
        [&](KeptEmployees& k) {
            k.employees = std::make_shared<const SigEmployees>(sig_employees_of(conn, run_id));
        });
}

std::string preview_sig(db::Connection& conn, std::int64_t run_id) {
    std::string fed;
    put_head(fed, conn, run_id);
    const db::Rows inputs =
        conn.query("SELECT * FROM run_inputs WHERE run_id = ? ORDER BY employee_id", {run_id});
    std::vector<const db::Row*> ordered;
    for (const auto& row : inputs)
        ordered.push_back(&row);
    put_inputs(fed, ordered, inputs.empty() ? 0 : inputs.front().size());
    fed += kept_sig_employees(conn, run_id)->digest;
    for (const auto& line : conn.query(line_sql(), {run_id}))
        put_row(fed, line);
    put_corrections(fed, conn, run_id);
    return digest::sha256_hex(fed);
}

db::Rows sig_employees(db::Connection& conn, std::int64_t run_id) {
    // Read as stored: opening every SSN of a payroll of hundreds costs more than the rest of
    // the read. Any other text that looks sealed is opened, as query() opens it.
    db::Rows rows = conn.query_stored(employees_sql(employee_columns(conn)), {run_id});
    const auto& cipher = conn.cipher();
    if (!cipher || rows.empty())
        return rows;
    const auto& cols = rows.front().columns();
    std::vector<bool> sealed;
    for (const auto& c : cols)
        sealed.push_back(secret_column(c));
    for (auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            if (const auto* t = std::get_if<std::string>(&row[i]);
                t && !sealed[i] && fieldcrypt::is_sealed(*t))
                row.at(cols[i]) = fieldcrypt::open_with(*cipher, *t);
    return rows;
}

std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const db::Rows& employees,
                             const std::vector<engine::RunLine>& lines) {
    SigEmployees read;
    read.digest = employees_digest(conn, employees);
    return preview_sig_from(conn, run_id, inputs, input_columns, read, lines);
}

std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const SigEmployees& employees,
                             const std::vector<engine::RunLine>& lines) {
    return preview_sig_from(conn, run_id, inputs, input_columns, employees, lines, SigReads{});
}

std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const SigEmployees& employees,
                             const std::vector<engine::RunLine>& lines, const SigReads& reads) {
    // Room for what is fed, about, made once: a payroll of hundreds of lines feeds a few hundred
    // kilobytes.
    std::string fed;
    fed.reserve(inputs.size() * input_columns * 12 +
                lines.size() * (db::PAY_LINE_NUM_FIELDS.size() + 1) * 16 + 4096);
    put_head(fed, conn, run_id, reads.run);
    // Sorted by employee id, each id read once rather than at every comparison.
    std::vector<std::pair<std::int64_t, const db::Row*>> keyed;
    keyed.reserve(inputs.size());
    for (const auto& row : inputs)
        keyed.emplace_back(row.integer("employee_id"), &row);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const db::Row*> ordered;
    ordered.reserve(keyed.size());
    for (const auto& [id, row] : keyed)
        ordered.push_back(row);
    put_inputs(fed, ordered, input_columns);
    fed += employees.digest;
    // The page's lines leave out a line whose employee is gone: then they are all read here.
    bool all_lines = false;
    if (reads.all_lines) {
        all_lines = *reads.all_lines;
    } else {
        const auto counted =
            conn.query_one("SELECT COUNT(*) AS n FROM pay_lines WHERE run_id = ?", {run_id});
        all_lines = counted && counted->integer("n") == std::int64_t(lines.size());
    }
    if (!all_lines) {
        for (const auto& line : conn.query(line_sql(), {run_id}))
            put_row(fed, line);
    } else {
        put_lines(fed, lines);
    }
    put_corrections(fed, conn, run_id);
    return digest::sha256_hex(fed);
}

std::string sig_key(std::int64_t run_id) {
    return "preview_sig_" + std::to_string(run_id);
}

void forget_sig(db::Connection& conn, std::int64_t run_id) {
    conn.execute("DELETE FROM app_settings WHERE key = ?", {sig_key(run_id)});
    conn.commit();
}

std::string acting_user(const web::Request& rq) {
    std::string user = rq.session.sign_in().user;
    return user.empty() ? users::OWNER : user;
}

bool name_preparer(db::Transaction& tx, std::int64_t run_id, const std::string& user) {
    return tx.execute("UPDATE payroll_runs SET prepared_by=? WHERE id=? AND status='draft'",
                      {user, run_id}) == 1;
}

bool change_as(db::Connection& conn, std::int64_t run_id, const std::string& user,
               const std::function<void()>& change, Preparer when, const Fingerprint& fingerprint,
               std::string* after) {
    db::Transaction tx(conn);
    if (when == Preparer::always && !after) {
        change();
        name_preparer(tx, run_id, user);
        tx.commit();
        return true;
    }
    const std::string before = when == Preparer::always ? "" : fingerprint(conn, run_id);
    change();
    std::string now = fingerprint(conn, run_id);
    const bool changed = when == Preparer::always || now != before;
    if (after)
        *after = std::move(now);
    bool name = changed;
    if (!name && when == Preparer::if_changed_or_none) {
        auto run = conn.query_one("SELECT prepared_by FROM payroll_runs WHERE id=?", {run_id});
        name = run && run->text("prepared_by").empty();
    }
    if (name)
        name_preparer(tx, run_id, user);
    tx.commit();
    return changed;
}

} // namespace tw::views::runs
