/*
 * Turns payroll and period entries into export items, saves an export with its items, and reads
 * saved entries back. range_items pairs each entry with a fingerprint, and record_export checks
 * its arguments, then writes one acct_exports row and one acct_export_runs row per item in a
 * single transaction. Entries are stored as JSON text by entry_json and come back through
 * entry_from_json, which export_entries uses. The item rows are inserted in list order and read
 * back by id, so the row ids carry the order of the file.
 */
#include "output/accountant/exports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <date/tz.h>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "output/accountant/quickbooks.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::accountant {

namespace {

bool one_of(std::string_view v, std::initializer_list<std::string_view> keys) {
    for (auto k : keys)
        if (v == k)
            return true;
    return false;
}

std::optional<std::string> optional_text(const db::Row& row, std::string_view column) {
    if (row.is_null(column))
        return std::nullopt;
    return row.text(column);
}

Export export_from_row(const db::Row& r) {
    Export e;
    e.id = r.integer("id");
    e.company_id = r.integer("company_id");
    e.made_at = r.text("made_at");
    e.scope = r.text("scope");
    e.what = r.text("what");
    e.label = r.text("label");
    // A null period day stays none rather than becoming empty text, so an export without a period
    // can be told from one with a day.
    e.period_start = optional_text(r, "period_start");
    e.period_end = optional_text(r, "period_end");
    e.entry_count = r.integer("entry_count");
    return e;
}

// Two digits at s[i], within [0, most]; -1 otherwise.
int two_digits(std::string_view s, std::size_t i, int most) {
    // Reads s[i + 1] with no length check, so the caller must have made sure that both characters
    // exist.
    if (s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9')
        return -1;
    const int v = (s[i] - '0') * 10 + (s[i + 1] - '0');
    return v <= most ? v : -1;
}

// "YYYY-MM-DD HH:MM:SS" read as a moment in UTC; nothing for any other text.
std::optional<std::chrono::sys_seconds> utc_stamp(std::string_view s) {
    // The exact length makes each position read below valid, so this test has to come first. The
    // date's own ten characters are left to read_date.
    if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const auto day = dates::read_date(s.substr(0, 10));
    // Seconds stop at 59, so a stamp ending in :60 is refused and local_date falls back to the
    // stamp's date part.
    const int h = two_digits(s, 11, 23), m = two_digits(s, 14, 59), sec = two_digits(s, 17, 59);
    if (!day || h < 0 || m < 0 || sec < 0)
        return std::nullopt;
    return std::chrono::sys_seconds{*day} + std::chrono::hours{h} + std::chrono::minutes{m} +
           std::chrono::seconds{sec};
}

} // namespace

std::string totals_text(std::string_view pay_date, const std::map<std::string, double>& totals) {
    stored_json::json sums = stored_json::json::object();
    // The fields come from SUM_FIELDS, not from the map: one missing from `totals` is written as
    // "0.00" and an extra key is ignored. A total of 1234.5 becomes "1234.50".
    for (const char* f : SUM_FIELDS) {
        const auto it = totals.find(f);
        const double v = it == totals.end() ? 0.0 : it->second;
        if (!std::isfinite(v))
            throw std::domain_error(std::string("totals_text: the total of ") + f +
                                    " is not a number");
        // "%.2f" of the cents as r2 gave them, a negative zero kept as "-0.00".
        sums[f] = fmt::format("{:.2f}", v);
    }
    stored_json::json doc = stored_json::json::object();
    doc["pay_date"] = std::string(pay_date);
    doc["totals"] = std::move(sums);
    stored_json::DumpOptions sorted;
    sorted.sort_keys = true;
    return stored_json::dumps(doc, sorted);
}

std::string totals_hash(db::Connection& conn, const db::Row& run) {
    // The pay date is part of the digested text, so moving a payroll to another pay date changes
    // its fingerprint even when no amount changes.
    return digest::sha256_hex(totals_text(run.text("pay_date"), sums(conn, run.integer("id"))));
}

std::string lines_hash(const JournalEntry& entry) {
    stored_json::json lines = stored_json::json::array();
    // Adding 0.0 turns a negative zero into a plain one, so "-0.00" and "0.00" can't give two
    // fingerprints for the same line; totals_text keeps the sign instead. The lines go in as a
    // list, so their order counts, while the entry's number and memo are left out.
    for (const auto& l : entry.lines)
        lines.push_back(
            stored_json::json::array({l.account, fmt::format("{:.2f}", money::r2(l.debit) + 0.0),
                                      fmt::format("{:.2f}", money::r2(l.credit) + 0.0)}));
    stored_json::json doc = stored_json::json::object();
    doc["date"] = entry.date;
    doc["lines"] = std::move(lines);
    stored_json::DumpOptions sorted;
    sorted.sort_keys = true;
    return digest::sha256_hex(stored_json::dumps(doc, sorted));
}

std::string scope_label(std::string_view key) {
    for (const auto& [k, label] : SCOPES)
        if (key == k)
            return label;
    return "";
}

std::string entry_json(const JournalEntry& entry) {
    return stored_json::dumps(saved_json(entry));
}

JournalEntry entry_from_json(std::string_view text) {
    const std::string t = text::strip(text);
    if (t.empty())
        return {};
    try {
        const auto doc = stored_json::loads(t);
        // An entry of nothing ("{}", or no lines: every amount was zero) was booked as nothing.
        if (doc.is_object()) {
            // Handled before saved_entry sees the document. The date, number and memo are copied
            // when they are strings; one that is absent or of another type stays empty.
            const auto lines = doc.find("lines");
            if (lines == doc.end() || (lines->is_array() && lines->empty())) {
                JournalEntry e;
                for (auto [key, into] : {std::pair{"date", &e.date}, std::pair{"number", &e.number},
                                         std::pair{"memo", &e.memo}})
                    if (auto it = doc.find(key); it != doc.end() && it->is_string())
                        *into = it->get<std::string>();
                return e;
            }
        }
        return saved_entry(doc);
    } catch (const std::invalid_argument&) {
        // Only std::invalid_argument is turned into this message; an exception of another type
        // passes through as it is.
        throw std::runtime_error("A journal entry saved with an earlier export can't be read, so "
                                 "it can't be sent again or reversed.");
    }
}

std::int64_t record_export(db::Connection& conn, std::int64_t company_id, const std::string& scope,
                           const std::string& what, const std::string& label,
                           const std::vector<ExportItem>& items,
                           std::optional<std::int64_t> compared_with,
                           const std::optional<std::string>& start,
                           const std::optional<std::string>& end) {
    // The arguments are checked before the transaction opens, so a wrong call is refused without
    // taking the write lock.
    if (scope_label(scope).empty())
        throw std::invalid_argument("record_export: unknown scope '" + scope + "'");
    if (what != "package" && std::none_of(FORMATS.begin(), FORMATS.end(),
                                          [&](const Format& f) { return what == f.code; }))
        throw std::invalid_argument("record_export: unknown export '" + what + "'");
    // An id of 0 counts as given: it stands for a company with no export yet, and only a missing
    // value is refused.
    if (scope == "changes" && !compared_with)
        throw std::invalid_argument("record_export: a changes export names the export it "
                                    "was compared with");
    for (const auto* day : {&start, &end})
        if (*day && !dates::read_date(**day))
            throw std::invalid_argument("record_export: a period day is not YYYY-MM-DD");
    for (const auto& item : items)
        if (!one_of(item.action, {"book", "reverse"}))
            throw std::invalid_argument("record_export: unknown action '" + item.action + "'");

    db::Transaction tx(conn);
    // Read under the write lock: an export recorded since the items were worked out has booked
    // or reversed some of them already.
    if (compared_with) {
        // With no exports the query gives 0, which matches a `compared_with` of 0. If the items
        // were worked out against export 7 and export 8 has been saved since, 8 differs from 7 and
        // the export is refused before the first insert.
        const auto now_last = conn.query_one(
            "SELECT COALESCE(MAX(id), 0) AS id FROM acct_exports WHERE company_id=?", {company_id});
        if (!now_last || now_last->integer("id") != *compared_with)
            throw UserError(EXPORT_MOVED);
    }
    const auto day_value = [](const std::optional<std::string>& d) {
        return d ? db::Value{*d} : db::Value{};
    };
    if (tx.execute("INSERT INTO acct_exports (company_id, made_at, scope, what, label, "
                   "period_start, period_end, entry_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {company_id, local_time::now("%Y-%m-%d %H:%M:%S"), scope, what, label,
                    day_value(start), day_value(end), static_cast<std::int64_t>(items.size())}) !=
        1)
        throw std::logic_error("record_export: the export row was not written");
    // Must be read before the item rows go in, since each of those inserts changes the
    // connection's last row id.
    const std::int64_t export_id = conn.last_insert_rowid();
    for (const auto& item : items) {
        if (tx.execute("INSERT INTO acct_export_runs (export_id, run_id, action, reason, "
                       "totals_hash, entry) VALUES (?, ?, ?, ?, ?, ?)",
                       {export_id, item.run_id, item.action, item.reason, item.totals_hash,
                        entry_json(item.entry)}) != 1)
            throw std::logic_error("record_export: an entry row was not written");
    }
    // Reached only when the export row and each item row were written. A failure above leaves by
    // exception before the commit, so an export is not kept with part of its items.
    tx.commit();
    return export_id;
}

std::optional<Export> last_export(db::Connection& conn, std::int64_t company_id) {
    // Ordered by id and not by made_at, because local times can repeat or run backwards when the
    // clock is set back.
    auto r = conn.query_one(
        "SELECT * FROM acct_exports WHERE company_id=? ORDER BY id DESC LIMIT 1", {company_id});
    if (!r)
        return std::nullopt;
    Export e = export_from_row(*r);
    e.made_at = made_today(export_zones(conn, company_id), e.made_at);
    return e;
}

audit::ZoneChanges export_zones(db::Connection& conn, std::int64_t company_id) {
    return audit::zone_changes(conn, company_id, timeclock::DEFAULT_TZ);
}

std::string made_today(const audit::ZoneChanges& zones, const std::string& made_at) {
    return audit::restamped_at(zones, made_at, timeclock::DEFAULT_TZ);
}

std::vector<JournalEntry> export_entries(db::Connection& conn, std::int64_t export_id) {
    std::vector<JournalEntry> out;
    // One entry that can't be read makes the whole call throw, so a shortened export is not handed
    // back.
    for (const auto& r : conn.query(
             "SELECT entry FROM acct_export_runs WHERE export_id=? ORDER BY id", {export_id}))
        out.push_back(entry_from_json(r.text("entry")));
    return out;
}

JournalEntry current_entry(db::Connection& conn, const db::Row& run, const Names& names) {
    // journal_entry puts account keys in the lines and named replaces them with the company's
    // account names. One entry goes in, so the first one out is taken.
    return named({journal_entry(conn, run)}, names).at(0);
}

std::vector<ExportItem> range_items(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs,
                                    const std::optional<Period>& period,
                                    const std::optional<std::string>& today) {
    std::vector<ExportItem> out;
    if (runs.empty())
        return out;
    // Looked up once, so every item of this export uses the same account names.
    const Names names = accounts(company);
    for (const auto& run : runs)
        out.push_back({run.integer("id"), "book", "range", totals_hash(conn, run),
                       current_entry(conn, run, names)});
    if (!period)
        return out;
    // In the file's order, so "Download it again" sends the same file: each after the payrolls
    // of its day, as journal places it.
    for (auto& e : journal(conn, company, {}, period, today)) {
        // The fingerprint is taken from `e` while its lines still hold account keys. Hashing the
        // named copy would make a renamed account look like a changed entry.
        ExportItem item{0, "book", "range", lines_hash(e), named({e}, names).at(0)};
        // The search needs `out` in ascending date order, so `runs` must come sorted by pay date,
        // as final_runs gives them. With payrolls on 03-31 and 04-15, an entry dated 03-31 goes
        // between the two.
        const auto at = std::upper_bound(
            out.begin(), out.end(), item.entry.date,
            [](const std::string& d, const ExportItem& x) { return d < x.entry.date; });
        out.insert(at, std::move(item));
    }
    return out;
}

std::string local_date(std::string_view stamp, const db::Row& company) {
    if (stamp.empty())
        return dates::iso(dates::local_today());
    const std::string head(stamp.substr(0, 10));
    // Anything after the nineteenth character, such as fractions of a second, is dropped before
    // the stamp is read.
    const auto moment = utc_stamp(stamp.substr(0, 19));
    if (!moment)
        return head;
    std::string zone = text::strip(company.has("tz_name") ? company.text("tz_name") : "");
    if (zone.empty())
        zone = timeclock::DEFAULT_TZ;
    // The zone must look like one before it is looked up, so a stored text never acts as a path.
    if (!timeclock::valid_zone(zone))
        return head;
    try {
        // The moment is shifted to the company's clock before it is cut to a day. "2026-01-01
        // 03:30:00" in America/Detroit, five hours behind in winter, is 22:30 the evening before
        // and gives 2025-12-31. An unknown zone name makes locate_zone throw, which is caught
        // below.
        const auto local = date::make_zoned(date::locate_zone(zone), *moment).get_local_time();
        return dates::iso(dates::Date(std::chrono::floor<date::days>(local).time_since_epoch()));
    } catch (const std::exception&) {
        return head;
    }
}

} // namespace tw::accountant
