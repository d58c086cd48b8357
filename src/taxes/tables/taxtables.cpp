/*
 * Decides whether a tax-table document can be used and gives it the form payroll reads. Incoming
 * text goes through parse_text, which refuses deep or malformed input, and parse_payload, which
 * turns it into a list of tables; validate then checks one table and collects a message for each
 * problem found. Stored text comes back through loaded, which fills defaults and caps support
 * percents but does not validate. Both ways pass through normalize, so checks and payroll see the
 * same defaults. normalize and validate change the document they are given.
 */
#include "taxes/tables/taxtables.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/table_extras.hpp"

namespace tw::taxtables {

// type_ok reads the type names: "int" and "str" have their own tests, and any other name means a
// record. The name also appears in the message the user sees.
const std::vector<std::pair<std::string, std::string>> REQUIRED = {
    {"year", "int"},  {"version", "str"},   {"effective_date", "str"},   {"federal", "dict"},
    {"fica", "dict"}, {"futa", "dict"},     {"michigan", "dict"},        {"suta", "dict"},
    {"sick", "dict"}, {"overtime", "dict"}, {"deduction_types", "dict"}, {"deposits", "dict"},
};

// Dotted paths that find_path walks. validate wants a number of 0 or more at each one, and a
// boolean does not count as a number there.
const std::vector<std::string> REQUIRED_NUMBERS = {
    "fica.ss_rate",
    "fica.ss_wage_base",
    "fica.medicare_rate",
    "fica.addl_medicare_rate",
    "fica.addl_medicare_threshold",
    "futa.rate",
    "futa.wage_base",
    "michigan.rate",
    "michigan.exemption_amount",
    "suta.wage_base_qualified",
    "suta.wage_base_delinquent",
    "suta.new_employer_rate",
    "sick.hours_worked_per_hour_accrued",
    "sick.small_employer_max_employees",
    "sick.small_usage_cap",
    "sick.large_usage_cap",
    "sick.small_carryover_cap",
    "sick.large_carryover_cap",
    "overtime.weekly_threshold_hours",
    "overtime.multiplier",
    "federal.step2_unchecked_adjustment.married_jointly",
    "federal.step2_unchecked_adjustment.other",
    "federal.pay_periods.weekly",
    "federal.pay_periods.biweekly",
};

// Each of these is also in REQUIRED_NUMBERS, which reports a missing or non-numeric value. This
// list adds only the upper limit of 0.5.
const std::vector<std::string> RATE_PATHS = {
    "fica.ss_rate", "fica.medicare_rate", "fica.addl_medicare_rate",
    "futa.rate",    "michigan.rate",      "suta.new_employer_rate",
};

const std::vector<std::string> PROGRAM_ORIGINS = {"bundled", "manual"};

const json& DEPENDENT_CREDIT_DEFAULTS() {
    static const json d = json{{"child_under_17", 2200}, {"other_dependent", 500}};
    return d;
}

// Keyed by the year as text, since JSON keys are strings. normalize adds each entry whole when the
// federal section lacks it, so a table's own nra_addition is not completed key by key.
const json& YEAR_FEDERAL_DEFAULTS() {
    static const json d =
        json{{"2026", json{{"nra_addition", json{{"annual", 16100}, {"annual_pre2020", 11800}}},
                           {"pre2020_allowance_value", 4300}}}};
    return d;
}

namespace {

const char* const DASH = "\xe2\x80\x94"; // an em dash marks an absent value

// A plain text replacement of the first %s, not printf, so other percent signs in the pattern or
// the value mean nothing.
std::string fmt1(const char* pattern, const std::string& a) {
    std::string out(pattern);
    auto pos = out.find("%s");
    if (pos != std::string::npos)
        out.replace(pos, 2, a);
    return out;
}

std::string fmt2(const char* pattern, const std::string& a, const std::string& b) {
    std::string out = fmt1(pattern, a);
    auto pos = out.find("%s");
    if (pos != std::string::npos)
        out.replace(pos, 2, b);
    return out;
}

// Python's isinstance(v, (int, float)): booleans count.
bool numberish(const json& v) {
    return v.is_number() || v.is_boolean();
}

double as_double(const json& v) {
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

// A boolean passes as "int", as it would in Python. Any type name other than "int" and "str" asks
// for a record.
bool type_ok(const json& v, const std::string& type) {
    if (type == "int")
        return v.is_number_integer() || v.is_number_unsigned() || v.is_boolean();
    if (type == "str")
        return v.is_string();
    return v.is_object();
}

// "fica.ss_rate" gives "fica" and "ss_rate". An empty path gives one empty key, not an empty list.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        keys.emplace_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return keys;
}

// The value at a path, or nullptr when a key is absent or a step is not a map.
const json* find_path(const json& d, std::string_view path) {
    const json* cur = &d;
    for (const auto& key : split_path(path)) {
        if (!cur->is_object())
            return nullptr;
        auto it = cur->find(key);
        if (it == cur->end())
            return nullptr;
        cur = &*it;
    }
    return cur;
}

// Checks the six bracket lists; false when the walk had to stop on a malformed schedule.
bool check_brackets(const json& t, std::vector<std::string>& errors) {
    const json* brackets = find_path(t, "federal.brackets");
    if (!brackets || !brackets->is_object())
        return false;
    for (const char* sched : {"standard", "step2"}) {
        auto sit = brackets->find(sched);
        if (sit == brackets->end() || !sit->is_object())
            return false;
        for (const char* status : {"married_jointly", "single", "head_of_household"}) {
            auto rit = sit->find(status);
            if (rit == sit->end())
                return false;
            const json& rows = *rit;
            std::string name = std::string(sched) + "." + status;
            bool start_bad;
            // rows[0] further down needs a non-empty list, so an empty one has to be turned away
            // here. It is reported as a schedule that does not start at 0, and the walk goes on to
            // the next; a truthy value that is no list ends the walk instead.
            if (!numbers::truthy(rows)) {
                start_bad = true;
            } else if (!rows.is_array()) {
                return false;
            } else {
                const json& first = rows[0];
                if (first.is_array() && !first.empty()) {
                    start_bad = !json_value::equal(first[0], json(0));
                } else if (first.is_string() && !first.get_ref<const std::string&>().empty()) {
                    start_bad = true;
                } else {
                    // A first row that is neither a filled list nor a filled string ends the walk,
                    // and validate adds its general message about the schedules.
                    return false;
                }
            }
            if (start_bad) {
                errors.push_back(fmt1("federal.brackets.%s must start at 0", name));
                continue;
            }
            // Starting below 0 lets a first row at 0 pass the ascending test. Since each threshold
            // must be greater than the one before, a repeated threshold fails as well.
            double prev = -1;
            for (const auto& row : rows) {
                bool shape = row.is_array() && row.size() == 3 &&
                             std::all_of(row.begin(), row.end(), numberish);
                if (!shape) {
                    errors.push_back(
                        fmt1("federal.brackets.%s rows must be [at_least, base_tax, rate]", name));
                    // One message per schedule is enough, so the first bad row ends this schedule
                    // only; the other schedules are still checked.
                    break;
                }
                double at_least = as_double(row[0]);
                if (!(at_least > prev)) {
                    errors.push_back(fmt1("federal.brackets.%s must be ascending", name));
                    break;
                }
                // Catches a percent typed as a rate: 0.37 passes and 37 does not. Exactly 0.5 is
                // allowed.
                if (as_double(row[2]) > 0.5) {
                    errors.push_back(fmt1("federal.brackets.%s rate must be decimal", name));
                    break;
                }
                prev = at_least;
            }
        }
    }
    return true;
}

// The city section is optional: when it, or its list of cities, is absent or null there is nothing
// to check. Once present, each city must have both rates.
void check_cities(const json& t, std::vector<std::string>& errors) {
    auto cit = t.find("city");
    if (cit == t.end() || cit->is_null())
        return;
    if (!cit->is_object()) {
        errors.push_back("city must be a map holding cities");
        return;
    }
    auto cs = cit->find("cities");
    if (cs == cit->end() || cs->is_null())
        return;
    if (!cs->is_object()) {
        errors.push_back("city.cities must be a map of city names to rates");
        return;
    }
    for (const auto& [name, entry] : cs->items()) {
        auto rate_of = [&](const char* key) -> const json* {
            if (!entry.is_object())
                return nullptr;
            // A boolean or a numeric string counts as no rate here.
            auto it = entry.find(key);
            return it != entry.end() && it->is_number() ? &*it : nullptr;
        };
        const json* res = rate_of("resident");
        const json* non = rate_of("nonresident");
        if (!res || !non) {
            errors.push_back(
                fmt1("city.cities.%s needs numeric resident and nonresident rates", name));
            // The limits below dereference both rates, so a city that lacks one must be left here.
            continue;
        }
        // City rates are held to the same decimal form as every other rate.
        for (auto [key, v] : {std::pair{"resident", res}, std::pair{"nonresident", non}}) {
            std::string path = "city.cities." + name + "." + key;
            if (v->get<double>() < 0)
                errors.push_back(fmt1("%s must be a non-negative number", path));
            else if (v->get<double>() > 0.5)
                errors.push_back(
                    fmt1("%s looks like a percent, not a decimal rate (use 0.024 not 2.4)", path));
        }
    }
}

// Calls `negative` with the path of each number below 0 in `d`: keys joined by '.', a list's
// place as "[i]".
template <class F> void for_each_negative(const json& d, const std::string& path, F&& negative) {
    if (d.is_object()) {
        // user_edits is skipped only at the top of the document, where the path is still empty. A
        // key of that name deeper down is searched like any other.
        for (const auto& [k, v] : d.items())
            if (!(path.empty() && k == "user_edits")) // what was typed before, not figures
                for_each_negative(v, path.empty() ? k : path + "." + k, negative);
    } else if (d.is_array()) {
        for (std::size_t i = 0; i < d.size(); ++i)
            for_each_negative(d[i], path + "[" + std::to_string(i) + "]", negative);
    } else if (d.is_number() && d.get<double>() < 0) {
        negative(path);
    }
}

// Each value that is not a record becomes one entry under its joined keys: {"fica": {"ss_rate":
// 0.062}} gives "fica.ss_rate". Lists are kept whole, so one changed bracket row shows in diff as
// the whole schedule. An empty record leaves no entry.
void flatten_into(const json& d, const std::string& prefix, json& out) {
    if (d.is_object()) {
        for (const auto& [k, v] : d.items())
            flatten_into(v, prefix + k + ".", out);
        return;
    }
    // The prefix arrives with a trailing dot, which is cut off here.
    out[prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1)] = d;
}

// The deepest bracket nesting of JSON text, found without parsing it.
int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

// Adds what is missing and keeps what is there, so running it again changes nothing. This matters
// because validate and loaded both run it, the second on documents that may have been filled
// before. Without a federal record it returns before adding anything, the built-in sections
// included.
json& normalize(json& t) {
    if (!t.is_object())
        return t;
    auto fit = t.find("federal");
    if (fit == t.end() || !fit->is_object())
        return t;
    json& fed = *fit;
    if (!fed.contains("dependent_credits"))
        fed["dependent_credits"] = json::object();
    json& dc = fed["dependent_credits"];
    // A dependent_credits value that is no record is left as it is, and validate then refuses it.
    if (dc.is_object())
        for (const auto& [k, v] : DEPENDENT_CREDIT_DEFAULTS().items())
            if (!dc.contains(k))
                dc[k] = v;
    std::int64_t year = t.contains("year") ? numbers::whole_number(t["year"]) : 0;
    auto yit = YEAR_FEDERAL_DEFAULTS().find(std::to_string(year));
    if (yit != YEAR_FEDERAL_DEFAULTS().end())
        for (const auto& [k, v] : yit->items())
            if (!fed.contains(k))
                fed[k] = v;
    // fill can add members to `t`, which may move the existing ones in memory, so `fed` and `dc`
    // must not be used after this call.
    table_extras::fill(t);
    return t;
}

// For paths the caller knows to be present: an absent one throws out_of_range with the path as its
// text. The reference points into `d` and lives no longer than it.
const json& get_path(const json& d, std::string_view path) {
    if (const json* v = find_path(d, path))
        return *v;
    throw std::out_of_range(std::string(path));
}

std::vector<std::string> shape_errors(const json& t) {
    if (!t.is_object())
        return {"Tax table must be a JSON object."};
    std::vector<std::string> errors;
    auto sv = t.find("schema_version");
    if (sv != t.end()) {
        if (!numberish(*sv))
            errors.push_back("schema_version must be a number");
        else if (as_double(*sv) > SCHEMA_VERSION)
            errors.push_back(
                fmt2("schema_version %s is newer than this app supports (%s). Update the app.",
                     json_value::str(*sv), std::to_string(SCHEMA_VERSION)));
    }
    for (const auto& [key, type] : REQUIRED) {
        auto it = t.find(key);
        if (it == t.end())
            errors.push_back(fmt1("Missing required section/key: %s", key));
        else if (!type_ok(*it, type))
            errors.push_back(fmt2("%s must be %s", key, type));
    }
    return errors;
}

// An empty answer means the table passed. The document is changed by normalize even when figures
// are then refused, but not when its shape is wrong.
std::vector<std::string> validate(json& t) {
    std::vector<std::string> errors = shape_errors(t);
    // The checks below index the federal and deduction_types sections and read effective_date as
    // text without testing, so a document of the wrong shape must not get past this point.
    if (!errors.empty())
        return errors;

    // Defaults come first so that a table without dependent credits passes the check that follows,
    // with 2200 and 500 filled in.
    normalize(t);

    const json& dc =
        t["federal"].contains("dependent_credits") ? t["federal"]["dependent_credits"] : json();
    for (const char* key : {"child_under_17", "other_dependent"}) {
        const json* v = dc.is_object() && dc.contains(key) ? &dc[key] : nullptr;
        if (!v || !v->is_number() || v->get<double>() < 0)
            errors.push_back(
                fmt1("federal.dependent_credits.%s must be a non-negative number", key));
    }

    // Both parts must agree: 2026-01-01 needs a year of 2026. The year is compared only when the
    // date could be read.
    const auto effective = dates::read_date(t["effective_date"].get<std::string>());
    if (!effective)
        errors.push_back("effective_date must be YYYY-MM-DD");
    else if (!json_value::equal(json(int(std::chrono::year_month_day{*effective}.year())),
                                t["year"]))
        errors.push_back("effective_date year must equal year");

    for (const auto& path : REQUIRED_NUMBERS) {
        const json* v = find_path(t, path);
        if (!v)
            errors.push_back(fmt1("Missing value: %s", path));
        else if (!v->is_number() || v->get<double>() < 0)
            errors.push_back(fmt1("%s must be a non-negative number", path));
    }
    for (const auto& path : RATE_PATHS) {
        const json* v = find_path(t, path);
        if (v && v->is_number() && v->get<double>() > 0.5)
            errors.push_back(
                fmt1("%s looks like a percent, not a decimal rate (use 0.062 not 6.2)", path));
    }
    if (!check_brackets(t, errors))
        errors.push_back("federal.brackets must contain standard and step2 schedules for "
                         "married_jointly, single and head_of_household");
    check_cities(t, errors);
    for (const char* type : {"pretax_401k", "pretax_125", "posttax"})
        if (!t["deduction_types"].contains(type))
            errors.push_back(fmt1("deduction_types.%s is required", type));
    // No figure of a table is below 0: every amount, limit, threshold and rate the formulas take
    // is one, and a negative one (typed "-5" for an allowance) would pay out withholding.
    for_each_negative(t, "", [&](const std::string& path) {
        // The text is the same as in the checks above, so a negative fica.ss_rate or city rate,
        // already reported there, is not listed twice.
        const std::string sentence = fmt1("%s must be a non-negative number", path);
        if (std::find(errors.begin(), errors.end(), sentence) == errors.end())
            errors.push_back(sentence);
    });
    // A table that passes is one payroll can compute with: anything the formulas still cannot
    // read (an optional amount that is no number) is refused here, never mid-payroll.
    if (errors.empty()) {
        // read_table throws at the first thing it cannot read, so this step adds at most one
        // message. It runs only on a table without errors, since an earlier one would often be
        // reported again in other words.
        try {
            read_table(t);
        } catch (const TaxTableError& e) {
            errors.push_back(e.what());
        }
    }
    return errors;
}

json flat(const json& d, const std::string& prefix) {
    json out = json::object();
    flatten_into(d, prefix, out);
    return out;
}

// Answers one row per path whose value differs, sorted by path, with a dash on the side that lacks
// it. A null document counts as having no paths, so comparing against one lists the other
// document's paths as new or gone.
std::vector<DiffRow> diff(const json& old_doc, const json& new_doc) {
    auto flatten = [](const json& d) {
        return d.is_null() || (d.is_object() && d.empty()) ? json::object() : flat(d);
    };
    json a = flatten(old_doc), b = flatten(new_doc);
    std::vector<std::string> paths;
    for (const auto& [k, v] : a.items())
        paths.push_back(k);
    for (const auto& [k, v] : b.items())
        if (!a.contains(k))
            paths.push_back(k);
    std::sort(paths.begin(), paths.end());
    std::vector<DiffRow> rows;
    for (const auto& p : paths) {
        // These entries describe the document and not its figures, so a change in them alone gives
        // no row. The last test is on the start of the path, which covers what lies under
        // user_edits.
        if (p == "source_notes" || p == "published_at" || p == "publisher" ||
            p.starts_with("user_edits"))
            continue;
        auto ia = a.find(p), ib = b.find(p);
        bool has_a = ia != a.end(), has_b = ib != b.end();
        if (has_a && has_b && json_value::equal(*ia, *ib))
            continue;
        rows.push_back({p, has_a ? *ia : json(DASH), has_b ? *ib : json(DASH)});
    }
    return rows;
}

// Parts are compared as digit strings, so a run too long for an integer type cannot overflow.
// version_key strips leading zeros, so the longer string is the larger number: "10" beats "9".
// When all shared parts are equal, the key with more parts is greater, which puts 1.2 before
// 1.2.0.
std::strong_ordering VersionKey::operator<=>(const VersionKey& other) const {
    size_t n = std::min(parts.size(), other.parts.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& x = parts[i];
        const auto& y = other.parts[i];
        if (x.size() != y.size())
            return x.size() <=> y.size();
        if (int c = x.compare(y); c != 0)
            return c <=> 0;
    }
    return parts.size() <=> other.parts.size();
}

// Keeps the runs of digits and treats everything else as a separator: "v2026.01-3" gives 2026, 1
// and 3. A null or a text without digits gives the single part 0.
VersionKey version_key(const json& v) {
    std::string text = v.is_null() ? "" : json_value::str(v);
    VersionKey key;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        std::string run = text.substr(i, j - i);
        size_t nz = run.find_first_not_of('0');
        // Without this, "01" would count as greater than "9" by its length. A run of zeros only
        // becomes "0", never an empty part.
        key.parts.push_back(nz == std::string::npos ? "0" : run.substr(nz));
        i = j;
    }
    if (key.parts.empty())
        key.parts.push_back("0");
    return key;
}

// The cap must come after normalize, because normalize may be what puts the garnishment percents
// into the table. Text that cannot be parsed makes stored_json::loads throw, and that error goes
// to the caller.
json loaded(std::string_view data) {
    json t = stored_json::loads(data);
    normalize(t);
    table_extras::michigan_support_cap(t);
    return t;
}

std::string download_name(const json& year, const json& version) {
    auto part = [](const json& v) {
        std::string s = v.is_null() ? "None" : json_value::str(v);
        for (char& c : s) {
            // Works byte by byte, so a character outside ASCII becomes one underscore for each of
            // its bytes. The cut to 80 comes afterwards and applies to year and version
            // separately; a version "2026.1 b" ends up as "2026.1_b".
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
            if (!ok)
                c = '_';
        }
        if (s.size() > 80)
            s.resize(80);
        return s;
    };
    return "tax_table_" + part(year) + "_v" + part(version) + ".json";
}

// The answer is always a list. A record with a "tables" list gives that list, and anything else
// becomes a list of one. A bare list at the top is wrapped too, so its single item is the list
// itself, which validate refuses as no JSON object. The items are not checked here.
json parse_payload(const json& value) {
    if (value.is_object()) {
        auto it = value.find("tables");
        if (it != value.end() && it->is_array())
            return *it;
    }
    return json::array({value});
}

json parse_payload(std::string_view raw) {
    return parse_payload(parse_text(raw));
}

json parse_text(std::string_view raw) {
    // Runs before the parser so that deeply nested text is refused with its own message and never
    // reaches it. A depth equal to the limit is still accepted.
    if (nesting_depth(raw) > MAX_DOCUMENT_DEPTH)
        throw UserError(
            "The tax-table file is nested too deeply to be a tax table. It was not used.");
    json value;
    try {
        value = stored_json::loads(raw, MAX_DOCUMENT_DEPTH);
    } catch (const std::exception& e) {
        // Whatever the parser throws becomes a UserError that carries the parser's own reason, so
        // callers have one kind of failure to handle.
        throw UserError(std::string("The tax-table file is not valid JSON (") + e.what() + ").");
    }
    return value;
}

} // namespace tw::taxtables
