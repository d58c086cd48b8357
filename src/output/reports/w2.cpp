#include "output/reports/w2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "core/decimal.hpp"
#include "core/digest.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "engine/rules/benefits.hpp"
#include "output/figures/kept.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/filings.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

using rounding::r2;

// The tips code benefits::w2_extras lists; the worksheet shows the table's code in its place.
constexpr const char* EXTRAS_TIPS_CODE = "TP";

std::string field(const db::Row& row, std::string_view column) {
    return row.has(column) ? db::column_text(row, column) : std::string();
}

// A code of the year's table, `fallback` when the section or the key is missing or empty.
std::string table_code(const nlohmann::json& tt, const char* section, const char* key,
                       const char* fallback) {
    if (!tt.is_object() || !tt.contains(section) || !tt[section].is_object())
        return fallback;
    const auto& s = tt[section];
    if (!s.contains(key) || !s[key].is_string())
        return fallback;
    const std::string code = text::strip(s[key].get<std::string>());
    return code.empty() ? fallback : code;
}

CellRow kv(std::string label, Cell value) {
    return {std::move(label), std::move(value), std::string()};
}

std::string employer_name(const db::Row& company) {
    const auto [legal, trade] = db::form_names(company);
    std::vector<std::string> parts;
    for (const auto& n : {legal, trade})
        if (!n.empty())
            parts.push_back(n);
    return text::join(parts, " DBA ");
}

std::string state_id(const db::Row& company) {
    return "MI  " + field(company, "mi_withholding_acct");
}

std::vector<Locality> localities_of(const EmployeeTotals& t) {
    if (!t.localities.empty())
        return t.localities;
    return {{t.city_name, t.get("city_wages"), t.get("city_tax")}};
}

std::string codes_text(const std::vector<std::pair<std::string, double>>& codes,
                       const char* separator) {
    std::vector<std::string> parts;
    for (const auto& [code, amount] : codes)
        parts.push_back(fmt::format("{} {:.2f}", code, amount));
    return text::join(parts, separator);
}

void add_code(std::vector<std::pair<std::string, double>>& into, const std::string& code,
              double amount) {
    for (auto& [c, v] : into)
        if (c == code) {
            v = r2(v + amount);
            return;
        }
    into.emplace_back(code, r2(amount));
}

double code_total(const std::vector<std::pair<std::string, double>>& codes, const char* code) {
    for (const auto& [c, v] : codes)
        if (c == code)
            return v;
    return 0.0;
}

// The codes W-3 box 12a "Deferred compensation" totals, in the order the W-3 names them.
constexpr const char* DEFERRED_CODES[] = {"D", "E", "F", "G", "H", "S", "Y", "AA", "BB", "EE"};
constexpr const char* DEFERRED_LABEL =
    "12a Deferred compensation (codes D, E, F, G, H, S, Y, AA, BB and EE)";

// The deferred-compensation codes of the year with their totals: code D from the 401(k)
// figure, the others as the W-2s' box 12 show them.
std::vector<std::pair<std::string, double>>
deferred_codes(double code_d, const std::vector<std::pair<std::string, double>>& box12) {
    std::vector<std::pair<std::string, double>> out;
    for (const char* code : DEFERRED_CODES) {
        const double v = std::string_view(code) == "D" ? r2(code_d) : code_total(box12, code);
        if (v != 0.0)
            out.emplace_back(code, v);
    }
    return out;
}

// W-3 box 12a: the total of every deferred-compensation code.
double deferred_total(double code_d, const std::vector<std::pair<std::string, double>>& box12) {
    double sum = 0;
    for (const auto& [code, v] : deferred_codes(code_d, box12))
        sum += v;
    return r2(sum);
}

// A record's sums as benefits::w2_extras reads them: numbers only, every figure present.
nlohmann::ordered_json extras_input(const EmployeeTotals& t) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (const auto& [f, v] : t.sums)
        row[f] = v;
    return row;
}

// What the worksheet needs of each employee record paid in the year, beyond its sums.
struct Paid {
    std::int64_t company_id = 0;
    std::string first_name, last_name, employee_number, ssn, address, city, state, zip;
    std::string retirement_plan; // w2_retirement_plan; "" counts as "auto"
    std::string last_paid;       // latest pay date of the year
};

// The records' retirement-plan answers, by employee id: the scope's employees, or the records
// `only` alone, in one statement.
std::map<std::int64_t, std::string>
retirement_plans(db::Connection& conn, const Scope& cid,
                 const std::optional<std::vector<std::int64_t>>& only = std::nullopt) {
    const InScope scope = only ? in(*only) : in(cid);
    std::map<std::int64_t, std::string> out;
    for (const auto& row : conn.query("SELECT id, w2_retirement_plan AS plan FROM employees "
                                      "WHERE " +
                                          std::string(only ? "id " : "company_id ") + scope.sql,
                                      scope.params))
        out.emplace(row.integer("id"), db::column_text(row, "plan"));
    return out;
}

// What each employee record paid in the span is known by, out of its by_employee record.
std::map<std::int64_t, Paid> paid_of(const std::vector<EmployeeTotals>& records,
                                     const std::map<std::int64_t, std::string>& plans) {
    std::map<std::int64_t, Paid> out;
    for (const auto& t : records) {
        Paid p;
        p.company_id = t.company_id;
        p.first_name = t.first_name;
        p.last_name = t.last_name;
        p.employee_number = t.employee_number;
        p.ssn = t.ssn;
        p.address = t.address;
        p.city = t.city;
        p.state = t.state;
        p.zip = t.zip;
        if (const auto it = plans.find(t.employee_id); it != plans.end())
            p.retirement_plan = it->second;
        p.last_paid = t.last_paid;
        out.emplace(t.employee_id, std::move(p));
    }
    return out;
}

std::map<std::int64_t, Paid> paid_records(db::Connection& conn, const Scope& cid,
                                          const std::string& start, const std::string& end) {
    return paid_of(employee_records(conn, cid, start, end, {"gross"}, std::nullopt, false),
                   retirement_plans(conn, cid));
}

// The year's records, merged into people across the employer, and what each record is known by.
struct YearRecords {
    std::vector<EmployeeTotals> people; // merged by SSN when the scope has two companies or more
    std::map<std::int64_t, Paid> paid;  // every record paid, by employee id
};

YearRecords year_records(db::Connection& conn, const Scope& cid, const std::string& start,
                         const std::string& end, const std::vector<std::string>& fields,
                         const std::optional<std::vector<std::int64_t>>& only, bool with_cities) {
    YearRecords out;
    const std::vector<EmployeeTotals> records =
        employee_records(conn, cid, start, end, fields, only, with_cities);
    out.paid = paid_of(records, retirement_plans(conn, cid, only));
    out.people = cid.size() > 1 ? merge_people(conn, cid, records) : records;
    return out;
}

// The people of the year: by_employee's records (merged by SSN across the employer), each with
// the employee records it covers. A merged person takes the name, number and address of the
// record paid last (the later id on the same day), so someone who moved between the companies
// gets their W-2 at the new address; the list is then put back in name order.
std::vector<W2Person> people_of(db::Connection& conn, const Scope& cid,
                                std::vector<EmployeeTotals> emps,
                                const std::map<std::int64_t, Paid>& paid) {
    std::map<std::int64_t, std::int64_t> person; // employee record -> person
    if (cid.size() > 1)
        person = employer::person_map(conn, cid);
    const auto person_of = [&person](std::int64_t id) {
        const auto it = person.find(id);
        return it == person.end() ? id : it->second;
    };
    std::map<std::int64_t, std::vector<std::int64_t>> records; // person -> paid records
    for (const auto& [id, p] : paid)
        records[person_of(id)].push_back(id);

    std::vector<W2Person> out;
    for (auto& t : emps) {
        W2Person w;
        w.employee_ids = records[person_of(t.employee_id)];
        if (w.employee_ids.empty())
            w.employee_ids = {t.employee_id};
        if (w.employee_ids.size() > 1) {
            std::int64_t latest = w.employee_ids.front();
            for (std::int64_t id : w.employee_ids)
                if (paid.at(id).last_paid >= paid.at(latest).last_paid)
                    latest = id;
            const Paid& p = paid.at(latest);
            t.employee_id = latest;
            t.first_name = p.first_name;
            t.last_name = p.last_name;
            t.employee_number = p.employee_number;
            t.ssn = p.ssn;
            t.address = p.address;
            t.city = p.city;
            t.state = p.state;
            t.zip = p.zip;
        }
        w.totals = std::move(t);
        out.push_back(std::move(w));
    }
    std::stable_sort(out.begin(), out.end(), [](const W2Person& a, const W2Person& b) {
        return std::tie(a.totals.last_name, a.totals.first_name, a.totals.employee_id) <
               std::tie(b.totals.last_name, b.totals.first_name, b.totals.employee_id);
    });
    return out;
}

// "A and B", "A, B and C".
std::string and_list(const std::vector<std::string>& names) {
    if (names.size() < 2)
        return names.empty() ? std::string() : names.front();
    std::vector<std::string> head(names.begin(), names.end() - 1);
    return text::join(head, ", ") + " and " + names.back();
}

// The merged people whose records carry different last names (ASCII case ignored), each with
// the note naming the records and their companies.
std::vector<SharedSsn> shared_ssns(db::Connection& conn, const Scope& cid,
                                   const std::vector<W2Person>& people,
                                   const std::map<std::int64_t, Paid>& paid) {
    std::vector<SharedSsn> out;
    std::map<std::int64_t, std::string> company_names;
    for (const auto& w : people) {
        if (w.employee_ids.size() < 2)
            continue;
        // Records of one person differ in no name; a different first or last name is a mistyped
        // SSN more often than not.
        std::set<std::pair<std::string, std::string>> names;
        for (std::int64_t id : w.employee_ids)
            names.emplace(text::lower(text::strip(paid.at(id).last_name)),
                          text::lower(text::strip(paid.at(id).first_name)));
        if (names.size() < 2)
            continue;
        if (company_names.empty())
            for (const auto& c : group_companies(conn, cid))
                company_names[c.integer("id")] = db::column_text(c, "name");
        std::vector<std::string> named;
        for (std::int64_t id : w.employee_ids) {
            const Paid& p = paid.at(id);
            named.push_back(fmt::format("{} ({})",
                                        name(p.last_name, p.first_name, p.employee_number),
                                        company_names[p.company_id]));
        }
        out.push_back(
            {w.employee_ids, fmt::format("Records {} share one SSN and are reported as one person: "
                                         "check the SSNs.",
                                         and_list(named))});
    }
    return out;
}

// The year's table codes and layout every W-2 output names.
struct Codes {
    std::string ot_code, tip_code;
    bool old_w2 = false;
};

Codes codes_of(db::Connection& conn, const Scope& cid, int year) {
    const auto [first, last] = year_range(year);
    const nlohmann::json tt = tt_for_span(conn, cid, first, last).data;
    // The table's codes everywhere (columns, notes, the W-2 records), so the worksheet, the W-2
    // file and the copies never name different codes.
    return {table_code(tt, "w2", "qualified_overtime_code", "TT"),
            table_code(tt, "tips", "w2_cash_tips_code", "TP"), year < 2026};
}

// A person's boxes 7, 12 and 13, the tips code renamed to the table's; and the box 12 codes the
// worksheet shows for them (no tips code before 2026: they go in box 14).
benefits::W2Extras extras_of(const EmployeeTotals& t, const std::map<std::int64_t, Paid>& paid,
                             const Codes& codes,
                             std::vector<std::pair<std::string, double>>& shown) {
    const auto who = paid.find(t.employee_id);
    const std::string plan = who == paid.end() ? std::string() : who->second.retirement_plan;
    benefits::W2Extras x = benefits::w2_extras(extras_input(t), plan.empty() ? "auto" : plan);
    shown.clear();
    for (auto& [code, amount] : x.box12) {
        const bool tips = code == EXTRAS_TIPS_CODE;
        if (tips)
            code = codes.tip_code;
        if (tips && codes.old_w2)
            continue;
        shown.emplace_back(code, amount);
    }
    return x;
}

// The employer's year figures the worksheet's notes name: the W-3 totals of tips and deferrals
// and each box 12 code's total over the W-2s, in order of first appearance.
struct NoteFigures {
    double tips_cash = 0, tips_charged = 0, ss_tips = 0, ded_401k = 0;
    std::vector<std::pair<std::string, double>> w3_box12;
};

// The W-3 figures the notes and the W-3 section read, summed over every line of the year.
const std::vector<std::string>& w3_fields() {
    static const std::vector<std::string> fields = {
        "fit_wages", "fit",        "ss_wages",      "ss_tips",   "ss",
        "med_wages", "medicare",   "addl_medicare", "ded_401k",  "state_wages",
        "mi_tax",    "city_wages", "city_tax",      "tips_cash", "tips_charged"};
    return fields;
}

// The worksheet's notes: the layout's overtime (and tips) words, the W-3's deferred
// compensation, pay before this program and old-program checks, then the shared-SSN notes
// given and the filing reminder. Sets `deferred` when the W-3 note is made.
std::vector<std::string> notes_of(db::Connection& conn, const Scope& cid, int year,
                                  const Codes& codes, const NoteFigures& f,
                                  const std::vector<SharedSsn>& shared,
                                  std::optional<double>& deferred) {
    std::vector<std::string> notes;
    if (codes.old_w2)
        notes.push_back(fmt::format(
            "Qualified overtime (P.L. 119-21) for {}: the 2025 Form W-2 has no box 12 code for "
            "it. The IRS asked employers to show it in box 14 'Other' or on a separate statement "
            "(Notice 2025-62), so Tallyworth's W-2 copies show it in box 14 as 'Qual OT' and the "
            "SSA e-file leaves it out. It is the overtime premium paid, minus any part already "
            "covered by a holiday premium.",
            year));
    else
        notes.push_back(fmt::format(
            "Box 12 code {}: qualified overtime compensation (P.L. 119-21, 2026 Form W-2). It is "
            "the overtime premium paid, minus any part already covered by a holiday premium.",
            codes.ot_code));
    if (f.tips_cash != 0.0 || f.tips_charged != 0.0) {
        std::string note = "Tips: box 7 shows social security tips and boxes 1 and 5 include all "
                           "reported tips. ";
        if (codes.old_w2)
            note += fmt::format("The cash and charged tips reported go in box 14 'Other' as 'Cash "
                                "tips' on the {} W-2 copies (there is no box 12 code TP before "
                                "2026).",
                                year);
        else
            note += fmt::format("Box 12 code {} is the cash and charged tips reported, and box "
                                "14b the Treasury tipped occupation code(s) from each employee's "
                                "page (2026 Form W-2).",
                                codes.tip_code);
        note += " Box 8 allocated tips are not figured: a large food or beverage business (more "
                "than 10 employees on a typical day) files Form 8027 and allocates tips there.";
        notes.push_back(std::move(note));
    }
    if (!f.w3_box12.empty() || f.ss_tips != 0.0) {
        deferred = deferred_total(f.ded_401k, f.w3_box12);
        const auto held = deferred_codes(f.ded_401k, f.w3_box12);
        notes.push_back(fmt::format(
            "W-3: box 7 social security tips {:.2f}. Box 12a 'Deferred compensation' on the W-3 "
            "is the total of codes D, E, F, G, H, S, Y, AA, BB and EE = {:.2f} ({}). Other codes "
            "this year: {}.",
            f.ss_tips, *deferred, held.empty() ? std::string("none") : codes_text(held, ", "),
            f.w3_box12.empty() ? std::string("none") : codes_text(f.w3_box12, ", ")));
    }
    if (std::any_of(cid.begin(), cid.end(),
                    [&](std::int64_t id) { return prior::has_any(conn, id, year); }))
        notes.push_back("Includes pay before Tallyworth entered on the employees' pages.");
    if (std::any_of(cid.begin(), cid.end(),
                    [&](std::int64_t id) { return imported::has_any(conn, id, year); }))
        notes.push_back(
            "Includes checks from your old payroll program, uploaded as past payrolls.");
    for (const auto& s : shared)
        notes.push_back(s.note);
    const filings::YearEndDue due = filings::year_end_due(conn, year);
    const std::string federal = dates::us(dates::iso(due.w2)),
                      state = dates::us(dates::iso(due.mi_w2));
    notes.push_back(federal == state
                        ? "Printable worksheet only - file official W-2/W-3 (SSA Business Services "
                          "Online) and Michigan W-2s by " +
                              federal + "."
                        : "Printable worksheet only - file official W-2/W-3 (SSA Business Services "
                          "Online) by " +
                              federal + " and Michigan W-2s by " + state + ".");
    return notes;
}

// The employer's note figures of the year: every W-2's box 12 codes (in order of first
// appearance, people by name) out of the W-2 figures of everyone, and the W-3's tips and 401(k).
NoteFigures note_figures(db::Connection& conn, const Scope& cid, const std::string& start,
                         const std::string& end, const Codes& codes) {
    NoteFigures figures;
    YearRecords all = year_records(conn, cid, start, end, w2_figures(), std::nullopt, false);
    std::erase_if(all.people, [](const EmployeeTotals& t) { return !gets_w2(t); });
    std::vector<std::pair<std::string, double>> shown;
    for (const W2Person& w : people_of(conn, cid, std::move(all.people), all.paid)) {
        extras_of(w.totals, all.paid, codes, shown);
        for (const auto& [code, amount] : shown)
            add_code(figures.w3_box12, code, amount);
    }
    const Totals t =
        totals(conn, cid, start, end, {"tips_cash", "tips_charged", "ss_tips", "ded_401k"});
    figures.tips_cash = t.get("tips_cash");
    figures.tips_charged = t.get("tips_charged");
    figures.ss_tips = t.get("ss_tips");
    figures.ded_401k = t.get("ded_401k");
    return figures;
}

// What proves a year's note figures still hold: the state of the lines what is kept of them is
// keyed on (engine::kept_lines_state: the file, the settled count of lines changed where they
// stand; none inside a write that has changed one), the year's finished payrolls, each with its
// lines' first and last ids, and a digest of the scope's employee records as they merge and sort
// (company, names, SSN). None for a year holding old-program checks (refigured in place) or pay
// before this program (typed again at any time): those are figured afresh each time.
std::optional<std::string> note_key(db::Connection& conn, const Scope& cid,
                                    const std::string& start, const std::string& end,
                                    const Codes& codes) {
    const InScope scope = in(cid);
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    const auto state = engine::kept_lines_state(conn);
    if (!state)
        return std::nullopt;
    std::string key =
        fmt::format("{}\n{}\n{}\n{}\n", *state, start, codes.tip_code, codes.old_w2 ? 1 : 0);
    for (std::int64_t id : cid)
        key += fmt::format("{},", id);
    key += "\n";
    for (const auto& run :
         conn.query(fmt::format("SELECT r.id AS id, COALESCE(NULLIF(r.run_type, ''), 'regular') "
                                "AS run_type, {} FROM payroll_runs r WHERE r.company_id {} AND "
                                "r.status = 'final' AND r.pay_date BETWEEN ? AND ? ORDER BY r.id",
                                LINE_ENDS_SQL, scope.sql),
                    params)) {
        if (db::column_text(run, "run_type") == "imported")
            return std::nullopt;
        if (run.is_null("first_line"))
            continue;
        if (!engine::kept_run_key(conn, *state, run.integer("id"), run["first_line"],
                                  run["last_line"]))
            return std::nullopt; // a payroll this write finished or voided: read for it alone
        key += fmt::format("{}:{}:{};", run.integer("id"), run.integer("first_line"),
                           run.integer("last_line"));
    }
    const auto prior = conn.query_one("SELECT EXISTS (SELECT 1 FROM prior_wages WHERE company_id " +
                                          scope.sql + " AND through_date BETWEEN ? AND ?) AS any",
                                      params);
    if (prior && prior->integer("any") != 0)
        return std::nullopt;
    // The SSNs as stored, sealed: a new SSN is a new sealed text, and none is opened to ask.
    std::string people;
    for (const auto& e :
         conn.query_stored("SELECT id, company_id, first_name, last_name, ssn FROM employees "
                           "WHERE company_id " +
                               scope.sql + " ORDER BY id",
                           scope.params))
        for (std::size_t i = 0; i < e.size(); ++i)
            people += db::value_text(e[i]) + (i + 1 < e.size() ? "\x1f" : "\x1e");
    // Only a digest of the records is kept: the store never holds an SSN.
    return key + "\n" + digest::sha256_hex(people);
}

// Figures kept for the life of the process under their key: figuring them reads every line of
// the year, and one employee's W-2 (the note figures) or every Dashboard visit in January (who
// gets a W-2) asks for them again and again.
template <class T> struct Memo {
    std::mutex mutex;
    std::map<std::string, T> by_key;
};
constexpr std::size_t MEMO_LIMIT = 256;

template <class T, class Make>
T kept(Memo<T>& memo, const std::optional<std::string>& key, const Make& make) {
    if (!key)
        return make();
    {
        std::lock_guard lock(memo.mutex);
        if (const auto it = memo.by_key.find(*key); it != memo.by_key.end())
            return it->second;
    }
    T made = make();
    if (!engine::may_keep(*key))
        return made; // a change to a line where it stands began while they were figured
    std::lock_guard lock(memo.mutex);
    if (memo.by_key.size() >= MEMO_LIMIT)
        memo.by_key.clear();
    memo.by_key.emplace(*key, made);
    return made;
}

NoteFigures kept_note_figures(db::Connection& conn, const Scope& cid, const std::string& start,
                              const std::string& end, const Codes& codes) {
    static Memo<NoteFigures> memo;
    return kept(memo, note_key(conn, cid, start, end, codes),
                [&] { return note_figures(conn, cid, start, end, codes); });
}

} // namespace

double qualified_ot(double ot_premium, double ot_regrate_pay, double ot_credit,
                    double corr_ot_premium) {
    return r2(std::max(0.0, ot_premium + ot_regrate_pay - ot_credit + corr_ot_premium));
}

double qualified_ot(const EmployeeTotals& year_sums) {
    return qualified_ot(year_sums.get("ot_premium"), year_sums.get("ot_regrate_pay"),
                        year_sums.get("ot_credit"), year_sums.get("corr_ot_premium"));
}

double qualified_ot(const db::Row& line) {
    const auto figure = [&line](const char* c) {
        return line.has(c) ? db::number_or_zero(line, c) : 0.0;
    };
    return qualified_ot(figure("ot_premium"), figure("ot_regrate_pay"), figure("ot_credit"),
                        figure("corr_ot_premium"));
}

const std::vector<std::string>& w2_figures() {
    static const std::vector<std::string> fields = {"gross",
                                                    "fit_wages",
                                                    "fit",
                                                    "ss_wages",
                                                    "ss",
                                                    "med_wages",
                                                    "medicare",
                                                    "addl_medicare",
                                                    "ss_tips",
                                                    "tips_cash",
                                                    "tips_charged",
                                                    "uncoll_ss_tips",
                                                    "uncoll_med_tips",
                                                    "uncoll_addl_tips",
                                                    "ded_401k",
                                                    "ded_403b",
                                                    "ded_simple",
                                                    "ded_roth401k",
                                                    "ded_roth403b",
                                                    "ded_hsa",
                                                    "er_hsa",
                                                    "ded_125",
                                                    "state_wages",
                                                    "mi_tax",
                                                    "city_wages",
                                                    "city_tax",
                                                    "ot_premium",
                                                    "ot_regrate_pay",
                                                    "ot_credit",
                                                    "corr_ot_premium"};
    return fields;
}

bool gets_w2(const EmployeeTotals& year_sums) {
    const auto& fields = w2_figures();
    return std::any_of(fields.begin(), fields.end(), [&year_sums](const std::string& f) {
        return std::abs(year_sums.get(f)) >= 0.005;
    });
}

std::vector<std::string> over_ss_base(db::Connection& conn, const db::Row& company,
                                      const Scope& cid, int year,
                                      const std::vector<W2Person>& people) {
    const double base = ss_wage_base_paid(conn, company, cid, year);
    std::vector<std::string> out;
    if (base <= 0)
        return out;
    for (const auto& w : people) {
        const EmployeeTotals& t = w.totals;
        const double ss = r2(t.get("ss_wages"));
        if (ss > base + 0.005)
            out.push_back(fmt::format(
                "{}: social security wages and tips of {} are over the {} wage base of {} by {}. "
                "Boxes 3 and 7 can't be more than the base: check this employee's pay before "
                "Tallyworth and paychecks of {} before filing.",
                name(t.last_name, t.first_name, t.employee_number), money::grouped(ss), year,
                money::grouped(base), money::grouped(r2(ss - base)), year));
    }
    return out;
}

std::vector<std::string> over_ss_withheld(db::Connection& conn, const Scope& cid, int year,
                                          const std::vector<W2Person>& people) {
    std::vector<std::string> out;
    const auto [first, last] = year_range(year);
    const nlohmann::json data = tt_for_span(conn, cid, first, last).data;
    if (!data.contains("fica") || !data["fica"].contains("ss_rate") ||
        !data["fica"]["ss_rate"].is_number())
        return out;
    const double rate = data["fica"]["ss_rate"].get<double>();
    for (const auto& w : people) {
        const EmployeeTotals& t = w.totals;
        const double due = rounding::r2_times(t.get("ss_wages"), rate);
        const double over = r2(t.get("ss") - due);
        if (over > OVER_WITHHELD)
            out.push_back(fmt::format(
                "{}: box 4 ({}) is {} more than {:g}% of the social security wages and tips in "
                "boxes 3 and 7, which is {}. Social security was over-collected: tax was "
                "withheld on wages above the wage base (as when earlier pay is saved after "
                "Tallyworth's paychecks had used the base: it keeps the tax the old payroll "
                "withheld). The {} is owed back to the employee: repay it before the W-2 is "
                "filed, or the W-2 shows it as withheld.",
                name(t.last_name, t.first_name, t.employee_number), money::grouped(t.get("ss")),
                money::grouped(over), rate * 100, money::grouped(due), money::grouped(over)));
    }
    return out;
}

W2Roster w2_roster(db::Connection& conn, const db::Row& company, int year) {
    const db::ReadSnapshot one_state(conn);
    const Scope cid = tax_ids(conn, company);
    const auto [start, end] = year_range(year);
    // Made of the same lines and records as the note figures, so their key proves it still holds.
    static Memo<W2Roster> memo;
    return kept(memo, note_key(conn, cid, start, end, Codes{}), [&] {
        // The worksheet's own choice of people, made on the figures it is decided by.
        YearRecords year_paid =
            year_records(conn, cid, start, end, w2_figures(), std::nullopt, false);
        std::erase_if(year_paid.people, [](const EmployeeTotals& t) { return !gets_w2(t); });
        const auto people = people_of(conn, cid, std::move(year_paid.people), year_paid.paid);
        const auto shared = shared_ssns(conn, cid, people, year_paid.paid);
        W2Roster out;
        for (const auto& w : people) {
            W2Named n{w.totals.employee_id, w.employee_ids, false};
            for (const auto& s : shared)
                n.shared = n.shared || s.employee_ids == w.employee_ids;
            out.push_back(std::move(n));
        }
        return out;
    });
}

W2Worksheet w2_w3(db::Connection& conn, const db::Row& company, int year) {
    const db::ReadSnapshot one_state(conn);
    W2Worksheet out;
    const Scope cid = tax_ids(conn, company);
    const auto [start, end] = year_range(year);
    const Codes codes = codes_of(conn, cid, year);
    out.ot_code = codes.ot_code;
    out.tip_code = codes.tip_code;
    out.old_layout = codes.old_w2;
    const bool old_w2 = out.old_layout;

    const std::string ein = field(company, "ein");
    Report& rep = out.report;
    rep = base(company, "W-2 / W-3 Data Worksheet",
               fmt::format("Tax year {}  |  EIN {}", year, ein.empty() ? "-" : ein));

    // One pass over the year's lines gives every record's sums and what it is known by.
    YearRecords year_paid = year_records(conn, cid, start, end, {}, std::nullopt, true);
    const auto& paid = year_paid.paid;
    std::vector<EmployeeTotals> people = std::move(year_paid.people);
    std::erase_if(people, [](const EmployeeTotals& t) { return !gets_w2(t); });
    out.employees = people_of(conn, cid, std::move(people), paid);

    // Section 1: the box detail, one row per person and one per further locality.
    Section boxes{"W-2 box detail (one row per employee)", SectionKind::table, {}, {}, {}};
    boxes.columns = {"Employee",
                     "SSN",
                     "1 Wages",
                     "2 Fed WH",
                     "3 SS wages",
                     "4 SS tax",
                     "5 Medicare wages",
                     "6 Medicare tax",
                     "12 D 401k",
                     old_w2 ? std::string("14 Qual OT") : fmt::format("12 {} OT", out.ot_code),
                     "14 Sec125",
                     "16 MI wages",
                     "17 MI tax",
                     "18 Local wages",
                     "19 Local tax",
                     "20 Locality"};
    for (const auto& w : out.employees) {
        const EmployeeTotals& t = w.totals;
        const auto locs = localities_of(t);
        boxes.rows.push_back({name(t.last_name, t.first_name, t.employee_number), mask_ssn(t.ssn),
                              t.get("fit_wages"), t.get("fit"),
                              r2(t.get("ss_wages") - t.get("ss_tips")), t.get("ss"),
                              t.get("med_wages"), r2(t.get("medicare") + t.get("addl_medicare")),
                              t.get("ded_401k"), qualified_ot(t), t.get("ded_125"),
                              t.get("state_wages"), t.get("mi_tax"), locs.front().wages,
                              locs.front().tax, text::upper(locs.front().city)});
        for (std::size_t i = 1; i < locs.size(); ++i) {
            CellRow more{std::string("  (same employee, 2nd locality)"), std::string()};
            for (int k = 0; k < 11; ++k)
                more.emplace_back(0.0);
            more.emplace_back(locs[i].wages);
            more.emplace_back(locs[i].tax);
            more.emplace_back(text::upper(locs[i].city));
            boxes.rows.push_back(std::move(more));
        }
    }
    CellRow box_totals{std::string("W-3 TOTAL"), std::string()};
    for (std::size_t col = 2; col <= 14; ++col) {
        double sum = 0.0;
        for (const auto& row : boxes.rows)
            sum += std::get<double>(row[col]);
        box_totals.emplace_back(r2(sum));
    }
    box_totals.emplace_back(std::string());
    boxes.totals = std::move(box_totals);
    rep.sections.push_back(std::move(boxes));

    // Section 2: boxes 7, 12 (other codes) and 13.
    Section extras{"W-2 boxes 7, 12 (other codes) and 13",
                   SectionKind::table,
                   {"Employee", "SSN", "7 SS tips", "12 codes", "13 Retirement plan"},
                   {},
                   {}};
    double box7_sum = 0.0;
    std::vector<std::pair<std::string, double>> shown;
    for (auto& w : out.employees) {
        const EmployeeTotals& t = w.totals;
        benefits::W2Extras x = extras_of(t, paid, codes, shown);
        for (const auto& [code, amount] : shown)
            add_code(out.w3_box12, code, amount);
        if (x.box7 != 0.0 || !shown.empty() || x.box13) {
            extras.rows.push_back({name(t.last_name, t.first_name, t.employee_number),
                                   mask_ssn(t.ssn), x.box7,
                                   shown.empty() ? std::string("-") : codes_text(shown, "  "),
                                   std::string(x.box13 ? "X" : "")});
            box7_sum += x.box7;
        }
        w.w2_extras = std::move(x);
    }
    if (!extras.rows.empty()) {
        extras.totals = CellRow{std::string("W-3 TOTAL"), std::string(), r2(box7_sum),
                                codes_text(out.w3_box12, "  "), std::string()};
        rep.sections.push_back(std::move(extras));
    }

    // Section 3: the W-3.
    const Totals t = totals(conn, cid, start, end, w3_fields());
    Section w3{"Form W-3 Transmittal summary", SectionKind::kv, {}, {}, {}};
    w3.rows = {
        kv("b  Kind of payer / employer", std::string("941 / None apply")),
        kv("c  Total number of Forms W-2", std::to_string(out.employees.size())),
        kv("e  Employer identification number", ein),
        kv("f  Employer name", employer_name(company)),
        kv("1  Wages, tips, other compensation", t.get("fit_wages")),
        kv("2  Federal income tax withheld", t.get("fit")),
        kv("3  Social security wages", r2(t.get("ss_wages") - t.get("ss_tips"))),
        kv("4  Social security tax withheld", t.get("ss")),
        kv("5  Medicare wages and tips", t.get("med_wages")),
        kv("6  Medicare tax withheld", r2(t.get("medicare") + t.get("addl_medicare"))),
        kv("7  Social security tips", r2(t.get("ss_tips"))),
        kv(DEFERRED_LABEL, deferred_total(t.get("ded_401k"), out.w3_box12)),
        kv("15 State / Employer's state ID", state_id(company)),
        kv("16 State wages", t.get("state_wages")),
        kv("17 State income tax", t.get("mi_tax")),
        kv("18 Local wages", t.get("city_wages")),
        kv("19 Local income tax", t.get("city_tax")),
    };
    rep.sections.push_back(std::move(w3));

    out.shared_ssns = shared_ssns(conn, cid, out.employees, paid);
    const NoteFigures figures{t.get("tips_cash"), t.get("tips_charged"), t.get("ss_tips"),
                              t.get("ded_401k"), out.w3_box12};
    rep.notes = notes_of(conn, cid, year, codes, figures, out.shared_ssns, out.w3_deferred_comp);
    // Box 3 with box 7 never passes the year's base: more means pay counted outside the base's
    // running total (earlier pay typed late, a paycheck put right by hand), said before the
    // filing reminder so it is mended before filing.
    const std::vector<std::string> over = over_ss_base(conn, company, cid, year, out.employees);
    rep.notes.insert(rep.notes.end() - 1, over.begin(), over.end());
    const std::vector<std::string> withheld = over_ss_withheld(conn, cid, year, out.employees);
    rep.notes.insert(rep.notes.end() - 1, withheld.begin(), withheld.end());
    return out;
}

Report w2_w3_report(db::Connection& conn, const db::Row& company, int year) {
    // Only the masked report is kept: the worksheet's records hold full SSNs.
    static StandingMemo<Report> memo;
    Report r = while_standing(memo, conn, fmt::format("{}\n{}", year, row_asked(company)),
                              [&] { return w2_w3(conn, company, year).report; });
    r.generated = local_time::now("%Y-%m-%d %H:%M"); // made now, of the figures kept
    return r;
}

namespace {

std::vector<std::string> conflicts_of(db::Connection& conn, const db::Row& company, int year) {
    const db::ReadSnapshot one_state(conn);
    const Scope cid = tax_ids(conn, company);
    if (cid.size() < 2)
        return {}; // records are joined only across the employer's companies
    const auto [start, end] = year_range(year);
    const auto paid = paid_records(conn, cid, start, end);
    const auto person = employer::person_map(conn, cid);
    std::map<std::int64_t, std::vector<std::int64_t>> records; // person -> paid records, ascending
    for (const auto& [id, p] : paid) {
        const auto it = person.find(id);
        records[it == person.end() ? id : it->second].push_back(id);
    }
    std::map<std::int64_t, std::string> company_names;
    for (const auto& c : group_companies(conn, cid))
        company_names[c.integer("id")] = db::column_text(c, "name");
    const auto folded = [](const std::string& s) { return text::lower(text::strip(s)); };
    const auto named = [&](const Paid& p) {
        return fmt::format("{} ({})", name(p.last_name, p.first_name, p.employee_number),
                           company_names[p.company_id]);
    };
    std::vector<std::string> out;
    for (const auto& [who, ids] : records) {
        const Paid& first = paid.at(ids.front());
        std::string digits;
        for (const char ch : first.ssn)
            if (ch >= '0' && ch <= '9')
                digits += ch;
        for (std::size_t i = 1; i < ids.size(); ++i) {
            const Paid& other = paid.at(ids[i]);
            if (folded(other.last_name) == folded(first.last_name) &&
                folded(other.first_name) == folded(first.first_name))
                continue;
            out.push_back(fmt::format("Records {} and {} share SSN XXX-XX-{} but have different "
                                      "names; check the SSN before filing.",
                                      named(first), named(other),
                                      digits.substr(digits.size() > 4 ? digits.size() - 4 : 0)));
        }
    }
    return out;
}

} // namespace

std::vector<std::string> ssn_name_conflicts(db::Connection& conn, const db::Row& company,
                                            int year) {
    // Kept while the data stands: the W-2 file page asks on every view. The SSNs show masked.
    static StandingMemo<std::vector<std::string>> memo;
    return while_standing(memo, conn, fmt::format("{}\n{}", year, row_asked(company)),
                          [&] { return conflicts_of(conn, company, year); });
}

Report w2_single(db::Connection& conn, const db::Row& company, int year, std::int64_t employee_id) {
    const db::ReadSnapshot one_state(conn);
    const Scope cid = tax_ids(conn, company);
    const auto [start, end] = year_range(year);
    const Codes codes = codes_of(conn, cid, year);

    Report out = base(company, "W-2 Worksheet (employee copy)", fmt::format("Tax year {}", year));
    // The person's own lines alone, every record of theirs at the employer: the sums the whole
    // worksheet gives them.
    YearRecords mine = year_records(conn, cid, start, end, {},
                                    employer::same_person_ids(conn, company, employee_id), true);
    std::erase_if(mine.people, [](const EmployeeTotals& t) { return !gets_w2(t); });
    const std::vector<W2Person> person = people_of(conn, cid, std::move(mine.people), mine.paid);
    if (person.empty()) {
        out.notes.push_back(fmt::format("No wages for this employee in {}.", year));
        return out;
    }
    W2Person only = person.front();
    std::vector<std::pair<std::string, double>> shown;
    only.w2_extras = extras_of(only.totals, mine.paid, codes, shown);
    const W2Person* found = &only;

    // The notes are the worksheet's, the person's own shared-SSN note alone among those.
    const NoteFigures figures = kept_note_figures(conn, cid, start, end, codes);
    std::optional<double> deferred;
    const std::vector<std::string> notes = notes_of(
        conn, cid, year, codes, figures, shared_ssns(conn, cid, person, mine.paid), deferred);

    const EmployeeTotals& r = found->totals;
    const std::string masked = mask_ssn(r.ssn);

    Section boxes{fmt::format("{} {}  |  SSN {}", r.first_name, r.last_name, masked),
                  SectionKind::kv,
                  {},
                  {},
                  {}};
    boxes.rows = {
        kv("a  Employee SSN", masked),
        kv("b  Employer EIN", field(company, "ein")),
        kv("c  Employer",
           fmt::format("{}, {}, {} {} {}", employer_name(company), field(company, "address"),
                       field(company, "city"), field(company, "state"), field(company, "zip"))),
        kv("e/f Employee", fmt::format("{} {}, {}, {}, {} {}", r.first_name, r.last_name, r.address,
                                       r.city, r.state, r.zip)),
        kv("1  Wages, tips, other comp.", r.get("fit_wages")),
        kv("2  Federal income tax withheld", r.get("fit")),
        kv("3  Social security wages", r2(r.get("ss_wages") - r.get("ss_tips"))),
        kv("4  Social security tax withheld", r.get("ss")),
        kv("5  Medicare wages and tips", r.get("med_wages")),
        kv("6  Medicare tax withheld", r2(r.get("medicare") + r.get("addl_medicare"))),
        kv("12 D  401(k) deferrals", r.get("ded_401k")),
        kv(codes.old_w2 ? std::string("14 Qual OT  Qualified overtime")
                        : fmt::format("12 {} Qualified overtime", codes.ot_code),
           qualified_ot(r)),
        kv("14 Section 125", r.get("ded_125")),
        kv("15 State / ID", state_id(company)),
        kv("16 State wages", r.get("state_wages")),
        kv("17 State income tax", r.get("mi_tax")),
    };
    const auto locs = localities_of(r);
    for (std::size_t i = 0; i < locs.size(); ++i) {
        const std::string suffix = i == 0 ? std::string() : fmt::format(" (locality {})", i + 1);
        boxes.rows.push_back(kv("18 Local wages" + suffix, locs[i].wages));
        boxes.rows.push_back(kv("19 Local income tax" + suffix, locs[i].tax));
        boxes.rows.push_back(kv("20 Locality name" + suffix, text::upper(locs[i].city)));
    }
    out.sections.push_back(std::move(boxes));

    const benefits::W2Extras& x = found->w2_extras;
    if (x.box7 != 0.0 || !x.box12.empty() || x.box13) {
        Section more{"Boxes 7, 12 (other codes) and 13", SectionKind::kv, {}, {}, {}};
        more.rows.push_back(kv("7  Social security tips", x.box7));
        for (const auto& [code, amount] : x.box12) {
            std::string label;
            if (code == codes.tip_code) {
                label = codes.old_w2 ? std::string("14 Cash tips  Cash tips reported")
                                     : fmt::format("12 {}  Cash tips reported", code);
            } else {
                std::string description = "Cash tips reported";
                for (const auto& b : benefits::BOX12)
                    if (b.code == code)
                        description = b.label;
                label = fmt::format("12 {}  {}", code, description);
            }
            more.rows.push_back(kv(std::move(label), amount));
        }
        more.rows.push_back(kv("13 Retirement plan", std::string(x.box13 ? "X" : "")));
        out.sections.push_back(std::move(more));
    }

    out.notes = notes;
    const std::vector<std::string> withheld = over_ss_withheld(conn, cid, year, person);
    out.notes.insert(out.notes.empty() ? out.notes.end() : out.notes.end() - 1, withheld.begin(),
                     withheld.end());
    return out;
}

} // namespace tw::reports
