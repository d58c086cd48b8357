/*
 * Writes the change history to the change_log table and reads it back in filtered pages. A saved
 * record goes through log_changes, which compares the old row with the new fields and hands each
 * difference to log; that calls log_or_throw, which drops entries that change nothing, masks
 * values by field name, adds the time and the user, and inserts the row. The user comes from a
 * session source that set_session_source installs and a mutex guards. The same table also serves
 * as a timeline of a company's time zones: zone_changes must be called first, and its result tells
 * the written_zone and restamped functions which clock an old stamp was written on.
 */
#include "store/audit.hpp"

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/local_time.hpp"

#include "core/text.hpp"
#include "core/zoned_stamp.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tw::audit {
namespace {

// Guards the function held by session_source. Take it before touching that reference, as both
// users of it below do.
std::mutex source_mutex;
// A static inside a function is built on first use, so a source can be set during start-up
// whatever order other statics are built in.
std::function<SessionView()>& session_source() {
    static std::function<SessionView()> f;
    return f;
}

// Decodes one UTF-8 code point at i; advances i.
char32_t next_cp(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and a stray continuation byte counts as one character, so i
    // always moves on. For the bullet, bytes E2 80 A2: n is 3, the lead leaves 2, and the next two
    // bytes make it 0x80 and then 0x2022.
    int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    std::size_t start = i;
    i += static_cast<std::size_t>(n);
    // A sequence cut off at the end of the text would carry i past it; this keeps the caller's
    // loop and its substr in range.
    if (i > s.size())
        i = s.size();
    (void)start;
    return cp;
}

// Letters and digits of any script: ASCII by its class; beyond ASCII every code point outside
// the punctuation, symbol and space blocks counts (bullets, dashes and spaces do not).
bool is_alnum_cp(char32_t cp) {
    if (cp < 0x80)
        return std::isalnum(static_cast<int>(cp)) != 0;
    // Of this range only the ordinal signs, the micro sign, the raised 1, 2 and 3 and the three
    // fractions count.
    if (cp <= 0xBF)
        return cp == 0xAA || cp == 0xB2 || cp == 0xB3 || cp == 0xB5 || cp == 0xB9 || cp == 0xBA ||
               (cp >= 0xBC && cp <= 0xBE);
    // The multiplication and division signs, which sit among the accented letters.
    if (cp == 0xD7 || cp == 0xF7)
        return false;
    if (cp >= 0x2000 && cp <= 0x2BFF)
        return false; // punctuation, symbols, arrows, shapes
    if (cp >= 0x3000 && cp <= 0x303F)
        return false; // CJK punctuation
    if (cp >= 0xFE30 && cp <= 0xFE4F)
        return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F)
        return false;
    return true;
}

// Each character is kept as its own piece of text, so one of several bytes counts once and is
// never cut in half. "12-3456789" with keep 4 gives "6789"; a value with fewer characters than
// keep gives all of them.
std::string last_letters_digits(std::string_view s, std::size_t keep) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t cp = next_cp(s, i);
        if (is_alnum_cp(cp))
            kept.emplace_back(s.substr(start, i - start));
    }
    std::string out;
    std::size_t from = kept.size() > keep ? kept.size() - keep : 0;
    for (std::size_t k = from; k < kept.size(); ++k)
        out += kept[k];
    return out;
}

// The endings cover fields that the SECRET list doesn't name, so a new column ending in _enc or
// password is masked without being added there.
bool is_secret_field(const std::string& field) {
    return SECRET().count(field) || field.ends_with("_enc") || field.ends_with("pin") ||
           field.ends_with("pin_hash") || field.ends_with("password");
}

// A missing id is stored as NULL and not as 0, which would look like a real id.
db::Value opt(std::optional<std::int64_t> v) {
    if (v)
        return *v;
    return std::monostate{};
}

// NULL and empty text are blank; the number 0 is not.
bool is_blank(const db::Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return true;
    auto* s = std::get_if<std::string>(&v);
    return s && s->empty();
}

} // namespace

// A list and not a map, so the kinds keep this order. The first of each pair is what change_log
// stores in its kind column: renaming one would cut old rows off from their label and from the
// filter in rows.
const std::vector<std::pair<std::string, std::string>>& KINDS() {
    static const std::vector<std::pair<std::string, std::string>> k = {
        {"employee", "Employee details"},
        {"pay", "Pay rate and pay type"},
        {"w4", "W-4 and MI-W4"},
        {"bank", "Bank accounts"},
        {"deduction", "Deductions"},
        {"status", "Hired, ended, active"},
        {"viewed", "Full SSN or bank number shown"},
        {"photo", "Employee photo"},
        {"company", "Company settings"},
        {"taxtable", "Tax tables"},
        {"payroll", "Payrolls finalized, voided or corrected"},
        {"import", "Imports"},
        {"export", "Accountant downloads"},
        {"w2email", "W-2 emails and consent"},
        {"w2", "W-2 copies made"},
        {"restore", "Restores"},
        {"timeoff", "Call-ins and absences"},
        {"time", "Time clock punches and PINs"},
        {"acctsend", "Sent to your accountant"},
        {"funding", "Funding the payroll account"},
        {"datafolder", "Data folder choices"},
        {"correction", "Paycheck corrections and overpayments"},
        {"contractor", "Contractors (1099)"},
        {"garnishment", "Garnishment orders"},
        {"settings", "Time and time-off settings"},
        {"agency", "Tax agency details"},
    };
    return k;
}

// Built from KINDS, so a kind is added in one place only.
const std::map<std::string, std::string>& KIND_NAMES() {
    static const std::map<std::string, std::string> m(KINDS().begin(), KINDS().end());
    return m;
}

// Sorts employee fields into kinds. A field that isn't here has no entry; given a map like this as
// kind_of, log_changes then falls back to its default kind.
const std::map<std::string, std::string>& EMP_KINDS() {
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> out;
        for (const char* f : {"hourly_rate", "salary_per_period", "pay_type", "salary_method",
                              "salary_hours_week", "salary_per_year", "pay_group_id"})
            out[f] = "pay";
        for (const char* f : {"filing_status",    "step2",
                              "w4_children",      "w4_other_deps",
                              "w4_other_credits", "step4a",
                              "step4b",           "step4c",
                              "fit_extra_pct",    "fit_exempt",
                              "w4_version",       "w4_allowances",
                              "w4_old_status",    "nra",
                              "mi_exemptions",    "mi_additional",
                              "mi_extra_pct",     "mi_exempt",
                              "city_name",        "city_resident",
                              "city_exemptions",  "fit_exempt_year",
                              "family_relation",  "family_partners",
                              "nonres_signed"})
            out[f] = "w4";
        for (const char* f : {"active", "term_date", "hire_date"})
            out[f] = "status";
        return out;
    }();
    return m;
}

// Fields whose history shows only the last four letters or digits.
const std::set<std::string>& SENSITIVE() {
    static const std::set<std::string> s = {"ssn",
                                            "tin",
                                            "routing",
                                            "account",
                                            "check_routing",
                                            "check_account",
                                            "ach_odfi_routing",
                                            "ach_offset_routing",
                                            "ach_offset_account",
                                            "fund_gen_routing",
                                            "fund_gen_account",
                                            "fund_pay_routing",
                                            "fund_pay_account",
                                            "irs_ach_routing",
                                            "irs_ach_account",
                                            "mi_ach_routing",
                                            "mi_ach_account",
                                            "uia_ach_routing",
                                            "uia_ach_account"};
    return s;
}

// Fields whose history shows only that they changed, never any part of the value.
const std::set<std::string>& SECRET() {
    static const std::set<std::string> s = {"photo",        "efw2_employer_pin", "stub_pin",
                                            "stub_pin_enc", "clock_pin",         "pin"};
    return s;
}

// Fields that log_changes passes over, so a change in them leaves no line.
const std::set<std::string>& SKIP_FIELDS() {
    static const std::set<std::string> s = {"step3", "w4_step3_migrated", "company_id"};
    return s;
}

// Fields that mask leaves alone: neither hidden nor cut at 500 characters.
const std::set<std::string>& KEPT_WHOLE() {
    static const std::set<std::string> s = {"shared_tax_details_replaced"};
    return s;
}

// A figure as a history line keeps it: its stored text ("40.0", "2.675"), but never an exponent
// ("1e-07") a person can't read back; then every place in plain decimals.
std::string line_text(const db::Value& value) {
    std::string t = db::value_text(value);
    if (const double* d = std::get_if<double>(&value);
        d && std::isfinite(*d) && t.find_first_of("eE") != std::string::npos)
        return box_text::figure(*d);
    return t;
}

// The field name alone decides what the history keeps, and the order of the tests is part of the
// rule: KEPT_WHOLE wins over the rest, and a secret field shows nothing of its value even if it is
// also sensitive.
std::string mask(const std::string& field, const db::Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return "";
    std::string t = line_text(value);
    if (KEPT_WHOLE().count(field))
        return t;
    // An empty secret stays empty, so a first PIN reads as "" to "changed" and a cleared one as
    // "changed" to "".
    if (is_secret_field(field))
        return t.empty() ? "" : "changed";
    if (SENSITIVE().count(field) || field.ends_with("ssn")) {
        // "123456789" becomes three bullets and "6789". A value without any letter or digit gives
        // an empty text, not bare bullets.
        std::string tail = last_letters_digits(t, 4);
        return tail.empty() ? "" : "\u2022\u2022\u2022" + tail;
    }
    return text::truncate(t, 500);
}

bool records_a_change(const Entry& e) {
    // An entry that names the value it replaces and gives back the very same one records
    // nothing: a form sent back as drawn writes no line. Exact, as the readers keep every place
    // typed; an entry without both values (a thing done, a file made, a password set) is
    // always written.
    if (e.event || is_blank(e.old_value) || is_blank(e.new_value))
        return true;
    // Two values that both read as numbers are compared as numbers with no tolerance, unlike in
    // same; otherwise their texts are compared.
    const auto x = db::value_number(e.old_value), y = db::value_number(e.new_value);
    if (x && y)
        return *x != *y;
    return db::value_text(e.old_value) != db::value_text(e.new_value);
}

// Lets database errors out, for callers whose work must not go on without its history line; log is
// the form that swallows them.
void log_or_throw(db::Connection& conn, const std::string& kind, const Entry& e) {
    // Tested on the raw values, before masking: two account numbers with the same last four digits
    // look alike once masked but are still a change.
    if (!records_a_change(e))
        return;
    std::string at = local_time::now();
    std::string who = signed_in_user();
    std::string win = windows_user();
    std::string old_v = mask(e.field, e.old_value);
    std::string new_v = mask(e.field, e.new_value);
    std::string note = text::truncate(e.note, 500);
    conn.execute("INSERT INTO change_log (at, company_id, who, win_user, kind, entity, entity_id, "
                 "employee_id, field, old_value, new_value, note) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                 {at, opt(e.company_id), who, win, kind, e.entity, opt(e.entity_id),
                  opt(e.employee_id), e.field, old_v, new_v, note});
    // Without this flag the line belongs to the caller's transaction, and is saved or rolled back
    // together with the change it describes.
    if (e.commit)
        conn.commit();
}

namespace {

// The moment a local stamp names on the clock of `zone` (`unnamed` when empty).
std::optional<std::time_t> moment_in(std::string_view stamp, const std::string& zone,
                                     const std::string& unnamed) {
    // Must be set before the next line runs, as local_moment reads the stamp on whatever clock is
    // in force.
    const local_time::ZoneScope then(zone.empty() ? unnamed : zone);
    return local_time::local_moment(stamp);
}

} // namespace

// The company's time zone changes, oldest first, each with the zone it replaced and the moment it
// happened. The order by id matters, because the search by row id below is a binary one.
ZoneChanges zone_changes(db::Connection& conn, std::int64_t company_id,
                         const std::string& unnamed) {
    ZoneChanges out;
    for (const auto& r : conn.query("SELECT id, at, old_value FROM change_log WHERE company_id "
                                    "= ? AND entity = 'company' AND field = 'tz_name' ORDER BY id",
                                    {company_id})) {
        const std::string replaced = r.text("old_value");
        // The change's own stamp is read on the clock of the zone it replaced. If that gives no
        // moment, the entry stays in the list and the search by stamp skips it.
        out.push_back({r.integer("id"), replaced, moment_in(r.text("at"), replaced, unnamed)});
    }
    return out;
}

namespace {

// The zone the change after the row replaced (empty: the default), or nothing when the row came
// after every change.
std::optional<std::string> replaced_after(const ZoneChanges& changes, std::int64_t row_id) {
    // Finds the first change at or after the row. With changes 10 and 20, row 5 gets the zone that
    // 10 replaced, row 15 the one that 20 replaced, and row 25 nothing. Row 10 itself counts as
    // written before its own change.
    const auto at =
        std::lower_bound(changes.begin(), changes.end(), row_id,
                         [](const ZoneChange& c, std::int64_t id) { return c.id < id; });
    return at == changes.end() ? std::nullopt : std::optional(at->replaced);
}

// The same for a stamp of another record, by its moment.
std::optional<std::string> replaced_after(const ZoneChanges& changes, std::string_view stamp,
                                          const std::string& unnamed) {
    for (const auto& c : changes) {
        if (!c.moment)
            continue;
        // The same stamp names a different moment on each clock, so it is read anew in the zone
        // each change replaced. The first change that lies later than that moment gives the
        // answer.
        const auto then = moment_in(stamp, c.replaced, unnamed);
        if (then && *then < *c.moment)
            return c.replaced;
    }
    return std::nullopt;
}

// The stamp rewritten from the former zone `zone` (empty: the default, `unnamed`); a stamp of
// today's clock stays as it is.
std::string restamped_from(std::string_view stamp, const std::optional<std::string>& zone,
                           const std::string& unnamed) {
    // No zone and an empty zone differ: the first means no change came later, so the current clock
    // applies, the second means the default zone was in force then.
    if (!zone)
        return local_time::restamped(stamp, local_time::zone());
    return local_time::restamped(stamp, zone->empty() ? unnamed : *zone);
}

} // namespace

// For rows of change_log itself, where the id settles the order without reading a stamp. The
// result may be empty, which stands for the default zone.
std::string written_zone(const ZoneChanges& changes, std::int64_t row_id, const std::string& now) {
    return replaced_after(changes, row_id).value_or(now);
}

// For stamps of other records, which have no place in the id order and must be compared by time.
std::string written_zone_at(const ZoneChanges& changes, std::string_view stamp,
                            const std::string& now, const std::string& unnamed) {
    return replaced_after(changes, stamp, unnamed).value_or(now);
}

std::string restamped_at(const ZoneChanges& changes, std::string_view stamp,
                         const std::string& unnamed) {
    return restamped_from(stamp, replaced_after(changes, stamp, unnamed), unnamed);
}

// Like restamped_at but for a change_log row, so the zone is found by id and only the rewriting
// uses the stamp.
std::string restamped_row(const ZoneChanges& changes, std::int64_t row_id, std::string_view stamp,
                          const std::string& unnamed) {
    return restamped_from(stamp, replaced_after(changes, row_id), unnamed);
}

// A failed history line doesn't stop the caller's work. True means that a line was written; false
// means either that nothing had changed or that the write failed, and the caller can't tell which.
bool log(db::Connection& conn, const std::string& kind, const Entry& entry) {
    try {
        log_or_throw(conn, kind, entry);
        return records_a_change(entry);
    } catch (const std::exception&) {
        return false;
    }
}

// Looser than records_a_change: NULL and empty text are the same, and numbers closer than 1e-9 are
// too, so 0.1 + 0.2 against 0.3 is no change.
bool same(const db::Value& a, const db::Value& b) {
    if (is_blank(a) && is_blank(b))
        return true;
    auto x = db::value_number(a), y = db::value_number(b);
    if (x && y)
        return std::fabs(*x - *y) < 1e-9;
    return db::value_text(a) == db::value_text(b) &&
           std::holds_alternative<std::monostate>(a) == std::holds_alternative<std::monostate>(b);
}

// Without an old row, as for a new record, every field that isn't skipped is sent on with NULL as
// its old value. The result counts the fields sent to log, whether or not log wrote a line.
int log_changes(db::Connection& conn, const std::string& entity,
                std::optional<std::int64_t> entity_id, const std::optional<db::Row>& before,
                const Fields& after, const ChangeOptions& o) {
    int count = 0;
    bool have_before = before && before->size() > 0;
    for (const auto& [field, value] : after) {
        if (field == "company_id" || SKIP_FIELDS().count(field))
            continue;
        db::Value old_v = have_before && before->has(field) ? (*before)[field] : db::Value{};
        if (have_before && same(old_v, value))
            continue;
        std::string note = o.note;
        // A note or a kind given for a single field takes the place of the general one.
        if (o.note_of)
            if (const auto it = o.note_of->find(field); it != o.note_of->end())
                note = it->second;
        std::string kind = o.default_kind;
        if (o.kind_of) {
            auto it = o.kind_of->find(field);
            if (it != o.kind_of->end())
                kind = it->second;
        }
        log(conn, kind,
            {.company_id = o.company_id,
             .entity = entity,
             .entity_id = entity_id,
             .employee_id = o.employee_id,
             .field = field,
             .old_value = old_v,
             .new_value = value,
             .note = note});
        ++count;
    }
    return count;
}

Page rows(db::Connection& conn, std::optional<std::int64_t> company_id, const Filter& f) {
    // Each filter adds its condition and its parameter together, so the marks and the values stay
    // in step. Without a company the first half compares with NULL and matches nothing, leaving
    // the rows that belong to no company.
    std::string where = "(company_id=? OR company_id IS NULL)";
    db::Params params{opt(company_id)};
    if (!f.start.empty()) {
        where += " AND at >= ?";
        params.emplace_back(f.start);
    }
    if (!f.end.empty()) {
        int y = 0, m = 0, d = 0;
        // Catches anything after the day: "2024-03-05x" fills four fields instead of three and is
        // refused.
        char tail = 0;
        // The filter's day may be written loosely ("2024-3-5"); the calendar decides if it exists.
        bool ok = std::sscanf(f.end.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && y >= 1 &&
                  m >= 1 && m <= 12 && d >= 1;
        const std::chrono::year_month_day ymd{std::chrono::year{y},
                                              std::chrono::month{static_cast<unsigned>(m)},
                                              std::chrono::day{static_cast<unsigned>(d)}};
        // A day such as 2024-02-30 gets through the range tests above, and only the calendar check
        // stops it.
        if (!ok || !ymd.ok())
            throw std::invalid_argument("time data '" + f.end +
                                        "' does not match format '%Y-%m-%d'");
        where += " AND at < ?";
        // The whole last day is included by asking for stamps before the next one: an end of
        // "2024-3-5" becomes a limit of 2024-03-06.
        params.emplace_back(dates::iso(dates::Date(ymd) + std::chrono::days{1}));
    }
    // An employee id of 0 means no filter, the same as none given.
    if (f.employee_id && *f.employee_id) {
        where += " AND employee_id=?";
        params.emplace_back(*f.employee_id);
    }
    if (!f.kind.empty()) {
        where += " AND kind=?";
        params.emplace_back(f.kind);
    }
    // Holding on to the highest id of the first page keeps later pages steady while new lines are
    // being written.
    if (f.max_id) {
        where += " AND id <= ?";
        params.emplace_back(*f.max_id);
    }
    Page page;
    // Counted before the limit and offset are added, as this query has no marks for them.
    auto total = conn.query_one("SELECT COUNT(*) AS n FROM change_log WHERE " + where, params);
    page.total = total ? total->integer("n") : 0;
    params.emplace_back(f.limit);
    params.emplace_back(f.offset);
    // Sorted by id, the order of writing, since local stamps can repeat or step back when a clock
    // changes.
    page.rows = conn.query(
        "SELECT * FROM change_log WHERE " + where + " ORDER BY id DESC LIMIT ? OFFSET ?", params);
    return page;
}

bool has_table(db::Connection& conn) {
    return conn.query_one("SELECT 1 FROM sqlite_master WHERE type='table' AND name='change_log'")
        .has_value();
}

void set_session_source(std::function<SessionView()> source) {
    std::lock_guard lock(source_mutex);
    session_source() = std::move(source);
}

// "program" stands for work outside a readable request, an empty text for a request with nobody
// signed in, and "owner" for a sign-in without a name.
std::string signed_in_user() {
    std::function<SessionView()> source;
    {
        // The source is copied under the lock and called after it is released, so a slow source
        // holds up nobody and one that comes back to these functions doesn't deadlock.
        std::lock_guard lock(source_mutex);
        source = session_source();
    }
    if (!source)
        return "program";
    try {
        SessionView s = source();
        if (!s.in_request || !s.readable)
            return "program";
        if (!s.auth)
            return "";
        return s.user.empty() ? "owner" : s.user;
    } catch (...) {
        return "program";
    }
}

// Looked up once and kept for the life of the process: the first of the three variables that isn't
// empty, then the system's user record, then an empty text.
std::string windows_user() {
    static const std::string name = [] {
        for (const char* var : {"USERNAME", "USER", "LOGNAME"})
            if (const char* v = std::getenv(var); v && *v)
                return std::string(v);
        if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
            return std::string(pw->pw_name);
        return std::string();
    }();
    return name;
}

} // namespace tw::audit
