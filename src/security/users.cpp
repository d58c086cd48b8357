/*
 * Decides which pages a role may open and where it lands, and tidies the names and locations
 * people type. The page lists hold endpoint names that matches() compares and allowed() consults
 * in a fixed order: the owner first, then the owner-only list, then the role's own list. The
 * functions here work only on their arguments and the constant tables, so they neither read nor
 * write the database. Locations are stored as one comma-separated text, and the same splitter
 * serves for writing and reading it.
 */
#include "security/users.hpp"

#include "core/text.hpp"

namespace tw::users {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The pieces between commas, each trimmed, empty ones dropped, case and order kept.
std::vector<std::string> split_commas(const std::string& text_in) {
    // Text ending in a comma yields a last empty piece, which is dropped. With no comma left, the
    // end of the text stands in for one, so start passes the size and the loop ends.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text_in.size()) {
        std::size_t comma = text_in.find(',', start);
        if (comma == std::string::npos)
            comma = text_in.size();
        std::string piece = text::strip(std::string_view(text_in).substr(start, comma - start));
        if (!piece.empty())
            out.push_back(std::move(piece));
        start = comma + 1;
    }
    return out;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

const std::vector<std::pair<std::string, std::string>> ROLES = {
    {"owner", "Owner: everything"},
    {"payroll", "Payroll: runs and finalizes payrolls, employees, time, taxes and reports"},
    {"supervisor", "Supervisor: the Timesheet and time-off requests for their locations only "
                   "(every location when none are typed)"},
    {"employee", "Employee: their own pay stubs, W-2s, balances and time-off requests only"}};

// The keys double as the list of known roles: allowed() refuses a role that isn't here, except
// that the owner is let through before the look-up.
const std::map<std::string, std::string> ROLE_LABELS = {{"owner", "Owner"},
                                                        {"payroll", "Payroll"},
                                                        {"supervisor", "Supervisor"},
                                                        {"employee", "Employee"}};

// These are closed to every role but the owner, even where a role's own list names them. An entry
// without a final dot covers just itself, so "auth.recovery_key" doesn't take in
// "auth.recovery_key_pdf", which needs its own entry.
const Rules OWNER_ONLY = {"users.",
                          "settings.app_settings",
                          "backup.restore_start",
                          "backup.restore_confirm",
                          "backup.delete_legacy",
                          "auth.recovery_key",
                          "auth.recovery_key_pdf",
                          "auth.recovery_key_done",
                          "main.companies",
                          "main.delete_company",
                          "main.reset_demo",
                          "main.remove_demo",
                          "main.data_folder_choice",
                          "main.company_reveal"};

// A page not covered here stays closed to supervisors, apart from YOUR_PAGES. The timesheet module
// is open as a whole, but time-off pages are named singly, so a new one must be added to be
// reachable.
const Rules SUPERVISOR_OPEN = {"static",
                               "auth.login",
                               "auth.logout",
                               "auth.ping",
                               "auth.idle_check",
                               "auth.instance",
                               "auth.security_settings",
                               "auth.agreement_page",
                               "timesheet.",
                               "timeoff.index",
                               "timeoff.edit",
                               "timeoff.available",
                               "timeoff.decide",
                               "timeoff.callin",
                               "timeoff.callin_action",
                               "main.help_page",
                               "main.setup_guide",
                               "main.setup_guide_pdf",
                               "main.guide_image",
                               "main.switch_company",
                               "settings.text_size",
                               "main.startup_guide",
                               "main.startup_guide_pdf"};

const Rules EMPLOYEE_OPEN = {"static",
                             "auth.login",
                             "auth.logout",
                             "auth.ping",
                             "auth.idle_check",
                             "auth.instance",
                             "auth.security_settings",
                             "me."};

const std::set<std::string> FIRST_PASSWORD_OPEN = {
    "static",           "auth.login",         "auth.logout",
    "auth.ping",        "auth.idle_check",    "auth.instance",
    "auth.quit_app",    "auth.quit_confirm",  "auth.security_settings",
    "main.help_page",   "main.setup_guide",   "main.setup_guide_pdf",
    "main.guide_image", "main.startup_guide", "main.startup_guide_pdf"};

bool matches(const Rules& rules, const std::string& endpoint) {
    for (const auto& rule : rules) {
        if (rule == endpoint)
            return true;
        // The final dot is part of the comparison: "users." covers "users.edit" but neither
        // "users" nor "users_old.edit".
        if (!rule.empty() && rule.back() == '.' && endpoint.compare(0, rule.size(), rule) == 0)
            return true;
    }
    return false;
}

// Payroll has no list of its own and reaches the last line, so it opens whatever isn't owner-only.
// A new role added to ROLE_LABELS without a branch here would get that same wide access.
bool allowed(const std::string& role, const std::string& endpoint) {
    if (role == OWNER)
        return true;
    if (matches(OWNER_ONLY, endpoint))
        return false;
    // This must come before the role lists, since neither the supervisor's nor the employee's
    // names this page.
    if (endpoint == YOUR_PAGES)
        return ROLE_LABELS.count(role) > 0;
    if (role == "supervisor")
        return matches(SUPERVISOR_OPEN, endpoint);
    if (role == EMPLOYEE)
        return matches(EMPLOYEE_OPEN, endpoint);
    return ROLE_LABELS.count(role) > 0;
}

bool may_quit(const std::string& role) {
    // Quitting stops the punch clock for everybody: only those who run the payroll may.
    return role == OWNER || role == "payroll";
}

// Narrower than may_quit(): the payroll role may stop the program but not change bank details.
bool may_move_money(const std::string& role) {
    return role == OWNER;
}

std::string home_for(const std::string& role) {
    if (role == "supervisor")
        return "timesheet.index";
    if (role == EMPLOYEE)
        return "me.home";
    return "main.dashboard";
}

// When neither page is built the start page is still the answer, so the result is never empty.
std::string landing(const std::string& role, const std::function<bool(const std::string&)>& built) {
    const std::string home = home_for(role);
    return built(home) || !built(YOUR_PAGES) ? home : YOUR_PAGES;
}

// A missing name and a blank one both become the empty string.
std::string normalize(const std::optional<std::string>& name) {
    return name ? text::lower(text::strip(*name)) : std::string();
}

// Checks NAME_RE by hand. The size test comes first so that name[0] exists, and bytes outside
// plain ASCII letters and digits fail, so accented letters are refused.
bool valid_name(const std::string& name) {
    if (name.size() < 2 || name.size() > 30 || !name_char(name[0]))
        return false;
    for (char c : name)
        if (!name_char(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

std::string clean_display(const std::string& display) {
    std::string out, word;
    // The index runs one past the end so that the last word is added too: "  Ann   Lee" becomes
    // "Ann Lee".
    for (std::size_t i = 0; i <= display.size(); ++i) {
        if (i == display.size() || is_space(display[i])) {
            if (!word.empty())
                out += (out.empty() ? "" : " ") + word;
            word.clear();
        } else {
            word += display[i];
        }
    }
    return out;
}

// "North,, South ," becomes "North, South". Repeated locations are kept, and splitting the result
// again gives the same pieces.
std::string store_locations(const std::string& typed) {
    std::string out;
    for (const auto& piece : split_commas(typed))
        out += (out.empty() ? "" : ", ") + piece;
    return out;
}

std::vector<std::string> locations_of(const std::optional<db::Row>& person) {
    if (!person || !person->has("locations"))
        return {};
    return split_commas(person->text("locations"));
}

// The user name is read only when the display name is absent or empty.
std::string label(const std::optional<db::Row>& person) {
    if (!person)
        return "";
    std::string display = person->has("display_name") ? person->text("display_name") : "";
    return display.empty() ? person->text("username") : display;
}

} // namespace tw::users
