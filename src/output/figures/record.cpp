/*
 * Holds what reports have in common: starting one from a company row, turning it to JSON and back,
 * the list of report kinds with their standing notes, and the choice of tax table for a span of
 * pay. to_json and from_json are a pair, so a key added or renamed in one must follow in the
 * other. Reading back takes a missing key as blank in nearly every place but throws
 * std::invalid_argument on a value of the wrong type. The tax table comes first from the pay lines
 * themselves and then from the year, and the social security wage base builds on that choice.
 */
#include "output/figures/record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/imported.hpp"
#include "output/figures/kept.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"

namespace tw::reports {

namespace {

using json = nlohmann::ordered_json;

// Whole numbers and decimals stay apart, so a cell comes back from JSON as the type it had. A
// blank cell matches none of the three and becomes null.
json cell_json(const Cell& c) {
    if (const auto* i = std::get_if<std::int64_t>(&c))
        return *i;
    if (const auto* d = std::get_if<double>(&c))
        return *d;
    if (const auto* t = std::get_if<std::string>(&c))
        return *t;
    return nullptr;
}

json row_json(const CellRow& row) {
    // Made as an array from the start, since a default json value is null and an empty row would
    // then be refused by row_of.
    json out = json::array();
    for (const auto& c : row)
        out.push_back(cell_json(c));
    return out;
}

} // namespace

json to_json(const Report& report) {
    // The company's id is not written, so a report read back by from_json does not have it.
    json company = {{"name", report.company.name}, {"address", report.company.address},
                    {"city", report.company.city}, {"state", report.company.state},
                    {"zip", report.company.zip},   {"ein", report.company.ein}};
    json sections = json::array();
    for (const auto& s : report.sections) {
        json sec = {{"heading", s.heading}, {"kind", s.kind == SectionKind::kv ? "kv" : "table"}};
        if (s.kind == SectionKind::table)
            sec["columns"] = s.columns;
        json rows = json::array();
        for (const auto& r : s.rows)
            rows.push_back(row_json(r));
        sec["rows"] = std::move(rows);
        // Totals are written for tables only, as null when there are none. The null is wrapped in
        // json because both arms of the choice need one type.
        if (s.kind == SectionKind::table)
            sec["totals"] = s.totals ? row_json(*s.totals) : json(nullptr);
        sections.push_back(std::move(sec));
    }
    json out = {{"title", report.title},        {"subtitle", report.subtitle},
                {"company", company},           {"demo", report.demo},
                {"sections", sections},         {"notes", report.notes},
                {"generated", report.generated}};
    // These last two keys appear only when there is something to say; from_json takes their
    // absence as no form and no companies.
    if (report.form)
        out["form"] = *report.form;
    if (!report.employer_companies.empty())
        out["employer_companies"] = report.employer_companies;
    return out;
}

namespace {

// The reverse of cell_json. Anything else, such as true, a list or an object, throws, because a
// Cell has no place for it.
Cell cell_of(const json& v) {
    if (v.is_null())
        return std::monostate{};
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float())
        return v.get<double>();
    if (v.is_string())
        return v.get<std::string>();
    throw std::invalid_argument("a report's cell is no number, text or blank");
}

CellRow row_of(const json& v) {
    if (!v.is_array())
        throw std::invalid_argument("a report's row is no list");
    CellRow out;
    out.reserve(v.size());
    for (const auto& c : v)
        out.push_back(cell_of(c));
    return out;
}

// A missing key reads as "", but a key that is there with null or a number throws. The contains
// check must come first: the library does not define reading a missing key from a const object
// with [].
std::string text_at(const json& j, const char* key) {
    if (!j.contains(key))
        return {};
    if (!j[key].is_string())
        throw std::invalid_argument(std::string("a report's ") + key + " is no text");
    return j[key].get<std::string>();
}

// Missing reads as an empty list. One entry that is not text throws for the whole list; none is
// skipped.
std::vector<std::string> texts_at(const json& j, const char* key) {
    std::vector<std::string> out;
    if (!j.contains(key))
        return out;
    if (!j[key].is_array())
        throw std::invalid_argument(std::string("a report's ") + key + " is no list");
    for (const auto& t : j[key]) {
        if (!t.is_string())
            throw std::invalid_argument(std::string("a report's ") + key + " holds no text");
        out.push_back(t.get<std::string>());
    }
    return out;
}

} // namespace

// Builds the report piece by piece into a local, so a throw halfway leaves the caller with no
// partial report. Keys it does not know are ignored.
Report from_json(const json& j) {
    if (!j.is_object())
        throw std::invalid_argument("a report is no object");
    Report out;
    out.title = text_at(j, "title");
    out.subtitle = text_at(j, "subtitle");
    if (j.contains("company")) {
        const json& c = j["company"];
        if (!c.is_object())
            throw std::invalid_argument("a report's company is no object");
        out.company.name = text_at(c, "name");
        out.company.address = text_at(c, "address");
        out.company.city = text_at(c, "city");
        out.company.state = text_at(c, "state");
        out.company.zip = text_at(c, "zip");
        out.company.ein = text_at(c, "ein");
    }
    if (j.contains("demo")) {
        if (!j["demo"].is_boolean())
            throw std::invalid_argument("a report's demo is no yes or no");
        out.demo = j["demo"].get<bool>();
    }
    if (j.contains("sections")) {
        if (!j["sections"].is_array())
            throw std::invalid_argument("a report's sections are no list");
        for (const auto& s : j["sections"]) {
            if (!s.is_object())
                throw std::invalid_argument("a report's section is no object");
            Section sec;
            sec.heading = text_at(s, "heading");
            // The kind is the one text that must be present: a missing one reads as "", which is
            // neither "kv" nor "table", and throws.
            const std::string kind = text_at(s, "kind");
            if (kind != "kv" && kind != "table")
                throw std::invalid_argument("a report's section is of no kind");
            sec.kind = kind == "kv" ? SectionKind::kv : SectionKind::table;
            sec.columns = texts_at(s, "columns");
            if (s.contains("rows")) {
                if (!s["rows"].is_array())
                    throw std::invalid_argument("a report's rows are no list");
                sec.rows.reserve(s["rows"].size());
                for (const auto& r : s["rows"])
                    sec.rows.push_back(row_of(r));
            }
            // A missing key and a null both leave the totals unset, which matches the null to_json
            // writes for a table without totals.
            if (s.contains("totals") && !s["totals"].is_null())
                sec.totals = row_of(s["totals"]);
            out.sections.push_back(std::move(sec));
        }
    }
    out.notes = texts_at(j, "notes");
    out.generated = text_at(j, "generated");
    // The form is taken over as it stands, with no check of its shape here.
    if (j.contains("form"))
        out.form = j["form"];
    out.employer_companies = texts_at(j, "employer_companies");
    return out;
}

// clang-format off
const std::array<ReportKind, 13> REPORTS = {{
    {"summary", "Withholding summary (month / quarter / year)"},
    {"941", "Form 941 quarterly worksheet"},
    {"940", "Form 940 annual FUTA worksheet"},
    {"mi5080", "Michigan 5080 withholding figures"},
    {"mi5081", "Michigan 5081 annual reconciliation"},
    {"uia1028", "Michigan UIA 1028 quarterly wage report"},
    {"w2", "W-2 / W-3 data worksheet"},
    {"deposits", "Tax liability & deposit schedule"},
    {"leave", "Sick & vacation balances"},
    {"earnings", "Employee earnings record"},
    {"checks", "Check register"},
    {"garnish", "Garnishments (amounts withheld, balances, where to send)"},
    {"workcomp", "Workers' comp payroll (for your insurance audit)"},
}};
const std::array<std::string_view, 6> WORKSHEET_KINDS = {"941", "940", "w2", "mi5080", "mi5081",
                                                         "uia1028"};
// The worksheet kinds and "deposits": the deposit schedule is figured for the whole employer but
// is not a worksheet.
const std::array<std::string_view, 7> EMPLOYER_KINDS = {"941", "940", "w2", "mi5080", "mi5081",
                                                        "uia1028", "deposits"};

// add_worksheet_note finds this note again by its full text, so a report stored with an older
// wording would get the new one added beside it. The escaped bytes are a dash in UTF-8.
const char* const WORKSHEET_NOTE =
    "This is a worksheet: copy each number onto the official form or type it into the agency's "
    "website (EFTPS, SSA Business Services Online, Michigan Treasury Online, MiUI). Tallyworth doesn't print the red Copy A or file anything for you \xE2\x80\x94 use Reports > "
    "Year end: W-2s for the employee copies and the EFW2 file you upload to SSA.";
// The placeholders are filled in order, the EIN and then the company names. The text is formatted
// through fmt::runtime, so a placeholder without an argument shows up only as an exception when
// the note is made, not when compiling.
const char* const EMPLOYER_NOTE =
    "One employer: these companies share EIN {}, so this form covers all of them: {}. Companies "
    "with one EIN are figured and filed together (each still has its own payrolls and reports).";
const char* const MI_PAID_UNKNOWN =
    "{} left blank: this period includes pay before Tallyworth, and the Michigan withholding "
    "your earlier payroll provider already paid for it isn't entered yet (Dashboard > Pay from "
    "before Tallyworth, its link Company totals and deposits).";
// clang-format on

const std::vector<std::string> PRETAX_DED = [] {
    // Keeps only the names that are also numeric fields of a pay line, in the order listed here,
    // so code that builds on this list never asks for a field the pay lines lack.
    std::vector<std::string> out;
    for (const char* f : {"ded_401k", "ded_403b", "ded_simple", "ded_125", "ded_hsa"})
        if (std::find(db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end(), f) !=
            db::PAY_LINE_NUM_FIELDS.end())
            out.emplace_back(f);
    return out;
}();

// The key must match exactly. The title returned is a view into REPORTS, which lasts as long as
// the program.
std::optional<std::string_view> report_title(std::string_view kind) {
    for (const auto& k : REPORTS)
        if (k.key == kind)
            return k.title;
    return std::nullopt;
}

bool is_worksheet_kind(std::string_view kind) {
    return std::find(WORKSHEET_KINDS.begin(), WORKSHEET_KINDS.end(), kind) != WORKSHEET_KINDS.end();
}

bool is_employer_kind(std::string_view kind) {
    return std::find(EMPLOYER_KINDS.begin(), EMPLOYER_KINDS.end(), kind) != EMPLOYER_KINDS.end();
}

std::string employer_note(std::string_view ein, const std::vector<std::string>& names) {
    const std::string digits = employer::ein_digits(db::Value(std::string(ein)));
    // The digits 123456789 are shown as 12-3456789. Two digits or fewer are shown without a dash,
    // as there would be nothing after it.
    const std::string shown =
        digits.size() > 2 ? digits.substr(0, 2) + "-" + digits.substr(2) : digits;
    return fmt::format(fmt::runtime(EMPLOYER_NOTE), shown, text::join(names, " + "));
}

std::string mi_paid_unknown(std::string_view lines) {
    return fmt::format(fmt::runtime(MI_PAID_UNKNOWN), lines);
}

// Puts the note ahead of the others and only when it is not there yet, so calling this twice on
// one report is harmless.
void add_worksheet_note(Report& report) {
    if (std::find(report.notes.begin(), report.notes.end(), WORKSHEET_NOTE) == report.notes.end())
        report.notes.insert(report.notes.begin(), WORKSHEET_NOTE);
}

Report base(const db::Row& company, std::string title, std::string subtitle) {
    Report r;
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    // A row selected without its id column gives 0 here and does not fail.
    r.company.id = company.has("id") ? company.integer("id") : 0;
    r.company.name = db::column_text(company, "name");
    r.company.address = db::column_text(company, "address");
    r.company.city = db::column_text(company, "city");
    r.company.state = db::column_text(company, "state");
    r.company.zip = db::column_text(company, "zip");
    r.company.ein = db::column_text(company, "ein");
    r.demo = db::flag(company, "is_demo");
    // Local time to the minute, so two otherwise equal reports made at different times differ in
    // this text.
    r.generated = local_time::now("%Y-%m-%d %H:%M");
    return r;
}

std::string name(std::string_view last, std::string_view first, std::string_view number) {
    // A number of blanks alone counts as none: "12" gives "Last, First (#12)", while "  " gives
    // "Last, First".
    const std::string n = text::strip(number);
    return fmt::format("{}, {}{}", last, first, n.empty() ? std::string() : " (#" + n + ")");
}

std::string name(const db::Row& row) {
    // Both name columns must have been selected, or this throws. The employee number is not
    // checked for, since the name can stand without it.
    if (!row.has("last_name") || !row.has("first_name"))
        throw std::out_of_range("An employee's name needs last_name and first_name.");
    return name(db::column_text(row, "last_name"), db::column_text(row, "first_name"),
                db::column_text(row, "employee_number"));
}

std::pair<std::string, std::string> month_range(int year, int month) {
    const auto [first, last] = dates::month_bounds(year, month);
    return {dates::iso(first), dates::iso(last)};
}

int first_pay_year(db::Connection& conn, const Scope& company_ids, int fallback) {
    const InScope scope = in(company_ids);
    const auto row =
        conn.query_one("SELECT MIN(pay_date) AS first FROM payroll_runs WHERE company_id " +
                           scope.sql + " AND status='final'",
                       scope.params);
    // MIN over no payrolls still returns a row, holding null, so the null check is what catches a
    // company without finished payrolls.
    if (!row || row->is_null("first"))
        return fallback;
    const std::string first = row->text("first");
    const auto year = numbers::read_int(first.substr(0, 4));
    // Never later than the fallback: with a fallback of 2024, a first pay date in 2021 gives 2021
    // and one in 2025 gives 2024. A year that can't be read gives the fallback too.
    return year ? std::min(static_cast<int>(*year), fallback) : fallback;
}

taxtables::TableRecord tt_for_year(db::Connection& conn, int year) {
    // Asks by the year's last day, so a table that takes effect during the year is already in
    // force on the day asked for.
    return taxtables::table_for_date(conn, fmt::format("{}-12-31", year));
}

// Prefers the table the pay was really figured with. When no line in the span names one, or the
// one named can't be found, it falls back to the table of the year in which the span ends:
// 2023-12-01 to 2024-02-29 asks for 2024.
taxtables::TableRecord tt_for_span(db::Connection& conn, const Scope& company_ids,
                                   const std::string& first, const std::string& last) {
    if (const auto id = latest_tax_table(conn, company_ids, first, last))
        if (auto table = taxtables::table_by_id(conn, *id))
            return std::move(*table);
    const auto year = numbers::read_int(last.substr(0, 4));
    if (!year)
        throw std::invalid_argument("A span ends on a YYYY-MM-DD day.");
    return tt_for_year(conn, static_cast<int>(*year));
}

double ss_wage_base_paid(db::Connection& conn, const db::Row& company, const Scope& company_ids,
                         int year) {
    const auto [first, last] = year_range(year);
    // Only the two tax table errors are caught, and both lead on to the imported figures below.
    // Any other exception, such as a database failure, passes to the caller.
    try {
        const taxtables::TableRecord t = tt_for_span(conn, company_ids, first, last);
        // The table found may belong to another year, and its wage base would then be the wrong
        // limit for this one, so it is used only when the years agree.
        if (t.year == year)
            return t.figures.fica.ss_wage_base;
    } catch (const taxtables::NoTaxTable&) {
        // imported::bases has the built-in figures
    } catch (const taxtables::TaxTableError&) {
        // nor for a table without them
    }
    return imported::bases(conn, company, year).ss_wage_base;
}

} // namespace tw::reports
