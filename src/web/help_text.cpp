#include "web/help_text.hpp"

#include <regex>
#include <unordered_map>

namespace tw::help_text {

namespace {

using Table = std::vector<std::pair<std::string, Entry>>;

// The entries written so far; the rest of the application's fields join as their pages arrive.
Table build_help() {
    return {
        {"company.name", {"Legal name", "The company's legal name as registered with the IRS, printed on stubs, checks, W-2s and reports.", "company-basics"}},
        {"fund_gen_name", {"Name on the general account (printed on the funding check)", "The account holder's name printed at the top left of the funding check, as on your general account's checks. Blank = the company name.", "funding-payroll-account"}},
        {"employee.name", {"Name (e.g. 401k)", "What the deduction is called on the stub. Example: 401k or Health insurance.", "deductions"}},
        {"kind", {"Type", "Which balance the adjustment changes: Sick or Vacation. The amount box's label and help change to match your choice.", "leave-adjustments"}},
        {"adj_hours_sick", {"Sick hours (+/-)", "Earned sick time hours to add (positive) or take away (negative), always in hours. Example: 12 for an opening balance from your old system. Michigan's yearly use and carryover cap is 40 hours for a small employer and 72 for a large one.", "leave-adjustments"}},
        {"adj_hours_vacation", {"Vacation hours (+/-)", "Vacation hours to add (positive) or take away (negative). Example: 12 for an opening balance; for days, multiply by the hours in one of this employee's days (a half day of 8-hour days = 4).", "leave-adjustments"}},
        {"adj_hours_vacation_weeks", {"Vacation weeks (+/-)", "This employee's vacation is tracked in weeks, so enter weeks to add (positive) or take away (negative). Example: 2 for an opening balance, 0.5 for half a week.", "leave-adjustments"}},
        {"bonus", {"Gift bonus $", "A bonus you chose to give with no promise ahead of time (a holiday gift, a surprise thank-you). It is taxed like wages but does not change overtime pay. Example: 100.", "running-payroll"}},
        {"tt_value", {"Tax table value", "One number or setting in the tax table (rate, wage base, allowance). Change it only to match an official IRS or Michigan publication.", "tax-tables"}},
        {"tt_city_resident", {"Resident rate", "City tax rate for residents, as a decimal. Example: 0.024 for 2.4%.", "tax-tables"}},
        {"app_name", {"Application name", "The name shown at the top of every page and on PDFs. Default: Tallyworth.", "app-settings"}},
        {"companies.name", {"Legal business name", "Name of the new company to add. You can fill in the rest in Company Setup.", "multi-company"}},
        {"global.company_id", {"Company to open", "Pick a business in the list, then click Open this company; choosing alone doesn't switch. Everything you see (employees, payrolls, reports) belongs to the company shown here.", "multi-company"}},
        {"calc.bonus", {"Bonus ($)", "A one-time bonus added to this paycheck.", "paycheck-calculator"}},
        {"users.username", {"User name", "What the person types to sign in, e.g. ann or j.smith: 2 to 30 lower-case letters, numbers, dots, dashes or underscores. It can't be changed later; remove the person and add them again instead.", "users"}},
        {"login.username", {"User name", "The user name the owner gave you. The owner leaves it blank.", "users"}},
    };
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> ENDPOINT_CTX = {
    {"main.company_settings", "company"}, {"employees.prior", "prior"}, {"employees.", "employee"},
    {"main.companies", "companies"}, {"backup.", "backup"}, {"main.email_settings", "email"},
    {"runs.", "run"}, {"reports.", "reports"}, {"acct.", "reports"}, {"history.", "reports"},
    {"settings.", "settings"}, {"taxtables.", "taxtables"}, {"auth.login", "login"}, {"auth.", "auth"},
    {"taxpay.", "taxpay"}, {"timeclock.builtin", "clock"}, {"timeclock.", "timeclock"},
    {"timeoff.", "timeoff"}, {"holidays.run_", "run"}, {"holidays.", "holidays"}, {"owners.", "owners"},
    {"corrections.", "corrections"}, {"timesheet.", "timesheet"}, {"calc.", "calc"},
    {"contractors.", "contractors"}, {"users.", "users"}, {"certpay.", "cp"}, {"clock.", "clockpage"},
    {"me.time_off", "timeoff"}};

const Table& HELP() {
    static const Table table = build_help();
    return table;
}

const std::vector<std::pair<std::string, std::string>>& SECTIONS() {
    static const std::vector<std::pair<std::string, std::string>> sections = {
        {"company-basics", "Company Setup: business details"},
        {"employees", "Employees: personal and pay details"},
        {"tax-payment-agencies", "Tax Payments: agency details (editable)"},
        {"time-clock-columns", "Time: telling Tallyworth which column is which"},
        {"holidays", "Holidays: choosing the days you pay"},
        {"office-network", "Using Tallyworth from other computers in the office"},
        {"pay-groups", "Pay groups (hourly weekly, salaried twice a month…)"}};
    return sections;
}

std::string field_key(const std::string& name) {
    if (name.rfind("f__", 0) == 0) return "tt_value";
    if (name.rfind("b__", 0) == 0) return "tt_bracket";
    static const std::regex city(R"(^c__.*?__(name|resident|nonresident|exemption)$)");
    std::smatch m;
    if (std::regex_match(name, m, city)) return "tt_city_" + m[1].str();
    static const std::regex placeholder(R"(_?\{\{.*?\}\})");
    static const std::regex row_ids(R"((_\d+)+$)");
    std::string base = std::regex_replace(name, placeholder, "");
    return std::regex_replace(base, row_ids, "");
}

std::optional<std::pair<std::string, const Entry*>> lookup(const std::string& name, const std::string& ctx) {
    static const std::unordered_map<std::string, const Entry*> index = [] {
        std::unordered_map<std::string, const Entry*> out;
        for (const auto& [k, e] : HELP()) out[k] = &e;
        return out;
    }();
    const std::string base = field_key(name);
    for (const std::string& candidate : {ctx + "." + base, base, "global." + base}) {
        auto it = index.find(candidate);
        if (it != index.end()) return std::make_pair(candidate, it->second);
    }
    return std::nullopt;
}

std::string ctx_for_endpoint(const std::string& endpoint) {
    for (const auto& [prefix, ctx] : ENDPOINT_CTX)
        if (endpoint.rfind(prefix, 0) == 0) return ctx;
    return "global";
}

}  // namespace tw::help_text
