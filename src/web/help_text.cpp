#include "web/help_text.hpp"

#include <cctype>
#include <unordered_map>

namespace tw::help_text {

namespace {

using Table = std::vector<std::pair<std::string, Entry>>;

// The entries written so far; the rest of the application's fields join as their pages arrive.
Table build_help() {
    return {
        {"company.name",
         {"Legal name",
          "The company's legal name as registered with the IRS, printed on stubs, checks, W-2s and "
          "reports.",
          "company-basics"}},
        {"fund_gen_name",
         {"Name on the general account (printed on the funding check)",
          "The account holder's name printed at the top left of the funding check, as on your "
          "general account's checks. Blank = the company name.",
          "funding-payroll-account"}},
        {"employee.name",
         {"Name (e.g. 401k)",
          "What the deduction is called on the stub. Example: 401k or Health insurance.",
          "deductions"}},
        {"kind",
         {"Type",
          "Which balance the adjustment changes: Sick or Vacation. The amount box's label and help "
          "change to match your choice.",
          "leave-adjustments"}},
        {"adj_hours_sick",
         {"Sick hours (+/-)",
          "Earned sick time hours to add (positive) or take away (negative), always in hours. "
          "Example: 12 for an opening balance from your old system. Michigan's yearly use and "
          "carryover cap is 40 hours for a small employer and 72 for a large one.",
          "leave-adjustments"}},
        {"adj_hours_vacation",
         {"Vacation hours (+/-)",
          "Vacation hours to add (positive) or take away (negative). Example: 12 for an opening "
          "balance; for days, multiply by the hours in one of this employee's days (a half day of "
          "8-hour days = 4).",
          "leave-adjustments"}},
        {"adj_hours_vacation_weeks",
         {"Vacation weeks (+/-)",
          "This employee's vacation is tracked in weeks, so enter weeks to add (positive) or take "
          "away (negative). Example: 2 for an opening balance, 0.5 for half a week.",
          "leave-adjustments"}},
        {"bonus",
         {"Gift bonus $",
          "A bonus you chose to give with no promise ahead of time (a holiday gift, a surprise "
          "thank-you). It is taxed like wages but does not change overtime pay. Example: 100.",
          "running-payroll"}},
        {"tt_value",
         {"Tax table value",
          "One number or setting in the tax table (rate, wage base, allowance). Change it only to "
          "match an official IRS or Michigan publication.",
          "tax-tables"}},
        {"tt_city_resident",
         {"Resident rate", "City tax rate for residents, as a decimal. Example: 0.024 for 2.4%.",
          "tax-tables"}},
        {"app_name",
         {"Application name",
          "The name shown at the top of every page and on PDFs. Default: Tallyworth.",
          "app-settings"}},
        {"companies.name",
         {"Legal business name",
          "Name of the new company to add. You can fill in the rest in Company Setup.",
          "multi-company"}},
        {"global.company_id",
         {"Company to open",
          "Pick a business in the list, then click Open this company; choosing alone doesn't "
          "switch. Everything you see (employees, payrolls, reports) belongs to the company shown "
          "here.",
          "multi-company"}},
        {"calc.bonus",
         {"Bonus ($)", "A one-time bonus added to this paycheck.", "paycheck-calculator"}},
        {"users.username",
         {"User name",
          "What the person types to sign in, e.g. ann or j.smith: 2 to 30 lower-case letters, "
          "numbers, dots, dashes or underscores. It can't be changed later; remove the person and "
          "add them again instead.",
          "users"}},
        {"login.username",
         {"User name", "The user name the owner gave you. The owner leaves it blank.", "users"}},
    };
}

std::vector<Fact> &facts_store() {
    static std::vector<Fact> facts;
    return facts;
}

std::string title_of(const std::string &anchor) {
    for (const auto &[a, title] : SECTIONS())
        if (a == anchor)
            return title;
    std::string t = anchor;
    for (char &c : t)
        if (c == '-')
            c = ' ';
    if (!t.empty())
        t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

std::string label_of(const std::string &key) {
    std::string base = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
    if (base.rfind("fact_", 0) == 0)
        base = base.substr(5);
    for (char &c : base)
        if (c == '_')
            c = ' ';
    if (!base.empty())
        base[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
    return base;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> ENDPOINT_CTX = {
    {"main.company_settings", "company"},
    {"employees.prior", "prior"},
    {"employees.", "employee"},
    {"main.companies", "companies"},
    {"backup.", "backup"},
    {"main.email_settings", "email"},
    {"runs.", "run"},
    {"reports.", "reports"},
    {"acct.", "reports"},
    {"history.", "reports"},
    {"settings.", "settings"},
    {"taxtables.", "taxtables"},
    {"auth.login", "login"},
    {"auth.", "auth"},
    {"taxpay.", "taxpay"},
    {"timeclock.builtin", "clock"},
    {"timeclock.", "timeclock"},
    {"timeoff.", "timeoff"},
    {"holidays.run_", "run"},
    {"holidays.", "holidays"},
    {"owners.", "owners"},
    {"corrections.", "corrections"},
    {"timesheet.", "timesheet"},
    {"calc.", "calc"},
    {"contractors.", "contractors"},
    {"users.", "users"},
    {"certpay.", "cp"},
    {"clock.", "clockpage"},
    {"me.time_off", "timeoff"}};

void set_facts(std::vector<Fact> facts) {
    facts_store() = std::move(facts);
}

std::vector<std::pair<std::string, Entry>> fact_help(const std::vector<Fact> &facts) {
    std::vector<std::pair<std::string, Entry>> out;
    auto replace_all = [](std::string s, const std::string &from, const std::string &to) {
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        return s;
    };
    auto trim_stops = [](std::string s) {
        while (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    for (const auto &f : facts) {
        std::string source = replace_all(replace_all(f.source, "Rev. ", "Rev "), "U.S. ", "US ");
        std::string text;
        if (source.rfind("UNVERIFIED", 0) == 0)
            text =
                "Unverified default: " + trim_stops(source.size() > 12 ? source.substr(12) : "") +
                "; check it before you rely on it.";
        else if (f.key == "extra_holidays")
            text = "Days your bank or the agencies are closed that are not federal holidays, e.g. "
                   "2026-12-24. "
                   "Due dates move to the next open day.";
        else
            text = "Default from " + trim_stops(source) +
                   "; change it only if the agency's current instructions say something else.";
        out.push_back({"taxpay.fact_" + f.key, {f.label, text, "tax-payment-agencies"}});
    }
    return out;
}

const Table &HELP() {
    // Written entries first; agency details from their table; every other key names its section
    // until its page's own wording is written here.
    static const Table table = [] {
        std::unordered_map<std::string, Entry> written;
        for (auto &[k, e] : build_help())
            written[k] = e;
        for (auto &[k, e] : fact_help(facts_store()))
            written[k] = e;
        Table t;
        for (const auto &ka : help_keys()) {
            auto it = written.find(ka.key);
            if (it != written.end()) {
                t.emplace_back(ka.key, it->second);
            } else {
                t.emplace_back(ka.key, Entry{label_of(ka.key),
                                             "Explained in the User's Manual under \u201c" +
                                                 title_of(ka.anchor) + "\u201d.",
                                             ka.anchor});
            }
        }
        return t;
    }();
    return table;
}

std::string field_key(const std::string &name) {
    // Written out by hand: this runs for every form control of every page.
    if (name.rfind("f__", 0) == 0)
        return "tt_value";
    if (name.rfind("b__", 0) == 0)
        return "tt_bracket";
    if (name.rfind("c__", 0) == 0)
        for (const char *part : {"name", "resident", "nonresident", "exemption"}) {
            const std::string tail = std::string("__") + part;
            if (name.size() >= 3 + tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return "tt_city_" + std::string(part);
        }
    // Template placeholders ("{{...}}", with the "_" before them) are dropped...
    std::string base;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t open = name.compare(i, 3, "_{{") == 0 ? i + 1 : i;
        if (name.compare(open, 2, "{{") == 0) {
            const std::size_t close = name.find("}}", open + 2);
            if (close != std::string::npos &&
                name.find('\n', open) > close) { // a placeholder never spans lines
                i = close + 2;
                continue;
            }
        }
        base += name[i++];
    }
    // ...and so are row numbers at the end ("_3", "_3_1").
    for (;;) {
        std::size_t digits = base.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])))
            --digits;
        if (digits == base.size() || digits == 0 || base[digits - 1] != '_')
            break;
        base.erase(digits - 1);
    }
    return base;
}

std::optional<std::pair<std::string, const Entry *>> lookup(const std::string &name,
                                                            const std::string &ctx) {
    static const std::unordered_map<std::string, const Entry *> index = [] {
        std::unordered_map<std::string, const Entry *> out;
        for (const auto &[k, e] : HELP())
            out[k] = &e;
        return out;
    }();
    const std::string base = field_key(name);
    for (const std::string &candidate : {ctx + "." + base, base, "global." + base}) {
        auto it = index.find(candidate);
        if (it != index.end())
            return std::make_pair(candidate, it->second);
    }
    return std::nullopt;
}

std::string ctx_for_endpoint(const std::string &endpoint) {
    for (const auto &[prefix, ctx] : ENDPOINT_CTX)
        if (endpoint.rfind(prefix, 0) == 0)
            return ctx;
    return "global";
}

} // namespace tw::help_text
