// Self-employed owners: a profile per owner and tax year of a company (how the year's profit is
// found and projected, income and withholding from elsewhere, the QBI choices, last year's
// figures, the Michigan and city inputs), the year's dated entries and the estimated-tax
// payments already made, and the W-2 wages the business paid (for the QBI wage limit). Owners
// are never on payroll; none of this writes the change history.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "output/contractors/contractors.hpp"
#include "store/db.hpp"
#include "taxes/formulas/selfemp.hpp"

namespace tw::selfemp {

using contractors::Choice;
using contractors::is_code;

inline constexpr std::array<Choice, 4> FILING = {{
    {"single", "Single"},
    {"married_jointly", "Married filing jointly"},
    {"married_separately", "Married filing separately"},
    {"head_of_household", "Head of household"},
}};

inline constexpr std::array<Choice, 2> PROFIT_BASIS = {{
    {"books", "Business income minus expenses (from the entries below)"},
    {"draws", "Owner draws (when you don't track income and expenses here)"},
}};

inline constexpr std::array<Choice, 3> PROJECTION = {{
    {"annualize", "Project the year from the amounts so far"},
    {"to_date", "Use only the amounts entered so far"},
    {"manual", "Use the expected yearly net profit I type"},
}};

inline constexpr std::array<Choice, 3> SAFE_HARBOR = {{
    {"lesser", "The smaller of 90% of this year's tax and the prior-year safe harbor"},
    {"current", "90% of this year's estimated tax"},
    {"prior", "Prior-year safe harbor (100%, or 110% if last year's AGI was over $150,000)"},
}};

inline constexpr std::array<Choice, 4> ENTRY_KINDS = {{
    {"income", "Business income"},
    {"expense", "Business expense"},
    {"draw", "Owner draw"},
    {"other_income", "Other income (not from the business)"},
}};

inline constexpr std::array<Choice, 3> AGENCIES = {{
    {"irs", "IRS (Form 1040-ES)"},
    {"mi", "Michigan (MI-1040ES)"},
    {"city", "City estimate"},
}};

inline constexpr std::array<Choice, 8> METHODS = {{
    {"direct_pay", "IRS Direct Pay"},
    {"eftps", "EFTPS"},
    {"irs_account", "IRS Online Account"},
    {"card", "Debit/credit card"},
    {"mi_epay", "Michigan e-payment"},
    {"check", "Mailed check with voucher"},
    {"city_online", "City online payment"},
    {"other", "Other"},
}};

// The label of `code` in `list`, or the code itself when the list has none.
template <std::size_t N>
std::string_view label_of(const std::array<Choice, N>& list, std::string_view code) {
    for (const auto& c : list)
        if (c.code == code)
            return c.label;
    return code;
}

// The city's installment dates when a profile says nothing else.
inline constexpr std::string_view DEFAULT_CITY_DUE_DATES = "04-15,06-15,09-15,01-15";

// One owner's profile of one tax year, as stored.
struct Owner {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string owner_name;
    int tax_year = 0;
    bool active = true;
    std::string filing_status = "single";
    std::string profit_basis = "books";
    std::string projection = "annualize";
    double expected_profit = 0;
    double ownership_pct = 100;
    double w2_ss_wages = 0, w2_medicare_wages = 0;
    double other_income = 0, adjustments = 0;
    std::string deduction_mode = "standard";
    double itemized_amount = 0;
    int aged_blind_count = 0;
    bool use_qbi = false, qbi_sstb = false;
    double qbi_ubia = 0, qbi_adjustments = 0;
    double credits = 0, other_taxes = 0, fed_withholding = 0;
    std::optional<double> prior_year_tax; // none: not entered, no prior-year safe harbor
    double prior_year_agi = 0;
    std::string safe_harbor = "lesser";
    int senior_count = 0;
    int mi_exemptions = 1;
    double mi_additions = 0, mi_subtractions = 0, mi_credits = 0, mi_withholding = 0;
    std::optional<double> mi_prior_year_tax;
    std::string city_name; // empty: no city tax
    bool city_resident = true;
    int city_exemptions = 1;
    double city_withholding = 0;
    std::string city_due_dates{DEFAULT_CITY_DUE_DATES}; // empty: the federal dates serve
    int remind_days = 30;
    std::string note;
    std::string created_at;
    std::optional<std::string> updated_at;
};

// One dated entry of an owner's year.
struct OwnerEntry {
    std::int64_t id = 0;
    std::int64_t owner_id = 0;
    std::string entry_date; // YYYY-MM-DD
    std::string kind;       // an ENTRY_KINDS code
    double amount = 0;      // dollars, whole cents, more than 0
    std::string note;
    std::string created_at;
};

// One estimated-tax payment an owner made.
struct OwnerPayment {
    std::int64_t id = 0;
    std::int64_t owner_id = 0;
    std::string agency; // an AGENCIES code
    int tax_year = 0;   // the owner's tax year when it was stored
    int quarter = 0;    // the installment number, 1 to 4
    std::string paid_date;
    double amount = 0;
    std::string method; // a METHODS code, or empty
    std::string confirmation, note;
    std::string created_at;
};

// A posted form: field name to typed text. A field the form doesn't hold is not the same as one
// posted empty.
using Form = std::map<std::string, std::string, std::less<>>;

// The most a typed count or year holds.
inline constexpr std::int64_t COUNT_MOST = 1'000'000'000;

// The count or year a typed box holds: digits only, blanks at the ends trimmed, empty is 0;
// UserError "<name>: enter a whole number." for anything else (a sign, "$", a point, a comma, an
// exponent) or a count past COUNT_MOST.
std::int64_t read_count(std::string_view v, std::string_view name);

// The date a typed value holds (dates::read_typed, of the years the owners' pages list), written
// YYYY-MM-DD; UserError "<name>: enter a date." when blank, the reader's sentence otherwise.
std::string read_date(std::string_view v, std::string_view name);

// The most a dollar box of the profile or an entry takes (and a loss, below zero, as much).
inline constexpr double MOST_DOLLARS = 1'000'000'000.0;

// The label a profile box is shown and refused by ("credits" is "Tax credits"); the field's
// own name for one the form doesn't show.
std::string_view profile_label(std::string_view field);

// One refused box of a form (by its field's name) and its sentence, which names the box by its
// label.
using FieldRefusal = RefusedBox<std::string>;

// A form refused: every box that needs a change, in the form's order.
using FormRefused = BoxesRefused<std::string>;

// Adds (no `owner_id`, or 0) or changes a profile of the company from a posted form and commits;
// answers the profile's id. Every dollar box is read as every box of dollars is (a loss may be
// typed only where one can be; a figure stored before is taken back as it stands), the
// ownership share as a typed number. FormRefused naming every box that can't be saved; then
// nothing was written.
std::int64_t save_owner(db::Connection& conn, std::int64_t company_id, const Form& form,
                        std::optional<std::int64_t> owner_id = std::nullopt);

// The company's profile with that id; nothing when the company has none with it.
std::optional<Owner> get_owner(db::Connection& conn, std::int64_t company_id,
                               std::int64_t owner_id);

// The company's profiles, the newest tax year first and by name (byte order) within a year.
std::vector<Owner> list_owners(db::Connection& conn, std::int64_t company_id,
                               bool active_only = false);

// Stores one entry from the entry form and commits. FormRefused naming every box that can't be
// read (its kind, its date, its amount: dollars and cents, more than $0.00, at most
// MOST_DOLLARS); then nothing is stored. False when the form's one-time token (`form_token`)
// had already recorded it: nothing more is stored.
bool add_entry(db::Connection& conn, const Owner& owner, const Form& form);

// Stores one estimated-tax payment from the payment form and commits. FormRefused naming every
// box that can't be read (whom it went to, its number, its date, its amount: dollars and cents,
// more than $0.00, at most one check's worth as the tax payment log takes, how it was paid);
// then nothing is stored. False when the form's one-time token (`form_token`) had already
// recorded it: nothing more is stored.
bool add_payment(db::Connection& conn, const Owner& owner, const Form& form);

// Every entry of the owner, oldest date first, of one date in the order stored.
std::vector<OwnerEntry> entries(db::Connection& conn, std::int64_t owner_id);

// Every payment of the owner, by date paid, of one date in the order stored.
std::vector<OwnerPayment> payments(db::Connection& conn, std::int64_t owner_id);

// Which list `delete_row` deletes from.
enum class OwnerTable { entries, payments };

// Deletes the owner's entry or payment with that id and commits; another owner's row, or an id
// no row has, deletes nothing and says nothing.
void delete_row(db::Connection& conn, const Owner& owner, OwnerTable table, std::int64_t row_id);

// The box 1 wages of the company's finished payrolls paid in `year`, in dollars.
double business_w2_wages(db::Connection& conn, std::int64_t company_id, int year);

// The entries as the year's totals read them.
std::vector<Entry> totals_entries(const std::vector<OwnerEntry>& rows);

} // namespace tw::selfemp
