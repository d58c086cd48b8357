#include "engine/base/run_lifecycle.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/stored_detail.hpp"
#include "store/id_lists.hpp"
#include "store/schema.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"

namespace tw::engine {

std::optional<db::Row> get_run(db::Connection& conn, std::int64_t run_id) {
    return conn.query_one("SELECT * FROM payroll_runs WHERE id=?", {run_id});
}

std::optional<db::Row> get_run_released(db::Connection& conn, std::int64_t run_id) {
    auto run = get_run(conn, run_id);
    if (!run || run->text("status") != "finalizing")
        return run;
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE payroll_runs SET status='draft', finalized_at=NULL "
                   "WHERE id=? AND status='finalizing'",
                   {run_id});
    });
    return get_run(conn, run_id);
}

namespace {

// A detail read before, under the line's id, with the text it was read from.
struct KeptDetail {
    std::string text;
    std::shared_ptr<const nlohmann::ordered_json> detail;
};

// Parsing a stored detail costs more than the rest of what a payroll page does with its line,
// and the same lines are read again and again (the page shown again, its stubs, the register):
// what was read is kept by line id and answered only while the stored text is the very same, so
// a line figured again is read anew.
std::shared_ptr<const nlohmann::ordered_json> kept_detail(std::int64_t line_id,
                                                          const std::string& text) {
    static std::mutex mutex;
    static std::unordered_map<std::int64_t, KeptDetail> kept;
    {
        std::lock_guard lock(mutex);
        if (auto it = kept.find(line_id); it != kept.end() && it->second.text == text)
            return it->second.detail;
    }
    auto parsed = std::make_shared<const nlohmann::ordered_json>(stored_json::loads(text));
    std::lock_guard lock(mutex);
    // Enough for the largest payrolls a few times over; past that it starts again from empty.
    if (kept.size() >= 4096)
        kept.clear();
    kept.insert_or_assign(line_id, KeptDetail{text, parsed});
    return parsed;
}

} // namespace

nlohmann::ordered_json line_detail(const db::Row& line) {
    const std::string text = line.text("detail");
    if (!text.empty()) {
        try {
            const auto parsed =
                line.has("id")
                    ? kept_detail(line.integer("id"), text)
                    : std::make_shared<const nlohmann::ordered_json>(stored_json::loads(text));
            if (parsed->is_object())
                return *parsed;
        } catch (const std::invalid_argument&) {
            log_ignored("Reading a paycheck line's detail");
        }
    }
    return nlohmann::ordered_json::object();
}

namespace {

// Where SQLite's ORDER BY puts a value against another (the BINARY collation): NULL first, then
// numbers by value, then texts and last blobs, each byte by byte with a shorter one first.
int sqlite_order(const db::Value& a, const db::Value& b) {
    const auto rank = [](const db::Value& v) {
        switch (v.index()) {
        case 0:
            return 0; // NULL
        case 1:
        case 2:
            return 1; // a number
        case 3:
            return 2; // text
        default:
            return 3; // blob
        }
    };
    if (const int ra = rank(a), rb = rank(b); ra != rb)
        return ra < rb ? -1 : 1;
    if (rank(a) == 0)
        return 0;
    if (rank(a) == 1) {
        const auto* ia = std::get_if<std::int64_t>(&a);
        const auto* ib = std::get_if<std::int64_t>(&b);
        if (ia && ib)
            return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
        // a long double holds every 64-bit integer exactly
        const long double x = ia ? static_cast<long double>(*ia) : std::get<double>(a);
        const long double y = ib ? static_cast<long double>(*ib) : std::get<double>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::string& x = a.index() == 3 ? std::get<std::string>(a) : std::get<db::Blob>(a).bytes;
    const std::string& y = b.index() == 3 ? std::get<std::string>(b) : std::get<db::Blob>(b).bytes;
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

// The rows of `sql` (the payroll's lines with their employee's first_name and last_name, read
// as they lie) in run_lines' order: by last name, first name and line id, as SQLite's ORDER BY
// would put them. Sorted here, in one statement: SQLite's sorter would carry every line's long
// detail.
db::Rows in_line_order(db::Connection& conn, std::int64_t run_id, const std::string& sql) {
    db::Rows rows = conn.query(sql, {run_id});
    struct Key {
        const db::Value* last;
        const db::Value* first;
        std::int64_t id;
        std::size_t at;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.push_back({&rows[i]["last_name"], &rows[i]["first_name"], rows[i].integer("id"), i});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (const int c = sqlite_order(*a.last, *b.last); c != 0)
            return c < 0;
        if (const int c = sqlite_order(*a.first, *b.first); c != 0)
            return c < 0;
        return a.id < b.id;
    });
    db::Rows out;
    out.reserve(rows.size());
    for (const Key& k : keys)
        out.push_back(std::move(rows[k.at]));
    return out;
}

// What a shown line reads: its ids, city, table and figures, its stored detail (at
// SHOWN_DETAIL_AT), its employee's name and number, and none of the long texts only its stub
// prints.
constexpr std::size_t SHOWN_DETAIL_AT = 6 + db::PAY_LINE_NUM_FIELDS.size();
const std::string& shown_lines_sql() {
    static const std::string sql = [] {
        std::string s = "SELECT pl.id, pl.run_id, pl.employee_id, pl.city_name, pl.tax_table_id, "
                        "pl.tax_table_version";
        for (auto f : db::PAY_LINE_NUM_FIELDS) {
            s += ", pl.";
            s += f;
        }
        s += ", pl.detail, e.first_name, e.last_name, e.employee_number FROM pay_lines pl JOIN "
             "employees e ON e.id=pl.employee_id WHERE pl.run_id=?";
        return s;
    }();
    return sql;
}

} // namespace

db::Rows run_line_rows(db::Connection& conn, std::int64_t run_id) {
    return in_line_order(
        conn, run_id,
        "SELECT pl.*, e.first_name, e.last_name, e.employee_number, e.ssn, "
        "e.address, e.city AS emp_city, e.state AS emp_state, e.zip AS emp_zip "
        "FROM pay_lines pl JOIN employees e ON e.id=pl.employee_id WHERE pl.run_id=?");
}

namespace {

// shown_lines, each detail taken from `before` (the same payroll's lines read so before, the same
// members of each; none: nothing taken) where its line there, at the same place, has the same id
// and the very same stored detail: what is taken reads as it would be read again.
std::vector<RunLine> shown_lines_taking(db::Connection& conn, std::int64_t run_id,
                                        std::span<const std::string_view> members,
                                        std::vector<RunLine>* before) {
    std::vector<RunLine> out;
    db::Rows rows = in_line_order(conn, run_id, shown_lines_sql());
    out.reserve(rows.size());
    for (auto& row : rows) {
        RunLine& line = out.emplace_back(RunLine{std::move(row)});
        const db::Value& stored = line.row[SHOWN_DETAIL_AT];
        if (const std::size_t at = out.size() - 1; before && at < before->size()) {
            RunLine& was = (*before)[at];
            if (was.row.size() == line.row.size() && was.row[0] == line.row[0] &&
                was.row[SHOWN_DETAIL_AT] == stored) {
                line.detail = std::move(was.detail);
                continue;
            }
        }
        if (std::holds_alternative<std::monostate>(stored))
            continue;
        const auto* text = std::get_if<std::string>(&stored);
        if (text && text->empty())
            continue;
        if (auto shown = text ? detail_members(*text, members) : std::nullopt)
            line.detail = std::move(*shown);
        else // a detail that doesn't read, or isn't text, counts as run_lines counts it
            line.detail = line_detail(line.row);
    }
    return out;
}

} // namespace

std::vector<RunLine> shown_lines(db::Connection& conn, std::int64_t run_id,
                                 std::span<const std::string_view> members) {
    return shown_lines_taking(conn, run_id, members, nullptr);
}

namespace {

struct KeptShown {
    std::string state;
    std::int64_t run_id;
    std::vector<std::string> members;
    std::weak_ptr<const crypto::Fernet> cipher; // what opened the rows' sealed-looking text
    std::set<std::string> tables;
    std::shared_ptr<std::vector<RunLine>> lines;
};
struct KeptAllShown {
    std::mutex mutex;
    std::vector<KeptShown> latest_first;
};
// Never destroyed: a key may be forgotten by a static's destructor at exit.
KeptAllShown& kept_shown() {
    static KeptAllShown& kept = []() -> KeptAllShown& {
        auto* made = new KeptAllShown;
        vault::on_forget([made] {
            std::lock_guard lock(made->mutex);
            made->latest_first.clear();
        });
        return *made;
    }();
    return kept;
}

bool same_members(const std::vector<std::string>& kept, std::span<const std::string_view> asked) {
    return std::equal(kept.begin(), kept.end(), asked.begin(), asked.end());
}

} // namespace

std::shared_ptr<const std::vector<RunLine>>
kept_shown_lines(db::Connection& conn, std::int64_t run_id,
                 std::span<const std::string_view> members) {
    // The state is read before the rows: a commit meanwhile leaves them under a state gone.
    const auto state = db::standing_state(conn);
    if (!state)
        return std::make_shared<const std::vector<RunLine>>(shown_lines(conn, run_id, members));
    // A payroll's lines are a few megabytes at most: the page of one payroll, and of one other
    // opened beside it, are kept.
    constexpr std::size_t KEPT = 2;
    KeptAllShown& kept = kept_shown();
    {
        std::lock_guard lock(kept.mutex);
        for (auto it = kept.latest_first.begin(); it != kept.latest_first.end(); ++it)
            if (it->state == *state && it->run_id == run_id && same_members(it->members, members) &&
                it->cipher.lock() == conn.cipher()) {
                std::rotate(kept.latest_first.begin(), it, it + 1);
                db::note_tables_read(conn, kept.latest_first.front().tables);
                return kept.latest_first.front().lines;
            }
    }
    // The same payroll's lines kept under a state gone, held by nobody else: a commit mostly
    // leaves a payroll's lines as they were, and each detail read again just as it was there is
    // taken from them rather than built anew (and the old one put out).
    std::shared_ptr<std::vector<RunLine>> before;
    {
        std::lock_guard lock(kept.mutex);
        for (auto it = kept.latest_first.begin(); it != kept.latest_first.end(); ++it)
            if (it->run_id == run_id && same_members(it->members, members) &&
                it->cipher.lock() == conn.cipher() && it->lines.use_count() == 1) {
                before = std::move(it->lines);
                kept.latest_first.erase(it);
                break;
            }
    }
    KeptShown made{*state, run_id, {members.begin(), members.end()}, conn.cipher(), {}, nullptr};
    {
        const db::TablesRead seen(conn, made.tables);
        made.lines = std::make_shared<std::vector<RunLine>>(
            shown_lines_taking(conn, run_id, members, before.get()));
    }
    before.reset();
    std::shared_ptr<const std::vector<RunLine>> lines = made.lines;
    std::lock_guard lock(kept.mutex);
    kept.latest_first.insert(kept.latest_first.begin(), std::move(made));
    if (kept.latest_first.size() > KEPT)
        kept.latest_first.resize(KEPT);
    return lines;
}

std::map<std::int64_t, db::Row> employees_by_id(db::Connection& conn,
                                                const std::vector<std::int64_t>& ids) {
    std::map<std::int64_t, db::Row> out;
    db::for_id_chunks(conn, "SELECT * FROM employees WHERE id IN (%IDS%)", ids, {}, {},
                      [&](db::Row& r) { out.emplace(r.integer("id"), std::move(r)); });
    return out;
}

std::vector<RunLine> run_lines(db::Connection& conn, std::int64_t run_id) {
    std::vector<RunLine> out;
    db::Rows rows = run_line_rows(conn, run_id);
    out.reserve(rows.size());
    for (auto& row : rows) {
        RunLine line{std::move(row)};
        line.detail = line_detail(line.row);
        out.push_back(std::move(line));
    }
    return out;
}

std::int64_t employee_count(db::Connection& conn, std::int64_t company_id) {
    auto row = conn.query_one("SELECT COUNT(*) AS n FROM employees WHERE company_id=? AND active=1",
                              {company_id});
    return row ? row->integer("n") : 0;
}

std::string long_date(const std::optional<dates::Date>& d) {
    return d ? dates::long_date(*d) : std::string();
}

std::string long_date(const std::string& iso) {
    if (iso.empty())
        return "";
    return long_date(dates::parse_date(iso.substr(0, 10)));
}

std::string time_until(dates::Date d, dates::Date as_of) {
    const long days = (d - as_of).count();
    if (days <= 0)
        return "today";
    if (days < 14)
        return text::counted(days, "day") + " from now";
    return std::to_string(days / 7) + " weeks from now";
}

} // namespace tw::engine
