/*
 * Builds a year's tax table by copying an installed one and writing the figures read from official
 * publications over it, then judges the result. build_candidate starts from the year's active
 * table or, failing that, the latest earlier one, and sorts what it meets: `used` maps paths to
 * source addresses, `flags` holds notes for a person, `waiting` holds missing publications and
 * `errors` holds conflicts and failed checks. A non-empty `waiting` ends the build without a
 * table. Otherwise the copy is stamped, validated for shape, and only then compared with a
 * reference table by plausibility. Malformed input throws std::invalid_argument, while a
 * well-formed but doubtful figure becomes a line of text.
 */
#include "taxes/autoupdate/candidate.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/json_value.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/table_extras.hpp"
#include "taxes/tables/taxtables.hpp"

namespace tw::autoupdate {

namespace {

// A finite JSON number (true and false are not numbers here): an endless or undefined figure
// must never pass a check as plausible, since no comparison with it is ever false.
bool is_num(const json& v) {
    // Integers skip the finiteness test, which only a float can fail.
    return v.is_number() && (!v.is_number_float() || std::isfinite(v.get<double>()));
}

// The value must already be known to be a number, because the JSON library throws its own type
// error for anything else. Integers above 2^53 lose their last digits here.
double num(const json& v) {
    return v.get<double>();
}

// A number as the document holds it: digits for an integer, the shortest float form with a
// decimal for any other number.
std::string shown(const json& v) {
    return json_value::str(v);
}

// "%.Nf" of a rate times 100, rounded on the exact binary value as printf does.
std::string pct_fixed(double rate, int places) {
    // The percent sign is left to the caller: 0.0425 with two places gives "4.25".
    return fmt::format("{:.{}f}", rate * 100, places);
}

// Whether a value is "something" the way the stored records were made: a non-empty list, record
// or text, a number other than zero, true.
bool truthy(const json& v) {
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return num(v) != 0.0;
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty();
    return true;
}

// Integers are tested exactly, and only floats go through fmod, so 200000.5 is not a multiple of
// 1000. Zero counts as a multiple of anything, so a caller that needs a positive figure must check
// that itself.
bool multiple_of(const json& v, std::int64_t m) {
    // The unsigned case has to come first: the library also answers true to is_number_integer for
    // unsigned values, and a very large one would change its value when read as signed.
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() % static_cast<std::uint64_t>(m) == 0;
    if (v.is_number_integer())
        return v.get<std::int64_t>() % m == 0;
    return std::fmod(num(v), static_cast<double>(m)) == 0.0;
}

// The number a check needs at `path` of `doc`; a check never guesses a missing figure.
const json& need(const json& doc, const std::string& path, const char* which) {
    const json* v = json_value::member_at(doc, path_parts(path));
    if (!v || !is_num(*v))
        throw std::invalid_argument(fmt::format("The {} table has no number at {}.", which, path));
    return *v;
}

// The same through the dotted-path reader, for the figures that may be absent as a whole.
json need_at(const json& doc, const std::string& path, const char* which) {
    // value_at_path answers null for a missing step, and null is not a number, so absent and
    // mistyped figures end in the same error.
    json v = value_at_path(doc, path);
    if (!is_num(v))
        throw std::invalid_argument(fmt::format("The {} table has no number at {}.", which, path));
    return v;
}

// Only the list itself is checked. The rows inside it are checked by need_rows, which has to run
// before any cell is read with num.
const json& need_list(const json& doc, const std::string& path, const char* which) {
    const json* v = json_value::member_at(doc, path_parts(path));
    if (!v || !v->is_array())
        throw std::invalid_argument(fmt::format("The {} table has no list at {}.", which, path));
    return *v;
}

// A row is [threshold, tentative amount, rate]. An empty list passes, so the number of rows has to
// be checked elsewhere.
void need_rows(const json& rows, const std::string& label) {
    for (const auto& row : rows)
        if (!row.is_array() || row.size() != 3 || !is_num(row[0]) || !is_num(row[1]) ||
            !is_num(row[2]))
            throw std::invalid_argument(
                fmt::format("{}: every bracket row must hold three numbers.", label));
}

std::string with_spaces(std::string s) {
    for (char& c : s)
        if (c == '_')
            c = ' ';
    return s;
}

// Python's round(x, 6), compared by value: two rates are the same when they round alike.
double round6(double x) {
    // Going through text makes two rates that differ only by floating-point noise identical: 0.009
    // and 0.0090000001 both come back as 0.009.
    return std::stod(fmt::format("{:.6f}", x));
}

// A whole year out of a document's value, as "%d" prints it.
long long whole_year(const json& v, const char* what) {
    // A fraction is cut off, not rounded, so 2025.0 and 2025.9 both give 2025.
    if (!is_num(v))
        throw std::invalid_argument(fmt::format("The {} table has no year.", what));
    if (v.is_number_integer())
        return v.get<long long>();
    return static_cast<long long>(std::trunc(num(v)));
}

// A number with commas between its thousands, as the document holds it.
std::string grouped(const json& v) {
    return text::group_thousands(shown(v));
}

// Searches in order, so the first record wins if a key occurs twice. The pointer leads into
// `sources` and is null when the key is absent.
const official_sources::SourceRecord* find_source(const official_sources::Sources& sources,
                                                  const std::string& key) {
    for (const auto& [k, r] : sources)
        if (k == key)
            return &r;
    return nullptr;
}

// A member that is present but null passes. The contains test is required, since reading an absent
// key of a const record is undefined in the JSON library. The result refers into `value`, which
// must outlive it.
const json& field(const json& value, const char* key, const char* source) {
    if (!value.is_object() || !value.contains(key))
        throw std::invalid_argument(fmt::format("The {} record has no {}.", source, key));
    return value[key];
}

// The member `key` of a record, null when absent.
json member_or_null(const json& value, const char* key) {
    return value.is_object() && value.contains(key) ? value[key] : json();
}

// The added dot keeps matches to whole steps: "michigan" covers "michigan.rate", but
// "fica.ss_rate" would not cover "fica.ss_rate_limit".
bool covers(const std::string& key, const std::string& path) {
    return path == key || path.starts_with(key + ".");
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(blanks);
    // Text made of blanks alone ends here. Past this point a non-blank character exists, so the
    // search from the end must find one too.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace

// Splits at every dot and keeps empty parts. Even an empty path gives one empty part, so the
// result is never empty and set_path may call back() on it.
std::vector<std::string> path_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = path.find('.', start);
        // Without a further dot the length is npos, which takes the rest of the text.
        parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// Creates missing records on the way and replaces whatever stood at the end as a whole, without
// merging. It can only throw before anything was created, because every step below a newly made
// record is new as well, so a failed call leaves the document as it was.
void set_path(json& d, const std::string& path, json value) {
    const auto parts = path_parts(path);
    json* node = &d;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!node->is_object())
            throw std::invalid_argument(
                fmt::format("{}: a step of the path is not a record.", path));
        if (!node->contains(parts[i]))
            (*node)[parts[i]] = json::object();
        node = &(*node)[parts[i]];
    }
    // The loop checks each record it steps out of, but not the last one it reaches, which is where
    // the value is written.
    if (!node->is_object())
        throw std::invalid_argument(fmt::format("{}: a step of the path is not a record.", path));
    (*node)[parts.back()] = std::move(value);
}

std::optional<db::Row> table_row(db::Connection& conn, int year) {
    return taxtables::active_for_year(conn, year);
}

// Strictly earlier years only, so the year being built never serves as its own predecessor. Within
// the latest such year the newest effective date wins, then the highest id.
std::optional<db::Row> prior_table(db::Connection& conn, int year) {
    return conn.query_one("SELECT * FROM tax_tables WHERE status='active' AND year<? "
                          "ORDER BY year DESC, effective_date DESC, id DESC LIMIT 1",
                          {static_cast<std::int64_t>(year)});
}

// Parses the stored text and normalizes the parsed copy, leaving the row alone. The base and the
// reference tables both come through here, so figures are compared in one form.
std::optional<json> table_data(const std::optional<db::Row>& row) {
    if (!row)
        return std::nullopt;
    json doc = stored_json::loads(row->text("data"));
    taxtables::normalize(doc);
    return doc;
}

// Null reads as a rate of zero and gives "0%", so a message about a missing rate can still be
// written. Any other value that is not a number throws.
std::string pct(const json& v) {
    double x = 0.0;
    if (!v.is_null()) {
        if (!is_num(v))
            throw std::invalid_argument("A rate must be a number.");
        x = num(v);
    }
    std::string s = fmt::format("{:.2f}", x * 100);
    if (s.find('.') != std::string::npos) {
        // Trimming stops at the decimal point, which protects the zeros of the whole part: 0.009
        // gives "0.90" and then "0.9%", while 0.1 gives "10.00" and then "10%", not "1%".
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s + "%";
}

// As in pct, a missing amount is written as zero and any other non-number throws.
std::string dollars(const json& v) {
    if (v.is_null())
        return money::whole_dollars(0.0);
    if (!is_num(v))
        throw std::invalid_argument("An amount must be a number.");
    return money::whole_dollars(num(v));
}

// Whether `a` lies within the fraction `frac` of `b`. The margin is measured on `b`, so the
// reference has to be the second argument. A missing or zero reference answers false, which
// callers report as a change that is too large.
bool near(const json& a, const json& b, double frac) {
    if (!is_num(b) || num(b) == 0.0)
        return false;
    if (!is_num(a))
        throw std::invalid_argument("A figure compared with the reference must be a number.");
    // The tiny addition lets a figure exactly at the limit pass in spite of floating-point error.
    // With a reference of 100 and a fraction of 0.15, 115 passes and 116 does not.
    return std::fabs(num(a) - num(b)) <= std::fabs(num(b)) * frac + 1e-9;
}

// Collects every problem it finds in the schedule instead of stopping at the first, except for a
// wrong row count. An empty result means the schedule is consistent in itself; it says nothing
// about other years.
std::vector<std::string> check_brackets(const json& rows, const std::string& label) {
    if (!rows.is_array())
        throw std::invalid_argument(fmt::format("{}: the brackets must be a list.", label));
    std::vector<std::string> out;
    // Returning here also keeps the code below from reading row 0 of an empty list. Both 5 and 12
    // rows are accepted.
    if (rows.size() < 5 || rows.size() > 12)
        return {fmt::format("{}: {} brackets (expected 5 to 12)", label, rows.size())};
    need_rows(rows, label);
    const json& first = rows[0];
    if (num(first[0]) != 0.0 || num(first[1]) != 0.0 || num(first[2]) != 0.0)
        out.push_back(fmt::format("{}: does not start at $0 / 0%", label));
    // Each row is compared with the one before it, hence the start at 1. Messages count rows from
    // 1, so index 1 is reported as row 2.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double a0 = num(rows[i - 1][0]), b0 = num(rows[i - 1][1]), r0 = num(rows[i - 1][2]);
        const double a1 = num(rows[i][0]), b1 = num(rows[i][1]), r1 = num(rows[i][2]);
        const std::size_t row = i + 1;
        // Thresholds must rise strictly, whereas the rate test below lets two neighbouring rows
        // share a rate.
        if (a1 <= a0)
            out.push_back(fmt::format("{}: thresholds not increasing at row {}", label, row));
        if (r1 < r0 || r1 > 0.5)
            out.push_back(fmt::format("{}: rate {}% at row {} is out of order", label,
                                      pct_fixed(r1, 2), row));
        // A row's tentative amount must equal the tax built up over the row before it. After the
        // row [6000, 0, 0.10], a threshold of 18000 needs 0 + 12000 * 0.10 = 1200. A difference of
        // up to one dollar is accepted for rounding in the published figures.
        const double expected = b0 + (a1 - a0) * r0;
        if (std::fabs(expected - b1) > 1.00)
            out.push_back(fmt::format("{}: tentative amount ${} at row {} does not add up "
                                      "(expected about ${:.2f})",
                                      label, shown(rows[i][1]), row, expected));
    }
    return out;
}

// Without a reference (null or an empty record) only the checks that need no comparison run. The
// candidate should have passed taxtables::validate first, because a figure missing here mostly
// throws instead of becoming a line in the answer.
std::vector<std::string> plausibility(const json& cand, const json& prior) {
    const bool ref = prior.is_object() && !prior.empty();
    const char* C = "candidate";
    const char* R = "reference";
    std::vector<std::string> out;

    // Read with value_at_path instead of need, so a missing rate is reported as 0% and the
    // remaining checks still run.
    const json ar = value_at_path(cand, "fica.addl_medicare_rate");
    if (!(is_num(ar) && num(ar) > 0 && num(ar) <= 0.05))
        out.push_back(fmt::format("Additional Medicare Tax rate {} is not plausible", pct(ar)));
    const json at = value_at_path(cand, "fica.addl_medicare_threshold");
    // is_num has to stand first, because num and multiple_of may only see numbers. A threshold of
    // 200000 passes; 200500 fails the last test.
    if (!(is_num(at) && num(at) >= 100000 && num(at) <= 1000000 && multiple_of(at, 1000)))
        out.push_back(
            fmt::format("Additional Medicare Tax threshold {} is not plausible", dollars(at)));

    for (const auto& s : STATUSES)
        for (const auto& f : FILING) {
            const std::string path = "federal.brackets." + s + "." + f;
            const json& rows = need_list(cand, path, C);
            const std::string label = (s == "standard" ? "Standard " : "Step 2 ") + with_spaces(f);
            for (auto& m : check_brackets(rows, label))
                out.push_back(std::move(m));
            if (!ref)
                continue;
            const json& old = need_list(prior, path, R);
            // With different row counts the rows can't be paired, so comparing them one by one
            // would report moves that never happened.
            if (old.size() != rows.size()) {
                out.push_back(fmt::format(
                    "{} {}: number of brackets changed from {} to {} (needs a manual review)", s, f,
                    old.size(), rows.size()));
                continue;
            }
            // Not a repeat: check_brackets returns before looking at the rows when their number is
            // out of range, and two lists of the same wrong length still get this far.
            need_rows(rows, label);
            need_rows(old, label);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::size_t n = i + 1;
                // The first row is left out because its threshold is normally 0, and near answers
                // false for a zero reference. The 15 in the message is written out and does not
                // follow THRESHOLD_CHANGE.
                if (i > 0 && !near(rows[i][0], old[i][0], THRESHOLD_CHANGE))
                    out.push_back(fmt::format("{} {}: bracket {} moved from ${} to ${} (more than "
                                              "{}%)",
                                              s, f, n, shown(old[i][0]), shown(rows[i][0]), 15));
                // Rates are compared by plain difference, not by a fraction of the old rate, so a
                // first rate of zero needs no exception here.
                if (std::fabs(num(rows[i][2]) - num(old[i][2])) > BRACKET_RATE_CHANGE + 1e-9)
                    out.push_back(fmt::format("{} {}: bracket {} rate changed from {}% to {}%", s,
                                              f, n, pct_fixed(num(old[i][2]), 1),
                                              pct_fixed(num(rows[i][2]), 1)));
            }
        }

    for (const std::string k : {"married_jointly", "other"}) {
        const std::string path = "federal.step2_unchecked_adjustment." + k;
        const json& v = need(cand, path, C);
        // The reference is only read when there is one; need would throw on a null document.
        if (num(v) <= 0 || (ref && !near(v, need(prior, path, R), THRESHOLD_CHANGE)))
            out.push_back(fmt::format("Step 2 adjustment ({}) of ${} is not plausible",
                                      with_spaces(k), shown(v)));
    }

    for (const std::string k : {"child_under_17", "other_dependent"}) {
        const std::string path = "federal.dependent_credits." + k;
        const json& v = need(cand, path, C);
        // An amount that fails on its own is not compared with last year's as well, so it gives
        // one message instead of two.
        if (num(v) <= 0 || !multiple_of(v, 50)) {
            out.push_back(
                fmt::format("W-4 dependent amount {} of ${} is not plausible", k, shown(v)));
        } else if (ref) {
            const json& old = need(prior, path, R);
            if (!near(v, old, CREDIT_CHANGE))
                out.push_back(fmt::format("W-4 dependent amount {} changed from ${} to ${} (more "
                                          "than {}%)",
                                          k, shown(old), shown(v), 25));
        }
    }

    const json& ss = need(cand, "fica.ss_wage_base", C);
    // For example 168600 is 562 times 300 and passes, while 168500 is reported.
    if (!multiple_of(ss, 300))
        out.push_back(
            fmt::format("Social security wage base ${} is not a multiple of $300", shown(ss)));

    if (ref) {
        const json& p = need(prior, "fica.ss_wage_base", R);
        // The limits are one-sided: near alone would also accept a fall, so the first test rules
        // that out. An unchanged base passes. With 168600 last year, a 15% limit ends at 193890.
        if (num(ss) < num(p) || !near(ss, p, WAGE_BASE_CHANGE))
            out.push_back(fmt::format("Social security wage base ${} vs ${} last year is outside "
                                      "the 0 to +15% range",
                                      shown(ss), shown(p)));
        // These rates have to match the reference, with 1e-9 allowed only for floating-point
        // noise. Any real change is held for a person.
        for (const std::string path : {"fica.ss_rate", "fica.medicare_rate", "futa.rate"}) {
            const json c = need_at(cand, path, C);
            const json r = need_at(prior, path, R);
            if (std::fabs(num(c) - num(r)) > 1e-9)
                out.push_back(fmt::format("{} changed from {} to {}; a statutory rate change "
                                          "needs a manual review",
                                          path, shown(r), shown(c)));
        }
        const json& fw = need(cand, "futa.wage_base", C);
        if (!near(fw, need(prior, "futa.wage_base", R), WAGE_BASE_CHANGE))
            out.push_back(fmt::format("FUTA wage base ${} is not plausible", shown(fw)));
        const json& ex = need(cand, "michigan.exemption_amount", C);
        const json& old_ex = need(prior, "michigan.exemption_amount", R);
        if (!near(ex, old_ex, WAGE_BASE_CHANGE))
            out.push_back(fmt::format("Michigan exemption ${} vs ${} last year is outside +/-15%",
                                      shown(ex), shown(old_ex)));
        const json& mr = need(cand, "michigan.rate", C);
        const json& old_mr = need(prior, "michigan.rate", R);
        // Again a plain difference in the rate: going from 4.25% to 4.05% is a change of 0.002,
        // not one of nearly five percent.
        if (std::fabs(num(mr) - num(old_mr)) > MI_RATE_CHANGE + 1e-9)
            out.push_back(fmt::format("Michigan rate changed from {}% to {}% (more than half a "
                                      "point)",
                                      pct_fixed(num(old_mr), 2), pct_fixed(num(mr), 2)));
    }

    // From here on the checks need no reference, so they also run for a first table.
    const json& mr = need(cand, "michigan.rate", C);
    if (num(mr) < MI_RATE_RANGE.first || num(mr) > MI_RATE_RANGE.second)
        out.push_back(fmt::format("Michigan rate {}% is outside 3% to 6%", pct_fixed(num(mr), 2)));
    const json& ex = need(cand, "michigan.exemption_amount", C);
    if (!multiple_of(ex, 50))
        out.push_back(fmt::format("Michigan exemption ${} is not a multiple of $50", shown(ex)));

    // The credit reduction is optional in a table: none written means none owed.
    const json* cr_at = json_value::member_at(cand, {"futa", "credit_reduction_rate"});
    // An absent member keeps this zero, but one that is present and not a number makes need throw.
    double cr = 0.0;
    if (cr_at)
        cr = num(need(cand, "futa.credit_reduction_rate", C));
    if (!(cr >= 0 && cr <= 0.054))
        out.push_back(fmt::format("FUTA credit reduction {}% is not plausible", pct_fixed(cr, 1)));
    return out;
}

Candidate build_candidate(db::Connection& conn, int year,
                          const official_sources::Sources& sources) {
    // An active table of the year itself is the base when there is one, and only its figures with
    // a new source change. Otherwise the latest earlier table is the base, and `new_year` decides
    // below whether a missing publication must be waited for or flagged.
    const auto row = table_row(conn, year);
    const auto prior_row = prior_table(conn, year);
    const auto& base_row = row ? row : prior_row;
    const bool new_year = !row;

    Candidate result;
    result.year = year;
    if (!base_row) {
        result.errors.push_back("No installed table to start from.");
        return result;
    }

    // One of the two rows exists at this point, so table_data surely returns a document and may be
    // dereferenced.
    const json base = *table_data(base_row);
    const std::optional<json> prior_doc = table_data(prior_row);
    // set_path would quietly create a missing section and leave it holding just the few figures
    // written below, so an incomplete base is refused first.
    for (const char* section : {"federal", "fica", "futa", "michigan"})
        if (!base.is_object() || !base.contains(section) || !base[section].is_object())
            throw std::invalid_argument(
                fmt::format("The installed tax table to build the {} table on has no {} section.",
                            year, section));
    json cand = base;
    auto base_year = [&] { return whole_year(value_at_path(base, "year"), "installed"); };

    // Only a record with status "ok" and a real value may supply figures. Anything else counts as
    // absent and takes the branch for a missing publication.
    auto take = [&](const std::string& key) -> std::optional<json> {
        const auto* r = find_source(sources, key);
        if (!r || r->status != "ok" || !r->value || r->value->is_null())
            return std::nullopt;
        return *r->value;
    };
    auto url_of = [&](const std::string& key) {
        const auto* r = find_source(sources, key);
        return r ? r->url : std::string();
    };
    const auto p15t = take("p15t");
    const auto w4 = take("w4");
    const auto p15 = take("p15");
    const auto ssa = take("ssa");
    const auto dol = take("dol");
    const auto mi_calendar = take("mi_calendar");
    const auto mi_446 = take("mi_446");
    // Publication 15 whatever its status: a draft still cross-checks the wage base.
    std::optional<json> p15_any;
    if (const auto* r = find_source(sources, "p15"); r && r->value && !r->value->is_null())
        p15_any = *r->value;

    auto& used = result.used;
    auto& flags = result.flags;

    // Federal brackets.
    if (p15t) {
        // Both schedules are replaced as one record, so no bracket of the base survives beside new
        // ones.
        set_path(cand, "federal.brackets",
                 json{{"standard", field(*p15t, "standard", "Publication 15-T")},
                      {"step2", field(*p15t, "step2", "Publication 15-T")}});
        set_path(cand, "federal.step2_unchecked_adjustment",
                 field(*p15t, "adjustment", "Publication 15-T"));
        used["federal.brackets"] = url_of("p15t");
    } else {
        // Unlike the other sources, this one is waited for even when the year already has a table:
        // without Publication 15-T no table is built at all. The record's own message is
        // preferred, as it can say why.
        const auto* r = find_source(sources, "p15t");
        result.waiting.push_back(r && !r->message.empty() ? r->message
                                                          : "Publication 15-T is not available.");
    }

    // Social security wage base.
    if (ssa) {
        // The SSA figure takes precedence, and Publication 15 fills in only when it is missing.
        // Where both exist for the same year and differ, the SSA figure stays in the table and the
        // conflict goes into `errors`.
        set_path(cand, "fica.ss_wage_base", *ssa);
        used["fica.ss_wage_base"] = url_of("ssa");
        if (p15_any) {
            const json p_year = member_or_null(*p15_any, "year");
            const json p_base = member_or_null(*p15_any, "ss_wage_base");
            // Publication 15 may still be last year's edition, whose wage base rightly differs, so
            // the two are compared only when its year matches.
            if (is_num(p_year) && num(p_year) == year && !p_base.is_null() &&
                !json_value::equal(p_base, *ssa))
                result.errors.push_back(
                    fmt::format("Social security wage base: SSA says ${} but Publication 15 says "
                                "${}.",
                                grouped(*ssa), grouped(p_base)));
        }
    } else if (p15 && !member_or_null(*p15, "ss_wage_base").is_null()) {
        set_path(cand, "fica.ss_wage_base", (*p15)["ss_wage_base"]);
        used["fica.ss_wage_base"] = url_of("p15");
    } else if (new_year) {
        // A table already in use for the year keeps its wage base. A new year can't, because its
        // copy holds the earlier year's figure.
        result.waiting.push_back(
            fmt::format("The {} social security wage base is not available yet.", year));
    }

    // Publication 15's rates, wage base and Additional Medicare Tax.
    const json old_rate = value_at_path(base, "fica.addl_medicare_rate");
    // Read from the base before the new values are written, so the change test and the messages
    // below can quote the old figures.
    const json old_threshold = value_at_path(base, "fica.addl_medicare_threshold");
    if (p15) {
        for (const auto& [path, key] : {std::pair{"fica.ss_rate", "ss_rate"},
                                        std::pair{"fica.medicare_rate", "medicare_rate"},
                                        std::pair{"futa.wage_base", "futa_wage_base"}}) {
            // A figure the publication record lacks leaves the base's value standing.
            json v = member_or_null(*p15, key);
            if (!v.is_null())
                set_path(cand, path, std::move(v));
        }
        const json new_rate = member_or_null(*p15, "addl_medicare_rate");
        const json new_threshold = member_or_null(*p15, "addl_medicare_threshold");
        // Rate and threshold are taken as a pair or not at all, so a new rate never ends up beside
        // an old threshold.
        if (new_rate.is_null() || new_threshold.is_null()) {
            const json note = member_or_null(*p15, "addl_medicare_note");
            const std::string why =
                truthy(note) ? shown(note) : "Publication 15 couldn't be read for it.";
            flags.push_back(fmt::format(
                "Additional Medicare Tax: {} {} over {} carried forward from {}: check it against "
                "Publication 15 and change it in the editor if it is different.",
                why, pct(old_rate), dollars(old_threshold), base_year()));
        } else {
            set_path(cand, "fica.addl_medicare_rate", new_rate);
            set_path(cand, "fica.addl_medicare_threshold", new_threshold);
            used["fica.addl_medicare_rate"] = url_of("p15");
            used["fica.addl_medicare_threshold"] = url_of("p15");
            if (!is_num(new_rate))
                throw std::invalid_argument("Publication 15's Additional Medicare rate is not a "
                                            "number.");
            if (!old_rate.is_null() && !is_num(old_rate))
                throw std::invalid_argument("The installed Additional Medicare rate is not a "
                                            "number.");
            // A base without this rate compares as zero, so the first published rate is flagged as
            // a change.
            const double old6 = round6(old_rate.is_null() ? 0.0 : num(old_rate));
            const bool same =
                round6(num(new_rate)) == old6 && json_value::equal(new_threshold, old_threshold);
            // A change here is no error: the new figures are already in the table, and the flag
            // only points a person to them.
            if (!same) {
                const json p_year = member_or_null(*p15, "year");
                flags.push_back(fmt::format(
                    "Additional Medicare Tax changed: Publication 15 for {} says {} over {} in a "
                    "calendar year (it was {} over {}).",
                    p_year.is_null() ? year : whole_year(p_year, "Publication 15"), pct(new_rate),
                    dollars(new_threshold), pct(old_rate), dollars(old_threshold)));
            }
        }
    } else if (new_year) {
        flags.push_back(fmt::format("Additional Medicare Tax ({} over {}) carried forward from {} "
                                    "until the final {} Publication 15 is out.",
                                    pct(old_rate), dollars(old_threshold), base_year(), year));
    }

    // Form W-4 amounts.
    if (w4) {
        set_path(cand, "federal.dependent_credits",
                 json{{"child_under_17", field(*w4, "child_under_17", "Form W-4")},
                      {"other_dependent", field(*w4, "other_dependent", "Form W-4")}});
        used["federal.dependent_credits"] = url_of("w4");
    } else if (new_year) {
        flags.push_back(fmt::format("W-4 dependent amounts carried forward from {} until the final "
                                    "{} Form W-4 is out.",
                                    base_year(), year));
    }

    // FUTA credit reduction.
    if (dol) {
        set_path(cand, "futa.credit_reduction_rate", *dol);
        used["futa.credit_reduction_rate"] = url_of("dol");
        const auto* r = find_source(sources, "dol");
        if (!is_num(*dol))
            throw std::invalid_argument("The DOL credit reduction is not a number.");
        // No flag for a zero reduction or for a list marked final; an absent `final` counts as not
        // final. `r` can't be null here, since take found the same record to fill `dol`.
        if (num(*dol) != 0.0 && !(r->final && *r->final))
            flags.push_back(fmt::format("Michigan is on the DOL list of states that may face a {} "
                                        "FUTA credit reduction (estimated {}%).",
                                        year, pct_fixed(num(*dol), 1)));
    } else if (new_year) {
        // Last year's reduction came along with the copy of the base, so it is reset to zero
        // instead of being carried forward.
        set_path(cand, "futa.credit_reduction_rate", 0.0);
        flags.push_back(fmt::format("FUTA credit reduction for {} set to 0% until the Department "
                                    "of Labor publishes its list.",
                                    year));
    }

    // Michigan: Form 446 first, else the calendar-year page.
    if (mi_446 && mi_calendar) {
        const json& r446 = field(*mi_446, "rate", "Form 446");
        const json& e446 = field(*mi_446, "exemption", "Form 446");
        const json& rcal = field(*mi_calendar, "rate", "Michigan calendar-year");
        const json& ecal = field(*mi_calendar, "exemption", "Michigan calendar-year");
        if (!is_num(r446) || !is_num(rcal))
            throw std::invalid_argument("A Michigan rate is not a number.");
        // A disagreement is recorded but doesn't stop the build; Form 446 still supplies the
        // figures below.
        if (!json_value::equal(r446, rcal) || !json_value::equal(e446, ecal))
            result.errors.push_back(fmt::format(
                "Michigan sources disagree: Form 446 says {}% / ${}, the calendar-year page says "
                "{}% / ${}.",
                pct_fixed(num(r446), 2), shown(e446), pct_fixed(num(rcal), 2), shown(ecal)));
    }
    if (const auto& mi = mi_446 ? mi_446 : mi_calendar) {
        const char* what = mi_446 ? "Form 446" : "Michigan calendar-year";
        set_path(cand, "michigan.rate", field(*mi, "rate", what));
        set_path(cand, "michigan.exemption_amount", field(*mi, "exemption", what));
        // The single key "michigan" stands for both the rate and the exemption, because covers
        // also matches every path below a key.
        used["michigan"] = url_of(mi_446 ? "mi_446" : "mi_calendar");
    } else if (new_year) {
        flags.push_back(fmt::format("Michigan rate and exemption carried forward from {} until "
                                    "Treasury publishes {} figures.",
                                    base_year(), year));
    }

    // Nonresident-alien additions: no publication gives them in a form this reads.
    if (new_year && truthy(value_at_path(cand, "federal.nra_addition")))
        flags.push_back(fmt::format("Nonresident-alien additions (federal.nra_addition) carried "
                                    "forward from {}: check them against the {} Pub 15-T and "
                                    "import a corrected table if they changed.",
                                    base_year(), year));

    // The owner's 1040 figures follow the new withholding schedules.
    if (new_year && p15t) {
        // Has to come after the new federal brackets were written, since the 1040 figures are
        // derived from them. A base without an estimated_tax record gets none.
        auto derived = table_extras::derive_1040(cand["federal"]);
        if (derived && cand.contains("estimated_tax") && cand["estimated_tax"].is_object()) {
            json& est = cand["estimated_tax"];
            est["brackets"] = std::move((*derived)["brackets"]);
            est["standard_deduction"] = std::move((*derived)["standard_deduction"]);
            est["source"] = fmt::format(
                "1040 brackets and standard deduction figured from the {} Pub 15-T", year);
            used["estimated_tax.brackets"] = url_of("p15t");
        }
        std::vector<std::string> sections(table_extras::CARRIED_SECTIONS.begin(),
                                          table_extras::CARRIED_SECTIONS.end());
        flags.push_back(fmt::format(
            "Owner estimated-tax limits, 401(k)/403(b)/SIMPLE and HSA limits, minimum wage and "
            "garnishment amounts carried forward from {} ({}): check them against the {} IRS, "
            "Michigan and DOL figures and import a corrected table if they changed.",
            base_year(), text::join(sections, ", "), year));
    }

    // The unfinished copy is dropped here: `table` stays unset, while the flags, errors and
    // sources gathered so far go back to the caller.
    if (!result.waiting.empty())
        return result;

    if (new_year) {
        // The year the figures really come from survives repeated carrying. If the 2025 table says
        // they are from 2024, a 2026 table built on it still says 2024 and not 2025.
        const json carried_from = value_at_path(base, "_extras_carried.from_year");
        json sections = json::array();
        for (const auto& s : table_extras::CARRIED_SECTIONS)
            sections.push_back(std::string(s));
        cand["_extras_carried"] =
            json{{"from_year", truthy(carried_from) ? carried_from : value_at_path(base, "year")},
                 {"sections", std::move(sections)}};
    }
    // The copy still bears the base's identity, so each of these has to be overwritten. The
    // version is not set here and remains the base's.
    cand["year"] = year;
    cand["effective_date"] = fmt::format("{}-01-01", year);
    cand["table_id"] = fmt::format("US-MI-{}", year);
    cand["publisher"] = "Official sources (automatic update)";
    cand["published_at"] = local_time::now("%Y-%m-%d");
    json carried_paths = json::array();
    std::vector<std::string> paths = AUTO_PATHS();
    // nra_addition is not in AUTO_PATHS but is listed with the carried paths, because no source
    // read here supplies it.
    paths.push_back("federal.nra_addition");
    for (const auto& p : paths) {
        bool covered = false;
        for (const auto& [key, url] : used.items()) {
            (void)url;
            // A path counts as covered when a key in `used` names it or a record above it, so
            // "federal.brackets" covers itself and "michigan" covers "michigan.rate".
            covered = covered || covers(key, p);
        }
        if (!covered)
            carried_paths.push_back(p);
    }
    cand["auto"] = json{{"sources", used},
                        {"carried_forward", flags},
                        {"based_on", value_at_path(base, "version")},
                        {"carried_paths", std::move(carried_paths)}};
    std::vector<std::string> entries;
    for (const auto& [key, url] : used.items())
        entries.push_back(key + ": " + json_value::str(url));
    // With no flags the text would end in a blank, which trimmed removes.
    cand["source_notes"] =
        trimmed(fmt::format("Built automatically by Tallyworth from official publications: {}. {}",
                            text::join(entries, "; "), text::join(flags, " ")));

    // The order matters: plausibility throws on missing figures and malformed rows, so it only
    // sees a table that validate found nothing wrong with.
    std::vector<std::string> problems = taxtables::validate(cand);
    if (problems.empty()) {
        json reference; // null: none
        // The earlier year's table is the preferred reference even when the year has a table of
        // its own, so small changes over several updates in one year can't add up unnoticed. The
        // year's own table serves only when there is no earlier one. A document without a year
        // counts as year 0 and thus as earlier.
        const bool prior_is_earlier = prior_doc && (is_num(value_at_path(*prior_doc, "year"))
                                                        ? num(value_at_path(*prior_doc, "year"))
                                                        : 0.0) < year;
        if (prior_is_earlier)
            reference = *prior_doc;
        else if (row)
            reference = *table_data(row);
        problems = plausibility(cand, reference);
    }
    for (auto& p : problems)
        result.errors.push_back(std::move(p));
    // The table is handed over even when `errors` is not empty, so a caller must look at the
    // errors before using it.
    result.table = std::move(cand);
    return result;
}

// The paths the update manages. build_candidate checks each against `used` to fill
// `carried_paths`, so a path added here shows up there until a source entry covers it.
const std::vector<std::string>& AUTO_PATHS() {
    static const std::vector<std::string> paths = {
        "federal.brackets",
        "federal.step2_unchecked_adjustment",
        "federal.dependent_credits",
        "fica.ss_wage_base",
        "fica.ss_rate",
        "fica.medicare_rate",
        "futa.wage_base",
        "futa.credit_reduction_rate",
        "michigan.rate",
        "michigan.exemption_amount",
        "fica.addl_medicare_rate",
        "fica.addl_medicare_threshold",
    };
    return paths;
}

// Returns a copy, which stays valid when the document changes later. A missing step and a stored
// null both come back as null, and steps go through records only, never into a list.
json value_at_path(const json& d, const std::string& path) {
    const json* node = &d;
    for (const auto& part : path_parts(path)) {
        if (!node->is_object() || !node->contains(part))
            return nullptr;
        node = &(*node)[part];
    }
    return *node;
}

} // namespace tw::autoupdate
