#include "security/users.hpp"

namespace tw::users {

namespace {

bool matches(const std::set<std::string> &rules, const std::string &endpoint) {
    for (const auto &rule : rules) {
        if (!rule.empty() && rule.back() == '.') {
            if (endpoint.rfind(rule, 0) == 0)
                return true;
        } else if (rule == endpoint) {
            return true;
        }
    }
    return false;
}

} // namespace

const std::map<std::string, std::string> ROLE_LABELS = {{"owner", "Owner"},
                                                        {"payroll", "Payroll"},
                                                        {"supervisor", "Supervisor"},
                                                        {"employee", "Employee"}};

const std::set<std::string> FIRST_PASSWORD_OPEN = {
    "static",           "auth.login",         "auth.logout",
    "auth.ping",        "auth.idle_check",    "auth.instance",
    "auth.quit_app",    "auth.quit_confirm",  "auth.security_settings",
    "main.help_page",   "main.setup_guide",   "main.setup_guide_pdf",
    "main.guide_image", "main.startup_guide", "main.startup_guide_pdf"};

// The user pages fill these in with the pages of each role.
const std::set<std::string> OWNER_ONLY = {"users."};
const std::set<std::string> SUPERVISOR_OPEN = {"timesheet."};
const std::set<std::string> EMPLOYEE_OPEN = {"me."};

bool allowed(const std::string &role, const std::string &endpoint) {
    if (role == "owner")
        return true;
    if (matches(OWNER_ONLY, endpoint))
        return false;
    if (role == "supervisor")
        return matches(SUPERVISOR_OPEN, endpoint);
    if (role == "employee")
        return matches(EMPLOYEE_OPEN, endpoint);
    return ROLE_LABELS.count(role) > 0;
}

std::string home_for(const std::string &role) {
    if (role == "supervisor")
        return "timesheet.index";
    if (role == "employee")
        return "me.home";
    return "main.dashboard";
}

} // namespace tw::users
