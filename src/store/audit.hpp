// The change history: one append-only row per change that matters, with who, when and the
// old and new values (numbers masked to their last four, secrets never in clear), and its reading
// page by page for the history pages.
#pragma once

#include "store/db.hpp"

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::audit {

// Kinds of change in display order: (code, label).
const std::vector<std::pair<std::string, std::string>>& KINDS();
// The same as a map from code to label.
const std::map<std::string, std::string>& KIND_NAMES();
// Employee columns logged under their own kind (others fall to "employee").
const std::map<std::string, std::string>& EMP_KINDS();
// Fields stored masked to "•••" and their last four letters or digits.
const std::set<std::string>& SENSITIVE();
// Fields whose values are secrets: stored only as "changed" (or empty when there is none).
const std::set<std::string>& SECRET();
// Fields never logged field by field.
const std::set<std::string>& SKIP_FIELDS();
// Fields whose value is a record kept whole (never cut) so the change can be put back; such a
// record holds no secret in clear.
const std::set<std::string>& KEPT_WHOLE();

// One change-history row's details beside its kind.
struct Entry {
    std::optional<std::int64_t> company_id{};
    std::string entity{};
    std::optional<std::int64_t> entity_id{};
    std::optional<std::int64_t> employee_id{};
    std::string field{};
    db::Value old_value{};
    db::Value new_value{};
    std::string note{};
    bool commit = false;
    // A thing done whose values only name what it was done to (an account's prenote marked
    // verified): written even when they are the same.
    bool event = false;
};

// The value as the history stores it for the field: masked, "changed" or cut to 500 characters.
std::string mask(const std::string& field, const db::Value& value);
// Whether the entry records a change: one giving an old value and the very same new one does
// not, and neither function below writes it.
bool records_a_change(const Entry& entry);
// Writes one row on the caller's connection (inside its transaction unless `commit`);
// answers whether it was written. Never throws.
bool log(db::Connection& conn, const std::string& kind, const Entry& entry = {});
// Same, but a failure to write reaches the caller (for changes that must be recorded).
void log_or_throw(db::Connection& conn, const std::string& kind, const Entry& entry);

// A saved record's fields in their order.
using Fields = std::vector<std::pair<std::string, db::Value>>;
struct ChangeOptions {
    std::optional<std::int64_t> company_id{};
    std::optional<std::int64_t> employee_id{};
    const std::map<std::string, std::string>* kind_of = nullptr;
    std::string default_kind = "employee";
    std::string note{};
    // A note per field, in place of `note` for the fields it names.
    const std::map<std::string, std::string>* note_of = nullptr;
};
// One row per saved field that changed (every field of a new record); answers the rows asked for.
int log_changes(db::Connection& conn, const std::string& entity,
                std::optional<std::int64_t> entity_id, const std::optional<db::Row>& before,
                const Fields& after, const ChangeOptions& options = {});
// Whether two values count as the same for the history.
bool same(const db::Value& a, const db::Value& b);

struct Page {
    std::int64_t total = 0;
    db::Rows rows;
};
struct Filter {
    std::string start{}; // "YYYY-MM-DD" or ""
    std::string end{};
    std::optional<std::int64_t> employee_id{};
    std::string kind{};
    std::int64_t limit = 500;
    std::int64_t offset = 0;
    // Only rows up to this id: pages read one after another then see the same rows however
    // many are written meanwhile.
    std::optional<std::int64_t> max_id{};
};
// The company's rows (and those of the whole program), newest first, with the total.
Page rows(db::Connection& conn, std::optional<std::int64_t> company_id, const Filter& filter = {});

// Whether the database has the change_log table.
bool has_table(db::Connection& conn);

// Each change of a company's time zone in its history, oldest first: the row's id, the zone it
// replaced (as stored: empty for the default) and the moment it was made (its stamp read in the
// zone it replaced, `unnamed` for the default; none when it doesn't read). A row's stamp was
// written on the company's clock of its day.
struct ZoneChange {
    std::int64_t id = 0;
    std::string replaced;
    std::optional<std::time_t> moment;
};
using ZoneChanges = std::vector<ZoneChange>;
ZoneChanges zone_changes(db::Connection& conn, std::int64_t company_id,
                         const std::string& unnamed = {});
// The zone a history row was written in: the zone the first change at or after it replaced
// (that change was itself written before it took effect), else `now`, the company's zone today.
std::string written_zone(const ZoneChanges& changes, std::int64_t row_id, const std::string& now);
// The same rule for a local stamp the company's clock wrote anywhere else (an export, a letter):
// the zone the first change made after the stamp's moment, read in that change's old zone,
// replaced, else `now`. A stamp that carries its offset is its own moment whatever the zone.
std::string written_zone_at(const ZoneChanges& changes, std::string_view stamp,
                            const std::string& now, const std::string& unnamed = {});
// Such a stamp, and a history row's told by its id, rewritten on today's clock (the thread's
// zone) by the rules above, `unnamed` standing for the default zone: what is read on one clock
// sorts and shows alike.
std::string restamped_at(const ZoneChanges& changes, std::string_view stamp,
                         const std::string& unnamed);
std::string restamped_row(const ZoneChanges& changes, std::int64_t row_id, std::string_view stamp,
                          const std::string& unnamed);

// Who is signed in, as the request that is being served says.
struct SessionView {
    bool in_request = false; // a page request is being served on this thread
    bool readable = true;    // its session could be read
    bool auth = false;
    std::string user{};
};
// Installs the reader of the current request's session (the web frame does this).
void set_session_source(std::function<SessionView()> source);
// The signed-in user name, "owner", "" or "program".
std::string signed_in_user();
// The operating-system login name the program runs as, read once.
std::string windows_user();

} // namespace tw::audit
