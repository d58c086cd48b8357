// The schema script. Every statement creates its object only when it is missing, so the same text
// builds a new database, completes an old one and serves the migration as its model. The blocks
// live in the files of their areas (schema_blocks.hpp); this file puts them together.
#include "store/schema.hpp"
#include "store/db_migrate.hpp"
#include "store/schema_blocks.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace tw::schema {
namespace {

// One "<name> REAL DEFAULT 0" clause per figure, joined like the table's other columns.
template <std::size_t N> std::string real_columns(const std::array<std::string_view, N>& names) {
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty())
            out += ",\n    ";
        out += name;
        out += " REAL DEFAULT 0";
    }
    return out;
}

// Fills the next "%s" placeholder of `text` at or after `from`; returns where the filling ends.
std::size_t fill_placeholder(std::string& text, std::size_t from, const std::string& columns) {
    const std::size_t at = text.find("%s", from);
    text.replace(at, 2, columns);
    return at + columns.size();
}

// The one-time tokens the forms that add a row have used, one row per form and token, with the id
// of the row the claim made when a second post is sent where the first went
// (store/form_token.hpp).
constexpr std::string_view FORM_CLAIMS = R"sql(
CREATE TABLE IF NOT EXISTS form_claims (
    form TEXT NOT NULL,
    token TEXT NOT NULL,
    claimed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    made_id INTEGER,
    PRIMARY KEY (form, token)
);
CREATE INDEX IF NOT EXISTS ix_form_claims_at ON form_claims(claimed_at);
)sql";

std::string build_script() {
    using namespace blocks;
    // The base text, in creation order; its two placeholders stand for the figure columns of
    // pay_lines and of prior_wages, in that order.
    std::string base;
    // clang-format off
    for (std::string_view statement : {
             app_settings(), app_users(), companies(), employees(), ix_emp_company(),
             deductions(), ix_ded_emp(), leave_adjustments(), ix_adj_emp(), timesheet_days(),
             ix_ts_co_date(), leave_adjustment_history(), ix_adjhist_emp(), payroll_runs(),
             ix_runs_company(), pay_groups(), ix_pay_groups_company(), run_inputs(), pay_lines(),
             ix_lines_run(), ix_lines_emp(), bank_accounts(), ix_bank_emp(), pay_deposits(),
             ix_dep_run(), checks(), email_log(), backup_log(), ix_checks(), ach_files(),
             esta_weeks(), esta_years(), tax_tables(), ix_tt(), tax_bank_accounts(),
             tax_payments(), ix_taxpay(), time_mappings(), clock_punches(), ix_clock_emp(),
             cp_projects(), cp_classes(), cp_plans(), cp_credits(), cp_hours(),
             ix_cp_hours_emp(), cp_weeks(), time_imports(), time_entries(), ix_time_entries(),
             time_off_requests(), ix_tor(), time_off_applied(), company_holidays(),
             custom_holidays(), holiday_overrides(), holiday_decisions(), holiday_pay(),
             ix_holpay(), tax_table_history(), prior_wages(), ix_prior_emp(), prior_quarters(),
             filings(), garnishments(), garnish_lines(), ix_garnish_lines(), owners(),
             owner_entries(), ix_owner_entries(), owner_payments(),
         }) {
        base += statement;
    }
    // clang-format on
    std::size_t pos = fill_placeholder(base, 0, real_columns(db::PAY_LINE_NUM_FIELDS));
    fill_placeholder(base, pos, real_columns(db::PRIOR_STORED));

    std::string script = std::move(base);
    for (std::string_view block :
         {change_log_block(), w2_mail_block(), new_tables_1102(), acct_export_block(),
          funding_block(), correction_tables(), contractor_tables(), setting_history_block(),
          week_pay(), line_lookups(), run_lookups(), report_lookups(), garnish_lookups(),
          FORM_CLAIMS}) {
        script += block;
    }
    return script;
}

} // namespace

std::string_view late_indexes() {
    return blocks::year_lookups();
}

const std::string& script() {
    static const std::string text = build_script();
    return text;
}

} // namespace tw::schema
