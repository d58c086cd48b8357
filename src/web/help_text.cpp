#include "web/help_text.hpp"
#include "core/text.hpp"
#include "web/help_text_entries.hpp"

#include <cctype>
#include <initializer_list>
#include <iterator>
#include <unordered_map>

namespace tw::help_text {

namespace {

using Table = std::vector<std::pair<std::string, Entry>>;

// The entries written so far; the rest of the application's fields join as their pages arrive.
// The runs join in the table's old order: of a key written twice, the later wording counts.
Table build_help() {
    Table out;
    for (Table (*run)() :
         {entries::company,          entries::employee_records, entries::settings_and_sign_in,
          entries::employee_details, entries::time_keeping,     entries::employee_cards,
          entries::main_pages,       entries::holidays,         entries::accountant,
          entries::owners,           entries::certified,        entries::contractors,
          entries::payroll,          entries::tax_payments,     entries::w2_filing,
          entries::backups,          entries::time_off,         entries::time_clock,
          entries::earlier_pay,      entries::corrections,      entries::reports,
          entries::running_payroll}) {
        Table slice = run();
        out.insert(out.end(), std::make_move_iterator(slice.begin()),
                   std::make_move_iterator(slice.end()));
    }
    return out;
}

std::vector<Fact>& facts_store() {
    static std::vector<Fact> facts;
    return facts;
}

std::string title_of(const std::string& anchor) {
    for (const auto& [a, title] : SECTIONS())
        if (a == anchor)
            return title;
    std::string t = anchor;
    for (char& c : t)
        if (c == '-')
            c = ' ';
    if (!t.empty())
        t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

std::string label_of(const std::string& key) {
    std::string base = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
    if (base.starts_with("fact_"))
        base = base.substr(5);
    for (char& c : base)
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

std::vector<std::pair<std::string, Entry>> fact_help(const std::vector<Fact>& facts) {
    std::vector<std::pair<std::string, Entry>> out;
    auto trim_stops = [](std::string s) {
        while (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    for (const auto& f : facts) {
        std::string source =
            text::replace_all(text::replace_all(f.source, "Rev. ", "Rev "), "U.S. ", "US ");
        std::string text;
        if (source.starts_with("UNVERIFIED"))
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

const Table& HELP() {
    // Written entries first; agency details from their table; every other key names its section
    // until its page's own wording is written here.
    static const Table table = [] {
        std::unordered_map<std::string, Entry> written;
        for (auto& [k, e] : build_help())
            written[k] = e;
        for (auto& [k, e] : fact_help(facts_store()))
            written[k] = e;
        Table t;
        for (const auto& ka : help_keys()) {
            auto it = written.find(ka.key);
            if (it != written.end()) {
                t.emplace_back(ka.key, it->second);
            } else {
                t.emplace_back(ka.key, Entry{label_of(ka.key),
                                             "Explained in the User's Manual under \u201c" +
                                                 title_of(ka.anchor) + "\u201d.",
                                             ka.anchor, true});
            }
        }
        return t;
    }();
    return table;
}

std::string field_key(const std::string& name) {
    // Written out by hand: this runs for every form control of every page.
    if (name.starts_with("f__"))
        return "tt_value";
    if (name.starts_with("b__"))
        return "tt_bracket";
    if (name.starts_with("c__"))
        for (const char* part : {"name", "resident", "nonresident", "exemption"}) {
            const std::string tail = std::string("__") + part;
            if (name.size() >= 3 + tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return "tt_city_" + std::string(part);
        }
    // Template placeholders ("{{...}}", with the "_" before them) are dropped; most names have
    // none, and are copied whole rather than byte by byte...
    std::string base;
    if (name.find('{') == std::string::npos)
        base = name;
    else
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
    base.resize(without_row_numbers(base).size());
    return base;
}

std::string_view without_row_numbers(std::string_view name) {
    for (;;) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
            --digits;
        if (digits == name.size() || digits == 0 || name[digits - 1] != '_')
            return name;
        name = name.substr(0, digits - 1);
    }
}

std::optional<std::pair<std::string, const Entry*>> lookup(const std::string& name,
                                                           const std::string& ctx) {
    static const std::unordered_map<std::string, const Entry*> index = [] {
        std::unordered_map<std::string, const Entry*> out;
        for (const auto& [k, e] : HELP())
            out[k] = &e;
        return out;
    }();
    const std::string base = field_key(name);
    for (const std::string& candidate : {ctx + "." + base, base, "global." + base}) {
        auto it = index.find(candidate);
        if (it != index.end())
            return std::make_pair(candidate, it->second);
    }
    return std::nullopt;
}

std::string ctx_for_endpoint(const std::string& endpoint) {
    for (const auto& [prefix, ctx] : ENDPOINT_CTX)
        if (endpoint.starts_with(prefix))
            return ctx;
    return "global";
}

} // namespace tw::help_text
