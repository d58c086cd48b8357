#include "files/emp_import.hpp"

#include "core/staged_bytes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/cents.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "files/fileread_internal.hpp"
#include "store/crypto.hpp"

namespace tw::emp_import {

using fileread::detail::fill;

// ---- fields and column mapping ----

const std::vector<Field>& fields() {
    static const std::vector<Field> list = {
        {"first_name",
         "First name",
         {"first name", "first", "firstname", "given name", "legal first name",
          "employee first name", "fname", "firstnm", "frstname"}},
        {"middle_name",
         "Middle name",
         {"middle name", "middle initial", "middle", "mname", "midinit"}},
        {"last_name",
         "Last name",
         {"last name", "last", "lastname", "surname", "family name", "legal last name",
          "employee last name", "lname", "lastnm"}},
        {"full_name",
         "Full name (one column)",
         {"name", "employee name", "employee", "full name", "employee full name"}},
        {"ssn",
         "SSN",
         {"ssn", "social security number", "social security", "social security no", "soc sec", "ss",
          "ssn itin", "taxpayer id", "tin", "ssno", "socsec", "ss no", "ssnum"}},
        {"address",
         "Street address",
         {"address", "street", "street address", "address 1", "address line 1", "home address",
          "address1", "street 1", "addr", "addr1"}},
        {"address2",
         "Address line 2",
         {"address 2", "address line 2", "address2", "street 2", "apt", "suite", "addr2"}},
        {"city", "City", {"city", "town"}},
        {"state", "State", {"state", "st", "province"}},
        {"zip", "ZIP code", {"zip", "zip code", "zipcode", "postal code", "postcode", "zip5"}},
        {"email", "Email", {"email", "e mail", "email address", "work email", "personal email"}},
        {"employee_number",
         "Employee number",
         {"employee number", "employee no", "emp no", "emp number", "employee id", "emp id", "id",
          "badge", "payroll id", "employee", "empno", "empnum", "emp num", "emp", "empid"}},
        {"hire_date",
         "Hire date",
         {"hire date", "date hired", "start date", "original hire date", "hired", "date of hire",
          "hiredate", "hiredt", "datehired", "hire dt"}},
        {"birth_date",
         "Birth date",
         {"birth date", "date of birth", "dob", "birthday", "birthdate", "birthdt"}},
        {"pay_type",
         "Pay type",
         {"pay type", "pay basis", "compensation type", "wage type", "pay method type",
          "flsa status", "salary or hourly"}},
        {"hourly_rate",
         "Hourly rate",
         {"hourly rate", "rate", "pay rate", "hourly", "wage", "hourly wage", "regular rate",
          "rate per hour", "payrate", "hrlyrate", "hrrate"}},
        {"salary_per_year",
         "Annual salary",
         {"annual salary", "salary", "yearly salary", "annual pay", "salary per year"}},
        {"salary_per_period",
         "Salary per pay period",
         {"salary per period", "salary per pay period", "per period salary", "period salary"}},
        {"pay_rate_unit",
         "Pay rate is per (Year, Hour, Week, Month)",
         {"pay rate unit", "rate unit", "per", "pay per", "pay rate per", "pay unit",
          "compensation unit", "pay rate type"}},
        {"filing_status",
         "Federal filing status",
         {"filing status", "federal filing status", "fed filing status", "w 4 filing status",
          "w4 filing status", "marital status", "tax status", "federal marital status"}},
        {"step2",
         "W-4 Step 2 (multiple jobs)",
         {"multiple jobs", "step 2", "two jobs", "w 4 step 2", "multiple jobs or spouse works"}},
        {"w4_children",
         "Qualifying children under 17",
         {"qualifying children", "children under 17", "dependents under 17", "number of children"}},
        {"w4_other_deps", "Other dependents", {"other dependents", "number of other dependents"}},
        {"w4_dependents_amount",
         "W-4 Step 3 total (dollars)",
         {"dependents amount", "step 3", "dependent amount", "claim dependents",
          "total dependents amount", "w 4 step 3", "dependents"}},
        {"step4a", "W-4 Step 4(a) other income", {"other income", "step 4a", "step 4 a"}},
        {"step4b",
         "W-4 Step 4(b) deductions",
         {"step 4b", "step 4 b", "w 4 deductions", "deductions amount"}},
        {"step4c",
         "W-4 Step 4(c) extra withholding",
         {"extra withholding", "additional withholding", "extra federal withholding", "step 4c",
          "step 4 c", "additional federal withholding", "federal additional withholding"}},
        {"fit_exempt",
         "Exempt from federal withholding",
         {"federal exempt", "exempt from federal", "fit exempt", "exempt federal"}},
        {"w4_allowances",
         "Old W-4 allowances",
         {"allowances", "federal allowances", "withholding allowances", "fed allowances"}},
        {"mi_exemptions",
         "Michigan exemptions",
         {"michigan exemptions", "mi exemptions", "mi w 4 exemptions", "state exemptions",
          "state allowances", "mi allowances", "michigan allowances"}},
        {"mi_additional",
         "Michigan additional withholding",
         {"michigan additional withholding", "mi additional", "state additional withholding",
          "additional state withholding", "mi extra withholding"}},
        {"scheduled_hours_week",
         "Hours per week",
         {"hours per week", "scheduled hours", "standard hours", "weekly hours", "default hours"}},
        {"routing",
         "Bank routing number",
         {"routing number", "routing", "aba", "bank routing", "routing no", "transit number",
          "aba routing", "bank routing number"}},
        {"account",
         "Bank account number",
         {"account number", "account", "bank account", "account no", "acct", "bank account number",
          "acct number"}},
        {"acct_type",
         "Bank account type",
         {"account type", "checking savings", "bank account type", "acct type"}},
    };
    return list;
}

const std::map<std::string, std::string>& labels() {
    static const std::map<std::string, std::string> map = [] {
        std::map<std::string, std::string> m;
        for (const auto& f : fields())
            m[f.key] = f.label;
        return m;
    }();
    return map;
}

bool sensitive(std::string_view key) {
    return key == "ssn" || key == "routing" || key == "account";
}

std::string norm(std::string_view h) {
    std::string out;
    bool gap = false;
    auto put = [&](char c) {
        if (gap && !out.empty())
            out += ' ';
        gap = false;
        out += c;
    };
    for (char32_t c : fileread::detail::from_utf8(h)) {
        if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c)))
            put(char(std::tolower(static_cast<unsigned char>(c))));
        else if (c == 0x130) { // capital I with dot: lower-cases to i and a combining dot
            put('i');
            gap = true;
        } else if (c == 0x212A) // the Kelvin sign lower-cases to k
            put('k');
        else
            gap = true;
    }
    return out;
}

bool contains_words(std::string_view h, std::string_view w) {
    if (w.empty())
        return false;
    for (std::size_t p = h.find(w); p != std::string_view::npos; p = h.find(w, p + 1)) {
        const bool before = p == 0 || h[p - 1] == ' ';
        const bool after = p + w.size() == h.size() || h[p + w.size()] == ' ';
        if (before && after)
            return true;
    }
    return false;
}

Mapping guess_mapping(const std::vector<std::string>& headers) {
    std::vector<std::string> normed;
    for (const auto& h : headers)
        normed.push_back(norm(h));
    Mapping mapping;
    std::set<std::string> used;
    auto exact = [](const Field& f, const std::string& h) {
        return std::find(f.aliases.begin(), f.aliases.end(), h) != f.aliases.end();
    };
    auto within = [](const Field& f, const std::string& h) {
        if (f.key == "salary_per_year")
            for (const char* w : {"week", "hour", "month", "period"})
                if (h.find(w) != std::string::npos)
                    return false;
        return std::any_of(f.aliases.begin(), f.aliases.end(), [&](const std::string& a) {
            return a.size() > 2 && a != "per" && a != "emp" && a != "addr" && contains_words(h, a);
        });
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < normed.size(); ++i) {
            if (mapping.count(int(i)) || normed[i].empty())
                continue;
            for (const auto& f : fields()) {
                if (used.count(f.key))
                    continue;
                if (pass == 0 ? exact(f, normed[i]) : within(f, normed[i])) {
                    mapping[int(i)] = f.key;
                    used.insert(f.key);
                    break;
                }
            }
        }
    }
    return mapping;
}

Mapping mapping_from_form(const std::function<std::string(const std::string&)>& form, int ncols) {
    Mapping mapping;
    std::set<std::string> used;
    for (int i = 0; i < ncols; ++i) {
        const std::string v = form("col_" + std::to_string(i));
        if (labels().count(v) && used.insert(v).second)
            mapping[i] = v;
    }
    return mapping;
}

std::string template_csv() {
    static const char* columns[] = {"Employee number",
                                    "First name",
                                    "Middle name",
                                    "Last name",
                                    "SSN",
                                    "Address",
                                    "City",
                                    "State",
                                    "ZIP code",
                                    "Email",
                                    "Hire date",
                                    "Birth date",
                                    "Pay type",
                                    "Hourly rate",
                                    "Annual salary",
                                    "Hours per week",
                                    "Filing status",
                                    "Multiple jobs",
                                    "Qualifying children under 17",
                                    "Other dependents",
                                    "Extra withholding",
                                    "Michigan exemptions",
                                    "Michigan additional withholding",
                                    "Routing number",
                                    "Account number",
                                    "Account type"};
    static const char* example[] = {
        "1001", "Pat",   "",       "Example",    "",        "123 Main St", "Quillmont",
        "MI",   "49997", "",       "01/15/2024", "",        "Hourly",      "18.50",
        "",     "40",    "Single", "No",         "0",       "0",           "0",
        "1",    "0",     "",       "",           "Checking"};
    std::string out = "\xEF\xBB\xBF";
    for (const auto* line : {columns, example}) {
        for (int i = 0; i < 26; ++i)
            out += std::string(i ? "," : "") + line[i];
        out += "\r\n";
    }
    return out;
}

// ---- staged files ----

namespace {

std::mutex staging_lock;
std::unordered_map<std::string, Staged> staging;
// Records taken to save, by token: the company, the file name, the staging time and whether the
// save ended; told when a save ends or is undone.
struct Taken {
    std::int64_t company_id = 0;
    std::string filename;
    double at = 0;
    bool saved = false;
};
std::unordered_map<std::string, Taken> taken_to_save;
std::condition_variable save_ended;
std::function<double()> clock_override;
std::uint64_t staged_count = 0; // the order of the latest record staged

std::string ledger_id(const std::string& token) {
    return "import:" + token;
}

// What a staged file holds: its cells and places, and a little for its name and choices.
std::uint64_t staged_size(const Grid& rows, const std::string& filename) {
    return rows.bytes() + filename.size() + 4096;
}

double now() {
    {
        std::lock_guard g(staging_lock);
        if (clock_override)
            return clock_override();
    }
    return tw::clock::fractional_now();
}

void purge() {
    const double t = now();
    std::lock_guard g(staging_lock);
    std::erase_if(staging, [&](const auto& kv) {
        const bool old = t - kv.second.at > KEEP_SECONDS;
        if (old)
            staged_bytes::release(ledger_id(kv.first));
        return old;
    });
    // A save under way is remembered however long it takes; one that ended ages as its file.
    std::erase_if(taken_to_save, [&](const auto& kv) {
        return kv.second.saved && t - kv.second.at > KEEP_SECONDS;
    });
}

} // namespace

std::string stage(std::int64_t company_id, const std::string& filename, Grid rows, json extra) {
    purge();
    std::string token = crypto::urlsafe_b64encode_unpadded(crypto::random_bytes(18));
    // Counted with every file kept between pages before it is kept: the oldest kept make way.
    staged_bytes::admit_in_memory(ledger_id(token), staged_size(rows, filename),
                                  [token] { drop(token); });
    Staged rec;
    rec.company_id = company_id;
    rec.filename = filename;
    rec.rows = std::make_shared<const Grid>(std::move(rows));
    rec.at = now();
    rec.extra = extra.is_object() ? std::move(extra) : json::object();
    std::lock_guard g(staging_lock);
    rec.order = ++staged_count;
    for (;;) {
        auto oldest = staging.end();
        std::size_t held = 0;
        for (auto it = staging.begin(); it != staging.end(); ++it)
            if (it->second.company_id == company_id) {
                ++held;
                if (oldest == staging.end() || it->second.order < oldest->second.order)
                    oldest = it;
            }
        if (held < MAX_STAGED)
            break;
        staged_bytes::release(ledger_id(oldest->first));
        staging.erase(oldest);
    }
    staging[token] = std::move(rec);
    return token;
}

std::optional<Staged> get(const std::string& token, std::int64_t company_id) {
    purge();
    std::lock_guard g(staging_lock);
    auto it = staging.find(token);
    if (token.empty() || it == staging.end() || it->second.company_id != company_id)
        return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> waiting_for(const std::string& token) {
    purge();
    std::lock_guard g(staging_lock);
    auto it = staging.find(token);
    if (token.empty() || it == staging.end())
        return std::nullopt;
    return it->second.company_id;
}

bool set_extra(const std::string& token, std::int64_t company_id, const std::string& key,
               json value) {
    std::lock_guard g(staging_lock);
    auto it = staging.find(token);
    if (token.empty() || it == staging.end() || it->second.company_id != company_id)
        return false;
    it->second.extra[key] = std::move(value);
    return true;
}

bool set_extras(const std::string& token, std::int64_t company_id, const json& values) {
    std::lock_guard g(staging_lock);
    auto it = staging.find(token);
    if (token.empty() || it == staging.end() || it->second.company_id != company_id)
        return false;
    if (values.is_object())
        for (const auto& [key, value] : values.items())
            it->second.extra[key] = value;
    return true;
}

void put_back(const std::string& token, Staged rec) {
    if (token.empty())
        return;
    if (rec.rows)
        staged_bytes::admit_in_memory(ledger_id(token), staged_size(*rec.rows, rec.filename),
                                      [token] { drop(token); });
    {
        std::lock_guard g(staging_lock);
        taken_to_save.erase(token);
        staging.emplace(token, std::move(rec));
    }
    save_ended.notify_all();
}

std::optional<Staged> take(const std::string& token, std::int64_t company_id) {
    purge();
    std::lock_guard g(staging_lock);
    auto it = staging.find(token);
    if (token.empty() || it == staging.end() || it->second.company_id != company_id)
        return std::nullopt;
    Staged rec = std::move(it->second);
    staging.erase(it);
    staged_bytes::release(ledger_id(token));
    return rec;
}

std::optional<Staged> take_to_save(const std::string& token, std::int64_t company_id) {
    auto rec = take(token, company_id);
    if (rec) {
        std::lock_guard g(staging_lock);
        taken_to_save[token] = {rec->company_id, rec->filename, rec->at, false};
    }
    return rec;
}

void mark_saved(const std::string& token) {
    {
        std::lock_guard g(staging_lock);
        if (const auto it = taken_to_save.find(token); it != taken_to_save.end())
            it->second.saved = true;
    }
    save_ended.notify_all();
}

SaveOutcome save_outcome(const std::string& token, std::int64_t company_id,
                         std::chrono::milliseconds wait) {
    purge();
    std::unique_lock g(staging_lock);
    const auto ended = [&] {
        const auto it = taken_to_save.find(token);
        return it == taken_to_save.end() || it->second.saved || it->second.company_id != company_id;
    };
    save_ended.wait_for(g, wait, ended);
    const auto it = taken_to_save.find(token);
    if (token.empty() || it == taken_to_save.end() || it->second.company_id != company_id)
        return {};
    return {it->second.saved ? SaveState::saved : SaveState::saving, it->second.filename};
}

void drop(const std::string& token) {
    std::lock_guard g(staging_lock);
    if (staging.erase(token))
        staged_bytes::release(ledger_id(token));
}

void clear_all() {
    {
        std::lock_guard g(staging_lock);
        for (const auto& kv : staging)
            staged_bytes::release(ledger_id(kv.first));
        staging.clear();
        taken_to_save.clear();
    }
    save_ended.notify_all();
}

void testing::set_clock(std::function<double()> fn) {
    std::lock_guard g(staging_lock);
    clock_override = std::move(fn);
}

// ---- reading uploads ----

Table read_table(std::string_view filename, std::string_view data) {
    fileread::ReadOptions opts;
    opts.max_bytes = MAX_BYTES;
    opts.max_rows = MAX_ROWS;
    opts.max_unpacked = MAX_UNPACKED;
    opts.big_msg = fileread::too_large(MAX_BYTES) + " Save only the employee list and try again.";
    opts.rows_msg = fileread::too_many_rows(MAX_ROWS);
    opts.empty_msg = "The file needs a header row and at least one employee.";
    return fileread::read_table(filename, data, opts);
}

Grid read_file(std::string_view filename, std::string_view data) {
    return read_table(filename, data).all_rows();
}

Grid read_csv(std::string_view data) {
    std::vector<std::string> notes;
    return fileread::read_text(data, fileread::Limits{}, notes).rows;
}

Rows read_xlsx(std::string_view data) {
    return fileread::read_xlsx(data, fileread::Limits{}, MAX_UNPACKED);
}

std::string ssn_digits(std::string_view v) {
    std::string out;
    for (char c : v)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string masked_ssn(std::string_view v) {
    const std::string d = ssn_digits(v);
    return d.size() >= 4 ? "XXX-XX-" + d.substr(d.size() - 4) : "";
}

bool looks_sensitive(std::string_view v) {
    std::size_t digits = 0;
    for (char c : v) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c != '-' && c != ' ')
            return false;
    }
    return digits >= 9;
}

// ---- cell parsers ----

namespace {

const std::map<std::string, std::string>& state_names() {
    static const std::map<std::string, std::string> m = {
        {"alabama", "AL"},
        {"alaska", "AK"},
        {"arizona", "AZ"},
        {"arkansas", "AR"},
        {"california", "CA"},
        {"colorado", "CO"},
        {"connecticut", "CT"},
        {"delaware", "DE"},
        {"district of columbia", "DC"},
        {"washington dc", "DC"},
        {"washington d c", "DC"},
        {"florida", "FL"},
        {"georgia", "GA"},
        {"hawaii", "HI"},
        {"idaho", "ID"},
        {"illinois", "IL"},
        {"indiana", "IN"},
        {"iowa", "IA"},
        {"kansas", "KS"},
        {"kentucky", "KY"},
        {"louisiana", "LA"},
        {"maine", "ME"},
        {"maryland", "MD"},
        {"massachusetts", "MA"},
        {"michigan", "MI"},
        {"minnesota", "MN"},
        {"mississippi", "MS"},
        {"missouri", "MO"},
        {"montana", "MT"},
        {"nebraska", "NE"},
        {"nevada", "NV"},
        {"new hampshire", "NH"},
        {"new jersey", "NJ"},
        {"new mexico", "NM"},
        {"new york", "NY"},
        {"north carolina", "NC"},
        {"north dakota", "ND"},
        {"ohio", "OH"},
        {"oklahoma", "OK"},
        {"oregon", "OR"},
        {"pennsylvania", "PA"},
        {"rhode island", "RI"},
        {"south carolina", "SC"},
        {"south dakota", "SD"},
        {"tennessee", "TN"},
        {"texas", "TX"},
        {"utah", "UT"},
        {"vermont", "VT"},
        {"virginia", "VA"},
        {"washington", "WA"},
        {"west virginia", "WV"},
        {"wisconsin", "WI"},
        {"wyoming", "WY"},
        {"puerto rico", "PR"},
        {"guam", "GU"},
        {"u s virgin islands", "VI"},
        {"us virgin islands", "VI"},
        {"virgin islands", "VI"},
        {"american samoa", "AS"},
        {"northern mariana islands", "MP"},
    };
    return m;
}

const std::set<std::string>& usps_codes() {
    static const std::set<std::string> s = [] {
        std::set<std::string> out = {"AA", "AE", "AP"};
        for (const auto& [name, code] : state_names())
            out.insert(code);
        return out;
    }();
    return s;
}

bool in(const std::string& s, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return s == w; });
}

bool has(const std::string& s, const char* w) {
    return s.find(w) != std::string::npos;
}

// The text upper- or lower-cased as full Unicode case rules do where they land on the ASCII
// letters a code or a yes word is made of: a dotless i and a long s upper-case to I and S, the
// Kelvin sign lower-cases to k. Other characters stay as they are and so never match.
std::string ascii_case(std::string_view s, bool up) {
    std::string out;
    for (char32_t c : fileread::detail::from_utf8(s)) {
        if (c < 0x80)
            out += char(up ? std::toupper(int(c)) : std::tolower(int(c)));
        else if (up && c == 0x131)
            out += 'I';
        else if (up && c == 0x17F)
            out += 'S';
        else if (!up && c == 0x212A)
            out += 'k';
        else
            fileread::detail::append_utf8(out, c);
    }
    return out;
}

// Digits, optionally a point and zeros only (the digits before the point), else none.
std::optional<std::string> whole_digits(std::string_view s) {
    const auto dot = s.find('.');
    const std::string_view head = s.substr(0, dot);
    if (!scan::all_digits(head))
        return std::nullopt;
    if (dot != std::string_view::npos) {
        const std::string_view tail = s.substr(dot + 1);
        if (tail.empty() || tail.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
    }
    return std::string(head);
}

// One date pattern: month, day and year fields in the given order split at `sep`, year digits
// exactly `ydigits`.
std::optional<std::string> try_date(std::string_view s, char sep, bool ymd_order, int ydigits,
                                    int current_year) {
    std::vector<std::string_view> parts;
    std::size_t b = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(b, i - b));
            b = i + 1;
        }
    if (parts.size() != 3)
        return std::nullopt;
    const std::string_view ys = ymd_order ? parts[0] : parts[2];
    const std::string_view ms = ymd_order ? parts[1] : parts[0];
    const std::string_view ds = ymd_order ? parts[2] : parts[1];
    if (!scan::all_digits(ys) || int(ys.size()) != ydigits || !scan::all_digits(ms) ||
        ms.size() > 2 || !scan::all_digits(ds) || ds.size() > 2)
        return std::nullopt;
    int y = std::stoi(std::string(ys));
    const int m = std::stoi(std::string(ms)), d = std::stoi(std::string(ds));
    if (ydigits == 2) {
        y += y >= 69 ? 1900 : 2000;
        if (y > current_year)
            y -= 100;
    }
    using namespace std::chrono;
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1 ||
        !year_month_day{year(y), month(unsigned(m)), day(unsigned(d))}.ok())
        return std::nullopt;
    return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d);
}

} // namespace

bool is_usps_code(std::string_view code) {
    return usps_codes().count(std::string(code)) > 0;
}

std::string parse_date(std::string_view v, int current_year) {
    std::string s = fileread::detail::strip_utf8(v);
    if (s.empty())
        return "";
    if (auto digits = whole_digits(s); digits && digits->size() >= 4 && digits->size() <= 5) {
        const int n = std::stoi(*digits);
        if (n > 20000 && n < 80000)
            return *fileread::detail::serial_date(n);
    }
    s = s.substr(0, s.find(' '));
    s = s.substr(0, s.find('T'));
    if (current_year == 0)
        current_year = int(std::chrono::year_month_day{dates::local_today()}.year());
    struct Pattern {
        char sep;
        bool ymd;
        int ydigits;
    };
    for (const Pattern& p : {Pattern{'-', true, 4}, Pattern{'/', false, 4}, Pattern{'/', false, 2},
                             Pattern{'-', false, 4}, Pattern{'-', false, 2}, Pattern{'/', true, 4},
                             Pattern{'.', false, 4}})
        if (auto d = try_date(s, p.sep, p.ymd, p.ydigits, current_year))
            return *d;
    throw ParseError("isn't a date Tallyworth recognizes (use 05/17/1990 or 1990-05-17)");
}

std::string filing_status(std::string_view v) {
    const std::string s = norm(v);
    if (s.empty())
        return "";
    if (in(s, {"s", "single", "single or married filing separately", "married filing separately",
               "mfs", "married separately", "single or mfs"}))
        return "single";
    if (in(s, {"m", "mfj", "married", "married filing jointly", "married jointly",
               "qualifying surviving spouse", "qualifying widow er",
               "married filing jointly or qualifying surviving spouse", "qss"}))
        return "married_jointly";
    if (in(s, {"h", "hoh", "head of household", "head of hh"}) || has(s, "head"))
        return "head_of_household";
    if (has(s, "separ") || has(s, "single"))
        return "single";
    if (has(s, "married") || has(s, "joint"))
        return "married_jointly";
    throw ParseError(
        "isn't a federal filing status (Single, Married filing jointly or Head of household)");
}

std::string pay_type(std::string_view v) {
    const std::string s = norm(v);
    if (s.empty())
        return "";
    if (has(s, "hour") || in(s, {"h", "wage", "wages"}))
        return "hourly";
    if (has(s, "non") && (has(s, "exempt") || has(s, "salar")))
        return "salary_nonexempt";
    if (has(s, "salar") || has(s, "exempt") || in(s, {"s", "annual"}))
        return "salary_exempt";
    throw ParseError("isn't a pay type (Hourly, Salary, Salary non-exempt)");
}

std::string state_code(std::string_view v) {
    const std::string s = fileread::detail::strip_utf8(v);
    if (s.empty())
        return "";
    std::string plain = s;
    std::erase(plain, '.');
    const std::string up = ascii_case(plain, true);
    if (text::length(plain) == 2 && usps_codes().count(up))
        return up;
    auto it = state_names().find(norm(s));
    if (it != state_names().end())
        return it->second;
    throw ParseError("isn't a US state (use the 2-letter postal code, like MI)");
}

std::string rate_unit(std::string_view v) {
    const std::string s = norm(v);
    if (s.empty())
        return "";
    if (in(s, {"year", "yearly", "annual", "annually", "yr", "per year"}))
        return "year";
    if (in(s, {"hour", "hourly", "hr", "per hour", "hours"}))
        return "hour";
    if (in(s, {"week", "weekly", "wk", "per week"}))
        return "week";
    if (in(s, {"month", "monthly", "mo", "per month"}))
        return "month";
    if (in(s, {"pay period", "period", "paycheck", "per paycheck", "check", "per pay period"}))
        return "period";
    throw ParseError("isn't Year, Hour, Week or Month");
}

std::string acct_type(std::string_view v) {
    const std::string s = norm(v);
    if (s.empty())
        return "checking";
    if (s.rfind("sav", 0) == 0 || s == "s")
        return "savings";
    if (s.rfind("che", 0) == 0 || s.rfind("chk", 0) == 0 || s == "c")
        return "checking";
    throw ParseError("isn't Checking or Savings");
}

std::string flag(std::string_view v) {
    const std::string s = ascii_case(fileread::detail::strip_utf8(v), false);
    return in(s, {"y", "yes", "true", "x", "1", "on", "checked"}) ? "1" : "";
}

std::string money(std::string_view v) {
    std::string s = fileread::detail::strip_utf8(v);
    numbers::AmountForm form = numbers::FILE_AMOUNT;
    form.exponent = false;
    if (const auto x = numbers::read_amount(s, form)) {
        // A spreadsheet's stored copy of a two-place amount (0.30000000000000004 for 0.30) is
        // the amount it shows; any other is left as written for the employee page to judge.
        if (const auto c = cents::file_cents(*x); c && !cents::whole_cents(*x))
            return numbers::shortest_text(*c);
        // Only digits and the point are left of what was written, its sign in front.
        std::string plain = *x < 0 ? "-" : "";
        for (char c : s)
            if ((c >= '0' && c <= '9') || c == '.')
                plain += c;
        return plain;
    }
    // Not an amount: its commas stay, so "12,5" is refused as written and never read as 125.
    std::erase(s, '$');
    s = fileread::detail::strip_utf8(s);
    if (!s.empty() && s.front() == '(' && s.back() == ')' && s.size() >= 2)
        s = "-" + s.substr(1, s.size() - 2);
    return s;
}

bool finite(std::string_view v) {
    const auto x = numbers::read_float(v);
    return !x || std::isfinite(*x);
}

// ---- the employee form ----

void Form::set(const std::string& key, std::string value) {
    for (auto& [k, v] : items_)
        if (k == key) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(key, std::move(value));
}

bool Form::has(const std::string& key) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const auto& kv) { return kv.first == key; });
}

std::string Form::get(const std::string& key) const {
    for (const auto& [k, v] : items_)
        if (k == key)
            return v;
    return "";
}

namespace {

const char* LQ = "\xE2\x80\x9C"; // “
const char* RQ = "\xE2\x80\x9D"; // ”

std::string quoted(const std::string& s) {
    return std::string(LQ) + s + RQ;
}

std::string label_of(const std::string& key) {
    auto it = labels().find(key);
    if (it != labels().end())
        return it->second;
    std::string s = key;
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

} // namespace

BuiltForm build_form(const std::vector<std::string>& row, const Mapping& mapping,
                     const PeriodsPerYear& periods_per_year, const Form& defaults) {
    std::map<std::string, std::string> raw;
    for (const auto& [idx, field] : mapping)
        raw[field] = idx >= 0 && std::size_t(idx) < row.size()
                         ? fileread::detail::strip_utf8(row[std::size_t(idx)])
                         : "";
    auto gives = [&](const std::string& k) {
        auto it = raw.find(k);
        return it != raw.end() && !it->second.empty();
    };
    auto val = [&](const std::string& k) {
        auto it = raw.find(k);
        return it == raw.end() ? std::string() : it->second;
    };
    BuiltForm out;
    out.form = defaults;
    Form& form = out.form;
    auto& problems = out.problems;

    if (gives("full_name") && (!gives("first_name") || !gives("last_name"))) {
        const std::string full = val("full_name");
        std::string first, last;
        const auto comma = full.find(',');
        if (comma != std::string::npos) {
            last = fileread::detail::strip_utf8(full.substr(0, comma));
            first = fileread::detail::strip_utf8(full.substr(comma + 1));
        } else {
            std::vector<std::string> words;
            std::u32string cur;
            for (char32_t c : fileread::detail::from_utf8(full)) {
                if (fileread::detail::is_space(c)) {
                    if (!cur.empty())
                        words.push_back(fileread::detail::to_utf8(cur));
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            if (!cur.empty())
                words.push_back(fileread::detail::to_utf8(cur));
            if (words.size() >= 2) {
                last = words.back();
                words.pop_back();
                first = text::join(words, " ");
            } else if (!words.empty()) {
                first = words[0];
            }
        }
        if (!gives("first_name"))
            raw["first_name"] = first;
        if (!gives("last_name"))
            raw["last_name"] = last;
    }
    for (const char* k :
         {"first_name", "middle_name", "last_name", "city", "email", "employee_number"})
        if (gives(k))
            form.set(k, val(k));
    if (gives("ssn"))
        form.set("ssn", val("ssn"));
    {
        std::vector<std::string> parts;
        for (const char* k : {"address", "address2"})
            if (gives(k))
                parts.push_back(val(k));
        const std::string addr = text::join(parts, " ");
        if (!addr.empty())
            form.set("address", addr);
    }
    if (gives("state")) {
        try {
            form.set("state", state_code(val("state")));
        } catch (const ParseError& e) {
            problems.push_back("State " + quoted(val("state")) + " " + e.what());
        }
    }
    if (gives("zip")) {
        const std::string z = val("zip");
        form.set("zip", z.size() == 4 && scan::all_digits(z) ? "0" + z : z);
    }
    for (const char* k : {"hire_date", "birth_date"}) {
        if (!gives(k))
            continue;
        try {
            form.set(k, parse_date(val(k)));
        } catch (const ParseError& e) {
            problems.push_back(label_of(k) + " " + e.what());
        }
    }
    std::string unit;
    if (gives("pay_rate_unit")) {
        try {
            unit = rate_unit(val("pay_rate_unit"));
        } catch (const ParseError& e) {
            problems.push_back("Pay rate unit " + quoted(val("pay_rate_unit")) + " " + e.what());
        }
    }
    std::optional<std::pair<std::string, double>> per_unit;
    if (!unit.empty() && unit != "hour" && gives("hourly_rate") && !gives("salary_per_year") &&
        !gives("salary_per_period")) {
        const std::string rate = val("hourly_rate");
        raw.erase("hourly_rate");
        if (unit == "year")
            raw["salary_per_year"] = rate;
        else if (unit == "period")
            raw["salary_per_period"] = rate;
        else
            per_unit = std::make_pair(rate, unit == "week" ? 52.0 : 12.0);
    }
    for (const char* k : {"filing_status", "pay_type"}) {
        if (!gives(k))
            continue;
        try {
            const std::string r =
                std::string(k) == "filing_status" ? filing_status(val(k)) : pay_type(val(k));
            if (!r.empty())
                form.set(k, r);
            else if (!form.has(k))
                form.set(k, "");
        } catch (const ParseError& e) {
            problems.push_back(label_of(k) + " " + quoted(val(k)) + " " + e.what());
        }
    }
    for (const char* k :
         {"hourly_rate", "step4a", "step4b", "step4c", "mi_additional", "scheduled_hours_week"})
        if (gives(k))
            form.set(k, money(val(k)));
    for (const char* k : {"w4_children", "w4_other_deps", "mi_exemptions", "w4_allowances"}) {
        if (!gives(k))
            continue;
        const auto d = whole_digits(money(val(k)));
        form.set(k, d ? *d : val(k));
    }
    if (gives("w4_dependents_amount") && !gives("w4_children") && !gives("w4_other_deps"))
        form.set("w4_other_credits", money(val("w4_dependents_amount")));
    // A cell that is neither a yes nor a no word is off, as the employee page reads a box, and
    // is also named: a "Yes." or "Exempt" taken silently as no would change what is withheld.
    for (const char* k : {"step2", "fit_exempt"}) {
        if (!gives(k))
            continue;
        const std::string on = flag(val(k));
        form.set(k, on);
        if (on.empty() &&
            !in(ascii_case(val(k), false), {"n", "no", "false", "0", "off", "unchecked"}))
            problems.push_back(label_of(k) + " " + quoted(val(k)) + " isn't Yes or No");
    }
    if ((gives("salary_per_year") || gives("salary_per_period") || per_unit) &&
        !gives("pay_type") && !gives("hourly_rate"))
        form.set("pay_type", "salary_exempt");
    if (!unit.empty() && unit != "hour" && gives("pay_type") && form.get("pay_type") == "hourly")
        problems.push_back("The pay rate is per " + unit + " but the pay type is Hourly");
    if (gives("salary_per_period")) {
        form.set("salary_per_period", money(val("salary_per_period")));
    } else if (gives("salary_per_year") || per_unit) {
        const std::string amount = per_unit ? per_unit->first : val("salary_per_year");
        const double mult = per_unit ? per_unit->second : 1.0;
        double ppy;
        if (const auto* n = std::get_if<double>(&periods_per_year)) {
            ppy = *n;
        } else {
            const auto& fn = std::get<1>(periods_per_year);
            ppy = fn(form.has("pay_type") ? std::optional<std::string>(form.get("pay_type"))
                                          : std::nullopt);
        }
        const auto x = numbers::read_float(money(amount));
        const double yearly = x ? *x * mult : 0;
        const std::string what = per_unit ? "Pay rate" : "Annual salary";
        if (!x || !std::isfinite(yearly) || ppy == 0 || !std::isfinite(yearly / ppy)) {
            problems.push_back(what + " " + quoted(amount) + " isn't a number");
        } else if (!cents::whole_cents(*x)) {
            problems.push_back(cents::finer_sentence(what));
        } else if (std::fabs(yearly) < 1e15) {
            // The period's cents of the typed amount, figured on its exact value and rounded
            // once, half up, as every amount is.
            form.set("salary_per_period",
                     money::format_cents(rounding::r2_share(*x, mult, ppy) + 0.0));
        } else {
            // Written whole however large, past any cent a double holds: the employee page's
            // bound refuses it, never a cut-off copy.
            form.set("salary_per_period", fmt::format("{:.2f}", yearly / ppy));
        }
    }
    if ((form.get("pay_type") == "salary_exempt" || form.get("pay_type") == "salary_nonexempt") &&
        form.get("hourly_rate").empty())
        form.set("hourly_rate", "0");
    for (const char* k : {"hourly_rate", "salary_per_period", "step4a", "step4b", "step4c",
                          "mi_additional", "scheduled_hours_week", "w4_other_credits"}) {
        const std::string v = form.get(k);
        if (!v.empty() && !finite(v))
            problems.push_back(label_of(k) + " " + quoted(v) + " isn't a number");
    }
    {
        const auto x =
            numbers::read_float(money(gives("w4_allowances") ? val("w4_allowances") : "0"));
        const double allowances = x && std::isfinite(*x) ? std::trunc(*x) : 0;
        if (allowances > 0) {
            form.set("w4_version", "pre2020");
            form.set("w4_old_status",
                     form.get("filing_status") == "married_jointly" ? "married" : "single");
        }
    }
    if (gives("routing") || gives("account")) {
        Bank b;
        for (char c : val("routing"))
            if (c >= '0' && c <= '9')
                b.routing += c;
        for (char32_t c : fileread::detail::from_utf8(val("account")))
            if (!fileread::detail::is_space(c) && c != U'-')
                fileread::detail::append_utf8(b.account, c);
        try {
            b.acct_type = acct_type(val("acct_type"));
            out.bank = std::move(b);
        } catch (const ParseError& e) {
            problems.push_back("Bank account type " + quoted(val("acct_type")) + " " + e.what());
        }
    }
    return out;
}

} // namespace tw::emp_import
