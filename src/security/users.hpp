// The people who sign in (owner, payroll, supervisor and employee sign-ins), their password
// slots in the key file, which pages each role opens, a supervisor's locations and the
// two-person rule for finishing a payroll.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::users {

// A refusal of one of the operations below: one or more sentences for the user, nothing written.
class InputError : public UserError {
public:
    using UserError::UserError;
    // The boxes refused and the sentence beside each, for a page to say it there.
    InputError(const std::string& all, std::vector<std::pair<std::string, std::string>> beside)
        : UserError(all), boxes(std::move(beside)) {}
    std::vector<std::pair<std::string, std::string>> boxes;
};

inline constexpr const char* OWNER = "owner";
inline constexpr const char* EMPLOYEE = "employee";

// The roles in order, each with the description shown where a role is chosen.
extern const std::vector<std::pair<std::string, std::string>> ROLES;
// Role name to the label people see.
extern const std::map<std::string, std::string> ROLE_LABELS;
// The rule every new user name must match as a whole.
inline constexpr const char* NAME_RE = "^[a-z0-9][a-z0-9._-]{1,29}$";
inline constexpr std::size_t MAX_DISPLAY = 60;
inline constexpr std::size_t MAX_LOCATIONS = 300;

// Page rules: an endpoint name, or a prefix ending in "." that covers a whole page module.
using Rules = std::vector<std::string>;
extern const Rules OWNER_ONLY;
extern const Rules SUPERVISOR_OPEN;
extern const Rules EMPLOYEE_OPEN;
// Pages a person who still has the password they were given may open (exact names only).
extern const std::set<std::string> FIRST_PASSWORD_OPEN;

// Whether any rule of the list covers the endpoint.
bool matches(const Rules& rules, const std::string& endpoint);
// Whether a sign-in with `role` may open `endpoint` (empty: a request that matched no page).
bool allowed(const std::string& role, const std::string& endpoint);
// Whether a sign-in of the role may stop the program from its pages.
bool may_quit(const std::string& role);
// Whether a sign-in of the role may change where money goes or comes from: the agencies'
// receiving bank numbers and the company's own accounts.
bool may_move_money(const std::string& role);
// The endpoint of the role's start page.
std::string home_for(const std::string& role);
// The plain page that lists what a sign-in may open; every role may open it.
inline constexpr const char* YOUR_PAGES = "main.your_pages";
// Where a role lands: its start page, or YOUR_PAGES while that page isn't built (`built` answers
// whether an endpoint exists), so nobody is sent round to a page that isn't there.
std::string landing(const std::string& role, const std::function<bool(const std::string&)>& built);

// A user name as it is stored and looked up: trimmed and lower case.
std::string normalize(const std::optional<std::string>& name);
// Whether a (normalised) new user name follows NAME_RE.
bool valid_name(const std::string& name);
// A display name with its words joined by single blanks.
std::string clean_display(const std::string& display);
// Locations typed as one text, separated by commas, in their stored form ("North, South").
std::string store_locations(const std::string& typed);
// The locations of a person record, case kept; empty for none.
std::vector<std::string> locations_of(const std::optional<db::Row>& person);
// The display name, else the user name; empty for none.
std::string label(const std::optional<db::Row>& person);

// Adds the owner's sign-in ("owner", role "owner") when app_users has none; commits.
void ensure_owner(db::Connection& conn);
// The person with that user name (empty: the owner), or nothing.
std::optional<db::Row> get(db::Connection& conn, const std::optional<std::string>& username);
// Everybody: the owner first, then the active before the switched-off, then by user name.
db::Rows all_users(db::Connection& conn);
// Whether anyone besides the owner has a password slot in the key file.
bool several(const std::string& db_path);
// The role of an active user (empty name: the owner); nothing when gone or switched off.
std::optional<std::string> active_role(db::Connection& conn, const std::string& username);
// The company an employee's sign-in belongs to: its linked employee's, whatever company the
// office chose last; nothing for other roles and for an employee sign-in with no link.
std::optional<std::int64_t> own_company(db::Connection& conn, const std::string& username);

// Adds a person with a first password (their own slot in the key file); InputError. The row
// and its change history row go in first and the slot last, so a stop in between leaves a person
// listed without a password: adding the same name again takes that row over.
void add(db::Connection& conn, const std::string& db_path, const std::string& dk,
         const std::optional<std::string>& username, const std::string& display,
         const std::string& role, const std::string& locations,
         const std::optional<std::string>& password, const std::string& by,
         const std::optional<std::string>& employee_id = std::nullopt);
// Changes a person's name, role, locations, active flag and employee link; InputError.
void update(db::Connection& conn, const std::optional<std::string>& username,
            const std::string& display, const std::string& role, const std::string& locations,
            bool active, const std::optional<std::string>& employee_id = std::nullopt);
// Gives someone other than the owner a new password they must replace; InputError.
void set_password(db::Connection& conn, const std::string& db_path, const std::string& dk,
                  const std::optional<std::string>& username,
                  const std::optional<std::string>& password, const std::string& by);
// A person replaces their own password; the key file's errors reach the caller.
void change_own_password(db::Connection& conn, const std::string& db_path,
                         const std::optional<std::string>& username,
                         const std::string& old_password,
                         const std::optional<std::string>& new_password);
// Takes a person's slot out of the key file, then their row; InputError, key-file errors.
void remove(db::Connection& conn, const std::string& db_path,
            const std::optional<std::string>& username, const std::string& by);
// Takes out of the key file every password slot whose user has no row, each with a change
// history row; commits; answers their names.
std::vector<std::string> remove_orphan_slots(db::Connection& conn, const std::string& db_path);
// Stamps the person's last sign-in with the local time now; commits.
void signed_in(db::Connection& conn, const std::optional<std::string>& username);
// After a new Recovery Key: marks everyone who lost their slot; answers their labels.
std::vector<std::string> after_new_recovery(db::Connection& conn, const std::string& db_path);
// The people besides the owner listed without a password slot (an add stopped before its
// password was saved, or a slot lost with a new Recovery Key): they can't sign in until the
// owner sets one.
std::set<std::string> without_password(db::Connection& conn, const std::string& db_path);

namespace testing {
// Called in add once the person's row is committed, before their password is saved: a stop
// there leaves the row without its slot.
inline std::function<void()> after_user_row;
} // namespace testing

// Who is signed in: the user name (empty: the owner) and the role (empty: the owner's).
struct SignedIn {
    std::string user;
    std::string role;
};
// The signed-in person's supervisor locations (lower case); nothing when not limited. With
// nobody signed in the scope is closed: no locations at all.
std::optional<std::vector<std::string>> scope_locations(db::Connection& conn,
                                                        const std::optional<SignedIn>& who);
// Whether the employee (a row or record with `location`) is within the person's scope.
bool in_scope(db::Connection& conn, const std::optional<SignedIn>& who, const db::Row& emp);
bool in_scope(db::Connection& conn, const std::optional<SignedIn>& who,
              const nlohmann::ordered_json& emp);
// Refuses a change to the time of an employee outside the person's scope; InputError.
void check_scope(db::Connection& conn, const std::optional<SignedIn>& who, std::int64_t company_id,
                 std::int64_t emp_id);
// The sentence of that refusal, said alike of an employee elsewhere and of an id of no one.
inline constexpr char OUTSIDE_SCOPE[] =
    "That employee isn't at your location, so you can't change their time.";
// The one look-up of an employee a person names by id on a page or in an upload: the company's
// employee (the whole row). To a supervisor limited to locations an employee elsewhere and an id
// of no employee of the company read alike: both are refused with OUTSIDE_SCOPE (InputError),
// so nothing tells which ids exist beyond their locations. To everyone else an id of no one
// answers nothing, for the caller's own sentence. `columns`, a list written in the code (never
// typed), narrows the row read where it is read per box of a page.
std::optional<db::Row> scoped_employee(db::Connection& conn, const std::optional<SignedIn>& who,
                                       std::int64_t company_id, std::int64_t emp_id,
                                       const char* columns = "*");
// The company's employees the person may see, by id: every one, or a limited supervisor's at
// their locations. What a person names by number or by name is looked for among these alone,
// so someone elsewhere is "not found" as someone who doesn't exist, and a number two people
// share counts only those the person sees.
db::Rows scoped_employees(db::Connection& conn, const std::optional<SignedIn>& who,
                          std::int64_t company_id);
// The companies a supervisor limited to locations may open: those with an employee at one of
// them. Nothing for every other sign-in (no company is kept from them by location).
std::optional<std::set<std::int64_t>> scoped_companies(db::Connection& conn,
                                                       const std::optional<SignedIn>& who);
// Whether the two-person rule for finishing a payroll is on.
bool two_person(db::Connection& conn);
// Why this person may not finalize the run (its `prepared_by`); empty when they may.
std::string finalize_refusal(db::Connection& conn, const std::string& prepared_by,
                             const std::optional<std::string>& username);
std::string finalize_refusal(db::Connection& conn, const db::Row& run,
                             const std::optional<std::string>& username);

} // namespace tw::users
