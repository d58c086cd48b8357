// The report record every report builder makes and every report writer draws (the page, the
// PDF, the CSV and Excel files, the accountant's send-outs, the official-forms filler), the
// catalogue of report kinds, and the small helpers the builders share.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "output/figures/scope.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {

// A report that doesn't exist: an unknown kind, a kind asked for without what it needs (the
// earnings record without its employee), or a person who isn't of the company asked about.
// The report pages answer it "Unknown report" with status 404.
class UnknownReport : public std::runtime_error {
public:
    explicit UnknownReport(const std::string& what) : std::runtime_error(what) {}
};

// One cell: empty, a whole number (a count written as it stands), an amount in dollars (shown
// with two decimals) or text (ISO dates inside it shown in the chosen style by the page and PDF).
using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using CellRow = std::vector<Cell>;

enum class SectionKind { table, kv };

// A "table" section has columns, rows of as many cells and an optional totals row set apart; a
// "kv" section has rows of [label, value, note] (the note "" when there is none).
struct Section {
    std::string heading;
    SectionKind kind = SectionKind::table;
    std::vector<std::string> columns;
    std::vector<CellRow> rows;
    std::optional<CellRow> totals;
};

// What a report shows of its company: only the lines its heading prints, never the bank
// numbers the companies row also holds.
struct ReportCompany {
    std::int64_t id = 0;
    std::string name, address, city, state, zip, ein;
};

struct Report {
    std::string title;
    std::string subtitle;
    ReportCompany company;
    bool demo = false;
    std::vector<Section> sections;
    std::vector<std::string> notes;
    std::string generated; // local "YYYY-MM-DD HH:MM" when made
    // The official form's figures by its own line keys, set only by the worksheets of forms.
    std::optional<nlohmann::ordered_json> form;
    // The names of the companies of a shared EIN, in id order; empty when it isn't shared.
    std::vector<std::string> employer_companies;
};

// The record as the writers take it: title, subtitle, company, demo, sections, notes,
// generated, then form and employer_companies when set. Whole numbers stay whole, amounts stay
// floating point, so the CSV writes a count as "4" and an amount as "0.0".
nlohmann::ordered_json to_json(const Report& report);
// The record to_json wrote, read back: to_json(from_json(j)) is j for every j it made, a whole
// number a whole number, an amount an amount. A key left out (a return kept without its heading)
// reads as the record's default. std::invalid_argument for what to_json never writes.
Report from_json(const nlohmann::ordered_json& j);

// ---- The catalogue ----

struct ReportKind {
    std::string_view key;
    std::string_view title;
};
// The report kinds that can be asked for, in menu order.
extern const std::array<ReportKind, 13> REPORTS;
// The kinds that are worksheets of an official form or agency filing.
extern const std::array<std::string_view, 6> WORKSHEET_KINDS;
// The kinds figured once for every company sharing the company's EIN.
extern const std::array<std::string_view, 7> EMPLOYER_KINDS;

// The title of a report kind; none for a kind that isn't one.
std::optional<std::string_view> report_title(std::string_view kind);
bool is_worksheet_kind(std::string_view kind);
bool is_employer_kind(std::string_view kind);

extern const char* const WORKSHEET_NOTE;
// Filled by employer_note: the EIN as NN-NNNNNNN and the companies' names joined by " + ".
extern const char* const EMPLOYER_NOTE;
// Filled by mi_paid_unknown with the words naming the lines left blank.
extern const char* const MI_PAID_UNKNOWN;

// EMPLOYER_NOTE for a stored EIN (its digits) and the companies' names in id order.
std::string employer_note(std::string_view ein, const std::vector<std::string>& names);
// MI_PAID_UNKNOWN naming the lines left blank ("Lines 10 to 14 of the official form are").
std::string mi_paid_unknown(std::string_view lines);
// Puts WORKSHEET_NOTE first in the notes unless it is there already.
void add_worksheet_note(Report& report);

// A pay line's Form 941 liability on the alias `pl`: income tax withheld, both shares of social
// security and Medicare, and Additional Medicare.
inline constexpr const char* LIAB_941 =
    "(pl.fit + pl.ss + pl.er_ss + pl.medicare + pl.er_medicare + pl.addl_medicare)";
// The pay-line figures that are pre-tax deductions, in order.
extern const std::vector<std::string> PRETAX_DED;

// ---- Helpers every builder shares ----

// A new record for `company` (a companies row): the title and subtitle given, demo from the
// company's is_demo, no sections or notes, and the local time now.
Report base(const db::Row& company, std::string title, std::string subtitle);

// An employee's name as every report writes it: "Novak, Ann", or "Novak, Ann (#1042)" when the
// employee number holds more than blanks. `row` has last_name, first_name and maybe
// employee_number.
std::string name(const db::Row& row);
std::string name(std::string_view last, std::string_view first, std::string_view number);

// The first and last day of a month (1 to 12) as YYYY-MM-DD; std::invalid_argument outside.
std::pair<std::string, std::string> month_range(int year, int month);

// The year of the earliest finished payroll of the scope, of any run type, but never later than
// `fallback`; `fallback` when there is none.
int first_pay_year(db::Connection& conn, const Scope& company_ids, int fallback);

// The tax table for a tax year's figures still to be paid: the one in force on December 31 of
// the year (for a year before every table, the earliest; its exact_year then says so). Fails as
// the lookup does. A figure of pay already paid reads tt_for_span instead.
taxtables::TableRecord tt_for_year(db::Connection& conn, int year);

// The tax table the scope's finished paychecks of a span (YYYY-MM-DD, both days in) were figured
// with: the one of the latest paid of them (by pay date, then payroll, then line) that names its
// table, however it was superseded, edited or rolled back since, so a return reads the rates and
// bases its checks were paid on whatever is installed later. A span without such a check (none
// yet, or only pay before this program and the old program's checks) reads tt_for_year of the
// span's last day.
taxtables::TableRecord tt_for_span(db::Connection& conn, const Scope& company_ids,
                                   const std::string& first, const std::string& last);

// The year's social security wage base of the scope's paychecks: the one of the table they were
// figured with (tt_for_span of the year), or for a year whose checks name no table of its own
// the base imported::bases gives it.
double ss_wage_base_paid(db::Connection& conn, const db::Row& company, const Scope& company_ids,
                         int year);

} // namespace tw::reports
