// An owner's yearly estimate: the federal income and self-employment tax, the Michigan and city
// income tax, what each agency requires for the year and the four installments with the
// payments already made applied to them. A simplified Form 1040-ES and MI-1040ES worksheet; a
// pure calculation over the profile, the entries, the payments and one tax-table document:
// nothing is stored, every view figures it afresh. `estimate_for` gathers those inputs for a
// saved owner.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "output/owners/owners.hpp"
#include "store/db.hpp"
#include "taxes/formulas/selfemp.hpp"

namespace tw::selfemp {

inline constexpr std::string_view DISCLAIMER =
    "This is an ESTIMATE to help you plan, not tax advice. It uses simplified versions of the "
    "Form 1040-ES and MI-1040ES worksheets and only the amounts you entered. Your actual tax "
    "depends on your whole return. Check the amounts with your tax preparer.";

// The owner's city tax, when the owner names a city the tax table lists.
struct CityEstimate {
    std::string name;
    bool resident = false;
    double rate = 0;     // the rate used, a fraction
    double taxable = 0;  // the city's taxable income
    double tax = 0;      // after the city withholding
    double balance = 0;  // `tax` when payments are needed, else 0
    bool needed = false; // the tax is over $100
};

// One installment of one agency.
struct Installment {
    std::string agency; // an AGENCIES code
    int quarter = 0;    // 1 to 4
    std::string due;    // YYYY-MM-DD
    double amount = 0;  // the agency's balance / 4
    double cum_required = 0;
    double paid_this_quarter = 0; // payments recorded under this payment number
    bool needed = false;          // the agency needs estimated payments at all
    double applied = 0;           // the year's payments to the agency applied here, in order
    double still_due = 0;
    double paid_total = 0; // every payment to the agency for the year
};

// The estimate of one owner and tax year; amounts in dollars, to the cent where shown.
struct Estimate {
    int year = 0;
    std::string filing_status;
    std::string as_of; // the day it is made for, YYYY-MM-DD
    double months = 0; // whole months of the year gone by, 0 to 12
    Totals totals;     // the entries so far
    std::string profit_basis;
    double profit_to_date = 0;
    double profit = 0; // the year's net profit every later step uses
    double other_income = 0;
    SeTax se;
    double agi = 0;
    double deduction = 0;
    std::string deduction_label;
    double standard = 0; // with the aged or blind additions, also when itemizing
    double taxable_before_qbi = 0;
    double senior_deduction = 0;
    double qbi = 0;
    double taxable = 0;
    double income_tax = 0;
    double credits = 0;
    double fed_total = 0;
    double required = 0;
    std::string required_label;
    double fed_withholding = 0;
    double fed_balance = 0;
    bool fed_needed = false;
    double mi_taxable = 0, mi_tax = 0, mi_required = 0, mi_balance = 0;
    bool mi_needed = false;
    double mi_rate = 0, mi_exemption = 0;
    std::optional<CityEstimate> city;
    std::vector<Installment> schedule; // the IRS's four, Michigan's four, then the city's
    std::vector<std::string> notes;    // in the order they arose
    std::string disclaimer{DISCLAIMER};
    std::vector<std::string> sources; // the estimated-tax and the self-employment sources
    // Set by estimate_for only when the tax table is of another year than the owner's.
    bool table_year_mismatch = false;
    std::string table_year_note;
};

// The estimate of `owner` as of `as_of` (YYYY-MM-DD; only its first ten characters count for
// the months gone by). `tt` is a tax-table document as loading gives it; `business_w2_wages`
// the box 1 wages the business paid in the year; `extra_holidays` the agencies' extra closed
// days. TaxTableError when the table lacks a section or figure a step needs;
// std::invalid_argument for an owner without a tax year or with an amount that is no number.
Estimate estimate(const Owner& owner, const std::vector<OwnerEntry>& entries,
                  const std::vector<OwnerPayment>& payments, const nlohmann::ordered_json& tt,
                  std::string_view as_of, double business_w2_wages = 0.0,
                  std::string_view extra_holidays = {});
Estimate estimate(const Owner& owner, const std::vector<OwnerEntry>& entries,
                  const std::vector<OwnerPayment>& payments, const nlohmann::ordered_json& tt,
                  dates::Date as_of, double business_w2_wages = 0.0,
                  std::string_view extra_holidays = {});

// The year a tax table is for: the first of its `tax_year`, `year` and `version` (each the
// table row's value, else the document's `meta` one, else the document's own) whose first four
// characters are a whole number; else 2026 when the single filer's standard deduction is the
// 2026 one; else `tax_year`. `row` holds the table row's own values by key.
int table_year(const nlohmann::ordered_json& row, const nlohmann::ordered_json& doc, int tax_year);

// The estimate of a saved owner (its entries, payments and the business's W-2 wages) as of
// `as_of` (today when none) held inside the tax year, with the tax table in force on December
// 31 of that year and the agencies' extra closed days; a table of another year adds a warning
// at the head of the notes. The errors of `estimate`, and NoTaxTable when no table is active.
Estimate estimate_for(db::Connection& conn, const Owner& owner,
                      std::optional<dates::Date> as_of = std::nullopt);

} // namespace tw::selfemp
