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

// The 88 figures of a pay line, each a REAL DEFAULT 0 column of pay_lines, in column order: the
// one list from which the column names here and the pay line record of the engine are made.
// clang-format off
#define TW_PAY_LINE_FIGURES(X)                                                                    \
    X(rate) X(reg_hours) X(ot_hours) X(sick_hours) X(vac_hours) X(holiday_hours) X(reg_pay)     \
    X(ot_pay) X(ot_premium) X(sick_pay) X(vac_pay) X(holiday_pay) X(bonus) X(gross) X(ded_401k) \
    X(ded_125) X(ded_post) X(fit_wages) X(ss_wages) X(med_wages) X(state_wages) X(city_wages)   \
    X(futa_subject) X(futa_wages) X(suta_subject) X(suta_wages) X(fit) X(ss) X(medicare)        \
    X(addl_medicare) X(mi_tax) X(city_tax) X(total_taxes) X(total_deductions) X(net) X(er_ss)   \
    X(er_medicare) X(futa) X(suta) X(sick_accrued) X(sick_used) X(sick_balance) X(vac_accrued)  \
    X(vac_used) X(vac_balance) X(dd_amount) X(check_amount) X(hol_work_hours)                   \
    X(hol_premium_pay) X(ot_credit) X(addl_med_wages) X(ot_regrate_pay) X(ded_skipped)          \
    X(bonus_nd) X(ded_403b) X(ded_simple) X(ded_roth401k) X(ded_roth403b) X(ded_hsa) X(er_hsa)  \
    X(tips_cash) X(tips_charged) X(tip_topup) X(ss_tips) X(uncoll_ss_tips) X(uncoll_med_tips)   \
    X(garnish) X(uncoll_addl_tips) X(tip_fit_held) X(tip_fit_carried) X(tip_mi_held)            \
    X(tip_mi_carried) X(tip_city_held) X(tip_city_carried) X(corr_pay) X(overpay_recovery)      \
    X(corr_ot_premium) X(reimburse) X(tb_in) X(tb_in_hours) X(tb_in_rate) X(tb_out)             \
    X(tb_out_hours) X(fam_fica_exempt) X(fam_futa_exempt) X(fam_suta_exempt) X(pw_pay)          \
    X(pw_cash)
// clang-format on

#define TW_PAY_LINE_FIGURE_NAME(name) #name,
inline constexpr std::array<std::string_view, 88> PAY_LINE_NUM_FIELDS{
    TW_PAY_LINE_FIGURES(TW_PAY_LINE_FIGURE_NAME)};
#undef TW_PAY_LINE_FIGURE_NAME

// The 26 figures a user enters for pay from before this program. Tips and the after-tax
// deductions no other box names came later: rows stored before them read 0, and a row stored
// while one tips box held cash and charged tips together had them moved to the charged box.
inline constexpr std::array<std::string_view, 26> PRIOR_INPUTS{
    "gross",     "ded_401k",     "ded_403b",  "ded_simple",   "ded_roth401k",  "ded_roth403b",
    "ded_hsa",   "er_hsa",       "ded_125",   "ded_post",     "fit_wages",     "fit",
    "ss_wages",  "ss",           "med_wages", "medicare",     "addl_medicare", "state_wages",
    "mi_tax",    "city_wages",   "city_tax",  "futa_subject", "ot_premium",    "ss_tips",
    "tips_cash", "tips_charged",
};

// PRIOR_INPUTS followed by the 8 figures worked out from them: the REAL DEFAULT 0 columns of
// prior_wages, in column order.
inline constexpr std::array<std::string_view, 34> PRIOR_STORED{
    "gross",     "ded_401k",     "ded_403b",     "ded_simple",   "ded_roth401k",  "ded_roth403b",
    "ded_hsa",   "er_hsa",       "ded_125",      "ded_post",     "fit_wages",     "fit",
    "ss_wages",  "ss",           "med_wages",    "medicare",     "addl_medicare", "state_wages",
    "mi_tax",    "city_wages",   "city_tax",     "futa_subject", "ot_premium",    "ss_tips",
    "tips_cash", "tips_charged", "suta_subject", "futa_wages",   "suta_wages",    "futa",
    "suta",      "er_ss",        "er_medicare",  "total_taxes",
};

// Of PRIOR_INPUTS, the employee's own deductions and the taxes withheld: a period's take-home
// pay is its gross less these and the cash tips the employee kept (charged tips were paid in the
// checks).
inline constexpr std::array<std::string_view, 8> PRIOR_DEDUCTIONS{
    "ded_401k",     "ded_403b", "ded_simple", "ded_roth401k",
    "ded_roth403b", "ded_hsa",  "ded_125",    "ded_post"};
inline constexpr std::array<std::string_view, 6> PRIOR_TAXES{"fit",           "ss",     "medicare",
                                                             "addl_medicare", "mi_tax", "city_tax"};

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
