// The database schema: one script of CREATE ... IF NOT EXISTS statements that makes every table,
// index and trigger of payroll.db, run on new databases and old ones alike, plus the column lists
// and blocks of it that the database layer and the migration name on their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tw::schema {

// The whole schema script (the database layer's SCHEMA): every statement, in creation order.
const std::string& script();

// The change history's own block: the change_log table, its two indexes and the two triggers
// that refuse UPDATE and DELETE. It is part of script(); the audit module names it SCHEMA.
extern const std::string_view CHANGE_LOG_SCHEMA;

// The message with which the change history refuses an UPDATE or a DELETE.
inline constexpr std::string_view CHANGE_LOG_REFUSAL = "The change history can only be added to.";

} // namespace tw::schema

namespace tw::db {

// The 88 figures of a pay line, each a REAL DEFAULT 0 column of pay_lines, in column order.
inline constexpr std::array<std::string_view, 88> PAY_LINE_NUM_FIELDS{
    "rate", "reg_hours", "ot_hours", "sick_hours", "vac_hours", "holiday_hours", "reg_pay",
    "ot_pay", "ot_premium", "sick_pay", "vac_pay", "holiday_pay", "bonus", "gross", "ded_401k",
    "ded_125", "ded_post", "fit_wages", "ss_wages", "med_wages", "state_wages", "city_wages",
    "futa_subject", "futa_wages", "suta_subject", "suta_wages", "fit", "ss", "medicare",
    "addl_medicare", "mi_tax", "city_tax", "total_taxes", "total_deductions", "net", "er_ss",
    "er_medicare", "futa", "suta", "sick_accrued", "sick_used", "sick_balance", "vac_accrued",
    "vac_used", "vac_balance", "dd_amount", "check_amount", "hol_work_hours", "hol_premium_pay",
    "ot_credit", "addl_med_wages", "ot_regrate_pay", "ded_skipped", "bonus_nd", "ded_403b",
    "ded_simple", "ded_roth401k", "ded_roth403b", "ded_hsa", "er_hsa", "tips_cash", "tips_charged",
    "tip_topup", "ss_tips", "uncoll_ss_tips", "uncoll_med_tips", "garnish", "uncoll_addl_tips",
    "tip_fit_held", "tip_fit_carried", "tip_mi_held", "tip_mi_carried", "tip_city_held",
    "tip_city_carried", "corr_pay", "overpay_recovery", "corr_ot_premium", "reimburse", "tb_in",
    "tb_in_hours", "tb_in_rate", "tb_out", "tb_out_hours", "fam_fica_exempt", "fam_futa_exempt",
    "fam_suta_exempt", "pw_pay", "pw_cash",
};

// The 22 figures a user enters for pay from before this program.
inline constexpr std::array<std::string_view, 22> PRIOR_INPUTS{
    "gross", "ded_401k", "ded_403b", "ded_simple", "ded_roth401k", "ded_roth403b", "ded_hsa",
    "er_hsa", "ded_125", "fit_wages", "fit", "ss_wages", "ss", "med_wages", "medicare",
    "addl_medicare", "state_wages", "mi_tax", "city_wages", "city_tax", "futa_subject",
    "ot_premium",
};

// PRIOR_INPUTS followed by the 8 figures worked out from them: the REAL DEFAULT 0 columns of
// prior_wages, in column order.
inline constexpr std::array<std::string_view, 30> PRIOR_STORED{
    "gross", "ded_401k", "ded_403b", "ded_simple", "ded_roth401k", "ded_roth403b", "ded_hsa",
    "er_hsa", "ded_125", "fit_wages", "fit", "ss_wages", "ss", "med_wages", "medicare",
    "addl_medicare", "state_wages", "mi_tax", "city_wages", "city_tax", "futa_subject",
    "ot_premium", "suta_subject", "futa_wages", "suta_wages", "futa", "suta", "er_ss",
    "er_medicare", "total_taxes",
};

// Blocks of the schema script that are also run or named on their own (each is part of script()).
extern const std::string_view NEW_TABLES_1102;   // prior_mi_paid, suta_rates, import_mappings
extern const std::string_view CORRECTION_TABLES; // corrections, overpayments and their letters
extern const std::string_view CONTRACTOR_TABLES; // contractors and their payments

// One column's value in a fixed map of column values: an integer or a text.
struct ColumnValue {
    std::string_view column;
    std::variant<std::int64_t, std::string_view> value;
};

// What a company added on the Companies page (and the demo company) starts with, besides its name
// and the state "MI"; every other column takes its schema default.
inline constexpr std::array<ColumnValue, 7> NEW_COMPANY_DEFAULTS{
    {{"sick_midyear_mode", std::string_view("prorate")},
     {"sick_prorate_method", std::string_view("days")},
     {"esta_increase_timing", std::string_view("law")},
     {"workweek_start_day", std::int64_t{6}},
     {"ret_limit_stop", std::int64_t{1}},
     {"email_pin_length", std::int64_t{12}},
     {"hol_normal_day_only", std::int64_t{1}}}};

} // namespace tw::db
