/*
 * Adds up a year's earlier pay by employee and by quarter, points out what looks wrong or missing,
 * and keeps a person's confirmation that the figures match. reconcile gathers everything into one
 * Reconciliation; to_json and recon_report only reshape that record. A confirmation is a small
 * JSON text in app_settings that holds a fingerprint of the rows and of the missing employees. It
 * counts only while recon_fingerprint, worked out again from the database, gives the same text.
 * confirm_recon therefore reconciles afresh inside its transaction and compares fingerprints
 * before it writes.
 */
#include "engine/prior/recon.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/digest.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::prior {

namespace {

using json = nlohmann::ordered_json;
using money::r2;

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day{d}.year());
}

// The fields both check queries add up: every column's sources, federal taxable wages, the
// social security tips within the social security wages and the total taxes, in code-point
// order (20 names).
const std::vector<std::string>& summed_fields() {
    // Built once, on the first call. The three names it starts with are sources of no column, so
    // they have to be added by hand. The search keeps a name from going in twice, which would give
    // the queries two result columns of the same name.
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> out = {"fit_wages", "ss_tips", "total_taxes"};
        for (const auto& c : RECON_COLS())
            for (auto s : c.sources)
                if (std::find(out.begin(), out.end(), s) == out.end())
                    out.emplace_back(s);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return fields;
}

// Each piece starts with a comma, so the result goes straight after a column already in a SELECT
// list, and the query must call its rows p. For gross it adds ", COALESCE(SUM(p.gross),0) AS
// gross"; the COALESCE turns a sum over nothing but nulls into 0.
std::string sums_sql() {
    std::string out;
    for (const auto& f : summed_fields())
        out += ", COALESCE(SUM(p." + f + "),0) AS " + f;
    return out;
}

// The stored confirmation's members, or nothing when never confirmed or unreadable.
struct Stored {
    // A record without a readable fingerprint keeps fp empty rather than "", and status_against
    // then treats it as changed.
    std::string at, who;
    std::optional<std::string> fp;
};
std::optional<Stored> stored_confirmation(db::Connection& conn, std::int64_t company_id, int year) {
    const std::string stored = db::get_setting(conn, recon_key(company_id, year));
    if (stored.empty())
        return std::nullopt;
    // With false as the last argument a text that is not JSON gives a discarded value instead of
    // an exception, so a damaged setting reads as no confirmation.
    const json j = json::parse(stored, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    // A member that is absent or not a string gives nothing; calling get on a number or null would
    // throw.
    auto member = [&](const char* k) -> std::optional<std::string> {
        auto it = j.find(k);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    return Stored{member("at").value_or(""), member("who").value_or(""), member("fp")};
}

std::optional<ReconStatus> status_against(const std::optional<Stored>& s,
                                          const std::string& fingerprint_now) {
    if (!s)
        return std::nullopt;
    // Without a stored fingerprint nothing tells which figures were confirmed, so the confirmation
    // counts as changed. The test of fp comes first because the comparison after it reads its
    // value.
    return ReconStatus{s->at, s->who, !s->fp || *s->fp != fingerprint_now};
}

bool is_optional(std::string_view key) {
    return std::find(RECON_OPTIONAL.begin(), RECON_OPTIONAL.end(), key) != RECON_OPTIONAL.end();
}

} // namespace

const std::vector<ReconCol>& RECON_COLS() {
    // The order here is the order of the columns on the page and in the report. A key names the
    // figure in vals and totals; the sources go into the SQL as column names, so each must be a
    // column of the earlier pay rows. With 100.00 in ded_401k and 50.00 in ded_roth401k,
    // retirement shows 150.00.
    static const std::vector<ReconCol> cols = {
        {"gross", "Gross pay", {"gross"}},
        {"fit", "Federal income tax", {"fit"}},
        {"ss_wages", "Social security wages", {"ss_wages"}},
        {"ss", "Social security tax", {"ss"}},
        {"med_wages", "Medicare wages", {"med_wages"}},
        {"medicare", "Medicare tax", {"medicare"}},
        {"addl_medicare", "Additional Medicare tax", {"addl_medicare"}},
        {"state_wages", "Michigan wages", {"state_wages"}},
        {"mi_tax", "Michigan income tax", {"mi_tax"}},
        {"city_wages", "City wages", {"city_wages"}},
        {"city_tax", "City income tax", {"city_tax"}},
        {"retirement",
         "401(k) and other retirement",
         {"ded_401k", "ded_403b", "ded_simple", "ded_roth401k", "ded_roth403b"}},
        {"cafeteria", "Section 125 and HSA", {"ded_125", "ded_hsa"}},
    };
    return cols;
}

// Company 7 and year 2024 give "prior_recon_ok_7_2024". Reading and writing both use this key, so
// another format would leave the confirmations already stored unfound.
std::string recon_key(std::int64_t company_id, int year) {
    return fmt::format("prior_recon_ok_{}_{}", company_id, year);
}

// Writes the year's rows and the ids of the missing employees as one text, then joins the row
// count to the first 20 hex digits of its SHA-256. Three rows give "3:" and 20 digits. Even a
// change of spacing in that text alters the hash and makes the confirmations already stored read
// as changed.
std::string recon_fingerprint(db::Connection& conn, std::int64_t company_id, int year,
                              dates::Date today) {
    std::string amounts;
    // Nulls become 0 and amounts are rounded to cents in the query, so an empty amount and a zero
    // give the same text.
    for (std::string_view k : INPUT_KEYS)
        amounts += ", ROUND(COALESCE(p." + std::string(k) + ", 0), 2) AS " + std::string(k);
    // The same rows must always come in the same order, or the hash would change with no figure
    // changed. The row id settles ties within an employee, quarter and month, but is not itself
    // part of the text.
    const auto rows = conn.query("SELECT p.employee_id, p.quarter, COALESCE(p.month, 0) AS month" +
                                     amounts + " FROM " + earlier_sql() +
                                     " p WHERE p.company_id=? AND p.year=? ORDER BY "
                                     "p.employee_id, p.quarter, COALESCE(p.month, 0), p.id",
                                 {company_id, std::int64_t{year}});
    std::vector<std::string> items;
    for (const auto& r : rows) {
        std::string item = fmt::format("({}, {}, {}", r.integer("employee_id"),
                                       r.integer("quarter"), r.integer("month"));
        // The amounts stand in the text without their names, in the order of INPUT_KEYS, so
        // reordering that list changes the fingerprint.
        for (std::string_view k : INPUT_KEYS) {
            // Tips and the after-tax deductions no box names came later: a row without them
            // reads as it always has, so a year confirmed before stays confirmed; the tips are
            // one figure, cash and charged together, as they were when one box held both.
            if (k == "tips_charged")
                continue;
            // Cash tips of 100.10 and charged tips of 50.05 go in as 150.15. Moving an amount from
            // one to the other leaves the fingerprint as it was.
            const double v =
                k == "tips_cash"
                    ? r2(db::number_or_zero(r, "tips_cash") + db::number_or_zero(r, "tips_charged"))
                    : db::number_or_zero(r, k);
            if (v == 0.0 && (k == "ss_tips" || k == "tips_cash" || k == "ded_post"))
                continue;
            item += ", " + stored_json::float_repr(v);
        }
        items.push_back(item + ")");
    }
    // The missing employees are part of what was confirmed, so a newly entered hire can change the
    // fingerprint without any pay row being touched. In the current year with no payroll finished
    // yet, the cutoff is today, so the list can also grow as days pass.
    if (const auto company = db::get_company(conn, company_id)) {
        auto [applies, missing] = missing_people(conn, *company, year, today);
        std::vector<std::int64_t> ids;
        for (const auto& m : missing)
            ids.push_back(m.id);
        // missing_people orders by name; sorting by id keeps a corrected name from changing the
        // fingerprint.
        std::sort(ids.begin(), ids.end());
        if (!ids.empty()) {
            std::string list;
            for (auto id : ids)
                list += (list.empty() ? "" : ", ") + std::to_string(id);
            // A single id is written with a comma after it: 12 alone gives ('missing', (12,)),
            // while 12 and 15 give ('missing', (12, 15)). The punctuation is hashed too, so it has
            // to stay exactly so.
            items.push_back("('missing', (" + list + (ids.size() == 1 ? ",))" : "))"));
        }
    }
    const std::string textual = "[" + text::join(items, ", ") + "]";
    return fmt::format("{}:{}", rows.size(), digest::sha256_hex(textual).substr(0, 20));
}

// Tests the form only, not whether the fingerprint belongs to any year. The count may have 1 to 18
// digits; the empty count needs its own test because all_of is true of an empty text. A second
// colon falls into the hex part and fails there.
bool is_fingerprint(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 18)
        return false;
    auto all_of = [](std::string_view part, auto good) {
        return std::all_of(part.begin(), part.end(), good);
    };
    const std::string_view rows = text.substr(0, colon), hex = text.substr(colon + 1);
    return all_of(rows, [](char c) { return c >= '0' && c <= '9'; }) && hex.size() == 20 &&
           all_of(hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<ReconStatus> recon_status(db::Connection& conn, std::int64_t company_id, int year,
                                        dates::Date today) {
    const auto stored = stored_confirmation(conn, company_id, year);
    // Looking for the stored record first spares a year never confirmed the queries behind the
    // fingerprint.
    if (!stored)
        return std::nullopt;
    return status_against(stored, recon_fingerprint(conn, company_id, year, today));
}

bool recon_confirmed(db::Connection& conn, std::int64_t company_id, int year, dates::Date today) {
    const auto s = recon_status(conn, company_id, year, today);
    return s && !s->changed;
}

int program_year(db::Connection& conn, std::int64_t company_id, dates::Date today) {
    const auto first = imported::first_real_pay_date(conn, company_id);
    // Only the first ten characters are read as the date. With no such payroll, or a date that
    // cannot be read, the year of today is used.
    const auto day =
        first ? dates::read_date(std::string_view(*first).substr(0, 10)) : std::nullopt;
    return year_of(day.value_or(today));
}

// Dates written YYYY-MM-DD sort as text in date order. For 2024 a first payroll paid 2023-12-29
// gives true and one paid 2024-01-01 gives false.
bool year_started_in_program(db::Connection& conn, std::int64_t company_id, int year) {
    const auto first = imported::first_real_pay_date(conn, company_id);
    return first && *first < fmt::format("{:04d}-01-01", year);
}

// A first payroll paid 2024-01-15 settles 2024, one paid 2024-01-16 does not. Whenever
// year_started_in_program is true of a year, this is true as well.
bool question_settled(db::Connection& conn, std::int64_t company_id, int year) {
    const auto first = imported::first_real_pay_date(conn, company_id);
    return first && *first < fmt::format("{:04d}-01-16", year);
}

// Only the exact text "yes" counts; a blank or any other answer gives false without looking for
// the first payroll.
bool answer_asks_for(db::Connection& conn, const db::Row& company, int year, dates::Date today) {
    return db::column_text(company, "paid_before_app") == "yes" &&
           program_year(conn, company.integer("id"), today) == year;
}

int recon_default_year(db::Connection& conn, const db::Row& company, dates::Date today) {
    const int y = year_of(today);
    const std::int64_t cid = company.integer("id");
    // Last year is chosen only when it has earlier pay, this year has none and the answer does not
    // ask for this year. With rows in neither year the page opens on this year.
    if (has_any(conn, cid, y, true) || answer_asks_for(conn, company, y, today) ||
        !has_any(conn, cid, y - 1, true))
        return y;
    return y - 1;
}

std::string missing_cutoff(db::Connection& conn, std::int64_t company_id, int year,
                           dates::Date today) {
    // MIN with no GROUP BY returns a row even when no payroll matches, with a null in it, so the
    // null has to be tested as well as the row.
    const auto row = conn.query_one(
        std::string("SELECT MIN(r.pay_date) AS d FROM payroll_runs r WHERE r.company_id=? AND "
                    "r.status='final' AND r.pay_date BETWEEN ? AND ? AND ") +
            imported::NOT_IMPORTED,
        {company_id, fmt::format("{:04d}-01-01", year), fmt::format("{:04d}-12-31", year)});
    if (row && !row->is_null("d"))
        return row->text("d");
    // With no payroll of its own in the year, the current year is cut off at today and any other
    // at December 31. The cutoff day itself is outside, since missing_people asks for a hire date
    // before it.
    return year == year_of(today) ? dates::iso(today) : fmt::format("{:04d}-12-31", year);
}

std::pair<bool, std::vector<MissingPerson>>
missing_people(db::Connection& conn, const db::Row& company, int year, dates::Date today,
               const std::optional<std::set<std::int64_t>>& have_given) {
    const std::int64_t cid = company.integer("id");
    std::set<std::int64_t> have;
    // A set that is given is used even when empty: that means nobody has earlier pay, which is not
    // the same as no set given.
    if (have_given) {
        have = *have_given;
    } else {
        for (const auto& r : conn.query("SELECT DISTINCT p.employee_id FROM " + earlier_sql() +
                                            " p WHERE p.company_id=? AND p.year=?",
                                        {cid, std::int64_t{year}}))
            have.insert(r.integer("employee_id"));
    }
    // One row of earlier pay is enough for any year. Without rows only the current year can apply,
    // and only when the company's answer asks for it. The result (false, none) means there was
    // nothing to check, while (true, none) means nobody is missing.
    const bool applies =
        !have.empty() || (year == year_of(today) && answer_asks_for(conn, company, year, today));
    if (!applies)
        return {false, {}};
    const std::string cutoff = missing_cutoff(conn, cid, year, today);
    std::vector<MissingPerson> out;
    // Employees without a hire date are left out, since nothing tells whether they were there
    // before the cutoff. Those no longer active count only if they left in the year or later. For
    // 2024 with the cutoff 2024-04-05, someone hired 2023-06-01 who left 2024-02-10 is listed; one
    // who left 2023-12-20 is not.
    for (const auto& r : conn.query(
             "SELECT id, first_name, last_name, employee_number, hire_date FROM employees WHERE "
             "company_id=? AND COALESCE(hire_date,'')<>'' AND hire_date < ? AND (active=1 OR "
             "(COALESCE(term_date,'')<>'' AND term_date >= ?)) ORDER BY last_name, first_name",
             {cid, cutoff, fmt::format("{:04d}-01-01", year)})) {
        const std::int64_t id = r.integer("id");
        if (have.count(id))
            continue;
        out.push_back({id, r.text("first_name") + " " + r.text("last_name"),
                       r.text("employee_number"), r.text("hire_date")});
    }
    return {true, out};
}

std::optional<ReconNotice> recon_notice(db::Connection& conn, const std::optional<db::Row>& company,
                                        dates::Date today) {
    // A demo company gets no reminder, nor does a call without a company.
    if (!company || db::number_or_zero(*company, "is_demo") != 0)
        return std::nullopt;
    const int y = year_of(today);
    const std::int64_t cid = company->integer("id");
    const bool rows = has_any(conn, cid, y, true);
    const std::string answer = db::column_text(*company, "paid_before_app");
    // Without rows, and with no answer asking for them, there is nothing to check.
    if (!rows && !answer_asks_for(conn, *company, y, today))
        return std::nullopt;
    const auto status = recon_status(conn, cid, y, today);
    if (status && !status->changed)
        return std::nullopt;
    const bool first_done =
        conn.query_one(std::string("SELECT 1 AS x FROM payroll_runs r WHERE r.company_id=? AND "
                                   "r.status='final' AND r.pay_date BETWEEN ? AND ? AND ") +
                           imported::NOT_IMPORTED + " LIMIT 1",
                       {cid, fmt::format("{:04d}-01-01", y), fmt::format("{:04d}-12-31", y)})
            .has_value();
    // A confirmation that still holds has already returned above, so a status present here is a
    // changed one, and has_value() serves as the notice's changed. The values follow the order of
    // the struct's fields.
    return ReconNotice{y, answer == "yes", first_done, status.has_value(), rows};
}

// The order of the steps matters: the people come first, because the missing employees, the shown
// columns and the totals are worked out from them, and the count of flagged employees needs both
// lists complete.
Reconciliation reconcile(db::Connection& conn, const db::Row& company, int year,
                         dates::Date today) {
    // The figures, the missing employees and the fingerprint a confirmation names all come from
    // one state of the database, so the fingerprint is that of the figures shown.
    db::ReadSnapshot snapshot(conn);
    const std::int64_t cid = company.integer("id");
    Reconciliation rec;
    rec.year = year;

    const auto rows = conn.query(
        "SELECT p.employee_id, e.first_name, e.last_name, e.employee_number, e.active, "
        "COUNT(DISTINCT p.quarter) AS nq, GROUP_CONCAT(DISTINCT p.quarter) AS qs" +
            sums_sql() + " FROM " + earlier_sql() +
            " p JOIN employees e ON e.id = p.employee_id WHERE p.company_id=? AND p.year=? "
            "GROUP BY p.employee_id ORDER BY e.last_name, e.first_name",
        {cid, std::int64_t{year}});
    for (const auto& r : rows) {
        ReconPerson p;
        p.id = r.integer("employee_id");
        p.name = r.text("first_name") + " " + r.text("last_name");
        p.number = r.text("employee_number");
        p.active = r.integer("active");
        for (const auto& c : RECON_COLS()) {
            // Rounding comes after the adding, so it also removes what binary fractions leave
            // behind: 0.1 + 0.2 adds up to slightly more than 0.3 and is kept as 0.30.
            double sum = 0;
            for (auto s : c.sources)
                sum += db::number_or_zero(r, s);
            p.vals[std::string(c.key)] = r2(sum);
        }
        auto total = [&](const char* f) { return db::number_or_zero(r, f); };
        // City tax counts here too, so an employee with city tax alone is not marked as having no
        // tax.
        const double taxes = r2(total("fit") + total("ss") + total("medicare") +
                                total("addl_medicare") + total("mi_tax") + total("city_tax"));
        // The 0.004 lies between zero and one cent, so a trace left by adding does not pass for
        // money. Pay of 5,000.00 with taxes of 0.00 sets the mark; taxes of 0.01 do not.
        p.zero_tax = total("gross") > 0.004 && taxes <= 0.004;
        if (p.zero_tax)
            p.flags.push_back("Pay before Tallyworth of " + money::dollars(total("gross")) +
                              " but no tax at all: no federal, social security, Medicare or "
                              "Michigan tax. If tax was withheld, it is missing here.");
        std::map<std::string, double> figures;
        for (const char* f : {"gross", "fit_wages", "fit", "ss", "ss_wages", "medicare",
                              "med_wages", "state_wages", "mi_tax", "city_wages", "city_tax"})
            figures[f] = r2(total(f));
        // For someone with no tax at all the flag above already covers the " have no " points, so
        // they are dropped. This relies on the wording of the messages from check: rewording that
        // phrase there would let the repeats through.
        for (auto& w : check(figures))
            if (!p.zero_tax || w.find(" have no ") == std::string::npos)
                p.flags.push_back(std::move(w));
        // Splits the list of quarters at its commas: "1,3" gives "1" and "3". An empty text gives
        // one empty part, which the test below drops.
        for (const auto& piece : [&] {
                 std::vector<std::string> parts;
                 std::string qs = r.text("qs");
                 std::size_t start = 0;
                 while (start <= qs.size()) {
                     const auto comma = qs.find(',', start);
                     parts.push_back(qs.substr(start, comma == std::string::npos ? std::string::npos
                                                                                 : comma - start));
                     if (comma == std::string::npos)
                         break;
                     start = comma + 1;
                 }
                 return parts;
             }()) {
            const std::string t = text::strip(piece);
            // std::stoi throws on a text that holds no number, so only parts made wholly of digits
            // reach it.
            if (!t.empty() && std::all_of(t.begin(), t.end(),
                                          [](unsigned char ch) { return ch >= '0' && ch <= '9'; }))
                p.quarters.push_back(std::stoi(t));
        }
        // GROUP_CONCAT promises no order, so "3,1" has to be sorted to read 1, 3.
        std::sort(p.quarters.begin(), p.quarters.end());
        rec.people.push_back(std::move(p));
    }

    // Handing over the ids of the people just read saves a second query and keeps anyone from
    // standing in both lists.
    std::set<std::int64_t> have;
    for (const auto& p : rec.people)
        have.insert(p.id);
    std::tie(rec.applies, rec.missing) = missing_people(conn, company, year, today, have);

    for (const auto& c : RECON_COLS()) {
        const std::string key(c.key);
        // An optional column starts hidden, and one employee's amount is enough to show it. Each
        // amount is tested rather than the sum, so 50.00 and -50.00 show the column although they
        // total 0.00.
        bool shown = !is_optional(c.key);
        double sum = 0;
        for (const auto& p : rec.people) {
            sum += p.vals.at(key);
            shown = shown || std::fabs(p.vals.at(key)) > 0.004;
        }
        if (shown)
            rec.cols.emplace_back(key, std::string(c.label));
        // Hidden columns get a total too, so a lookup by any column's key finds one.
        rec.totals[key] = r2(sum);
    }

    for (const auto& r : conn.query(
             "SELECT p.quarter" + sums_sql() + " FROM " + earlier_sql() +
                 " p WHERE p.company_id=? AND p.year=? GROUP BY p.quarter ORDER BY p.quarter",
             {cid, std::int64_t{year}})) {
        auto total = [&](const char* f) { return db::number_or_zero(r, f); };
        ReconQuarter q;
        q.q = static_cast<int>(r.integer("quarter"));
        // The social security wages hold the tips; the 941 has them apart, on line 5b.
        q.l5b_tips = r2(total("ss_tips"));
        q.l5a_wages = r2(r2(total("ss_wages")) - q.l5b_tips);
        // The rates are the employee's and employer's shares together: 12.4% social security and
        // 2.9% Medicare. These taxes are therefore figured from the wages, not taken from the
        // stored withholding. Wages of 8,500.00 give 1,054.00, tips of 1,500.00 give 186.00 and
        // Medicare wages of 10,000.00 give 290.00.
        q.l5a = rounding::r2_times(q.l5a_wages, 0.124);
        q.l5b = rounding::r2_times(q.l5b_tips, 0.124);
        q.l5c = rounding::r2_times(total("med_wages"), 0.029);
        q.l2 = r2(total("fit_wages"));
        q.l3 = r2(total("fit"));
        q.l5c_wages = r2(total("med_wages"));
        q.l5d = r2(total("addl_medicare"));
        q.l6 = r2(total("fit") + q.l5a + q.l5b + q.l5c + total("addl_medicare"));
        q.mi = r2(total("mi_tax"));
        rec.quarters.push_back(q);
    }
    // Each key is set even when the year has no quarters, because to_json and recon_report read
    // them with at(), which throws on a missing key.
    for (const char* k :
         {"l2", "l3", "l5a_wages", "l5a", "l5b_tips", "l5b", "l5c_wages", "l5c", "l5d", "l6", "mi"})
        rec.qtot[k] = 0;
    // The year is the sum of the rounded quarters. Figuring the taxes again from the year's wages
    // could come out a cent away from the quarters above it.
    for (const auto& q : rec.quarters) {
        rec.qtot["l2"] += q.l2;
        rec.qtot["l3"] += q.l3;
        rec.qtot["l5a_wages"] += q.l5a_wages;
        rec.qtot["l5a"] += q.l5a;
        rec.qtot["l5b_tips"] += q.l5b_tips;
        rec.qtot["l5b"] += q.l5b;
        rec.qtot["l5c_wages"] += q.l5c_wages;
        rec.qtot["l5c"] += q.l5c;
        rec.qtot["l5d"] += q.l5d;
        rec.qtot["l6"] += q.l6;
        rec.qtot["mi"] += q.mi;
    }
    for (auto& [k, v] : rec.qtot)
        v = r2(v);

    // Counts employees, not points: someone with three flags adds 1. Two people with flags and one
    // missing employee make 3.
    for (const auto& p : rec.people)
        rec.flagged += p.flags.empty() ? 0 : 1;
    rec.flagged += static_cast<int>(rec.missing.size());
    rec.fp = recon_fingerprint(conn, cid, year, today);
    // Compares with the fingerprint just worked out; calling recon_status here would run its
    // queries a second time.
    rec.status = status_against(stored_confirmation(conn, cid, year), rec.fp);
    return rec;
}

// Hands over most figures twice: as numbers, and as grouped text ready to show. vals and totals
// hold every column, while cells and total_cells hold only the shown ones, in the order of cols,
// so they line up under the headings.
json to_json(const Reconciliation& rec) {
    json people = json::array();
    for (const auto& p : rec.people) {
        json vals = json::object();
        for (const auto& [k, v] : p.vals)
            vals[k] = v;
        json cells = json::array();
        for (const auto& [k, label] : rec.cols)
            cells.push_back(money::grouped(p.vals.at(k)));
        people.push_back({{"id", p.id},
                          {"name", p.name},
                          {"number", p.number},
                          {"active", p.active},
                          {"vals", vals},
                          {"cells", cells},
                          {"quarters", p.quarters},
                          {"flags", p.flags},
                          {"has_flags", !p.flags.empty()},
                          {"zero_tax", p.zero_tax}});
    }
    json missing = json::array();
    for (const auto& m : rec.missing)
        missing.push_back(
            {{"id", m.id}, {"name", m.name}, {"number", m.number}, {"hire_date", m.hire_date}});
    json cols = json::array(), total_cells = json::array();
    for (const auto& [k, label] : rec.cols) {
        cols.push_back({{"key", k}, {"label", label}});
        total_cells.push_back(money::grouped(rec.totals.at(k)));
    }
    json totals = json::object();
    for (const auto& [k, v] : rec.totals)
        totals[k] = v;
    // The entries of "text" are found by position, so their order must stay that of the keys
    // listed for qtot_text below.
    auto quarter_json = [](const ReconQuarter& q) {
        return json{{"q", q.q},
                    {"l2", q.l2},
                    {"l3", q.l3},
                    {"l5a_wages", q.l5a_wages},
                    {"l5a", q.l5a},
                    {"l5b_tips", q.l5b_tips},
                    {"l5b", q.l5b},
                    {"l5c_wages", q.l5c_wages},
                    {"l5c", q.l5c},
                    {"l5d", q.l5d},
                    {"l6", q.l6},
                    {"mi", q.mi},
                    {"text",
                     {money::grouped(q.l2), money::grouped(q.l3), money::grouped(q.l5a_wages),
                      money::grouped(q.l5a), money::grouped(q.l5b_tips), money::grouped(q.l5b),
                      money::grouped(q.l5c_wages), money::grouped(q.l5c), money::grouped(q.l5d),
                      money::grouped(q.l6), money::grouped(q.mi)}}};
    };
    json quarters = json::array();
    for (const auto& q : rec.quarters)
        quarters.push_back(quarter_json(q));
    json qtot = json::object(), qtot_text = json::array();
    for (const char* k : {"l2", "l3", "l5a_wages", "l5a", "l5b_tips", "l5b", "l5c_wages", "l5c",
                          "l5d", "l6", "mi"}) {
        qtot[k] = rec.qtot.at(k);
        qtot_text.push_back(money::grouped(rec.qtot.at(k)));
    }
    // Stays null for a year never confirmed, so the result has a "status" member either way.
    json status;
    if (rec.status)
        status = {
            {"at", rec.status->at}, {"who", rec.status->who}, {"changed", rec.status->changed}};
    return {{"year", rec.year},           {"people", people},
            {"missing", missing},         {"cols", cols},
            {"total_cells", total_cells}, {"totals", totals},
            {"quarters", quarters},       {"qtot", qtot},
            {"qtot_text", qtot_text},     {"applies", rec.applies},
            {"flagged", rec.flagged},     {"status", status}};
}

// Both tables are matched to their headings by position alone. Each employee row is name, number,
// one value for each shown column and the check text, so a column added to the headings needs a
// cell in the people, missing and total rows as well.
json recon_report(const db::Row& company, const Reconciliation& rec) {
    json columns = json::array({"Employee", "Employee number"});
    for (const auto& [k, label] : rec.cols)
        columns.push_back(label);
    columns.push_back("Check");
    json rows = json::array();
    for (const auto& p : rec.people) {
        json row = json::array({p.name, p.number});
        for (const auto& [k, label] : rec.cols)
            row.push_back(p.vals.at(k));
        row.push_back(p.flags.empty() ? std::string("OK") : text::join(p.flags, "; "));
        rows.push_back(row);
    }
    for (const auto& m : rec.missing) {
        json row = json::array({m.name, m.number});
        // Blank cells, not zeros, fill the amounts: nothing was entered for this person, and the
        // message still lands under "Check".
        for (std::size_t i = 0; i < rec.cols.size(); ++i)
            row.push_back("");
        row.push_back("Missing: no pay before Tallyworth entered (hired " + m.hire_date + ")");
        rows.push_back(row);
    }
    json totals = json::array({"TOTAL", ""});
    for (const auto& [k, label] : rec.cols)
        totals.push_back(rec.totals.at(k));
    totals.push_back("");

    json qrows = json::array();
    for (const auto& q : rec.quarters)
        qrows.push_back(json::array({fmt::format("Q{}", q.q), q.l2, q.l3, q.l5a_wages, q.l5a,
                                     q.l5b_tips, q.l5b, q.l5c_wages, q.l5c, q.l5d, q.l6, q.mi}));
    json qtotals = json::array({"YEAR"});
    // The same order as the quarter rows above and the headings below; a line moved in one place
    // must be moved in all three.
    for (const char* k :
         {"l2", "l3", "l5a_wages", "l5a", "l5b_tips", "l5b", "l5c_wages", "l5c", "l5d", "l6", "mi"})
        qtotals.push_back(rec.qtot.at(k));

    json notes = json::array(
        {"Pay before Tallyworth: the wages and taxes paid with your old payroll system, as "
         "Tallyworth has them. The 941 figures are figured from these wages; your old 941 may "
         "differ by a few cents."});
    // Three cases: confirmed and still the same, confirmed but changed since, and never confirmed.
    // The name is left out when none was stored.
    if (rec.status && !rec.status->changed)
        notes.push_back("Confirmed as matching the old system on " + rec.status->at +
                        (rec.status->who.empty() ? "" : " by " + rec.status->who) + ".");
    else if (rec.status)
        notes.push_back("Confirmed on " + rec.status->at +
                        ", but the figures have changed since then: check them again.");
    else
        notes.push_back("Not confirmed yet.");

    const json sections = json::array(
        {{{"kind", "table"},
          {"heading", fmt::format("Each employee, year to date {}", rec.year)},
          {"columns", columns},
          {"rows", rows},
          {"totals", totals}},
         {{"kind", "table"},
          {"heading",
           "Company totals by quarter (compare with your old Form 941s and Michigan returns)"},
          {"columns", json::array({"Quarter", "941 line 2 wages", "941 line 3 federal tax",
                                   "941 line 5a SS wages", "5a tax (12.4%)", "941 line 5b SS tips",
                                   "5b tax (12.4%)", "941 line 5c Medicare wages", "5c tax (2.9%)",
                                   "5d Additional Medicare", "Line 3 + 5a + 5b + 5c + 5d",
                                   "Michigan withholding"})},
          {"rows", qrows},
          {"totals", qtotals}}});
    // Only the company's name: the report needs no other column of its row.
    return {{"title", fmt::format("Earlier pay check {}", rec.year)},
            {"company", {{"name", db::column_text(company, "name")}}},
            {"subtitle", fmt::format("Pay before Tallyworth, year to date {}", rec.year)},
            {"sections", sections},
            {"demo", db::number_or_zero(company, "is_demo") != 0},
            {"notes", notes},
            {"generated", local_time::now("%Y-%m-%d %H:%M")}};
}

void confirm_recon(db::Connection& conn, const db::Row& company, int year, dates::Date today,
                   std::string_view shown) {
    // Someone signed in to the program is named first; the Windows user stands in when nobody is.
    std::string who = audit::signed_in_user();
    if (who.empty())
        who = audit::windows_user();
    const std::string at = local_time::now("%Y-%m-%d %H:%M");
    const std::int64_t cid = company.integer("id");

    // The write lock comes first: the figures read below are the ones the confirmation keeps.
    db::Transaction tx(conn);
    // Runs inside the transaction, so its fingerprint is that of the rows as they stand when the
    // confirmation is written.
    const Reconciliation rec = reconcile(conn, company, year, today);
    // Both refusals come before anything is written.
    if (rec.fp != shown)
        throw UserError(std::string(FIGURES_CHANGED));
    // This needs its own test: a year without rows has a fingerprint too, starting "0:", and it
    // can match the one shown.
    if (rec.people.empty())
        throw UserError(fmt::format("There is no pay before Tallyworth for {} to confirm.", year));
    const double gross = rec.totals.count("gross") ? rec.totals.at("gross") : 0.0;
    const json record = {{"at", at}, {"who", who}, {"fp", rec.fp}};
    // Written directly: the settings helper commits, and the history row belongs to this change.
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {recon_key(cid, year), stored_json::dumps(record)});
    audit::Entry e;
    e.company_id = cid;
    e.entity = "prior_wages";
    e.field = "earlier_pay_checked";
    const std::size_t n = rec.people.size();
    e.new_value =
        fmt::format("{}: {}, gross {}", year, text::counted(static_cast<long long>(n), "employee"),
                    money::dollars(gross));
    e.note = fmt::format(
        "Pay before Tallyworth for {} confirmed: these figures match the old payroll system", year);
    // Logged before the commit, so the confirmation and its history row are kept together or not
    // at all.
    audit::log(conn, "import", e);
    tx.commit();
}

} // namespace tw::prior
