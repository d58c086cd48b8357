/*
 * Reads back which W-2s of a year were made, sent or marked filed, and works out whose W-2s an
 * unfinished payroll would change. run_change takes the year from the payroll's pay date and the
 * employees from paid_by; made gathers the year's records from the change log, the sent log and
 * the filed marks; change_of matches the two. In a Made, an empty day or a missing employee means
 * nothing was recorded, and the later tests rely on that. years_made is the coarser question asked
 * of many years at once. All of it only reads the database.
 */
#include "output/w2/made.hpp"

#include <fmt/format.h>

#include <set>

#include "core/dates.hpp"
#include "output/reports/filings.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "output/w2/mail.hpp"

namespace tw::w2forms {

namespace {

// A stamp of the change history or the sent log as the day a person reads.
std::string day_of(const std::string& at) {
    // The first ten characters are taken as the date. A shorter stamp gives an empty day, which
    // of_everyone reads as nothing made.
    return at.size() >= 10 ? dates::us(std::string_view(at).substr(0, 10)) : std::string();
}

} // namespace

// The text serves as a key: made and years_made look for notes equal to it, so a change of wording
// would hide the copies already logged under the old one.
std::string copies_log_note(int year) {
    return fmt::format("W-2 copies for {}", year);
}

Made made(db::Connection& conn, std::int64_t company_id, int year) {
    return made(conn, company_id, year, filings::filed(conn, company_id));
}

Made made(db::Connection& conn, std::int64_t company_id, int year, const filings::Marks& marks) {
    Made m;
    m.file_on = efw2_made_on(conn, company_id, year);
    // Copies with whole SSNs were written down before copies of every kind were: they count as
    // copies of everyone, since they don't say whose.
    for (const auto& r :
         conn.query("SELECT employee_id, MAX(at) AS at FROM change_log WHERE company_id = ? AND "
                    "((kind = 'w2' AND note = ?) OR (kind = 'viewed' AND note = ?)) "
                    "GROUP BY employee_id",
                    {company_id, copies_log_note(year),
                     fmt::format("W-2 copies with full SSNs for {}", year)})) {
        // Rows without an employee fall into one group, since GROUP BY puts nulls together; that
        // group's latest stamp stands for copies of everyone.
        if (r.is_null("employee_id"))
            m.copies_on = day_of(r.text("at"));
        else
            m.one_copy[r.integer("employee_id")] = day_of(r.text("at"));
    }
    // An employee whose row here has another status than "sent" is left out, so a lookup in
    // `emailed` finds nothing for them.
    for (const auto& [employee_id, row] : w2mail::last_status(conn, company_id, year))
        if (row.text("status") == "sent")
            m.emailed[employee_id] = day_of(row.text("sent_at"));
    const std::string key = std::to_string(year);
    // Marks are keyed by form and year as text, for example "w2" with "2026".
    if (const auto f = marks.find({"w2", key}); f != marks.end())
        m.filed_on = dates::us(f->second.filed_date);
    if (const auto f = marks.find({"miw2", key}); f != marks.end())
        m.mi_filed_on = dates::us(f->second.filed_date);
    return m;
}

std::set<int> years_made(db::Connection& conn, std::int64_t company_id,
                         const std::vector<int>& years) {
    std::set<int> out;
    // Without years there would be no notes, and the IN list below would be empty.
    if (years.empty())
        return out;
    // The change history's notes of each year's copies and file, in one statement.
    std::map<std::string, int> year_of_note;
    // Maps each possible note back to its year, so one query can serve them all. A year given
    // twice adds nothing, because emplace keeps the first entry.
    for (const int y : years)
        for (std::string note :
             {copies_log_note(y), fmt::format("W-2 copies with full SSNs for {}", y),
              efw2_log_note(y)})
            year_of_note.emplace(std::move(note), y);
    std::string marks;
    db::Params params{company_id};
    // Placeholders and parameters grow together and follow the company id, whose placeholder comes
    // first in the statement. Three notes give "?, ?, ?" and four parameters.
    for (const auto& [note, y] : year_of_note) {
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(note);
    }
    for (const auto& r : conn.query("SELECT DISTINCT note FROM change_log WHERE company_id = ? AND "
                                    "kind IN ('w2', 'viewed') AND note IN (" +
                                        marks + ")",
                                    params))
        if (const auto it = year_of_note.find(r.text("note")); it != year_of_note.end())
            out.insert(it->second);
    const std::set<int> asked(years.begin(), years.end());
    // The query covers all the company's years, so those not asked about are sifted out here. Any
    // sent row counts, while made goes by the single row last_status gives for an employee; a year
    // listed here may therefore still turn out empty in made.
    for (const auto& r : conn.query("SELECT DISTINCT year FROM w2_sent_log WHERE company_id = ? "
                                    "AND status = 'sent'",
                                    {company_id}))
        if (const int y = static_cast<int>(r.integer("year")); asked.contains(y))
            out.insert(y);
    for (const auto& [form_key, filing] : filings::filed(conn, company_id))
        if (form_key.first == "w2" || form_key.first == "miw2")
            for (const int y : years)
                if (form_key.second == std::to_string(y))
                    out.insert(y);
    return out;
}

namespace {

// The lines of a payroll that pay anything, or withhold or deduct anything, with their employee.
const char* const PAID_LINES =
    "FROM pay_lines pl JOIN employees e ON e.id = pl.employee_id WHERE pl.run_id = ? AND "
    "(ABS(COALESCE(pl.gross, 0)) > 0.004 OR ABS(COALESCE(pl.total_taxes, 0)) > 0.004 OR "
    "ABS(COALESCE(pl.total_deductions, 0)) > 0.004)";

// These four records name no employee, so each is taken to cover everybody.
bool of_everyone(const Made& m) {
    return !m.copies_on.empty() || !m.file_on.empty() || !m.filed_on.empty() ||
           !m.mi_filed_on.empty();
}

} // namespace

// PAID_LINES compares absolute amounts, so a line of -0.01 counts as much as one of 0.01, while a
// remainder of 0.003 or a null doesn't.
std::vector<Person> paid_by(db::Connection& conn, std::int64_t run_id) {
    std::vector<Person> out;
    for (const auto& r : conn.query(std::string("SELECT e.id, e.first_name, e.last_name ") +
                                        PAID_LINES + " ORDER BY e.last_name, e.first_name",
                                    {run_id}))
        out.emplace_back(r.integer("id"), r.text("first_name") + " " + r.text("last_name"));
    return out;
}

// Shares PAID_LINES with paid_by so that the two can't disagree about who is paid; a change to
// that condition reaches both.
bool pays_anyone(db::Connection& conn, std::int64_t run_id) {
    return conn.query_one(std::string("SELECT 1 ") + PAID_LINES + " LIMIT 1", {run_id}).has_value();
}

bool names_anyone(const Made& m) {
    return of_everyone(m) || !m.one_copy.empty() || !m.emailed.empty();
}

std::optional<RunChange> change_of(db::Connection& conn, std::int64_t company_id, int year,
                                   const std::vector<Person>& employees) {
    return change_of(made(conn, company_id, year), year, employees);
}

std::optional<RunChange> change_of(const Made& m, int year, const std::vector<Person>& employees) {
    RunChange change;
    change.year = year;
    const bool everyone = of_everyone(m);
    if (!names_anyone(m))
        return std::nullopt;
    // Sets, so that several employees whose copies were made on the same day give one line and not
    // one each.
    std::set<std::string> one_days, mail_days;
    for (const auto& [id, name] : employees) {
        const auto one = m.one_copy.find(id);
        const auto mail = m.emailed.find(id);
        // Once something covers everyone, each employee given is named; otherwise only those with
        // copies or an e-mail of their own.
        if (!everyone && one == m.one_copy.end() && mail == m.emailed.end())
            continue;
        if (one != m.one_copy.end())
            one_days.insert(one->second);
        if (mail != m.emailed.end())
            mail_days.insert(mail->second);
        change.names.push_back(name);
    }
    // Reached when the W-2s made belong to others: with copies for employee 7 alone, a payroll
    // paying 3 and 9 changes none.
    if (change.names.empty())
        return std::nullopt;
    if (!m.copies_on.empty())
        change.made.push_back("W-2 copies on " + m.copies_on);
    if (!m.file_on.empty())
        change.made.push_back("the W-2 file on " + m.file_on);
    // These days come from the employees given, so copies made for somebody else aren't mentioned.
    for (const auto& d : one_days)
        change.made.push_back("an employee's W-2 copies on " + d);
    for (const auto& d : mail_days)
        change.made.push_back("W-2s e-mailed on " + d);
    if (!m.filed_on.empty())
        change.made.push_back("marked filed with SSA on " + m.filed_on);
    if (!m.mi_filed_on.empty())
        change.made.push_back("the Michigan copies marked filed on " + m.mi_filed_on);
    return change;
}

std::optional<RunChange> run_change(db::Connection& conn, std::int64_t company_id,
                                    std::int64_t run_id) {
    // A payroll of another company, or one in any other status, finds no row and ends as no
    // change.
    const auto run =
        conn.query_one("SELECT pay_date FROM payroll_runs WHERE id = ? AND company_id = ? AND "
                       "status IN ('draft', 'finalizing')",
                       {run_id, company_id});
    const std::string pay_date = run ? run->text("pay_date") : std::string();
    // Also keeps std::stoi below from an empty text, on which it would throw. The pay date must
    // begin with the year: "2027-01-08" asks about the W-2s of 2027.
    if (pay_date.size() < 4)
        return std::nullopt;
    return change_of(conn, company_id, std::stoi(pay_date.substr(0, 4)), paid_by(conn, run_id));
}

} // namespace tw::w2forms
