/*
 * Builds the year-to-date record that later steps of the line figure from, such as the
 * unemployment wage bases and the vacation accrual, and checks the tax table for amounts this
 * employee needs. year_to_date takes the employee's own totals, adds those of the same person's
 * other records, takes off wages repaid in cash, and only then writes the record to the state.
 * table_checks runs last and adds to the line's warnings and blocks without changing a figure.
 */
#include "engine/line/ytd.hpp"

#include <algorithm>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

// A null or non-object record gives nullptr, so calls can be nested to walk down a path and a
// missing step anywhere ends in nullptr instead of an exception.
const json* member(const json* record, std::string_view key) {
    if (!record || !record->is_object())
        return nullptr;
    auto it = record->find(key);
    return it == record->end() ? nullptr : &*it;
}

// Entries that aren't text are passed over, and a missing list counts as one without the value.
bool list_has(const json* list, std::string_view value) {
    if (!list || !list->is_array())
        return false;
    return std::any_of(list->begin(), list->end(), [&](const json& v) {
        return v.is_string() && v.get<std::string>() == value;
    });
}

using db::column_text;

// A missing column reads as 0, which repaid_before takes as a company that isn't stored.
std::int64_t whole(const db::Row& row, std::string_view column) {
    return row.has(column) ? numbers::whole_number(db::value_json(row[column])) : 0;
}

// Wages the employee repaid outside payroll earlier in the year came off the year's wages, so the
// wage bases and the Additional Medicare threshold a later check figures from count them off too.
// A payroll's figuring read them once for all its lines; a line on its own reads them here.
void repaid_before(const LineArgs& a, std::int64_t emp_id, const std::string& pay_date,
                   YtdTotals& totals) {
    const std::int64_t company_id = whole(a.company, "id");
    if (company_id == 0 || pay_date.size() < 10)
        return;
    // Fields that the totals don't hold are skipped, so a repayment can't add a new field. Wages
    // of 5,000.00 with 300.00 repaid become 4,700.00, rounded to cents after each repayment.
    const auto take_off = [&totals](const corrections::CashWages& w) {
        for (const auto& [field, down] : w.figures)
            if (down != 0.0 && totals.has(field))
                totals.set(field, rounding::r2(totals.get(field) - down));
    };
    // A list that was read but is empty still counts as an answer: nothing is taken off and the
    // database isn't asked again.
    if (const auto* read =
            a.reads ? a.reads->repaid_cash_of(company_id, emp_id, pay_date) : nullptr) {
        for (const auto& w : *read)
            take_off(w);
        return;
    }
    // The query covers the whole company from January 1 of the pay date's year, so the rows of
    // other employees are filtered out here.
    for (const auto& w : corrections::same_year_cash(a.conn, {company_id},
                                                     pay_date.substr(0, 4) + "-01-01", pay_date))
        if (w.employee_id == emp_id)
            take_off(w);
}

} // namespace

json ytd_record(const YtdTotals& totals) {
    json out = json::object();
    for (const auto& [field, value] : totals.sums)
        out[field] = value;
    // "n" is the count the vacation step reads as the number of checks before this one. It is
    // written after the sums so that no summed field can replace it.
    out["n"] = totals.n;
    return out;
}

void table_checks(const json& tt_doc, std::int64_t table_year, const db::Row& emp,
                  std::vector<std::string>& warnings, std::vector<std::string>& blocks) {
    const bool nra = db::flag(emp, "nra");
    const std::string year = std::to_string(table_year);
    if (nra && list_has(member(member(&tt_doc, "auto"), "carried_paths"), "federal.nra_addition"))
        warnings.emplace_back("The nonresident-alien addition in this tax table was carried "
                              "forward from last year (the automatic update doesn't read it). "
                              "Check it against this year's Pub 15-T.");
    const json* carried = member(&tt_doc, "_extras_carried");
    const json* sections = member(carried, "sections");
    if (list_has(sections, "hsa_limits") || list_has(sections, "retirement_limits")) {
        // The year may be stored as text, as a whole number or as another number. Each is turned
        // into text, and anything else leaves it empty for the general wording below.
        const json* from = member(carried, "from_year");
        std::string from_text;
        if (from && from->is_string())
            from_text = from->get<std::string>();
        else if (from && from->is_number_integer())
            from_text = std::to_string(from->get<std::int64_t>());
        else if (from && from->is_number())
            from_text = numbers::shortest_text(from->get<double>());
        if (from_text.empty())
            from_text = "an earlier year";
        warnings.push_back("The 401(k)/HSA limits in the " + year +
                           " tax table were carried forward from " + from_text +
                           " - check them against this year's IRS limits.");
    }
    if (nra) {
        const json* annual = member(member(member(&tt_doc, "federal"), "nra_addition"), "annual");
        std::optional<double> amount;
        // A boolean is kept away from the number reader, so it counts as no amount. A missing
        // amount and an amount of 0 both block the line, since either would leave the withholding
        // without the addition.
        if (annual && !annual->is_boolean())
            amount = numbers::read_number(*annual);
        if (!amount || *amount == 0.0) {
            // Stripping removes the space left over when the first or last name is empty.
            const std::string name =
                text::strip(column_text(emp, "first_name") + " " + column_text(emp, "last_name"));
            blocks.push_back(name + " is marked as a nonresident alien, but the " + year +
                             " tax table has no 'federal.nra_addition' amount (IRS Pub 15-T, "
                             "Withholding Adjustment for Nonresident Alien Employees). Add it to "
                             "the tax table (Tax Tables page) or ask your accountant before "
                             "paying.");
        }
    }
}

void year_to_date(const LineArgs& a, const RoundArgs&, LineState& st) {
    const std::vector<std::string>& fields = ytd_step_fields();
    const std::int64_t emp_id = whole(a.emp, "id");
    const std::int64_t run_id = whole(a.run, "id");
    const std::string pay_date = column_text(a.run, "pay_date");
    // Totals read ahead for the payroll are used when they hold this employee, date and run;
    // otherwise the database is asked for the same fields.
    std::optional<YtdTotals> read;
    if (a.reads)
        read = a.reads->ytd.find(emp_id, pay_date, run_id, fields);
    YtdTotals totals =
        read ? std::move(*read) : ytd_totals(a.conn, emp_id, pay_date, run_id, fields);
    totals = add_same_person_ytd(a.conn, a.company, emp_id, run_id, pay_date, totals);
    // Repayments come off after the same person's other records are added and before the record is
    // made. ytd_record copies the sums, so a later change to totals wouldn't reach st.ytd.
    repaid_before(a, emp_id, pay_date, totals);
    st.ytd = ytd_record(totals);
    table_checks(a.tt_info.data, a.tt_info.year, st.emp, st.warnings, st.blocks);
}

} // namespace tw::engine
