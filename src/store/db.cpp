#include "store/db.hpp"
#include "store/full_disk.hpp"

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/product.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/commits.hpp"
#include "store/crypto.hpp"
#include "store/fieldcrypt.hpp"
#include "store/read_only.hpp"
#include "store/setting_keys.hpp"
#include "store/sql_clock.hpp"
#include "store/statement_count.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "store/write_gate.hpp"
#include "store/write_watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace tw::db {
namespace {

// Column names match as SQLite matches them: ASCII letters without regard to case. Inline,
// not the C library's tolower: a row's columns are looked up by name many times a paycheck.
constexpr unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Column names are asked for as they are spelt nearly always: eight bytes at a time, inline
    // (calling memcmp costs more than a name's few bytes), then byte by byte from the first word
    // that differs, ASCII case ignored.
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    for (; i < a.size(); ++i)
        if (a[i] != b[i] && ascii_lower(static_cast<unsigned char>(a[i])) !=
                                ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::atomic<std::int64_t> busy_wait_ms{BUSY_WAIT.count()};

[[noreturn]] void throw_error(int rc, const std::string& msg) {
    int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT)
        throw IntegrityError(msg, primary);
    // The lock was still held when the wait ran out: the person is told so in a sentence.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw DatabaseError(BUSY_MESSAGE, primary);
    throw DatabaseError(msg, primary);
}

[[noreturn]] void raise(sqlite3* db, int rc, std::string_view context = {}) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!context.empty())
        msg = std::string(context) + ": " + msg;
    throw_error(rc, msg);
}

// SQLite's busy wait, kept short-stepped: the built-in one sleeps up to 100 ms between tries,
// so a writer that has waited long loses the lock to each newcomer. Writers of this process
// queue at the gate before they get here; this bounds waits on other programs and on readers.
// A connection is used by one thread at a time, so the start of the wait is the thread's.
int wait_while_busy(void*, int tries) {
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    if (now - since >= busy_wait())
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries + 1, 5)));
    return 1;
}

// Skips white space and SQL comments.
std::string_view skip_blank(std::string_view s) {
    for (;;) {
        std::size_t i = 0;
        while (i < s.size() && std::isspace((unsigned char)s[i]))
            ++i;
        s.remove_prefix(i);
        if (s.starts_with("--")) {
            auto nl = s.find('\n');
            s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
        } else if (s.starts_with("/*")) {
            auto end = s.find("*/", 2);
            s.remove_prefix(end == std::string_view::npos ? s.size() : end + 2);
        } else {
            return s;
        }
    }
}

std::string_view first_word(std::string_view sql) {
    sql = skip_blank(sql);
    std::size_t n = 0;
    while (n < sql.size() && std::isalpha((unsigned char)sql[n]))
        ++n;
    return sql.substr(0, n);
}

// Python sqlite3's rule: these statements open a transaction when none is open; so does a
// statement opening with WITH that writes, which would otherwise write outside the queue.
bool opens_transaction(std::string_view sql, sqlite3_stmt* st) {
    std::string_view word = first_word(sql);
    if (iequals(word, "WITH"))
        return !sqlite3_stmt_readonly(st);
    return iequals(word, "INSERT") || iequals(word, "UPDATE") || iequals(word, "DELETE") ||
           iequals(word, "REPLACE");
}

void bind(sqlite3* db, sqlite3_stmt* st, const Params& params) {
    int expected = sqlite3_bind_parameter_count(st);
    if (expected != static_cast<int>(params.size()))
        throw DatabaseError("Incorrect number of bindings supplied. The current statement uses " +
                                std::to_string(expected) + ", and there are " +
                                std::to_string(params.size()) + " supplied.",
                            SQLITE_MISUSE);
    for (std::size_t i = 0; i < params.size(); ++i) {
        int idx = static_cast<int>(i) + 1;
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return sqlite3_bind_null(st, idx);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(st, idx, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(st, idx, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    return sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()),
                                             SQLITE_TRANSIENT);
                else
                    return sqlite3_bind_blob(st, idx, v.bytes.data(),
                                             static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
            },
            params[i]);
        if (rc != SQLITE_OK)
            raise(db, rc);
    }
}

bool digits_only(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c))
            return false;
    return true;
}

// Reads a whole number the way Python's int() does on text or a number; nothing otherwise.
std::optional<std::int64_t> as_whole(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string t = text::strip(*s);
        std::string_view body = t;
        if (!body.empty() && (body[0] == '+' || body[0] == '-'))
            body.remove_prefix(1);
        if (!digits_only(body))
            return std::nullopt;
        try {
            return std::stoll(t);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>>& defaults_store() {
    static std::vector<std::pair<std::string, std::string>> d = {
        {"app_name", "Tallyworth"},
        {"app_tagline", "Small-business payroll for Michigan employers"},
        {"accent_color", "#1f5f8b"},
        {"footer_text", ""},
        {"update_url", ""},
        {"known_change_dates", "01-01,07-01"},
        {"reminder_window_days", "30"},
        {"date_format", "us"},
        {"text_size", "normal"},
        {"theme", "auto"},
        {"snooze_until", ""},
        {"last_check", ""},
        {"remote_summary", ""},
        {"tt_kept_notice", ""},
        {"current_company_id", ""},
        {"backup_local_enabled", "1"},
        {"backup_local_dir", ""},
        {"backup_remote_enabled", "0"},
        {"backup_remote_url", ""},
        {"backup_remote_user", ""},
        {"backup_remote_password_enc", ""},
        {"backup_passphrase_enc", ""},
        {"backup_keep", "30"},
        {"backup_history", "1"},
        {"two_person_finalize", "0"},
        {"backup_auto_finalize", "1"},
        {"backup_auto_daily", "1"},
        {"backup_last_at", ""},
        {"backup_last_status", ""},
        {"backup_last_message", ""},
        {"backup_last_success_at", ""},
    };
    return d;
}
std::mutex defaults_mutex;

} // namespace

const char* const BUSY_MESSAGE =
    "The payroll file is busy with another change; nothing was saved. Try again in a moment.";

const char* const FULL_MESSAGE = "The disk is full, so nothing was changed. Free some space on "
                                 "the disk, then try again.";

bool is_full(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DatabaseError*>(&e))
        return db->code() == SQLITE_FULL;
    const auto* sys = dynamic_cast<const std::system_error*>(&e);
    // Compared as conditions, so the system's category and the generic one both match.
    return sys && (sys->code() == std::errc::no_space_on_device ||
                   sys->code() == std::error_condition(EDQUOT, std::generic_category()));
}

std::chrono::milliseconds busy_wait() {
    return std::chrono::milliseconds(busy_wait_ms.load());
}

bool is_busy(const std::exception& e) {
    const auto* db = dynamic_cast<const DatabaseError*>(&e);
    return db && (db->code() == SQLITE_BUSY || db->code() == SQLITE_LOCKED);
}

testing::BusyWait::BusyWait(std::chrono::milliseconds wait) : before_(busy_wait()) {
    busy_wait_ms = wait.count();
}

testing::BusyWait::~BusyWait() {
    busy_wait_ms = before_.count();
}

std::optional<double> value_number(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (auto* s = std::get_if<std::string>(&v)) {
        return numbers::read_float(*s);
    }
    return std::nullopt;
}

std::string value_text(const Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return "";
    if (auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v))
        return stored_json::float_repr(*d);
    if (auto* s = std::get_if<std::string>(&v))
        return *s;
    return std::get<Blob>(v).bytes;
}

nlohmann::ordered_json value_json(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (auto* s = std::get_if<std::string>(&v))
        return *s;
    if (auto* b = std::get_if<Blob>(&v))
        return b->bytes;
    return nullptr;
}

namespace {

// A hash of the name eight bytes at a time, each byte with its 0x20 bit set: names equal but
// for ASCII case hash alike (other names may share a hash; iequals tells them apart). Asked for
// every column looked up by name, many times a paycheck.
std::uint32_t name_hash(std::string_view name) {
    constexpr std::uint64_t CASE_BITS = 0x2020202020202020ull;
    constexpr std::uint64_t MIX = 0xff51afd7ed558ccdull;
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, name.data() + i, 8);
        h = (h ^ (w | CASE_BITS)) * MIX;
        h ^= h >> 32;
    }
    if (const std::size_t rest = name.size() - i; rest > 0) {
        // The last bytes one by one, first byte lowest (a call to memcpy of a length not known
        // here costs more than the rest of the hash); the bytes past the name are 0x20 for
        // every name once the case bits are set.
        std::uint64_t w = 0;
        for (std::size_t k = rest; k-- > 0;)
            w = (w << 8) | static_cast<unsigned char>(name[i + k]);
        h = (h ^ (w | CASE_BITS)) * MIX;
        h ^= h >> 32;
    }
    return static_cast<std::uint32_t>(h);
}

} // namespace

ColumnNames::ColumnNames(std::vector<std::string> names) : names_(std::move(names)) {
    std::size_t n = 8;
    while (n < names_.size() * 2)
        n *= 2;
    slots_.assign(n, Slot{});
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const std::uint32_t h = name_hash(names_[i]);
        std::size_t s = h & (n - 1);
        bool seen = false;
        for (; slots_[s].index >= 0; s = (s + 1) & (n - 1))
            if (slots_[s].hash == h &&
                iequals(names_[static_cast<std::size_t>(slots_[s].index)], names_[i])) {
                seen = true; // the first column of a name wins
                break;
            }
        if (!seen)
            slots_[s] = Slot{h, static_cast<std::int32_t>(i)};
    }
}

bool summed_figure(const Value& v, double& out) {
    if (const auto* d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        out = static_cast<double>(*i);
        return true;
    }
    out = 0.0;
    return std::holds_alternative<std::monostate>(v);
}

std::optional<std::size_t> first_column(const std::vector<std::string>& names,
                                        std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (iequals(names[i], name))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> ColumnNames::find(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t h = name_hash(name);
    for (std::size_t s = h & mask; slots_[s].index >= 0; s = (s + 1) & mask) {
        if (slots_[s].hash != h)
            continue;
        const auto i = static_cast<std::size_t>(slots_[s].index);
        if (iequals(names_[i], name))
            return i;
    }
    return std::nullopt;
}

namespace {
thread_local std::set<std::string>* names_read = nullptr;

void note_read(std::string_view column) {
    if (names_read)
        names_read->insert(text::lower(column));
}
} // namespace

namespace {
thread_local std::vector<std::string>* writes_tried = nullptr;

void note_write(std::string_view sql) {
    if (writes_tried)
        writes_tried->emplace_back(sql);
}
} // namespace

testing::WritesTried::WritesTried(std::vector<std::string>& into) : before_(writes_tried) {
    writes_tried = &into;
}

testing::WritesTried::~WritesTried() {
    writes_tried = before_;
}

namespace {
thread_local testing::StatementsCounted* statements_counted = nullptr;
} // namespace

testing::StatementsCounted::StatementsCounted() : outer_(statements_counted) {
    statements_counted = this;
}

testing::StatementsCounted::~StatementsCounted() {
    statements_counted = outer_;
}

void testing::note_statement(std::string_view sql) {
    for (StatementsCounted* c = statements_counted; c; c = c->outer_)
        c->run_.emplace_back(sql);
}

testing::NamesRead::NamesRead(std::set<std::string>& into) : before_(names_read) {
    names_read = &into;
}

testing::NamesRead::~NamesRead() {
    names_read = before_;
}

Row::Row(std::shared_ptr<const ColumnNames> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(columns ? std::make_shared<const ColumnNames>(*columns) : nullptr),
      values_(std::move(values)) {}

const std::vector<std::string>& Row::columns() const {
    static const std::vector<std::string> none;
    return columns_ ? columns_->names() : none;
}

bool Row::has(std::string_view column) const {
    note_read(column);
    return columns_ && columns_->find(column).has_value();
}

const Value* Row::find(std::string_view column) const {
    note_read(column);
    if (!columns_)
        return nullptr;
    const auto i = columns_->find(column);
    if (!i)
        return nullptr;
    if (*i >= values_.size()) // a column without its value, as operator[] tells it
        throw std::out_of_range("No item with that key: " + std::string(column));
    return &values_[*i];
}

const Value& Row::operator[](std::string_view column) const {
    note_read(column);
    if (columns_)
        if (const auto i = columns_->find(column); i && *i < values_.size())
            return values_[*i];
    throw std::out_of_range("No item with that key: " + std::string(column));
}

Value& Row::at(std::string_view column) {
    return const_cast<Value&>(static_cast<const Row&>(*this)[column]);
}

bool Row::is_null(std::string_view column) const {
    return std::holds_alternative<std::monostate>((*this)[column]);
}

std::string Row::text(std::string_view column, std::string_view fallback) const {
    const Value& v = (*this)[column];
    if (std::holds_alternative<std::monostate>(v))
        return std::string(fallback);
    return value_text(v);
}

std::int64_t Row::integer(std::string_view column, std::int64_t fallback) const {
    const Value& v = (*this)[column];
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (auto* s = std::get_if<std::string>(&v))
        return std::strtoll(s->c_str(), nullptr, 10);
    return fallback;
}

double Row::real(std::string_view column, double fallback) const {
    const Value& v = (*this)[column];
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (auto* s = std::get_if<std::string>(&v))
        return std::strtod(s->c_str(), nullptr);
    return fallback;
}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
        // a destructor must not throw: a failed close leaves nothing more to do
    }
}

Connection::Connection(Connection&& o) noexcept
    : db_(o.db_), path_(std::move(o.path_)), key_(std::move(o.key_)), cipher_(std::move(o.cipher_)),
      stmts_(std::move(o.stmts_)), gate_(std::move(o.gate_)), gated_(o.gated_) {
    o.db_ = nullptr;
    o.stmts_.clear();
    o.gated_ = false;
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        try {
            close();
        } catch (...) {
            tw::log_ignored("Closing a database connection");
        }
        db_ = o.db_;
        path_ = std::move(o.path_);
        key_ = std::move(o.key_);
        cipher_ = std::move(o.cipher_);
        stmts_ = std::move(o.stmts_);
        gate_ = std::move(o.gate_);
        gated_ = o.gated_;
        o.db_ = nullptr;
        o.stmts_.clear();
        o.gated_ = false;
    }
    return *this;
}

namespace {
bool keepable(std::string_view sql) {
    std::string_view head = skip_blank(sql).substr(0, 6);
    std::string upper;
    for (char c : head)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper != "PRAGMA" && upper != "ATTACH";
}
} // namespace

void Connection::settle() noexcept {
    if (db_ && sqlite3_get_autocommit(db_))
        end_lines_changed_in_place(db_);
    if (gated_ && (!db_ || sqlite3_get_autocommit(db_))) {
        gated_ = false;
        gate_->leave();
    }
}

Rows Connection::run(std::string_view sql, const Params& params, bool open_sealed) {
    if (!db_)
        throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    // Whatever ends the transaction here (a COMMIT, or SQLite rolling back after an error) gives
    // the gate back; declared first, so it runs after the statement below is reset.
    struct Settle {
        Connection& conn;
        ~Settle() { conn.settle(); }
    } settle_at_end{*this};
    // The transaction a write outside one opens; declared before the statement's guard, so a
    // failing statement is reset before its transaction is rolled back.
    std::optional<Transaction> opened;
    // Prepared statements are kept per connection, as Python's sqlite3 keeps them: preparing
    // costs more than running for most of this program's queries. A kept statement is always
    // reset after use, so it never holds a read lock or blocks a COMMIT.
    sqlite3_stmt* st = nullptr;
    bool kept = false;
    if (auto it = stmts_.find(std::string(sql)); it != stmts_.end()) {
        st = it->second;
        kept = true;
    } else {
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
        if (rc != SQLITE_OK)
            raise(db_, rc);
        if (tail && !skip_blank(std::string_view(tail, sql.data() + sql.size() - tail)).empty()) {
            sqlite3_finalize(st);
            throw DatabaseError("You can only execute one statement at a time.", SQLITE_MISUSE);
        }
        if (!st)
            return {}; // blank statement
        // PRAGMA and ATTACH texts may carry a key, which must not linger in the cache's keys.
        kept = keepable(sql);
        if (kept) {
            if (stmts_.size() >= MAX_KEPT_STATEMENTS)
                forget_statements();
            stmts_.emplace(std::string(sql), st);
        }
    }
    auto done = [kept](sqlite3_stmt* s) {
        if (!kept) {
            sqlite3_finalize(s);
            return;
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    };
    std::unique_ptr<sqlite3_stmt, decltype(done)> guard(st, done);
    // Inside a ReadSnapshot nothing writes: its end is a rollback that would undo it unsaid.
    if (!sqlite3_stmt_readonly(st)) {
        note_write(sql);
        if (read_only::held(db_))
            throw DatabaseError("attempt to write a readonly database", SQLITE_READONLY);
    }
    // A write outside a transaction opens one that holds the write lock from the start: one that
    // began by reading and later asked for the lock would be refused at once, whatever the wait,
    // when another connection holds it.
    if (sqlite3_get_autocommit(db_) && opens_transaction(sql, st))
        opened.emplace(*this);
    // A failure rolls back the transaction this statement opened: left open, it would keep the
    // write lock (or, once the lock is lost, a read) for nothing.
    if (statements_counted)
        testing::note_statement(sql);
    Rows rows = step_all(st, params, open_sealed);
    if (opened)
        opened->keep_open();
    return rows;
}

Rows Connection::step_all(sqlite3_stmt* st, const Params& params, bool open_sealed) {
    Rows rows;
    bind(db_, st, params);
    int ncol = 0;
    std::shared_ptr<const ColumnNames> names;
    bool opening = open_sealed && cipher_;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            raise(db_, rc);
        // Read the shape only now: a kept statement is prepared again inside its first step
        // when the table changed since.
        if (!names) {
            ncol = sqlite3_column_count(st);
            std::vector<std::string> list;
            list.reserve(static_cast<std::size_t>(ncol));
            for (int i = 0; i < ncol; ++i)
                list.emplace_back(sqlite3_column_name(st, i));
            names = std::make_shared<const ColumnNames>(std::move(list));
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(ncol));
        {
            // Each sqlite3_column_* call takes the connection's mutex again: a wide row is read
            // under it once, its values through the protected sqlite3_value of each column. The
            // sealed texts are opened after, without it.
            struct Held {
                sqlite3_mutex* mutex;
                explicit Held(sqlite3_mutex* m) : mutex(m) { sqlite3_mutex_enter(mutex); }
                ~Held() { sqlite3_mutex_leave(mutex); }
                Held(const Held&) = delete;
                Held& operator=(const Held&) = delete;
            } held(sqlite3_db_mutex(db_));
            for (int i = 0; i < ncol; ++i) {
                sqlite3_value* const v = sqlite3_column_value(st, i);
                switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER:
                    values.emplace_back(std::int64_t(sqlite3_value_int64(v)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_value_double(v));
                    break;
                case SQLITE_TEXT: {
                    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                    values.emplace_back(
                        std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))));
                    break;
                }
                case SQLITE_BLOB: {
                    const char* p = static_cast<const char*>(sqlite3_value_blob(v));
                    values.emplace_back(Blob{
                        std::string(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)))});
                    break;
                }
                default:
                    values.emplace_back(std::monostate{});
                }
            }
        }
        if (opening)
            for (Value& value : values)
                if (auto* s = std::get_if<std::string>(&value); s && fieldcrypt::is_sealed(*s))
                    *s = fieldcrypt::open_with(*cipher_, *s);
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

void Connection::execute(std::string_view sql, const Params& params) {
    run(sql, params, true);
}

Rows Connection::query(std::string_view sql, const Params& params) {
    return run(sql, params, true);
}

Rows Connection::query_stored(std::string_view sql, const Params& params) {
    return run(sql, params, false);
}

std::optional<Row> Connection::query_one(std::string_view sql, const Params& params) {
    Rows rows = run(sql, params, true);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

void Connection::execute_script(std::string_view sql) {
    if (!db_)
        throw DatabaseError("Cannot operate on a closed database.", SQLITE_MISUSE);
    note_write(sql);
    if (statements_counted)
        testing::note_statement(sql);
    if (read_only::held(db_))
        throw DatabaseError("attempt to write a readonly database", SQLITE_READONLY);
    commit();
    std::string script(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &err);
    settle();
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw_error(rc, msg);
    }
}

void Connection::commit() {
    if (!db_ || sqlite3_get_autocommit(db_))
        return;
    if (statements_counted)
        testing::note_statement("COMMIT");
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    settle();
    if (rc != SQLITE_OK)
        raise(db_, rc);
}

void Connection::rollback() {
    if (!db_ || sqlite3_get_autocommit(db_))
        return;
    if (statements_counted)
        testing::note_statement("ROLLBACK");
    int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    settle();
    if (rc != SQLITE_OK)
        raise(db_, rc);
}

void Connection::forget_statements() {
    for (auto& [sql, st] : stmts_)
        sqlite3_finalize(st);
    stmts_.clear();
}

void Connection::close() {
    if (!db_)
        return;
    // Every kept statement goes first: a handle with live statements would stay open.
    forget_statements();
    read_only::release(db_); // a snapshot still held ends with the connection
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    forget_lines_written(db_); // another connection may be given the same handle
    end_lines_changed_in_place(db_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    settle();
    crypto::cleanse(key_);
    cipher_.reset();
}

bool Connection::in_transaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

std::int64_t Connection::last_insert_rowid() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int Connection::changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

Connection connect(std::string path, std::optional<std::string> key) {
    if (path.empty()) {
        const char* env = std::getenv("PAYROLL_DB");
        path = env && *env ? std::string(env) : default_db();
    }
    if (!sqlc_available())
        throw std::runtime_error(MISSING_SQLCIPHER);
    if (!key && path != ":memory:")
        key = vault::get_key(path);
    if ((!key || key->empty()) && vault::exists(path))
        throw vault::Locked(vault::LOCKED_MESSAGE);
    Connection conn = sqlc_connect(path);
    if (key && !key->empty()) {
        conn.key_ = *key;
        std::string pragma = vault::sqlcipher_key_pragma(*key);
        int rc = sqlite3_exec(conn.db_, pragma.c_str(), nullptr, nullptr, nullptr);
        crypto::cleanse(pragma);
        if (rc != SQLITE_OK)
            raise(conn.db_, rc);
        conn.cipher_ = fieldcrypt::fernet(*key);
        crypto::cleanse(*key);
    }
    conn.execute("PRAGMA temp_store = MEMORY");
    conn.execute("PRAGMA foreign_keys = ON");
    // Every page it keeps is one it needn't read and decrypt again: room for a company's years
    // of paychecks (64 MiB; SQLite's own 2 MiB holds a few weeks of them).
    conn.execute("PRAGMA cache_size = -65536");
    return conn;
}

namespace {

std::atomic<std::uint64_t> commits{0};
thread_local std::uint64_t commits_here = 0;

int count_commit(void*) {
    commits.fetch_add(1, std::memory_order_relaxed);
    ++commits_here; // the hook runs on the thread whose statement commits
    return 0;       // the commit goes ahead
}

} // namespace

namespace {
std::atomic<std::uint64_t> lines_changed{0};

// The handles whose open transaction wrote a pay line. Cleared as a transaction begins, rolls
// back or its connection closes; not at the commit hook, which runs before a commit that may
// still fail and leave the transaction open.
std::mutex lines_writers_mutex;
std::set<sqlite3*> lines_writers;
// The handles whose transaction changed or removed a pay line where it stands and has not yet
// ended, and how many they are (read without the lock).
std::set<sqlite3*> in_place_writers;
std::atomic<int> in_place_open{0};

// The payrolls whose row each handle's open transaction changed or removed, and how many
// handles have any (read without the lock).
std::map<sqlite3*, std::set<std::int64_t>> payrolls_changed;
std::atomic<int> payrolls_changing{0};

thread_local bool unfinished_lines = false;

void count_write(void* handle, int op, const char*, const char* table, sqlite3_int64 rowid) {
    count_row_written(op, table, static_cast<sqlite3*>(handle), rowid);
}

void on_rollback(void* handle) {
    forget_lines_written(static_cast<sqlite3*>(handle));
}
} // namespace

std::uint64_t pay_lines_changed() {
    return lines_changed.load(std::memory_order_acquire);
}

std::optional<std::uint64_t> pay_lines_settled() {
    // The open changes first: one ended has moved the count before it stopped being counted.
    if (in_place_open.load(std::memory_order_acquire) > 0)
        return std::nullopt;
    return lines_changed.load(std::memory_order_acquire);
}

void end_lines_changed_in_place(sqlite3* handle) {
    if (payrolls_changing.load(std::memory_order_acquire) > 0) {
        const std::lock_guard hold(lines_writers_mutex);
        if (payrolls_changed.erase(handle) > 0)
            payrolls_changing.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (in_place_open.load(std::memory_order_acquire) == 0)
        return;
    const std::lock_guard hold(lines_writers_mutex);
    if (in_place_writers.erase(handle) == 0)
        return;
    lines_changed.fetch_add(1, std::memory_order_acq_rel);
    in_place_open.fetch_sub(1, std::memory_order_acq_rel);
}

void note_pages_replaced() {
    lines_changed.fetch_add(1, std::memory_order_acq_rel);
}

void count_row_written(int op, const char* table, sqlite3* handle, std::int64_t rowid) {
    if (!table)
        return;
    if (op != SQLITE_INSERT && std::strcmp(table, "payroll_runs") == 0) {
        const std::lock_guard hold(lines_writers_mutex);
        auto [at, added] = payrolls_changed.try_emplace(handle);
        if (added)
            payrolls_changing.fetch_add(1, std::memory_order_acq_rel);
        at->second.insert(rowid);
        return;
    }
    if (std::strcmp(table, "pay_lines") != 0)
        return;
    const std::lock_guard hold(lines_writers_mutex);
    if (op != SQLITE_INSERT && !unfinished_lines) {
        // Counted open before the count moves: a reader that saw none open sees the count after.
        if (in_place_writers.insert(handle).second)
            in_place_open.fetch_add(1, std::memory_order_acq_rel);
        lines_changed.fetch_add(1, std::memory_order_acq_rel);
    }
    lines_writers.insert(handle);
}

void listen_to_writes(sqlite3* handle) {
    sqlite3_update_hook(handle, count_write, handle);
}

UnfinishedLinesChanged::UnfinishedLinesChanged() : was_(unfinished_lines) {
    unfinished_lines = true;
}
UnfinishedLinesChanged::~UnfinishedLinesChanged() {
    unfinished_lines = was_;
}

bool payroll_changed_in_transaction(sqlite3* handle, std::int64_t run_id) {
    if (payrolls_changing.load(std::memory_order_acquire) == 0)
        return false;
    const std::lock_guard hold(lines_writers_mutex);
    const auto it = payrolls_changed.find(handle);
    return it != payrolls_changed.end() && it->second.contains(run_id);
}

bool pay_lines_written_in_transaction(sqlite3* handle) {
    const std::lock_guard hold(lines_writers_mutex);
    return lines_writers.contains(handle);
}

void forget_lines_written(sqlite3* handle) {
    const std::lock_guard hold(lines_writers_mutex);
    lines_writers.erase(handle);
    if (payrolls_changed.erase(handle) > 0)
        payrolls_changing.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint64_t commits_made() {
    return commits.load(std::memory_order_relaxed);
}

std::uint64_t commits_made_here() {
    return commits_here;
}

Connection sqlc_connect(const std::string& path) {
    if (!sqlc_available())
        throw std::runtime_error(MISSING_SQLCIPHER);
    sql_clock::install();
    Connection conn;
    conn.path_ = path;
    // SQLite makes a new file readable by everyone (its journals then copy that); payroll data
    // is for its owner only, so the file is made here first.
    if (path != ":memory:" && !path.empty()) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    int rc = sqlite3_open_v2(path.c_str(), &conn.db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = conn.db_ ? sqlite3_errmsg(conn.db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(conn.db_);
        conn.db_ = nullptr;
        throw DatabaseError("unable to open database file: " + msg, rc & 0xff);
    }
    sqlite3_busy_handler(conn.db_, wait_while_busy, nullptr);
    sqlite3_commit_hook(conn.db_, count_commit, nullptr);
    sqlite3_rollback_hook(conn.db_, on_rollback, conn.db_);
    listen_to_writes(conn.db_);
    conn.gate_ = gate_for(path);
    return conn;
}

bool is_plaintext_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char head[16];
    in.read(head, 16);
    if (in.gcount() != 16)
        return false;
    return std::string_view(head, 16) == std::string_view("SQLite format 3\0", 16);
}

const char* const DEFAULT_APP_NAME = product::NAME;
const char* const OLD_DEFAULT_APP_NAME = product::OLD_NAME;

const std::vector<std::pair<std::string, std::string>>& default_settings() {
    return defaults_store();
}

void add_default_setting(const std::string& key, const std::string& value) {
    std::lock_guard lock(defaults_mutex);
    for (const auto& [k, v] : defaults_store())
        if (k == key)
            return;
    defaults_store().emplace_back(key, value);
}

std::optional<nlohmann::ordered_json> setting_json(Connection& conn, const std::string& key) {
    std::string text = get_setting(conn, key);
    if (text.empty())
        return std::nullopt;
    try {
        nlohmann::ordered_json v = stored_json::loads(text);
        if (v.is_null())
            return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string get_setting(Connection& conn, const std::string& key) {
    auto row = conn.query_one("SELECT value FROM app_settings WHERE key=?", {key});
    if (row) {
        std::string v = row->text("value");
        if (key == "app_name" && v == OLD_DEFAULT_APP_NAME)
            return DEFAULT_APP_NAME;
        return v;
    }
    for (const auto& [k, v] : defaults_store())
        if (k == key)
            return v;
    return "";
}

void set_setting(Connection& conn, const std::string& key, const Value& value) {
    conn.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                 {key, value_text(value)});
    conn.commit();
}

namespace {

std::map<std::string, std::string> settings_of(const Rows& rows) {
    std::map<std::string, std::string> out(defaults_store().begin(), defaults_store().end());
    for (const Row& r : rows)
        out[r.text("key")] = r.text("value");
    if (out["app_name"] == OLD_DEFAULT_APP_NAME)
        out["app_name"] = DEFAULT_APP_NAME;
    return out;
}

} // namespace

std::map<std::string, std::string> all_settings(Connection& conn) {
    return settings_of(conn.query("SELECT key, value FROM app_settings"));
}

std::map<std::string, std::string> page_settings(Connection& conn) {
    return settings_of(conn.query("SELECT key, value FROM app_settings WHERE key <> ?",
                                  {std::string(setting_keys::PENDING_TABLES)}));
}

std::optional<Row> get_company(Connection& conn, std::int64_t company_id) {
    return conn.query_one("SELECT * FROM companies WHERE id=?", {company_id});
}

Rows list_companies(Connection& conn) {
    return conn.query("SELECT * FROM companies ORDER BY is_demo, name");
}

std::pair<std::string, std::string> form_names(const Row& company) {
    auto field = [&](std::string_view name) {
        return company.has(name) ? text::strip(company.text(name)) : std::string();
    };
    std::string biz = field("name"), own = field("forms_legal_name");
    if (!own.empty() && text::upper(own) != text::upper(biz))
        return {own, biz};
    return {biz, ""};
}

bool org_501c3_in(const Row& company, const Value& year) {
    auto read = [&](std::string_view name) -> Value {
        if (!company.has(name))
            return std::int64_t(0);
        const Value& v = company[name];
        if (std::holds_alternative<std::monostate>(v))
            return std::int64_t(0);
        if (auto* s = std::get_if<std::string>(&v); s && s->empty())
            return std::int64_t(0);
        return v;
    };
    auto flag = as_whole(read("org_501c3"));
    if (!flag)
        throw std::invalid_argument("The 501(c)(3) flag is not a whole number.");
    if (*flag == 0)
        return false;
    auto first = as_whole(read("org_501c3_year"));
    auto y = as_whole(year);
    if (!first || !y)
        return true;
    return *y >= *first;
}

std::vector<std::string> setting_held(Connection& conn, const Row& company, std::string_view name,
                                      std::string_view first, std::string_view last) {
    std::vector<std::string> out;
    if (!company.has("id"))
        return out;
    // One employer's returns are one: every company of its EIN keeps the history a return filed
    // by any of them holds (a demo company, or one without a full EIN, is alone).
    std::string ein;
    for (const char c : company.has("ein") ? value_text(company["ein"]) : std::string())
        if (c >= '0' && c <= '9')
            ein += c;
    if (ein.size() != 9 || (company.has("is_demo") && value_text(company["is_demo"]) == "1"))
        ein.clear();
    const std::string employer =
        "SELECT id FROM companies WHERE id = ?1 OR (length(?2) = 9 AND COALESCE(is_demo, 0) = 0 "
        "AND replace(replace(COALESCE(ein, ''), '-', ''), ' ', '') = ?2)";
    // The entry in force on the first day, and every one that begins after it by the last.
    // Which dated setting a form read, so a write of another one's history doesn't reach it.
    note_read("h:" + std::string(name));
    for (const Row& r : conn.query(
             "SELECT MIN(value) AS value FROM setting_history WHERE company_id IN (" + employer +
                 ") AND name = ?3 AND (from_day > ?4 AND from_day <= ?5 OR from_day = "
                 "(SELECT MAX(from_day) FROM setting_history WHERE company_id IN (" +
                 employer +
                 ") AND name = ?3 AND from_day <= ?4)) GROUP BY from_day ORDER BY from_day",
             {company.integer("id"), ein, std::string(name), std::string(first),
              std::string(last)}))
        out.push_back(r.text("value"));
    if (out.empty() && company.has(name))
        out.push_back(value_text(company[name]));
    return out;
}

double suta_rate_for(Connection& conn, const Row& company, const Value& year) {
    std::string t = value_text(year);
    if (t.size() >= 4 && digits_only(t.substr(0, 4))) {
        auto row = conn.query_one(
            "SELECT rate FROM suta_rates WHERE company_id=? AND year<=? ORDER BY year DESC LIMIT 1",
            {company.integer("id"), std::int64_t(std::stoll(t.substr(0, 4)))});
        if (row)
            return row->real("rate");
    }
    if (company.has("suta_rate") && !company.is_null("suta_rate")) {
        auto n = value_number(company["suta_rate"]);
        if (n)
            return *n;
    }
    return 0.027;
}

double suta_rate_held(Connection& conn, const Row& company, int year, std::string_view day) {
    const std::string name = "suta_rate_" + std::to_string(year);
    note_read("h:" + name);
    if (company.has("id"))
        if (const auto r = conn.query_one(
                "SELECT value FROM setting_history WHERE company_id = ? AND name = ? AND "
                "from_day <= ? ORDER BY from_day DESC LIMIT 1",
                {company.integer("id"), name, std::string(day)}))
            if (const auto v = value_number((*r)["value"]))
                return *v;
    return suta_rate_for(conn, company, std::int64_t{year});
}

void keep_suta_rate_history(Connection& conn, std::int64_t company_id, std::int64_t year,
                            double rate) {
    const auto old = conn.query_one("SELECT rate FROM suta_rates WHERE company_id = ? AND year = ?",
                                    {company_id, year});
    if (!old || std::fabs(old->real("rate") - rate) < 1e-12)
        return;
    // The quarters of the year whose UIA report was marked filed keep the rate they were filed
    // at; the rest of the year takes the new one.
    const auto last = conn.query_one(
        "SELECT MAX(period_key) AS k FROM filings WHERE company_id = ? AND form = 'uia' AND "
        "substr(period_key, 1, 5) = ?",
        {company_id, std::to_string(year) + "-"});
    const std::string key = last ? last->text("k") : std::string();
    if (key.size() != 7 || key[6] < '1' || key[6] > '4')
        return;
    const int q = key[6] - '0';
    const std::string from = q == 4 ? std::to_string(year + 1) + "-01-01"
                                    : std::to_string(year) + "-" + (q * 3 + 1 < 10 ? "0" : "") +
                                          std::to_string(q * 3 + 1) + "-01";
    const std::string name = "suta_rate_" + std::to_string(year);
    conn.execute("INSERT OR IGNORE INTO setting_history (company_id, name, from_day, value) "
                 "VALUES (?, ?, '0000-01-01', ?)",
                 {company_id, name, old->real("rate")});
    conn.execute("DELETE FROM setting_history WHERE company_id = ? AND name = ? AND from_day > ?",
                 {company_id, name, from});
    conn.execute("INSERT OR REPLACE INTO setting_history (company_id, name, from_day, value) "
                 "VALUES (?, ?, ?, ?)",
                 {company_id, name, from, rate});
}

std::optional<double> suta_rate_saved(Connection& conn, std::int64_t company_id,
                                      const Value& year) {
    auto y = as_whole(year);
    if (!y)
        throw std::invalid_argument("The year is not a whole number.");
    auto row = conn.query_one("SELECT rate FROM suta_rates WHERE company_id=? AND year=?",
                              {company_id, *y});
    if (!row)
        return std::nullopt;
    return row->real("rate");
}

std::vector<std::int64_t> pay_years(Connection& conn, std::int64_t company_id) {
    std::set<std::int64_t> years;
    auto add = [&](const std::string& t) {
        if (digits_only(t))
            years.insert(std::stoll(t));
    };
    for (const Row& r : conn.query("SELECT DISTINCT substr(pay_date, 1, 4) AS y FROM payroll_runs "
                                   "WHERE company_id=? AND status='final'",
                                   {company_id}))
        add(r.text("y"));
    if (conn.query_one("SELECT 1 FROM sqlite_master WHERE type='table' AND name='prior_wages'"))
        for (const Row& r : conn.query(
                 "SELECT DISTINCT CAST(year AS TEXT) AS y FROM prior_wages WHERE company_id=?",
                 {company_id}))
            add(r.text("y"));
    return {years.begin(), years.end()};
}

int seed_suta_rates(Connection& conn, std::optional<std::int64_t> company_id) {
    Rows companies =
        company_id && *company_id
            ? conn.query("SELECT id, suta_rate FROM companies WHERE id=?", {*company_id})
            : conn.query("SELECT id, suta_rate FROM companies");
    int added = 0;
    for (const Row& c : companies) {
        std::int64_t id = c.integer("id");
        double rate = c.is_null("suta_rate") ? 0.027 : c.real("suta_rate");
        for (std::int64_t y : pay_years(conn, id)) {
            conn.execute("INSERT OR IGNORE INTO suta_rates (company_id, year, rate) VALUES (?,?,?)",
                         {id, y, rate});
            added += conn.changes();
        }
    }
    return added;
}

void set_suta_rate(Connection& conn, const Row& company, const Value& rate, const Value& year) {
    auto y = as_whole(year);
    if (!y)
        throw std::invalid_argument("The year is not a whole number.");
    auto r = value_number(rate);
    if (!r)
        throw std::invalid_argument("The rate is not a number.");
    std::int64_t id = company.integer("id");
    seed_suta_rates(conn, id);
    keep_suta_rate_history(conn, id, *y, *r);
    conn.execute("INSERT OR REPLACE INTO suta_rates (company_id, year, rate, updated_at) "
                 "VALUES (?,?,?,CURRENT_TIMESTAMP)",
                 {id, *y, *r});
    auto latest = conn.query_one(
        "SELECT rate FROM suta_rates WHERE company_id=? ORDER BY year DESC LIMIT 1", {id});
    if (latest)
        conn.execute("UPDATE companies SET suta_rate=? WHERE id=?", {latest->real("rate"), id});
    if (!hooks().refigure_company)
        move_waits(conn, refigure_move(id));
    else if (auto fresh = get_company(conn, id))
        hooks().refigure_company(conn, *fresh);
}

NeighbourHooks& hooks() {
    static NeighbourHooks h;
    return h;
}

} // namespace tw::db
