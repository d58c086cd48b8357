/*
 * Turns a run of days into a spreadsheet of hours per employee and reads a filled-in one back.
 * Going out, sheet_rows joins the employees with their stored days and workbook passes those rows
 * to the xlsx writer as JSON. Coming in, import_sheet recognises the day columns through
 * day_column, finds the employee of a row through match and saves the typed values day by day,
 * then refreshes the drafts. Both directions rest on KINDS: a heading is written as ISO date,
 * space and label, and day_column accepts it because the label in small letters equals the key.
 */
#include "files/hours_sheet.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "engine/run/timesheet.hpp"
#include "files/fileread.hpp"
#include "output/xlsx/report_workbook.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::hours_sheet {

namespace {

// The six ASCII blanks are listed by hand, so the answer depends on no locale and bytes above 127
// in UTF-8 text are never blanks.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Names and locations are matched trimmed and with capitals ignored (ASCII, as the location
// scope of a sign-in is).
std::string folded(std::string_view s) {
    return text::lower(text::strip(s));
}

// A day column found in the heading row; pos indexes both the heading and the cells of a data row.
struct Column {
    std::size_t pos;
    std::string date; // YYYY-MM-DD, a calendar date
    std::string kind;
};

struct Employee {
    std::int64_t id;
    std::string first, last;
};

// Employees by trimmed number, or by "first last" trimmed and in small letters.
using Index = std::map<std::string, std::vector<Employee>>;

// The one employee a row names, or why it names none (no line for a row without number or
// name): the number first, the name when the number matches no one.
struct Match {
    // Points into the vectors of the index that match was given, so that index must outlive it and
    // stay unchanged.
    const Employee* emp = nullptr;
    std::string problem;
};
// A shared number ends the search at once, even when the row also has a name. Only a number that
// nobody holds falls through to the name. Both texts must arrive trimmed, since the index keys
// are.
Match match(const Index& by_num, const Index& by_name, const std::string& num,
            const std::string& name) {
    if (!num.empty())
        if (auto it = by_num.find(num); it != by_num.end()) {
            if (it->second.size() > 1)
                return {nullptr, num + ": two employees have that number; fix the numbers, or "
                                       "leave the number out and give the name."};
            return {&it->second.front(), ""};
        }
    if (!name.empty())
        if (auto it = by_name.find(text::lower(name)); it != by_name.end()) {
            if (it->second.size() > 1)
                return {nullptr, name + ": two employees have that name; add the employee number."};
            return {&it->second.front(), ""};
        }
    if (name.empty() && num.empty())
        return {};
    return {nullptr, (name.empty() ? num : name) + ": not found in this company (skipped)."};
}

// Gives a reference into t so the caller can assign through it. Any kind but worked and sick lands
// on vacation, so pass only keys that day_column returned.
std::optional<std::string>& field(timesheet::Typed& t, const std::string& kind) {
    if (kind == "worked")
        return t.worked;
    if (kind == "sick")
        return t.sick;
    return t.vacation;
}

} // namespace

std::vector<std::string> locations(db::Connection& conn, std::int64_t company_id) {
    // The set sorts and also merges values that differ only in outer blanks, which DISTINCT keeps
    // apart. "Main" and "main" remain two entries.
    std::set<std::string> found;
    for (const auto& row : conn.query("SELECT DISTINCT location FROM employees WHERE company_id = "
                                      "? AND active = 1",
                                      {company_id})) {
        std::string loc = text::strip(row.text("location"));
        if (!loc.empty())
            found.insert(std::move(loc));
    }
    return {found.begin(), found.end()};
}

// Traced: " 2026-11-16  Worked " skips one blank, takes ten characters as the date, skips two
// blanks, drops the last one and returns {"2026-11-16", "worked"}. Only the shape of the date is
// tested, so 2026-02-30 passes.
std::optional<DayColumn> day_column(std::string_view name) {
    std::size_t i = 0;
    const std::size_t n = name.size();
    while (i < n && blank(name[i]))
        ++i;
    // i never exceeds n, so the unsigned difference can't wrap, and the loop below may read ten
    // characters.
    if (n - i < 10)
        return std::nullopt;
    for (std::size_t k = 0; k < 10; ++k)
        if ((k == 4 || k == 7) ? name[i + k] != '-' : !digit(name[i + k]))
            return std::nullopt;
    const std::string date(name.substr(i, 10));
    std::size_t j = i + 10;
    while (j < n && blank(name[j]))
        ++j;
    // No blank after the date, as in "2026-11-16Worked", means no day column.
    if (j == i + 10)
        return std::nullopt;
    std::size_t end = n;
    while (end > j && blank(name[end - 1]))
        --end;
    const std::string word = text::lower(name.substr(j, end - j));
    // The whole remainder must equal a key: "worked hours" is refused, and so is a date with
    // nothing after it.
    for (const auto& k : KINDS)
        if (word == k.key)
            return DayColumn{date, word};
    return std::nullopt;
}

std::vector<db::Row> for_location(const std::vector<db::Row>& emps, std::string_view location) {
    if (location.empty())
        return emps;
    // A location of blanks only is not empty, so it folds to "" here and selects the employees
    // without a location.
    const std::string want = folded(location);
    std::vector<db::Row> out;
    for (const auto& e : emps)
        if (folded(e.has("location") ? e.text("location") : "") == want)
            out.push_back(e);
    return out;
}

std::vector<SheetRow> sheet_rows(db::Connection& conn, const db::Row& company,
                                 const std::vector<dates::Date>& days, std::string_view location) {
    // front() and back() below are undefined on an empty vector.
    if (days.empty())
        throw std::invalid_argument("an hours sheet needs at least one day");
    const dates::Date first = days.front(), last = days.back();
    const auto emps = for_location(timesheet::employees_for(conn, company, first, last), location);
    const auto stored = timesheet::days_for(conn, company.integer("id"), first, last);

    std::vector<SheetRow> rows;
    SheetRow head{std::string("Employee number"), std::string("Employee"), std::string("Location")};
    // The columns run day by day and, within a day, in KINDS order; the data rows below must loop
    // the same way to stay under their headings. Seven days make 3 + 7 * 3 = 24 columns.
    for (const auto d : days)
        for (const auto& k : KINDS)
            head.emplace_back(dates::iso(d) + " " + k.label);
    rows.push_back(std::move(head));
    for (const auto& e : emps) {
        SheetRow row{e.text("employee_number"), e.text("first_name") + " " + e.text("last_name"),
                     e.text("location")};
        for (const auto d : days) {
            const auto it = stored.find({e.integer("id"), dates::iso(d)});
            const timesheet::Day day = it == stored.end() ? timesheet::Day{} : it->second;
            for (const auto& k : KINDS) {
                // Zero is written as empty text, and the import skips empty cells, so sending back
                // an untouched sheet doesn't type zeros into the Timesheet.
                const double v = day.get(k.key);
                if (v == 0)
                    row.emplace_back(std::string());
                else
                    row.emplace_back(v);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string workbook(db::Connection& conn, const db::Row& company,
                     const std::vector<dates::Date>& days, std::string_view location) {
    // This call comes first because it refuses an empty list of days, on which days.front() below
    // relies.
    const auto rows = sheet_rows(conn, company, days, location);
    nlohmann::ordered_json raw = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
        auto line = nlohmann::ordered_json::array();
        // visit pushes the value in its own type, so hours stay JSON numbers and don't become
        // text.
        for (const auto& c : r)
            std::visit([&](const auto& v) { line.push_back(v); }, c);
        raw.push_back(std::move(line));
    }
    nlohmann::ordered_json report;
    report["title"] = "Hours " + dates::iso(days.front());
    report["raw_rows"] = std::move(raw);
    report["company"] = {{"name", company.text("name")}};
    report["sections"] = nlohmann::ordered_json::array();
    return xlsx::report_workbook(report);
}

fileread::Table read_table(std::string_view filename, std::string_view data) {
    fileread::ReadOptions opts;
    opts.max_bytes = MAX_BYTES;
    opts.max_rows = MAX_ROWS;
    return fileread::read_table(filename, data, opts);
}

Imported import_sheet(db::Connection& conn, const db::Row& company,
                      const std::optional<users::SignedIn>& who, std::string_view filename,
                      std::string_view data) {
    // The days are committed here before the drafts are brought up to date.
    if (conn.in_transaction())
        throw std::logic_error("import_sheet commits its own work; call it outside a transaction");
    const fileread::Table table = read_table(filename, data);

    std::vector<std::string> names;
    for (const auto& h : table.header)
        names.push_back(text::strip(h));
    std::vector<Column> cols;
    for (std::size_t pos = 0; pos < names.size(); ++pos)
        if (auto dc = day_column(names[pos])) {
            // One impossible date refuses the whole file, before the transaction opens and
            // anything is saved.
            if (!dates::read_date(dc->date))
                throw UserError("The column '" + names[pos] + "' has a date that doesn't exist (" +
                                dc->date + ").");
            cols.push_back({pos, dc->date, dc->kind});
        }
    if (cols.empty())
        throw UserError("This isn't a Tallyworth hours sheet: no columns like '2026-11-16 "
                        "Worked'. Make the sheet with Download the hours sheet, fill it in and "
                        "import that file.");
    // The first column with each name is used; a later one of the same name is ignored.
    std::optional<std::size_t> num_col, name_col;
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
        const std::string low = text::lower(names[pos]);
        if (low == "employee number" && !num_col)
            num_col = pos;
        if (low == "employee" && !name_col)
            name_col = pos;
    }

    // An employee number isn't unique in the data: every holder is kept, so a shared one is
    // reported rather than one of them chosen. Only the employees the sign-in sees are looked
    // for: someone at another location is not found, as someone who doesn't exist, and is
    // never named back.
    Index by_num, by_name;
    for (const auto& r : users::scoped_employees(conn, who, company.integer("id"))) {
        const Employee e{r.integer("id"), r.text("first_name"), r.text("last_name")};
        if (const std::string num = text::strip(r.text("employee_number")); !num.empty())
            by_num[num].push_back(e);
        by_name[folded(e.first + " " + e.last)].push_back(e);
    }

    // A missing column or a row shorter than the heading reads as an empty cell.
    auto cell = [](const fileread::Row& row, std::optional<std::size_t> pos) {
        return pos && *pos < row.size() ? text::strip(row[*pos]) : std::string();
    };
    Imported out;
    db::Transaction tx(conn);
    for (const auto& row : table.rows) {
        const std::string num = cell(row, num_col), name = cell(row, name_col);
        const Match m = match(by_num, by_name, num, name);
        if (!m.problem.empty())
            out.problems.push_back(m.problem);
        // A row with neither number nor name gets here without a problem line and is passed over
        // quietly.
        if (!m.emp)
            continue;
        const Employee* emp = m.emp;
        // Dates in order; a later column of the same date and kind wins.
        std::map<std::string, timesheet::Typed> per_day;
        // Empty cells are skipped before field is called, so they neither wipe an earlier
        // duplicate column's value nor create an entry for the date. A date without any typed
        // value is therefore never saved.
        for (const auto& c : cols)
            if (std::string v = cell(row, c.pos); !v.empty())
                field(per_day[c.date], c.kind) = std::move(v);
        for (const auto& [date, typed] : per_day) {
            // Its own savepoint, so a refused day leaves nothing behind whatever the refusal.
            db::Transaction day_tx(conn);
            try {
                timesheet::save_day(conn, company, who, emp->id, dates::parse_date(date), typed);
                day_tx.commit();
                ++out.saved;
            } catch (const UserError& e) {
                day_tx.rollback();
                out.problems.push_back(emp->first + " " + emp->last + ", " + date + ": " +
                                       e.what());
            }
        }
    }
    tx.commit();

    // The range comes from the sheet's columns, not from the days saved: with columns for the 16th
    // to the 22nd and only the 18th saved, drafts for all seven days are refreshed. Comparing text
    // orders the dates correctly because they are YYYY-MM-DD.
    if (out.saved > 0) {
        const auto [lo, hi] =
            std::minmax_element(cols.begin(), cols.end(),
                                [](const Column& a, const Column& b) { return a.date < b.date; });
        out.first = dates::parse_date(lo->date);
        out.last = dates::parse_date(hi->date);
        engine::apply_timesheet_to_drafts(conn, company, *out.first, *out.last);
    }
    return out;
}

} // namespace tw::hours_sheet
