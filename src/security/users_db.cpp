// The people who sign in as stored in app_users, their key-file slots, and the checks that read
// them: a supervisor's scope and the two-person rule.
#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>

#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/zoned_stamp.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/setting_keys.hpp"
#include "store/vault.hpp"

namespace tw::users {

namespace {

// The owner's name as a std::string, for bound values and string returns. It fills both the
// username and the role column of the owner's row, as ensure_owner writes them.
const std::string OWNER_NAME = OWNER;

// The user name to look up: normalised, empty meaning the owner.
std::string key_of(const std::optional<std::string>& username) {
    std::string name = normalize(username);
    return name.empty() ? OWNER_NAME : name;
}

// An employee id as a form gives it, read as a whole number; 0 when it isn't one.
std::int64_t read_employee_id(const std::optional<std::string>& raw) {
    // Text that isn't a number gives 0 just as a missing value does, and check_employee takes 0 as
    // no employee chosen.
    return raw ? numbers::read_id(text::strip(*raw)).value_or(0) : 0;
}

// Switched on: a NULL flag counts as off, as it sorts.
bool is_active(const db::Row& row) {
    return row.integer("active", 0) != 0;
}

// A role that ROLE_LABELS doesn't list comes back unchanged, so a history line still has a word
// for it.
std::string role_label(const std::string& role) {
    auto it = ROLE_LABELS.find(role);
    return it == ROLE_LABELS.end() ? role : it->second;
}

// The common checks' messages, in order.
using Said = std::vector<std::pair<std::string, std::string>>; // box, sentence

// Gathers the messages instead of stopping at the first, so a form can show each wrong box at
// once; fail_on does the throwing.
Said check(db::Connection& conn, const std::string& username, const std::string& display,
           const std::string& role, const std::string& locations, bool is_new) {
    Said msgs;
    // The name is checked only when a row is about to be inserted. update passes false, and so
    // does add when it takes over a stopped row, which would otherwise be refused as already
    // there.
    if (is_new) {
        if (!valid_name(username))
            msgs.emplace_back("username",
                              "A user name is 2 to 30 lower-case letters, numbers, dots, dashes "
                              "or underscores, starting with a letter or number (for example ann "
                              "or j.smith).");
        else if (get(conn, username))
            msgs.emplace_back("username", "There is already a user called " + username + ".");
    }
    // The owner role goes only with the owner's name: ann with the role owner is refused. update
    // sets the owner's role itself before it calls this.
    if (!ROLE_LABELS.count(role) || (role == OWNER && username != OWNER))
        msgs.emplace_back("role", "Choose Payroll, Supervisor or Employee (there is one owner).");
    if (text::length(display) > MAX_DISPLAY)
        msgs.emplace_back("display_name", "Keep the name to 60 characters.");
    if (text::length(locations) > MAX_LOCATIONS)
        msgs.emplace_back("locations", "Too many locations.");
    return msgs;
}

// The employee link check's messages (only for an employee sign-in).
Said check_employee(db::Connection& conn, const std::string& username, const std::string& role,
                    std::int64_t emp_id) {
    // Other roles keep no employee link (employee_value stores NULL for them), so whatever id came
    // with the form is ignored.
    if (role != EMPLOYEE)
        return {};
    // An id of 0 is refused without a query; any other id must belong to an existing employee row.
    if (emp_id == 0 || !conn.query_one("SELECT 1 FROM employees WHERE id = ?", {emp_id}))
        return {{"employee_id", "Choose the employee this sign-in is for."}};
    // The person's own row is left out, so saving an unchanged link in update doesn't clash with
    // itself. A switched-off sign-in still holds its employee, as active isn't looked at.
    auto other = conn.query_one(
        "SELECT username FROM app_users WHERE role = ? AND employee_id = ? AND username <> ?",
        {std::string(EMPLOYEE), emp_id, username});
    if (other)
        return {
            {"employee_id", "That employee already signs in as " + other->text("username") + "."}};
    return {};
}

// Throws one InputError for both lists, or returns when both are empty. The error carries the
// sentences joined by spaces as its text and the box and sentence pairs beside it, so a page can
// show either.
void fail_on(Said msgs, const Said& more) {
    msgs.insert(msgs.end(), more.begin(), more.end());
    if (msgs.empty())
        return;
    std::string all;
    for (const auto& [box, m] : msgs)
        all += (all.empty() ? "" : " ") + m;
    throw InputError(all, std::move(msgs));
}

// Writes one history line of the kind "settings". audit::log catches a failed write and returns
// false, which is dropped here, so a history line that can't be written doesn't stop the change to
// the user.
void log_user(db::Connection& conn, const std::string& field, db::Value old_value,
              db::Value new_value, const std::string& note) {
    audit::Entry e;
    e.entity = "user";
    e.field = field;
    e.old_value = std::move(old_value);
    e.new_value = std::move(new_value);
    e.note = note;
    audit::log(conn, "settings", e);
}

// NULL for every role but employee, so an update that turns an employee sign-in into a payroll one
// also clears the link.
db::Value employee_value(const std::string& role, std::int64_t emp_id) {
    return role == EMPLOYEE ? db::Value(emp_id) : db::Value();
}

// The person's slot in the key file gets `password`; the key file's refusal is the page's.
void give_password(const std::string& db_path, const std::string& dk, const std::string& name,
                   const std::optional<std::string>& password) {
    // Only a VaultError becomes an InputError; other exceptions pass through as they are, which is
    // why add catches everything around this call.
    try {
        vault::set_user_password(db_path, dk, name,
                                 password ? std::optional<std::string_view>(*password)
                                          : std::nullopt);
    } catch (const vault::VaultError& e) {
        throw InputError(e.what());
    }
}

// Slots live in the key file and not in the database, so app_users alone can't tell whether
// someone has a password to sign in with.
bool has_slot(const std::string& db_path, const std::string& name) {
    const auto slots = vault::password_users(db_path);
    return std::find(slots.begin(), slots.end(), name) != slots.end();
}

} // namespace

// Does nothing when the row is there. When it inserts, it also commits, and that commit takes in
// whatever else is pending on the connection, so don't call it halfway through a change that may
// be rolled back.
void ensure_owner(db::Connection& conn) {
    if (conn.query_one("SELECT 1 FROM app_users WHERE username = ?", {OWNER_NAME}))
        return;
    conn.execute(
        "INSERT INTO app_users (username, display_name, role, created_by) VALUES (?, ?, ?, ?)",
        {OWNER_NAME, std::string("Owner"), OWNER_NAME, std::string("program")});
    conn.commit();
}

// A blank name finds the owner's row, not nothing. Callers that must not touch the owner therefore
// compare the username of the row they got, not the name they were given.
std::optional<db::Row> get(db::Connection& conn, const std::optional<std::string>& username) {
    return conn.query_one("SELECT * FROM app_users WHERE username = ?", {key_of(username)});
}

// Reading the list can write: the owner's row is created first if it is missing, so callers can
// count on the owner being in the result.
db::Rows all_users(db::Connection& conn) {
    ensure_owner(conn);
    return conn.query("SELECT * FROM app_users ORDER BY CASE WHEN username = 'owner' THEN 0 ELSE 1 "
                      "END, CASE WHEN active THEN 0 ELSE 1 END, username");
}

// Looks at key-file slots and not at app_users: a listed person whose password was never saved
// doesn't count, and one slot besides the owner's is enough.
bool several(const std::string& db_path) {
    for (const auto& name : vault::password_users(db_path))
        if (name != OWNER)
            return true;
    return false;
}

// Nothing is returned both for a name without a row and for a person who is switched off, so a
// caller can treat the two alike.
std::optional<std::string> active_role(db::Connection& conn, const std::string& username) {
    auto row =
        conn.query_one("SELECT role, active FROM app_users WHERE username = ?", {key_of(username)});
    if (!row || !is_active(*row))
        return std::nullopt;
    return row->text("role");
}

// The inner join gives no row when the link is NULL or its employee is gone, so those cases, like
// any role but employee, end in nullopt.
std::optional<std::int64_t> own_company(db::Connection& conn, const std::string& username) {
    auto row = conn.query_one("SELECT e.company_id FROM app_users u JOIN employees e ON e.id = "
                              "u.employee_id WHERE u.username = ? AND u.role = ?",
                              {key_of(username), std::string(EMPLOYEE)});
    if (!row || row->is_null("company_id"))
        return std::nullopt;
    return row->integer("company_id");
}

// Adds a person to two stores that share no transaction. The form is checked before either is
// touched, then the app_users row is committed, then the slot is written to the key file, and if
// that last step fails the row is deleted again.
void add(db::Connection& conn, const std::string& db_path, const std::string& dk,
         const std::optional<std::string>& username, const std::string& display,
         const std::string& role, const std::string& locations,
         const std::optional<std::string>& password, const std::string& by,
         const std::optional<std::string>& employee_id) {
    const std::string name = normalize(username);
    const std::string shown = clean_display(display);
    const std::string locs = store_locations(locations);
    const std::int64_t emp_id = read_employee_id(employee_id);
    // Two adds, from the desk and the office, are one after the other: the second never takes
    // the first one's row, its slot not yet written, for a stopped add.
    static std::mutex adding;
    // Held until the function returns, so one add's look for a slot, its row and its slot are all
    // done before the next add looks.
    std::lock_guard hold(adding);
    // A row without its slot is an add that stopped before the password was saved: the same
    // name added again takes it over.
    const bool stopped = name != OWNER && get(conn, name) && !has_slot(db_path, name);
    fail_on(check(conn, name, shown, role, locs, !stopped),
            check_employee(conn, name, role, emp_id));
    // Checked before the row is written, so a weak password is reported at its own box instead of
    // costing a row that must be taken back. It is reached only when the other boxes have passed.
    if (auto rule = vault::check_password_rules(
            password ? std::optional<std::string_view>(*password) : std::nullopt))
        throw InputError(*rule, {{"new_password", *rule}});
    const std::string stored_display = shown.empty() ? name : shown;
    // The row and its history go in first and the slot last: a stop in between leaves a person
    // listed without a password (the Users page says so), never a password that opens the data
    // for someone who is not on the list.
    const db::Params row{stored_display,
                         role,
                         role == "supervisor" ? locs : std::string(),
                         by,
                         employee_value(role, emp_id),
                         name};
    if (stopped)
        conn.execute("UPDATE app_users SET display_name = ?, role = ?, locations = ?, active = 1, "
                     "needs_password = 1, created_by = ?, employee_id = ? WHERE username = ?",
                     row);
    else
        conn.execute("INSERT INTO app_users (display_name, role, locations, created_by, "
                     "employee_id, username, active, needs_password) VALUES (?, ?, ?, ?, ?, ?, "
                     "1, 1)",
                     row);
    log_user(conn, "user_added", std::string(), name,
             stored_display + " (" + role_label(role) + ") added by " + by);
    conn.commit();
    // A hook for tests at the one point where the row is committed and the slot isn't there yet.
    // It stands outside the try, so an exception thrown from it leaves the row behind, just as a
    // real stop would.
    if (testing::after_user_row)
        testing::after_user_row();
    try {
        give_password(db_path, dk, name, password);
    } catch (...) {
        // A row taken over from a stopped add is deleted here too, not put back as it was. The
        // bare throw then passes on the same exception, so an InputError from give_password still
        // reaches the page with its own text.
        conn.execute("DELETE FROM app_users WHERE username = ?", {name});
        log_user(conn, "user_removed", name, std::string(),
                 stored_display + " was taken off again: their password couldn't be saved");
        conn.commit();
        throw;
    }
}

// The row read at the start does three jobs: it shows that the person exists, fills in for boxes
// left blank, and supplies the old values for the history. It must therefore be read before the
// UPDATE.
void update(db::Connection& conn, const std::optional<std::string>& username,
            const std::string& display, const std::string& role, const std::string& locations,
            bool active, const std::optional<std::string>& employee_id) {
    auto row = get(conn, username);
    if (!row)
        throw InputError("No such user.");
    const std::string name = row->text("username");
    std::string shown = clean_display(display);
    // An empty name box keeps the stored name, so a display name can be changed here but not
    // blanked.
    if (shown.empty())
        shown = row->text("display_name");
    const std::string locs = store_locations(locations);
    std::string new_role = role;
    // Whatever the form sent, the owner stays the owner and stays switched on.
    if (name == OWNER) {
        new_role = OWNER_NAME;
        active = true;
    }
    std::int64_t emp_id = read_employee_id(employee_id);
    // A missing or empty employee box keeps the stored link, but unreadable text doesn't. With 12
    // stored, no box gives 12, "15" gives 15, and "abc" stays 0 and was already past this test, so
    // check_employee refuses it.
    if (new_role == EMPLOYEE && (!employee_id || employee_id->empty()))
        emp_id = row->is_null("employee_id") ? 0 : row->integer("employee_id");
    fail_on(check(conn, name, shown, new_role, locs, false),
            check_employee(conn, name, new_role, emp_id));

    // The order matters, as the UPDATE below picks the values by index. The column names are used
    // again to find the old value and to name the history field, such as user_role.
    const std::vector<std::pair<std::string, db::Value>> written = {
        {"display_name", shown},
        {"role", new_role},
        {"locations", new_role == "supervisor" ? locs : std::string()},
        {"active", std::int64_t(active ? 1 : 0)},
        {"employee_id", employee_value(new_role, emp_id)}};
    conn.execute("UPDATE app_users SET display_name = ?, role = ?, locations = ?, active = ?, "
                 "employee_id = ? WHERE username = ?",
                 {written[0].second, written[1].second, written[2].second, written[3].second,
                  written[4].second, name});
    for (const auto& [column, value] : written) {
        // Only columns whose text differs get a line. A supervisor for Troy who becomes payroll
        // gives two: user_role, and user_locations because the locations are cleared with the
        // role.
        const db::Value& before = (*row)[column];
        if (db::value_text(before) != db::value_text(value))
            log_user(conn, "user_" + column, before, value, "User " + name);
    }
    conn.commit();
}

void set_password(db::Connection& conn, const std::string& db_path, const std::string& dk,
                  const std::optional<std::string>& username,
                  const std::optional<std::string>& password, const std::string& by) {
    auto row = get(conn, username);
    // An unknown name and the owner get the same refusal, and so does a blank name, since get
    // reads it as the owner.
    if (!row || row->text("username") == OWNER)
        throw InputError("Change the owner's password under Password & security.");
    const std::string name = row->text("username");
    // This comes first because it can throw: a password the key file refuses then leaves the flag
    // and the history untouched.
    give_password(db_path, dk, name, password);
    // Set to 1 because someone else chose this password; change_own_password puts it back to 0.
    conn.execute("UPDATE app_users SET needs_password = 1 WHERE username = ?", {name});
    // Both values are blank, which the history takes as a thing done and always writes. The
    // password itself is not handed over.
    log_user(conn, "user_password_set", std::string(), std::string(),
             "New password set for " + name + " by " + by);
    conn.commit();
}

void change_own_password(db::Connection& conn, const std::string& db_path,
                         const std::optional<std::string>& username,
                         const std::string& old_password,
                         const std::optional<std::string>& new_password) {
    const std::string name = key_of(username);
    // The old password goes to the key file with the new one, and a failure there leaves
    // needs_password as it was. Unlike give_password, this lets a VaultError through unchanged.
    // The owner may use it too, as key_of turns a blank name into the owner.
    vault::change_password(
        db_path, old_password,
        new_password ? std::optional<std::string_view>(*new_password) : std::nullopt, name);
    conn.execute("UPDATE app_users SET needs_password = 0 WHERE username = ?", {name});
    log_user(conn, "user_password_changed", std::string(), std::string(),
             name + " changed their own password");
    conn.commit();
}

// Refuses the owner, a blank name and an unknown name alike, then clears the key file before the
// table, the reverse of the order in add.
void remove(db::Connection& conn, const std::string& db_path,
            const std::optional<std::string>& username, const std::string& by) {
    auto row = get(conn, username);
    if (!row || row->text("username") == OWNER)
        throw InputError("The owner can't be removed.");
    const std::string name = row->text("username");
    // The slot goes first: a stop before the row is deleted leaves a person who can't sign in.
    vault::remove_user_password(db_path, name);
    conn.execute("DELETE FROM app_users WHERE username = ?", {name});
    // label still works after the DELETE because row is a copy read before it.
    log_user(conn, "user_removed", name, std::string(),
             label(row) + " can no longer sign in (removed by " + by + ")");
    conn.commit();
}

std::vector<std::string> remove_orphan_slots(db::Connection& conn, const std::string& db_path) {
    // Under the key-file lock an added person's row is always in before their slot, so a slot
    // seen here without a row really has none.
    std::lock_guard lock(vault::keyfile_lock());
    std::vector<std::string> gone;
    for (const auto& name : vault::password_users(db_path)) {
        // The owner's slot is kept even if the owner's row is missing.
        if (name == OWNER || conn.query_one("SELECT 1 FROM app_users WHERE username = ?", {name}))
            continue;
        vault::remove_user_password(db_path, name);
        log_user(conn, "user_slot_removed", name, std::string(),
                 "The key file still held a password for " + name +
                     ", who is not a user any more; it was taken out");
        // Committed for each person, so if a later slot can't be removed, the lines for those
        // already taken out are kept.
        conn.commit();
        gone.push_back(name);
    }
    return gone;
}

// A name without a row updates nothing and raises no error.
void signed_in(db::Connection& conn, const std::optional<std::string>& username) {
    // With its offset from UTC: a sign-in page has no company's clock, the Users page does.
    conn.execute("UPDATE app_users SET last_sign_in = ? WHERE username = ?",
                 {zoned_stamp::now(), key_of(username)});
    conn.commit();
}

// Flags everyone on the list but the owner who has no slot in the key file, switched-off people
// included, and returns their labels so the caller can name who needs a new password.
std::vector<std::string> after_new_recovery(db::Connection& conn, const std::string& db_path) {
    const auto with_slot = vault::password_users(db_path);
    const std::set<std::string> slots(with_slot.begin(), with_slot.end());
    std::vector<std::string> labels;
    for (const auto& person : all_users(conn)) {
        const std::string name = person.text("username");
        if (name == OWNER || slots.count(name))
            continue;
        conn.execute("UPDATE app_users SET needs_password = 1 WHERE username = ?", {name});
        labels.push_back(label(person));
    }
    conn.commit();
    return labels;
}

// The same comparison of rows and slots as after_new_recovery, but read-only: it queries the table
// itself, since all_users might insert the owner's row.
std::set<std::string> without_password(db::Connection& conn, const std::string& db_path) {
    const auto with_slot = vault::password_users(db_path);
    const std::set<std::string> slots(with_slot.begin(), with_slot.end());
    std::set<std::string> out;
    for (const auto& r : conn.query("SELECT username FROM app_users WHERE username <> ?", {OWNER}))
        if (!slots.count(r.text("username")))
            out.insert(r.text("username"));
    return out;
}

// Three answers that callers must keep apart: nullopt means no limit, an empty list means nothing
// is visible, and a filled list holds the only locations allowed, in lower case.
std::optional<std::vector<std::string>> scope_locations(db::Connection& conn,
                                                        const std::optional<SignedIn>& who) {
    if (!who)
        return std::vector<std::string>{};
    // The role comes from the sign-in and not from the table; an empty one is read as the owner's.
    // Only a supervisor is limited below, so every other role, employee included, gets no limit
    // from here.
    std::string role = who->role;
    if (role.empty())
        role = OWNER_NAME;
    if (role != "supervisor")
        return std::nullopt;
    auto row = get(conn, who->user);
    // A supervisor whose row was deleted while still signed in sees nothing.
    if (!row)
        return std::vector<std::string>{};
    auto locs = locations_of(row);
    // A supervisor with no locations set is not limited, so an empty list from the table must not
    // be returned as it is: to callers it would mean the opposite.
    if (locs.empty())
        return std::nullopt;
    for (auto& l : locs)
        l = text::lower(l);
    return locs;
}

namespace {

// Expects scope in lower case, as scope_locations returns it, and matches whole names: " Troy " is
// in a scope of "troy", "Troy North" is not.
bool location_in(const std::vector<std::string>& scope, const std::string& location) {
    const std::string loc = text::lower(text::strip(location));
    return std::find(scope.begin(), scope.end(), loc) != scope.end();
}

} // namespace

bool in_scope(db::Connection& conn, const std::optional<SignedIn>& who, const db::Row& emp) {
    auto scope = scope_locations(conn, who);
    if (!scope)
        return true;
    return location_in(*scope, emp.has("location") ? emp.text("location") : "");
}

bool in_scope(db::Connection& conn, const std::optional<SignedIn>& who,
              const nlohmann::ordered_json& emp) {
    auto scope = scope_locations(conn, who);
    if (!scope)
        return true;
    std::string loc;
    // Anything but an object with a text location counts as a blank location. The contains test
    // must come before the lookup, as operator[] on a const JSON object needs the key to exist.
    if (emp.is_object() && emp.contains("location") && emp["location"].is_string())
        loc = emp["location"].get<std::string>();
    return location_in(*scope, loc);
}

// An unlimited sign-in returns before the employee is looked up, so passing this check doesn't
// prove that the employee exists. For a limited one, a missing employee, one of another company
// and one at another location all give the same message.
void check_scope(db::Connection& conn, const std::optional<SignedIn>& who, std::int64_t company_id,
                 std::int64_t emp_id) {
    auto scope = scope_locations(conn, who);
    if (!scope)
        return;
    auto emp = conn.query_one("SELECT location FROM employees WHERE id = ? AND company_id = ?",
                              {emp_id, company_id});
    if (!emp || !location_in(*scope, emp->text("location")))
        throw InputError(OUTSIDE_SCOPE);
}

std::optional<db::Row> scoped_employee(db::Connection& conn, const std::optional<SignedIn>& who,
                                       std::int64_t company_id, std::int64_t emp_id,
                                       const char* columns) {
    // The location is read under a name of its own, so the check works whether or not the caller
    // asked for it. With "id, name" the query selects "id, name, location AS scope_location", and
    // the returned row carries that extra column. The text goes into the SQL as written, so it
    // must be fixed text from the program.
    const std::string read = std::string_view(columns) == "*"
                                 ? std::string("*")
                                 : std::string(columns) + ", location AS scope_location";
    auto emp = conn.query_one("SELECT " + read + " FROM employees WHERE id = ? AND company_id = ?",
                              {emp_id, company_id});
    const char* location = std::string_view(columns) == "*" ? "location" : "scope_location";
    // For a limited sign-in a missing employee throws; for an unlimited one it comes back as
    // nullopt, which the caller has to handle.
    if (const auto scope = scope_locations(conn, who);
        scope && (!emp || !location_in(*scope, emp->text(location))))
        throw InputError(OUTSIDE_SCOPE);
    return emp;
}

std::optional<std::set<std::int64_t>> scoped_companies(db::Connection& conn,
                                                       const std::optional<SignedIn>& who) {
    const auto scope = scope_locations(conn, who);
    if (!scope)
        return std::nullopt;
    std::set<std::int64_t> out;
    // An empty set, unlike nullopt, means no company at all; the IN list below would have no marks
    // to fill.
    if (scope->empty())
        return out;
    std::string marks;
    db::Params params;
    for (const auto& loc : *scope) {
        // One mark for each location, so three give "?, ?, ?"; the names themselves are bound, not
        // pasted into the SQL.
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(db::Value(loc));
    }
    // The SQL counterpart of location_in, with NULL read as blank; a change to how locations are
    // compared has to be made in both.
    for (const auto& row : conn.query("SELECT DISTINCT company_id FROM employees WHERE "
                                      "LOWER(TRIM(COALESCE(location, ''))) IN (" +
                                          marks + ")",
                                      params))
        out.insert(row.integer("company_id"));
    return out;
}

db::Rows scoped_employees(db::Connection& conn, const std::optional<SignedIn>& who,
                          std::int64_t company_id) {
    db::Rows all =
        conn.query("SELECT * FROM employees WHERE company_id = ? ORDER BY id", {company_id});
    // Filtered here and not in the query, so the comparison is the very one in_scope uses. No
    // limit keeps every row, an empty scope removes every row.
    if (const auto scope = scope_locations(conn, who))
        std::erase_if(all,
                      [&](const db::Row& e) { return !location_in(*scope, e.text("location")); });
    return all;
}

bool two_person(db::Connection& conn) {
    std::string v = db::get_setting(conn, setting_keys::TWO_PERSON_FINALIZE);
    // An unset setting means off, and so does any value other than "1".
    return (v.empty() ? "0" : v) == "1";
}

// Returns the sentence that refuses, or an empty string when the person may finalize. If ann
// calculated the payroll and bob is active with the payroll role, ann is refused and bob is not.
std::string finalize_refusal(db::Connection& conn, const std::string& prepared_by,
                             const std::optional<std::string>& username) {
    if (!two_person(conn))
        return "";
    const std::string me = key_of(username);
    // Only the person's own empty name stands for the owner; a preparer of blanks is nobody.
    const std::string preparer = normalize(prepared_by);
    if (preparer.empty() || preparer != me)
        return "";
    std::string others;
    for (const auto& person : all_users(conn)) {
        const std::string role = person.text("role");
        // Only an active owner or payroll user can stand in as the second person, so supervisors,
        // employees and the asker are passed over.
        if (!is_active(person) || (role != OWNER && role != "payroll") ||
            person.text("username") == me)
            continue;
        others += (others.empty() ? "" : ", ") + label(person);
    }
    // With nobody else able to finalize, the rule gives way; otherwise a one-person office could
    // never finish a payroll.
    if (others.empty())
        return "";
    return "Two-person rule: you calculated this payroll, so someone else (" + others +
           ") checks it and finalizes it.";
}

std::string finalize_refusal(db::Connection& conn, const db::Row& run,
                             const std::optional<std::string>& username) {
    // A run row without the prepared_by column counts as having no known preparer, so it is not
    // refused.
    return finalize_refusal(conn, run.has("prepared_by") ? run.text("prepared_by") : "", username);
}

} // namespace tw::users
