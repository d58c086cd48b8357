#include "web/help_text.hpp"
#include "core/text.hpp"

#include <cctype>
#include <unordered_map>

namespace tw::help_text {

namespace {

using Table = std::vector<std::pair<std::string, Entry>>;

// The entries written so far; the rest of the application's fields join as their pages arrive.
Table build_help() {
    return {
        {"company.name",
         {"Legal name",
          "The company's legal name as registered with the IRS, printed on stubs, checks, W-2s and "
          "reports. Example: Acme Tool LLC. It can't be blank; it starts as the name typed when "
          "the company was added.",
          "company-basics"}},
        {"fund_gen_name",
         {"Name on the general account (printed on the funding check)",
          "The account holder's name printed at the top left of the funding check, as on your "
          "general account's checks. Blank = the company name.",
          "funding-payroll-account"}},
        {"company.pay_method",
         {"How do you pay employees?",
          "How paychecks reach your people: checks written by hand, checks Tallyworth prints, "
          "direct deposit, or both; it turns direct deposit and paper checks on or off together. "
          "Example: Direct deposit, and printed checks for some people. Default: Cash or some "
          "other way, until you choose.",
          "optional-features"}},
        {"feature_city_tax",
         {"Withhold Michigan city income tax",
          "Tick when you must withhold a Michigan city's income tax (for example Detroit or Grand "
          "Rapids); the list below shows the cities and their rates. Default: off.",
          "optional-features"}},
        {"company.payday_day",
         {"Payday",
          "The weekday your weekly or every-two-weeks paychecks are paid. Example: Friday. Blank = "
          "the weekday of your last payroll.",
          "pay-schedule"}},
        {"company.pay_in_arrears",
         {"Pay in arrears",
          "Yes when each paycheck pays the period before the one that just ended (you pay a week "
          "behind). Default: No.",
          "pay-schedule"}},
        {"company.payday_closed_rule",
         {"Pay date on a bank holiday",
          "What a proposed pay date that falls on a weekend or a bank holiday (a day the Federal "
          "Reserve Banks are closed, such as New Year's Day) becomes: the business day before, the "
          "business day after, or the same date. Direct deposits don't move on those days. "
          "Default: the business day before.",
          "pay-schedule"}},
        {"company.tz_name",
         {"Time zone",
          "Where your business keeps its clock; time clock punches and daylight-saving changes "
          "follow it. Example: Michigan - Central time, for Gogebic, Iron, Dickinson or Menominee "
          "County. Default: Michigan - Eastern time.",
          "time-clock-dst"}},
        {"company.workweek_start_day",
         {"Workweek starts on",
          "The day your fixed 7-day workweek begins, for overtime. Example: Monday. Default: "
          "Sunday.",
          "time-clock-dst"}},
        {"company.workweek_start_time",
         {"Workweek start time",
          "The time of day the workweek begins on its start day, for night shifts that cross "
          "midnight. Example: 6:00 a.m. Default: midnight.",
          "time-clock-dst"}},
        {"company.sick_choice",
         {"How do employees get sick time?",
          "Whether employees earn Michigan earned sick time as they work, get the legal minimum "
          "each January, or get your own larger amount each January. Default: earn it as they "
          "work.",
          "sick-time"}},
        {"sick_frontload_hours",
         {"Hours given each January",
          "Your own yearly sick-time grant in hours when you give your own amount. Example: 80. "
          "Blank = the Michigan minimum for your size (40 or 72).",
          "sick-time"}},
        {"sick_accrual_rate",
         {"Sick accrual rate",
          "Hours of sick time earned per hour worked, as a fraction or a decimal. Example: 1/30 or "
          "0.0417. Blank = 1/30, the Michigan minimum.",
          "sick-time"}},
        {"sick_midyear_mode",
         {"Employees hired during the year get",
          "For a January grant: whether someone hired mid-year gets a share by hire date or the "
          "full year's hours. Default: a share by hire date.",
          "sick-time"}},
        {"sick_prorate_method",
         {"Share figured",
          "How the share of a mid-year hire is figured: by the days or by the months left in the "
          "year. Default: by days.",
          "sick-time"}},
        {"esta_additional_employees",
         {"People paid outside Tallyworth",
          "People who work for you but are not paid here (temporary or agency workers, another "
          "payroll); they count toward the 10-worker limit. Example: 2. Blank = 0.",
          "employer-size"}},
        {"esta_force_large",
         {"Treat us as a large employer",
          "Tick to give everyone the large-employer sick time (72 hours) even with 10 or fewer "
          "workers. Default: off.",
          "employer-size"}},
        {"esta_preapp_weeks_cur",
         {"Weeks over 10 workers before Tallyworth, this year",
          "Workweeks this calendar year, before you used Tallyworth, with more than 10 workers. "
          "Example: 6. Blank = 0.",
          "employer-size"}},
        {"esta_preapp_weeks_prev",
         {"Weeks over 10 workers before Tallyworth, last year",
          "The same count for last calendar year; 20 or more makes you a large employer this year. "
          "Example: 22. Blank = 0.",
          "employer-size"}},
        {"esta_increase_timing",
         {"When you go over 10 employees",
          "Whether to wait for the law's 20-workweek rule before the large-employer amounts start, "
          "or switch at the next payroll. Default: wait for the rule.",
          "employer-size"}},
        {"esta_decrease_policy",
         {"If you drop back to 10 or fewer",
          "Whether to stay on the large-employer amounts or go back to the small-employer amounts "
          "when the law allows. Default: stay.",
          "employer-size"}},
        {"company.step_years",
         {"Years of service",
          "Years worked from the hire date after which the vacation weeks on the same row apply. "
          "Example: 5. Blank = no step-up: leave both boxes of a row empty to remove it.",
          "vacation-company"}},
        {"company.step_weeks",
         {"Weeks a year",
          "Vacation weeks a year from that many years of service, from 0 to 51.99. Example: 3. "
          "Blank = no step-up: leave both boxes of a row empty to remove it.",
          "vacation-company"}},
        {"vac_step_mode",
         {"A step-up starts",
          "Whether more vacation starts on the hire-date anniversary (the year's grant is topped "
          "up) or on the next January 1. Default: on the anniversary.",
          "vacation-company"}},
        {"vac_avg_basis_default",
         {"Average based on",
          "Which hours are averaged to pay a week of vacation: last calendar year, the last 52 "
          "weeks, or this year so far. Default: the previous calendar year.",
          "vacation-company"}},
        {"vac_divisor_default",
         {"Divide by (weeks)",
          "How many weeks the year's hours are divided by to find an average week. Example: 50. "
          "Blank = Automatic (52 less the employee's vacation weeks).",
          "vacation-company"}},
        {"vac_allow_negative",
         {"Allow vacation below zero",
          "Tick to let a payroll use more vacation than the balance (with a warning); otherwise it "
          "can't be finished. Default: off.",
          "vacation-company"}},
        {"default_w4_children",
         {"Default federal qualifying children under 17",
          "The number filled in for a new employee's W-4 children. Example: 0. Blank = 0.",
          "withholding-defaults"}},
        {"default_w4_other_deps",
         {"Default federal other dependents",
          "The number filled in for a new employee's W-4 other dependents. Example: 0. Blank = 0.",
          "withholding-defaults"}},
        {"default_mi_exemptions",
         {"Default MI-W4 exemptions",
          "The Michigan exemptions filled in for a new employee. Example: 1. Blank = 1.",
          "withholding-defaults"}},
        {"ach_immediate_destination",
         {"Your bank's routing number for files (Immediate destination, 9 digits)",
          "The 9-digit routing number your bank gives for direct deposit files, from its ACH "
          "set-up sheet. Example: 123456780. Blank = no direct deposit file can be made.",
          "direct-deposit"}},
        {"ach_destination_name",
         {"Destination name",
          "Your bank's name as it goes in the file header, up to 23 characters. Example: FIRST "
          "BANK. Blank = left empty in the file.",
          "direct-deposit"}},
        {"ach_immediate_origin",
         {"Your ID for files (Immediate origin, 10 characters, often 1 + EIN)",
          "Your company's ID for files, 10 characters, often 1 followed by your EIN. Example: "
          "1381234567. Blank = no direct deposit file can be made.",
          "direct-deposit"}},
        {"ach_origin_name",
         {"Origin name",
          "Your company's name in the file header, up to 23 characters. Example: ACME TOOL. Blank "
          "= the company name.",
          "direct-deposit"}},
        {"ach_company_id",
         {"Company ID from your bank (10 characters)",
          "The 10-character company ID your bank gave you for direct deposit, written in every "
          "batch. Example: 1381234567. Blank = no direct deposit file can be made.",
          "direct-deposit"}},
        {"ach_odfi_routing",
         {"Your bank's routing number (Originating DFI)",
          "The 9-digit routing number of the bank that sends the payments, usually your own bank. "
          "Example: 123456780. Blank = no direct deposit file can be made.",
          "direct-deposit"}},
        {"ach_entry_description",
         {"Entry description",
          "The words on employees' bank statements, up to 10 characters. Example: PAYROLL. "
          "Default: PAYROLL.",
          "direct-deposit"}},
        {"ach_balanced",
         {"Balanced file (my bank wants the matching withdrawal in the file)",
          "Tick only when your bank asks for a balanced file; the file then also takes the total "
          "from your account. Default: off.",
          "direct-deposit"}},
        {"ach_offset_routing",
         {"Your account routing number (for the balanced file)",
          "The 9-digit routing number of the business account the balanced file takes the total "
          "from. Example: 123456780. Default: blank; the box shows only the last 4 digits (leave "
          "them to keep the number) and only the owner can change it.",
          "direct-deposit"}},
        {"ach_offset_account",
         {"Your account number (for the balanced file)",
          "The business account the balanced file takes the total from: 1 to 17 letters or digits. "
          "Example: 1234567890. Default: blank; the box shows only the last 4 digits (leave them "
          "to keep the number) and only the owner can change it.",
          "direct-deposit"}},
        {"ach_offset_type",
         {"Account type",
          "Whether that business account is checking or savings. Default: Checking.",
          "direct-deposit"}},
        {"check_method",
         {"Checks are",
          "Printed by Tallyworth, or written by hand with their numbers recorded. Default: "
          "printed.",
          "checks"}},
        {"check_style",
         {"Where the check is on the sheet",
          "Pick the picture that matches your check paper: check on top, in the middle or on the "
          "bottom. Default: on top.",
          "which-checks"}},
        {"check_preprinted",
         {"My check paper already has the bank and MICR line printed",
          "Tick for pre-printed checks: only the date, payee, amount and stubs are printed. "
          "Default: off.",
          "checks"}},
        {"check_micr_enabled",
         {"Print the MICR line on blank check paper",
          "Tick to print the bank number line on blank check stock (needs the MICR font and toner "
          "your bank accepts). Default: off.",
          "checks"}},
        {"check_bank_name",
         {"Bank name",
          "Your bank's name, printed on blank check paper. Example: First Bank. Blank = no bank "
          "name is printed.",
          "checks"}},
        {"check_bank_address",
         {"Bank city and state",
          "Your bank's city and state, printed under the bank name. Example: Lansing, MI. Default: "
          "blank.",
          "checks"}},
        {"check_fraction",
         {"Fraction code",
          "The fractional routing code printed near the check number, copied from one of your "
          "checks. Example: 74-32/720. Default: blank.",
          "checks"}},
        {"check_routing",
         {"Bank routing number (for MICR)",
          "The 9-digit routing number in the MICR line at the bottom of your checks. Example: "
          "123456780. Default: blank; the box shows only the last 4 digits (leave them to keep the "
          "number) and only the owner can change it.",
          "checks"}},
        {"check_account",
         {"Bank account number (for MICR)",
          "Your checking account number for the MICR line: digits, spaces and dashes only. "
          "Example: 1234567890. Default: blank; the box shows only the last 4 digits (leave them "
          "to keep the number) and only the owner can change it.",
          "checks"}},
        {"check_next_number",
         {"Next check number",
          "The number the next printed check gets. Example: 1001. Blank = 1001.", "checks"}},
        {"check_micr_font_path",
         {"MICR font file",
          "Where the MICR E-13B TrueType font file (.ttf) is on this computer, for printing the "
          "MICR line on blank paper; it is tried when you save. Example: C:\\Fonts\\micr.ttf. "
          "Blank = no MICR line is printed, and the payroll page says so.",
          "checks"}},
        {"check_signature_text",
         {"Words under the signature line",
          "Words printed under the signature line. Example: Two signatures over $5,000. Blank = "
          "AUTHORIZED SIGNATURE.",
          "checks"}},
        {"check_offset_x",
         {"Move right (inches)",
          "Moves everything printed on the check right (negative: left) to fit your printer. "
          "Example: 0.05. Blank = 0.",
          "checks"}},
        {"check_offset_y",
         {"Move up (inches)",
          "Moves everything printed on the check up (negative: down). Example: -0.1. Blank = 0.",
          "checks"}},
        {"fund_gen_bank",
         {"General account bank",
          "The bank of your general account, printed on the funding check. Example: First Bank. "
          "Blank = no bank name is printed.",
          "funding-payroll-account"}},
        {"fund_gen_routing",
         {"General account routing number",
          "The general account's 9-digit routing number, for the funding check's MICR line and the "
          "transfer file. Example: 123456780. Default: blank; the box shows only the last 4 digits "
          "(leave them to keep the number) and only the owner can change it.",
          "funding-payroll-account"}},
        {"fund_gen_account",
         {"General account number",
          "The general account's number: digits, spaces and dashes only (it prints in the MICR "
          "line). Example: 1234567890. Default: blank; the box shows only the last 4 digits (leave "
          "them to keep the number) and only the owner can change it.",
          "funding-payroll-account"}},
        {"fund_gen_type",
         {"General account type", "Checking or savings. Default: Checking.",
          "funding-payroll-account"}},
        {"fund_pay_name",
         {"Payroll account name",
          "The payroll account's name, the payee of the transfer. Example: Acme Tool Payroll. "
          "Blank = the company name followed by payroll account.",
          "funding-payroll-account"}},
        {"fund_pay_routing",
         {"Payroll account routing number",
          "The payroll account's 9-digit routing number, credited by the transfer file. Example: "
          "123456780. Default: blank; the box shows only the last 4 digits (leave them to keep the "
          "number) and only the owner can change it.",
          "funding-payroll-account"}},
        {"fund_pay_account",
         {"Payroll account number",
          "The payroll account's number: 1 to 17 letters or digits, spaces and dashes allowed. "
          "Example: 9876543210. Default: blank; the box shows only the last 4 digits (leave them "
          "to keep the number) and only the owner can change it.",
          "funding-payroll-account"}},
        {"fund_pay_type",
         {"Payroll account type", "Checking or savings. Default: Checking.",
          "funding-payroll-account"}},
        {"fund_default",
         {"A transfer proposes",
          "The amount a funding transfer suggests: what payday needs, that plus the taxes to "
          "deposit, or everything paid from the payroll account. Default: what payday needs.",
          "funding-payroll-account"}},
        {"fund_sec",
         {"Entry kind",
          "CCD moves money between business accounts; choose PPD only when your bank asks for it. "
          "Default: CCD.",
          "funding-payroll-account"}},
        {"fund_by_file",
         {"Fund the payroll account by bank file",
          "Tick to move each payroll's money with a bank transfer file instead of a funding check; "
          "all four numbers are then needed. Default: off.",
          "funding-payroll-account"}},
        {"company.forms_legal_name",
         {"Taxpayer's name on forms",
          "The name the IRS and Michigan have for the taxpayer, when it differs from the legal "
          "name above (for example the owner's own name for a sole proprietor). Blank = the legal "
          "name.",
          "company-basics"}},
        {"company.address",
         {"Address",
          "The business's street address, printed on checks, W-2s and returns. Example: 120 N "
          "Washington Sq. Default: blank.",
          "company-basics"}},
        {"company.city",
         {"City",
          "The business's city; when it has a city income tax, a note under City income tax names "
          "it. Example: Lansing. Default: blank.",
          "company-basics"}},
        {"company.state",
         {"State", "The business's state, two letters. Example: MI. Default: MI.",
          "company-basics"}},
        {"company.zip",
         {"ZIP", "5 digits or ZIP+4, saved as 48933 or 48933-1234. Example: 48933. Default: blank.",
          "company-basics"}},
        {"phone",
         {"Phone",
          "The business's phone number with area code, 10 digits, saved as (517) 555-0100 and "
          "shown on forms. Example: 517-555-0100. Default: blank.",
          "company-basics"}},
        {"company.business_type",
         {"Type of business",
          "How the business is organized; it decides family members' tax exemptions and whether "
          "companies sharing one EIN are asked about it. Example: S corporation. Blank = not "
          "chosen.",
          "shared-ein"}},
        {"ein",
         {"Federal EIN",
          "Your 9-digit Employer Identification Number from IRS letter CP 575, saved as "
          "38-1234567. Example: 38-1234567. Default: blank; federal returns and W-2s need it.",
          "company-basics"}},
        {"mi_withholding_acct",
         {"Michigan Treasury account",
          "The account Michigan Treasury keeps your withholding under: usually your federal EIN, "
          "otherwise the TR number Treasury gave you. Example: 38-1234567 or TR1234567. Default: "
          "blank.",
          "company-basics"}},
        {"mi_uia_acct",
         {"Michigan UIA employer account",
          "Your employer account number with Michigan's Unemployment Insurance Agency: 10 digits, "
          "as on your UIA rate notice (older notices show 7). Example: 1234567890. Default: blank.",
          "company-basics"}},
        {"suta_rate_pct",
         {"Michigan UIA rate (%)",
          "Your unemployment tax rate in percent from your UIA rate notice. Example: 3.1. Blank = "
          "2.7, the new-employer rate.",
          "uia"}},
        {"suta_rate_year",
         {"From year",
          "The calendar year the rate starts; earlier years keep their own rate. Example: 2026. "
          "Blank = this year.",
          "uia"}},
        {"suta_wage_base_mode",
         {"UIA wage base",
          "Which taxable wage base applies: the qualified employer one, or the delinquent employer "
          "one when UIA told you so. Default: qualified employer.",
          "uia"}},
        {"pay_frequency",
         {"Pay frequency",
          "How often the main pay group is paid. Example: Every two weeks. Default: Weekly.",
          "pay-schedule"}},
        {"pg_convert_group",
         {"When the pay frequency changes, convert salaries to the new paychecks",
          "When a pay schedule changes, whether each salaried employee's pay per paycheck changes "
          "so the yearly pay stays the same, or stays as it is (the yearly pay then changes). "
          "Example: $1,000 weekly becomes $2,166.67 twice a month. Default: convert.",
          "pay-groups"}},
        {"depositor_schedule",
         {"Federal deposit schedule",
          "How often you deposit federal withholding and FICA: monthly or semiweekly, from the IRS "
          "lookback rule. Default: Monthly.",
          "pay-schedule"}},
        {"mi_filing_frequency",
         {"Michigan withholding returns",
          "How often Treasury told you to file Michigan withholding: monthly, quarterly or annual. "
          "Default: Monthly.",
          "pay-schedule"}},
        {"company.paid_before_app",
         {"Did you pay employees this year before Tallyworth?",
          "Yes when some of this year's pay was made with another program or by hand; Tallyworth "
          "then asks for those amounts so wage limits come out right. Blank = not answered.",
          "pay-before"}},
        {"company.efw2_kind",
         {"Kind of employer (W-2 e-file)",
          "The Kind of Employer code of the SSA W-2 file. Example: T for a tax-exempt employer. "
          "Blank = Automatic (T for a nonprofit, else N).",
          "w2-filing"}},
        {"company.filing_reminders",
         {"Show filing reminders on the Dashboard",
          "Tick to see the upcoming tax deposits and returns on the Dashboard. Default: on.",
          "filing-reminders"}},
        {"company.ret_limit_stop",
         {"Stop retirement and HSA deductions at the yearly limit",
          "Tick to stop a 401(k), SIMPLE IRA or HSA deduction by itself at the yearly limit; when "
          "off, an amount over the limit is only warned about. Default: on.",
          "benefits"}},
        {"company.min_wage_check",
         {"Warn about pay below the minimum wage",
          "Tick to have the payroll warn (never block) when an hourly rate is below the minimum "
          "wage or an exempt salary is too low. Default: on.",
          "benefits"}},
        {"company.salary_full_partial",
         {"Full salary in a partial pay period",
          "Tick to pay the full salary when someone starts, leaves or changes pay group during a "
          "period; when off, it is prorated by workdays. Default: off.",
          "salary-proration"}},
        {"company.feature_tips",
         {"Tips",
          "Tick when employees report tips; paychecks then take cash and charged tips. Default: "
          "off.",
          "tips"}},
        {"company.tip_topup",
         {"Tip credit top-up",
          "Tick to add the difference when tips don't cover the tip credit taken. Default: on.",
          "tips"}},
        {"company.feature_reimburse",
         {"Expense reimbursements",
          "Tick to pay back miles driven and other business expenses on paychecks. Default: off.",
          "reimbursements"}},
        {"company.feature_time_bank",
         {"Time bank", "Tick to offer the after-tax time bank. Default: off.", "time-bank"}},
        {"company.feature_certified",
         {"Certified payroll",
          "Tick to offer certified payroll (Form WH-347) for prevailing-wage work. Default: off.",
          "certified-payroll"}},
        {"company.mileage_rate",
         {"Mileage rate (cents a mile)",
          "What you pay back per business mile, in cents, at most the IRS rate. Example: 70. Blank "
          "= the IRS rate.",
          "reimbursements"}},
        {"company.simple_plan_kind",
         {"SIMPLE IRA plan",
          "Choose Applicable when your SIMPLE IRA has the higher deferral and catch-up limits (25 "
          "or fewer employees, or a plan that elects them). Example: Applicable SIMPLE IRA. "
          "Default: Standard.",
          "benefits"}},
        {"company.nonprofit",
         {"Nonprofit",
          "Tick for a nonprofit organization; the W-2 e-file then names you a tax-exempt employer "
          "unless you choose another kind. Default: off.",
          "w2-filing"}},
        {"company.org_501c3",
         {"501(c)(3) organization",
          "Tick for a 501(c)(3) organization: its wages are not FUTA wages and it files no Form "
          "940. Default: off.",
          "pay-schedule"}},
        {"company.org_501c3_year",
         {"First 501(c)(3) year",
          "The first calendar year you were a 501(c)(3) organization. Example: 2024. Blank = every "
          "year, or this year when Tallyworth already holds pay from earlier years.",
          "pay-schedule"}},
        {"company.wc_code",
         {"Class code",
          "A class code of your workers' compensation policy, as on the policy, each code once. "
          "Example: 8810. Blank = the row is left out (a row with a name or a rate needs a code).",
          "workers-comp"}},
        {"company.wc_name",
         {"What it covers",
          "What the class covers, as on the policy, up to 60 characters. Example: Clerical office. "
          "Default: blank.",
          "workers-comp"}},
        {"company.wc_rate",
         {"Rate per $100",
          "Premium dollars per $100 of payroll for the class. Example: 0.25. Blank = 0.",
          "workers-comp"}},
        {"company.wc_policy_start",
         {"Policy year starts",
          "The first day of your workers' compensation policy year, for the workers' compensation "
          "report. Example: 2026-07-01. Blank = the calendar year.",
          "workers-comp"}},
        {"employee.name",
         {"Name (e.g. 401k)",
          "What the deduction is called on the stub. Example: 401k or Health insurance.",
          "deductions"}},
        {"prior.pbi_file",
         {"Old program's pay file",
          "The file your old payroll program exports with the pay made before Tallyworth: CSV or "
          "text, Excel, OpenDocument or dBase, up to 20 MB and 50,000 rows. Example: a paycheck "
          "history report saved as CSV. It is read in memory only.",
          "import-pay-before"}},
        {"prior.pcol",
         {"Holds",
          "The box of pay before Tallyworth this column of the file fills, or (leave out). "
          "Example: "
          "Gross Pay holds Gross wages paid. Default: Tallyworth's guess from the column's name "
          "and first values.",
          "import-pay-before"}},
        {"prior.pbi_layout",
         {"What one row of the file is",
          "One paycheck (with its pay date), one employee's quarter or month, or one employee's "
          "totals so far this year. Default: worked out from the columns chosen.",
          "import-pay-before"}},
        {"prior.pbi_year",
         {"Year",
          "The year a file of totals so far this year belongs to: last year or this year. "
          "Default: this year.",
          "import-pay-before"}},
        {"prior.pbi_quarter",
         {"the totals go in quarter",
          "The quarter a file of totals so far this year is saved in. Example: Q3 for totals "
          "through September. Default: the last finished quarter (Q1 until the end of June).",
          "import-pay-before"}},
        {"prior.pbi_saved",
         {"Column choices",
          "Column choices saved from an earlier file, or Tallyworth's guesses. Default: the saved "
          "choices that fit this file's column names best.",
          "import-pay-before"}},
        {"prior.pbi_save_name",
         {"Save these column choices for the next file as (optional)",
          "A name to keep these column choices under, so the next file from the same program is "
          "matched at once. Example: Old program quarters. Blank = not saved.",
          "import-pay-before"}},
        {"prior.pbi_mode",
         {"Quarters that already hold pay",
          "Replace what a quarter already holds with the file's figures, or only fill quarters "
          "that are still empty. Default: Replace the quarters already entered.",
          "import-pay-before"}},
        {"prior.pbi_as",
         {"For a file of one row per paycheck",
          "Keep every check as a past payroll with its pay date, or add the checks up by month as "
          "pay before Tallyworth. Default: keep every check.",
          "import-pay-before"}},
        {"prior.pbi_keep_dups",
         {"Keep checks with the same date and amounts",
          "Tick only when the old program really paid two identical checks on one day; otherwise "
          "the repeats are left out as duplicates. Default: not ticked.",
          "import-pay-before"}},
        {"prior.pbi_confirm",
         {"I checked these figures",
          "Tick after reading the points marked check, to save the figures as they are. Default: "
          "not ticked.",
          "import-pay-before"}},
        {"kind",
         {"Type",
          "Which balance the adjustment changes: Sick or Vacation. The amount box's label and help "
          "change to match your choice.",
          "leave-adjustments"}},
        {"adj_hours_sick",
         {"Sick hours (+/-)",
          "Earned sick time hours to add (positive) or take away (negative), always in hours. "
          "Example: 12 for an opening balance from your old system. Michigan's yearly use and "
          "carryover cap is 40 hours for a small employer and 72 for a large one.",
          "leave-adjustments"}},
        {"adj_hours_vacation",
         {"Vacation hours (+/-)",
          "Vacation hours to add (positive) or take away (negative). Example: 12 for an opening "
          "balance; for days, multiply by the hours in one of this employee's days (a half day of "
          "8-hour days = 4).",
          "leave-adjustments"}},
        {"adj_hours_vacation_weeks",
         {"Vacation weeks (+/-)",
          "This employee's vacation is tracked in weeks, so enter weeks to add (positive) or take "
          "away (negative). Example: 2 for an opening balance, 0.5 for half a week.",
          "leave-adjustments"}},
        {"bonus",
         {"Gift bonus $",
          "A bonus you chose to give with no promise ahead of time (a holiday gift, a surprise "
          "thank-you). It is taxed like wages but does not change overtime pay. Example: 100.",
          "running-payroll"}},
        {"tt_value",
         {"Tax table value",
          "One number or setting in the tax table (rate, wage base, allowance). Change it only to "
          "match an official IRS or Michigan publication.",
          "tax-tables"}},
        {"tt_city_resident",
         {"Resident rate", "City tax rate for residents, as a decimal. Example: 0.024 for 2.4%.",
          "tax-tables"}},
        {"app_name",
         {"Application name",
          "The name shown at the top of every page and on PDFs. Default: Tallyworth.",
          "app-settings"}},
        {"companies.name",
         {"Legal business name",
          "Name of the new company to add. You can fill in the rest in Company Setup.",
          "multi-company"}},
        {"global.company_id",
         {"Company to open",
          "Pick a business in the list on the Companies page, then click Switch to this company "
          "beside it; nothing changes until you click. Everything you see (employees, payrolls, "
          "reports) belongs to the company shown here. Default: the company chosen last.",
          "multi-company"}},
        {"calc.bonus",
         {"Bonus ($)", "A one-time bonus added to this paycheck.", "paycheck-calculator"}},
        {"users.username",
         {"User name",
          "What the person types to sign in, e.g. ann or j.smith: 2 to 30 lower-case letters, "
          "numbers, dots, dashes or underscores. It can't be changed later; remove the person and "
          "add them again instead.",
          "users"}},
        {"login.username",
         {"User name", "The user name the owner gave you. The owner leaves it blank.", "users"}},
        {"login.password",
         {"Password",
          "Your own password. Capital letters count. After several wrong tries Tallyworth asks "
          "you to wait a little before the next one.",
          "app-password"}},
        {"auth.agree",
         {"I have read and agree",
          "Tick this once you have read the agreement above; Tallyworth opens only after it is "
          "accepted.",
          "first-steps"}},
        {"auth.password",
         {"Password",
          "The password that encrypts your payroll data; you type it each time you open "
          "Tallyworth. At least 10 characters; a few unrelated words are easy to type and hard "
          "to guess.",
          "app-password"}},
        {"auth.password2",
         {"Password again",
          "Type the same password once more, so a typing slip can't lock you out.",
          "app-password"}},
        {"auth.understand",
         {"I understand",
          "Nobody can open encrypted data without its password or its Recovery Key, so keep the "
          "Recovery Key you are shown next somewhere safe.",
          "recovery-key"}},
        {"auth.recovery_key",
         {"Recovery Key",
          "The key printed on your Recovery Key sheet, eight groups of four letters and digits. "
          "Dashes, spaces and small letters don't matter.",
          "recovery-key"}},
        {"auth.saved",
         {"I have saved my Recovery Key",
          "Tick this once the key is printed or saved where you will find it again, away from "
          "this computer.",
          "recovery-key"}},
        {"auth.recovery_password",
         {"Your password",
          "Your current password, to confirm it is really you asking for a new Recovery Key.",
          "recovery-key"}},
        {"auth.current_password",
         {"Current password", "The password you signed in with today.", "app-password"}},
        {"auth.new_password",
         {"New password",
          "The password you want from now on: at least 10 characters. A few unrelated words are "
          "easy to remember and hard to guess.",
          "app-password"}},
        {"auth.new_password2",
         {"New password again", "Type the new password once more.", "app-password"}},
        {"auth.auto_lock_minutes",
         {"Lock after (minutes)",
          "After this many minutes without activity Tallyworth locks itself and everyone signs in "
          "again. From 1 to 480. Example: 15.",
          "app-password"}},
        {"auth.file",
         {"Backup file",
          "The backup file (.zip) made by Tallyworth on your other computer, for example from a "
          "USB stick or your backup folder.",
          "new-computer"}},
        {"auth.backup_password",
         {"Password you had when the backup was made",
          "The owner's password at the time of the backup. It stays your password on this "
          "computer.",
          "new-computer"}},
        {"auth.backup_recovery",
         {"Recovery Key",
          "If you no longer know that password: the Recovery Key that was in use when the backup "
          "was made. Then also choose a new password.",
          "new-computer"}},
        {"auth.restore_new_password",
         {"New password",
          "Needed only with the Recovery Key: the password you will use from now on, at least 10 "
          "characters.",
          "new-computer"}},
        {"auth.folder",
         {"Copy found on this computer",
          "A folder where an earlier copy of Tallyworth kept its data. Its files are copied here; "
          "the old folder is not changed.",
          "moving-from-zip"}},
        {"auth.folder_typed",
         {"Folder of the older copy",
          "The folder that holds run.bat and payroll.db of the copy you used before. Example: "
          "/home/you/Tallyworth.",
          "moving-from-zip"}},
        {"users.display_name",
         {"Name shown",
          "The person's name as pages and the change history show it. Example: Pat Lee.", "users"}},
        {"users.role",
         {"Role",
          "What the person may open. Payroll: everything but the owner's own pages. Supervisor: "
          "the Timesheet and time-off requests of their locations. Employee: only their own pay "
          "stubs, W-2s, balances and requests.",
          "users"}},
        {"users.locations",
         {"Locations",
          "For a supervisor: the work locations whose people they see, separated by commas. "
          "Example: North, South.",
          "users"}},
        {"users.employee_id",
         {"Employee",
          "For an employee sign-in: the employee record it belongs to. They see that record's "
          "pages only.",
          "my-pay"}},
        {"users.active",
         {"May sign in",
          "Untick to stop this person signing in without removing them; tick again to let them "
          "back in.",
          "users"}},
        {"users.new_password",
         {"Password",
          "A first password for this person, at least 10 characters. Tell it to them in person; "
          "they choose their own the first time they sign in.",
          "users"}},
        {"users.new_password2", {"Password again", "Type the same password once more.", "users"}},
        {"users.two_person_finalize",
         {"Two-person rule",
          "When ticked, a payroll must be finalized by someone other than the person who "
          "calculated it.",
          "users"}},
        {"users.network_on",
         {"Office network",
          "Lets the office's other computers open Tallyworth in their browser over an encrypted "
          "connection. The data stays on this computer.",
          "office-network"}},
        {"users.network_port",
         {"Port",
          "The number the other computers add to this computer's address. 5443 unless another "
          "program already uses it; any number from 1024 to 65535.",
          "office-network"}},
        {"app_tagline",
         {"Tagline", "A short line shown under the name on the sign-in page.", "app-settings"}},
        {"accent_color",
         {"Accent color",
          "The color of buttons and links, written as # and six hexadecimal digits. Default: "
          "#1f5f8b.",
          "app-settings"}},
        {"footer_text",
         {"Footer text",
          "A line shown at the foot of every page, for example your company's name. Leave it "
          "empty for none.",
          "app-settings"}},
        {"update_url",
         {"Tax-table update address",
          "Where a publisher's signed tax tables are fetched from (https://, http:// or file://). "
          "Leave it empty unless your accountant or the publisher gave you one.",
          "tax-tables"}},
        {"known_change_dates",
         {"Rate change dates",
          "The days of the year on which tax rates usually change, written MM-DD and separated by "
          "commas. Default: 01-01,07-01.",
          "tax-tables"}},
        {"reminder_window_days",
         {"Remind days ahead",
          "How many days before a rate change date Tallyworth starts reminding you to check the "
          "tax table. Example: 30.",
          "tax-tables"}},
        {"settings.date_format",
         {"Date format",
          "How dates are shown on pages: month/day/year (10/22/2026) or year-month-day "
          "(2026-10-22). Files and forms keep their own formats.",
          "display-settings"}},
        {"settings.text_size",
         {"Text size", "Makes all text larger; the A, A+ and A++ buttons at the top do the same.",
          "display-settings"}},
        {"settings.theme",
         {"Color theme", "Light or dark pages; Automatic follows the computer's own setting.",
          "display-settings"}},
        {"taxtables.file",
         {"Tax table file",
          "A tax table saved as a file (JSON, plain or signed by the publisher). You see what "
          "changes before anything is installed.",
          "tax-tables"}},
        {"tt_bracket",
         {"Bracket value",
          "One row of a withholding bracket schedule: the wage it starts at, the tax up to there, "
          "or the rate above it. Change it only to match Publication 15-T.",
          "tax-tables"}},
        {"tt_city_name",
         {"City", "The city's name as Michigan's city income tax list writes it.", "tax-tables"}},
        {"tt_city_nonresident",
         {"Nonresident rate",
          "City tax rate for people who work in the city but live elsewhere, as a decimal. "
          "Example: 0.012 for 1.2%.",
          "tax-tables"}},
        {"tt_city_exemption",
         {"Exemption",
          "The city's yearly personal exemption in dollars per exemption claimed. Example: 600.",
          "tax-tables"}},
        {"verify",
         {"To verify",
          "Figures not yet confirmed by an official source, one per line. Check each against the "
          "agency's publication before you rely on it.",
          "tax-tables"}},
        {"source_notes",
         {"Sources", "Where the table's figures come from, and how any figure was worked out.",
          "tax-tables"}},
        {"raw",
         {"The whole table",
          "The table as JSON text, for changes the fields above don't offer. It is checked "
          "before it is saved.",
          "tax-tables"}},
        {"tt_auto_enabled",
         {"Install automatically",
          "When ticked, a tax table whose figures Tallyworth verified against the official "
          "publications is installed by itself; you can undo it with one click. When not, you "
          "are only told.",
          "tax-table-updates"}},
        {"first_name",
         {"First name",
          "The employee's legal first name, as on the Social Security card; printed on stubs and "
          "the W-2. Example: Ann.",
          "employees"}},
        {"employee.middle_name",
         {"Middle name", "The employee's middle name or initial, if any. Blank = none.",
          "employees"}},
        {"last_name",
         {"Last name",
          "The employee's legal last name, as on the Social Security card. Example: Able.",
          "employees"}},
        {"employee.employee_number",
         {"Employee number",
          "Your own number for this employee, up to 20 characters; no two employees of the company "
          "share one. Example: A-102. Blank = none.",
          "employees"}},
        {"ssn",
         {"SSN",
          "The employee's Social Security number, 9 digits; dashes and spaces are ignored. It is "
          "stored locked and the page shows only the last 4 digits: leave XXX-XX-1234 as it is to "
          "keep the number.",
          "employees"}},
        {"employee.address",
         {"Address", "The employee's home street address, printed on the W-2. Example: 12 Elm St.",
          "employees"}},
        {"employee.city", {"City", "The city of the home address. Example: Lansing.", "employees"}},
        {"employee.state",
         {"State", "The 2-letter postal code of the home address. Example: MI. Default: MI.",
          "employees"}},
        {"employee.zip", {"ZIP", "The ZIP code of the home address. Example: 48933.", "employees"}},
        {"email",
         {"Email",
          "The employee's email address, for emailed pay stubs and notices. Example: "
          "ann@example.com. Blank = none.",
          "employees"}},
        {"email_stubs",
         {"Email pay stubs",
          "Tick to email this employee a PDF of each pay stub. Needs an email address. Default: "
          "not ticked.",
          "employees"}},
        {"employee.notice_method",
         {"Notices are given",
          "How this employee receives written notices (for example about an overpayment): handed "
          "over, by email or by mail. Default: handed to the employee.",
          "corrections"}},
        {"employee.birth_date",
         {"Birthday",
          "The employee's date of birth, YYYY-MM-DD; used for retirement catch-up ages, "
          "minimum-wage classes and family rules. Example: 1990-05-17. Blank = not known.",
          "personal-days"}},
        {"hire_date",
         {"Hire date",
          "The first day of work, YYYY-MM-DD. Example: 2026-01-15. Default: today. Report a new "
          "hire to the Michigan New Hire Operations Center within 20 days.",
          "employees"}},
        {"term_date",
         {"Termination date",
          "The last day of work, YYYY-MM-DD, when the employee leaves. Example: 2026-06-30. Blank "
          "= still employed.",
          "employees"}},
        {"active",
         {"Active",
          "Untick when the employee no longer works here; inactive employees are left out of new "
          "payrolls. Default: ticked.",
          "employees"}},
        {"timeclock.tc_round_minutes",
         {"Round punches to the nearest",
          "Each punch in and out is rounded to the nearest step before the hours are added up. "
          "Federal rules accept 5 minutes, a tenth of an hour (6) or a quarter hour (15), and only "
          "when it evens out over time. Example: 15 turns 7:53 into 8:00. Default: 0 (no "
          "rounding).",
          "time-clock-settings"}},
        {"timeclock.tc_break_minutes",
         {"Unpaid break to deduct",
          "Minutes taken off each long punched shift for a meal break the punches don't show. "
          "Only a real meal break, normally 30 minutes or more with the employee relieved of duty, "
          "can be unpaid. Example: 30. Default: 0 (no break taken off).",
          "time-clock-settings"}},
        {"timeclock.tc_break_after_hours",
         {"Deduct the break from shifts of at least",
          "The unpaid break is taken off only shifts at least this many hours long. Example: 6. "
          "Default: 6.",
          "time-clock-settings"}},
        {"timeclock.tc_max_shift_hours",
         {"Longest believable shift",
          "A shift longer than this is flagged on the review page, usually a missed punch out; "
          "the built-in clock also won't pair punches further apart. Example: 14. Default: 14.",
          "time-clock-settings"}},
        {"timeclock.tc_high_day_hours",
         {"Flag days over",
          "An employee's day with more hours than this is flagged on the review page. Example: "
          "12. Default: 12.",
          "time-clock-settings"}},
        {"timeclock.tc_low_day_hours",
         {"Flag shifts under",
          "A shift shorter than this is flagged, usually a double punch. Example: 1. Default: 1.",
          "time-clock-settings"}},
        {"timeclock.tc_ot_week_hours",
         {"Flag overtime over",
          "A workweek with more hours than this is flagged as overtime on the review page; "
          "overtime itself is paid by the law's weekly limit. Example: 40. Default: 40.",
          "time-clock-settings"}},
        {"timeclock.tc_high_week_hours",
         {"Flag weeks over",
          "A workweek with more hours than this is flagged as unusually long. Example: 50. "
          "Default: 50.",
          "time-clock-settings"}},
        {"timeclock.tc_low_week_pct",
         {"Flag weeks under this % of scheduled hours",
          "A workweek with fewer hours than this share of the employee's scheduled hours is "
          "flagged, usually a missing day. Example: 50. Default: 50.",
          "time-clock-settings"}},
        {"employee.timeclock_id",
         {"Time clock ID",
          "The number or name the time clock export uses for this employee. Example: 1042. Blank = "
          "matched by name.",
          "time-clock-columns"}},
        {"employee.location",
         {"Location",
          "Where the employee usually works, up to 60 characters, for hours sheets and reports. "
          "Example: Main store. Blank = none.",
          "hours-sheet"}},
        {"holidays.hc_rate",
         {"Hourly rate",
          "The employee's regular pay for one hour, from $0.01 to $1,000. Example: 18.50. "
          "Default: 10.",
          "holiday-calculator"}},
        {"holidays.hc_hol_mult",
         {"Holiday rate",
          "What an hour worked on the holiday pays, as a multiple of the hourly rate. Example: "
          "1.5x (time and a half). Default: 2.0x (double time).",
          "holiday-calculator"}},
        {"holidays.hc_hol_hours",
         {"Hours worked on the holiday",
          "Hours the employee worked on the holiday itself, from 0 to 24; they are part of the "
          "week's hours worked. Example: 4.5. Default: 8.",
          "holiday-calculator"}},
        {"holidays.hc_week_under",
         {"Hours worked in a week of 40 or less",
          "Every hour worked in the first example week, the holiday's included, up to the weekly "
          "overtime threshold. Example: 36. Default: 40.",
          "holiday-calculator"}},
        {"holidays.hc_week_hours",
         {"Hours worked in a week over 40",
          "Every hour worked in the second example week, the holiday's included, over the weekly "
          "overtime threshold, so the holiday is worked at overtime. Example: 52. Default: 48.",
          "holiday-calculator"}},
        {"holidays.hc_day_off_hours",
         {"Holiday pay hours for the day off",
          "Hours of holiday pay for a paid day off that was not worked, at the regular rate; they "
          "never count toward overtime. Example: 7.5. Default: 8; 0 for none.",
          "holiday-calculator"}},
        {"timesheet.week",
         {"Week of",
          "Any day of the workweek to show; the Timesheet opens on the company workweek that holds "
          "it. Example: 2026-11-18. Default: this week.",
          "timesheet"}},
        {"timesheet.location",
         {"Location",
          "Only the employees of one work location (the Location on their employee pages), and "
          "that location's hours sheet. Example: North store. Default: every location; a "
          "supervisor sees their own locations only.",
          "hours-sheet"}},
        {"timesheet.hours_file",
         {"Hours sheet file",
          "The hours sheet downloaded here and filled in by the location, as .xlsx, .xls, .ods or "
          ".csv. Example: Hours 2026-11-16 - North.xlsx. Its hours go on the Timesheet day by "
          "day.",
          "hours-sheet"}},
        {"tip_occupation_code1",
         {"Tipped occupation code",
          "Treasury's three-digit code of the tipped job, for W-2 box 14. Example: 102 for wait "
          "staff; 000 for tips in a job not on the list. Blank = no tips.",
          "w2-filing"}},
        {"efw2_wfid",
         {"WFID of SSA's resubmission notice",
          "The 6-character Wage File Identifier from SSA's notice asking you to send the file "
          "again, so SSA reads the new file as its resubmission. Example: 0A1B2C. Blank = a first "
          "filing.",
          "w2-filing"}},
        {"tip_occupation_code2",
         {"Tipped occupation code 2",
          "A second tipped job's code, only with a code 1 and different from it. Blank = none.",
          "w2-filing"}},
        {"employee.float_days_own",
         {"Personal days per year",
          "Personal days this employee gets each year, 0 to 30 in half days. Example: 2.5. Blank = "
          "the company's number.",
          "personal-days"}},
        {"employee.pay_type",
         {"Pay type",
          "Hourly, salaried exempt from overtime, or salaried non-exempt (overtime paid on top of "
          "the salary). Default: Hourly.",
          "holiday-pay"}},
        {"hourly_rate",
         {"Hourly rate",
          "Dollars per hour, without commas. Example: 17.50. Must be more than 0 for an hourly "
          "employee.",
          "employees"}},
        {"employee.salary_per_period",
         {"Salary per pay period",
          "The salary paid on each paycheck, without commas. Example: 2166.67 for $52,000 a year "
          "paid twice a month.",
          "holiday-pay"}},
        {"employee.salary_method",
         {"Salary method",
          "For a salaried non-exempt employee: whether the salary covers a fixed number of hours a "
          "week, or all hours worked (fluctuating workweek). Default: fixed hours.",
          "benefits"}},
        {"employee.salary_hours_week",
         {"Hours the salary covers each week",
          "The weekly hours a non-exempt salary pays for, more than 0 and at most 80. Example: 40. "
          "Blank = 40.",
          "benefits"}},
        {"pay_group_id",
         {"Pay group",
          "The pay schedule this employee is paid on. A move waits until drafts of the old group "
          "are finalized or deleted. Default: the company's group for the pay type.",
          "pay-groups"}},
        {"pg_convert_salary",
         {"When the pay group changes, convert the salary to keep the same yearly pay",
          "When ticked and the pay group's frequency changes, the salary per paycheck is converted "
          "so the yearly salary stays the same. Example: $1,000 weekly becomes $2,166.67 twice a "
          "month. Default: ticked.",
          "pay-groups"}},
        {"employee.ret_catchup",
         {"Retirement catch-up",
          "Whether extra catch-up deferrals are allowed from the birthday (age 50 or more, higher "
          "at 60-63). Default: Yes, from the birthday.",
          "benefits"}},
        {"employee.hsa_coverage",
         {"HSA coverage",
          "The employee's high-deductible health plan coverage, which sets the yearly HSA limit. "
          "Default: Not set.",
          "benefits"}},
        {"employee.w2_retirement_plan",
         {"W-2 box 13 retirement plan",
          "Whether the W-2's retirement plan box is ticked. Default: Automatic (ticked if any "
          "retirement deferral this year).",
          "benefits"}},
        {"employee.min_wage_class",
         {"Minimum wage class",
          "Which Michigan minimum wage applies: regular, tipped (tip credit), minor under 18, or "
          "training wage. Default: Regular minimum wage.",
          "benefits"}},
        {"employee.ret_other_ytd",
         {"Deferrals at another employer",
          "Elective deferrals already made this year at another employer, counted toward the "
          "yearly limit. Example: 5000. Blank = 0.",
          "benefits"}},
        {"employee.ret_other_year",
         {"Year of other-employer deferrals",
          "The year those deferrals belong to. Example: 2026. Blank = this year when an amount is "
          "given.",
          "benefits"}},
        {"employee.er_hsa_per_period",
         {"Employer HSA contribution",
          "What the company puts into the employee's HSA on each paycheck. Example: 25. Blank = 0.",
          "benefits"}},
        {"employee.ret_prior_fica",
         {"Last year's social security wages from you, for Roth catch-up (age 50+)",
          "Social security wages you paid this employee last year; above the IRS threshold, "
          "catch-up deferrals must be Roth. Example: 150000. Blank = not given.",
          "benefits"}},
        {"employee.ret_prior_fica_year",
         {"Year of the social security wages for Roth catch-up",
          "The year of those wages. Example: 2025. Blank = last year when wages are given.",
          "benefits"}},
        {"w4_version",
         {"Form given",
          "Which federal Form W-4 the employee gave you: 2020 or later, or 2019 or earlier. "
          "Default: 2020 or later.",
          "w4"}},
        {"filing_status",
         {"Filing status (Step 1(c))",
          "The filing status ticked in Step 1(c) of a 2020-or-later W-4. Default: Single or "
          "Married filing separately.",
          "w4"}},
        {"step2",
         {"Step 2 box checked",
          "Tick when the employee checked the box in Step 2 (two jobs, or both spouses work). Only "
          "on a 2020-or-later W-4. Default: not ticked.",
          "w4"}},
        {"w4_children",
         {"Qualifying children under 17",
          "The number of qualifying children under 17 in Step 3. Example: 2. Blank = 0.", "w4"}},
        {"w4_other_deps",
         {"Other dependents", "The number of other dependents in Step 3. Example: 1. Blank = 0.",
          "w4"}},
        {"w4_step3_as",
         {"Step 3 is typed as",
          "Choose how you copy Step 3 of the W-4: the number of children and other dependents, or "
          "the dollar amounts the employee wrote on the form's lines (children times the amount "
          "per child, other dependents times the amount per other dependent). Either way the "
          "counts are kept and the withholding is the same. Default: the number.",
          "w4"}},
        {"w4_children_amount",
         {"Children under 17 ($)",
          "The dollar amount on the Step 3 line for qualifying children under 17: the number of "
          "children times the amount per child the page shows. It must be a whole number of "
          "children. Example: 4400 for two children at $2,200. Blank = 0.",
          "w4"}},
        {"w4_other_deps_amount",
         {"Other dependents ($)",
          "The dollar amount on the Step 3 line for other dependents: the number of other "
          "dependents times the amount per other dependent the page shows. It must be a whole "
          "number of dependents. Example: 500 for one. Blank = 0.",
          "w4"}},
        {"w4_other_credits",
         {"Other credits ($ a year)",
          "Other credits in Step 3, in dollars a year; never negative. Example: 300. Blank = 0.",
          "w4"}},
        {"step4a",
         {"Step 4(a) other income ($ a year)",
          "Other income from Step 4(a), in dollars a year. Only on a 2020-or-later W-4. Example: "
          "5000. Blank = 0.",
          "w4"}},
        {"step4b",
         {"Step 4(b) deductions ($ a year)",
          "Deductions from Step 4(b), in dollars a year. Only on a 2020-or-later W-4. Example: "
          "3000. Blank = 0.",
          "w4"}},
        {"step4c",
         {"Step 4(c) extra withholding each pay period",
          "Extra federal tax to withhold from each paycheck (line 6 of an older W-4); never "
          "negative. Example: 25. Blank = 0.",
          "w4"}},
        {"fit_extra_pct",
         {"Extra federal withholding (% of gross)",
          "Extra federal tax as a percent of each paycheck's gross pay, 0 to 100. Example: 2. "
          "Blank = 0.",
          "w4"}},
        {"w4_old_status",
         {"Status on a 2019-or-earlier W-4",
          "The marital status ticked on a W-4 from 2019 or earlier. Default: Single.", "w4"}},
        {"w4_allowances",
         {"Number of allowances (old W-4 line 5)",
          "The allowances on line 5 of a W-4 from 2019 or earlier. Example: 2. Blank = 0.", "w4"}},
        {"fit_exempt",
         {"Exempt from federal withholding",
          "Tick when the employee's W-4 claims exemption; no federal income tax is withheld. Not "
          "allowed for a nonresident alien. Default: not ticked.",
          "w4"}},
        {"fit_exempt_year",
         {"Year this exempt W-4 was given",
          "The year the exempt W-4 was given, from 2000 to next year; an exempt W-4 must be "
          "renewed each year. Example: 2026. Blank = this year.",
          "w4"}},
        {"nra",
         {"Nonresident alien",
          "Tick for a nonresident alien employee: the IRS wage adjustment is added before "
          "withholding is figured. Default: not ticked.",
          "w4"}},
        {"mi_exemptions",
         {"Number of personal/dependent exemptions",
          "The exemptions claimed on the Michigan MI-W4. Example: 2. Default: the company's number "
          "(usually 1).",
          "mi-w4"}},
        {"mi_additional",
         {"Additional Michigan withholding each pay period",
          "Extra Michigan tax to withhold from each paycheck, from MI-W4 line 7; never negative. "
          "Example: 10. Blank = 0.",
          "mi-w4"}},
        {"mi_extra_pct",
         {"Extra Michigan withholding (% of gross)",
          "Extra Michigan tax as a percent of each paycheck's gross pay, 0 to 100. Example: 1. "
          "Blank = 0.",
          "mi-w4"}},
        {"mi_exempt",
         {"Exempt from Michigan withholding",
          "Tick when the MI-W4 claims exemption (or a signed statement of residence applies); no "
          "Michigan tax is withheld. Default: not ticked.",
          "mi-w4"}},
        // The employee page's deductions and direct-deposit cards.
        {"employee.type",
         {"Type",
          "Which kind of deduction this is; the kind decides which taxes it is taken before. "
          "Example: 401(k) pre-tax for a traditional 401(k), After-tax for union dues.",
          "deductions"}},
        {"employee.amount",
         {"Amount per check ($)",
          "Dollars taken from each paycheck, used when Percent of gross is 0. Example: 25. "
          "Blank = 0.",
          "deductions"}},
        {"percent",
         {"Percent of gross",
          "A percent of each paycheck's gross pay, from 0 to 100; when it isn't 0 it is used "
          "instead of the amount. Example: 5 for 5%. Blank = 0.",
          "deductions"}},
        {"employee.on_bonus",
         {"Also on bonus payrolls",
          "Tick to take the fixed amount on bonus payrolls too. A percent of gross is taken on "
          "bonus payrolls either way. Default: not ticked.",
          "deductions"}},
        {"employee.bulk_emp",
         {"Employee",
          "Tick each employee who gets this deduction. Only active employees are listed.",
          "deductions"}},
        {"employee.bulk_emp_all",
         {"Tick everyone", "Ticks, or clears, every employee in the list at once.", "deductions"}},
        {"routing",
         {"Routing number",
          "The bank's 9-digit routing number, printed at the bottom left of a check; its check "
          "digit is tested. Example: 011000015.",
          "bank-accounts"}},
        {"account",
         {"Account number",
          "The employee's account number at that bank: 1 to 17 letters or digits. Spaces and "
          "hyphens may be typed; the bank file leaves them out.",
          "bank-accounts"}},
        {"account_confirm",
         {"Account number again",
          "Type the account number a second time. It must match exactly, so a slip of one digit "
          "is caught before any money is sent.",
          "bank-accounts"}},
        {"acct_type",
         {"Account type", "Checking or Savings, as the employee's bank has it. Default: Checking.",
          "bank-accounts"}},
        {"split_type",
         {"Split",
          "How much of the net pay goes to this account: the rest of net pay, a percent of net "
          "pay, or a fixed amount. Percent and amount accounts are paid first, by priority. "
          "Default: The rest of net pay.",
          "bank-accounts"}},
        {"split_value",
         {"Percent or amount",
          "For a percent split, the percent of net pay (over 0, up to 100); for a fixed amount, "
          "the dollars per paycheck. Example: 25. Not used for the rest of net pay.",
          "bank-accounts"}},
        {"priority",
         {"Priority",
          "The order in which percent and amount accounts are paid, lowest first; among "
          "accounts that take the rest, the lowest takes it. Example: 2. Default: 1.",
          "bank-accounts"}},
        {"prenote",
         {"Send a prenote first",
          "Tick to send the bank a zero-dollar test entry before any money goes to this account; "
          "until it clears the employee is paid by check. Default: not ticked.",
          "bank-accounts"}},
        // The employee page's questions of time left this year, and its stub PIN card.
        {"vac_left",
         {"Vacation left this year",
          "How much of this year's vacation the employee still has from your earlier payroll, in "
          "the unit shown (hours, or weeks when vacation is kept in weeks). Example: 40. "
          "Tallyworth then doesn't give this year's start-of-year vacation again.",
          "vacation"}},
        {"sick_left",
         {"Sick hours left",
          "Earned sick time hours the employee still has this year under your earlier payroll. "
          "Example: 24. Work it out below from the hours worked if you don't know.",
          "sick-left"}},
        {"sick_used_before",
         {"Sick hours already used",
          "Sick hours the employee used this year before Tallyworth, if you know them; they count "
          "toward the yearly use limit. Blank = 0.",
          "sick-left"}},
        {"calc_hours_worked",
         {"Hours worked before Tallyworth",
          "Hours the employee worked this year before you began paying with Tallyworth. "
          "Example: 1,040.",
          "sick-left"}},
        {"calc_carryover",
         {"Hours carried over", "Sick hours carried over from last year into this year. Blank = 0.",
          "sick-left"}},
        {"calc_used",
         {"Sick hours used", "Sick hours the employee used this year before Tallyworth. Blank = 0.",
          "sick-left"}},
        {"employee.stub_pin_kind",
         {"Stub password",
          "What opens this employee's e-mailed pay stubs: the company setting, the last 4 of the "
          "SSN (or the ZIP code), or a random PIN you print on a slip for the employee. A random "
          "PIN is far harder to guess.",
          "email"}},
        // The employee page's vacation, schedule, time bank, certified payroll, family and
        // city fields.
        {"vac_method",
         {"Vacation accrual method",
          "How this employee earns vacation: not at all, per hour worked, per paycheck, a yearly "
          "grant, a yearly amount spread over the paychecks, or weeks paid at the average week. "
          "Default: No vacation.",
          "vacation"}},
        {"vac_rate",
         {"Accrual amount",
          "How much vacation each paycheck or year adds, in the unit shown beside the box. "
          "Example: 80 for 80 hours a year, or 1/24 for 1 hour per 24 hours worked.",
          "vacation"}},
        {"vac_per_hours",
         {"Earn 1 hour for every ___ hours worked",
          "For vacation per hour worked: the hours worked that earn one hour of vacation. "
          "Example: 30 stores 1/30. Blank = the accrual amount decides.",
          "vacation"}},
        {"vac_max_balance",
         {"Maximum vacation balance",
          "The most vacation the employee can hold; accrual stops at this balance. Example: 120. "
          "Blank = no maximum.",
          "vacation"}},
        {"vac_carryover_cap",
         {"Vacation carryover cap",
          "The most unused vacation carried into a new calendar year. Example: 40. Blank = all "
          "of it carries over.",
          "vacation"}},
        {"vac_weeks_per_year",
         {"Vacation weeks per year",
          "For vacation kept in weeks: the weeks the employee gets each year, from 0 to 51.99. "
          "Example: 2. Default: 0.",
          "vacation"}},
        {"vac_weeks_grant",
         {"How the weeks are granted",
          "Whether the year's weeks are all given on the first paycheck of the year or spread "
          "evenly over every paycheck. Default: all on the first paycheck.",
          "vacation"}},
        {"vac_divisor",
         {"Divisor (weeks)",
          "The weeks the basis hours are divided by to make the average week. Example: 52. "
          "Blank = Automatic (the company's setting, else the weeks the basis covers).",
          "vacation"}},
        {"vac_avg_basis",
         {"Average based on",
          "Which hours make the average week that one vacation week pays. Example: Hours worked "
          "in the last 52 weeks. Blank = the company's default.",
          "vacation"}},
        {"vac_avg_include_paid",
         {"Count paid sick and holiday hours",
          "When ticked, paid sick and holiday hours count as hours worked in the average week. "
          "Default: not ticked.",
          "vacation"}},
        {"vac_opening_hours",
         {"Opening hours worked",
          "Hours worked before this program, used while the payroll history is too short for the "
          "average. Example: 2080. Blank = none.",
          "vacation"}},
        {"vac_steps_mode",
         {"Seniority step-up",
          "Whether more years of service give more vacation weeks: the company's schedule, none, "
          "or this employee's own steps. Default: the company's schedule.",
          "vacation"}},
        {"employee.step_years",
         {"Years of service",
          "From how many full years of service a step applies. Example: 5 (with 3 weeks: three "
          "weeks from the fifth year on).",
          "vacation"}},
        {"employee.step_weeks",
         {"Weeks of vacation",
          "The vacation weeks a year from that many years of service on, from 0 to 51.99. "
          "Example: 3.",
          "vacation"}},
        {"scheduled_days_week",
         {"Workdays per week",
          "How many days a week the employee usually works, from 0 to 7. Example: 5. Filled in "
          "from the weekly schedule when there is one.",
          "employees"}},
        {"scheduled_hours_day",
         {"Scheduled hours per day",
          "The hours of one usual workday, used for a day of time off. Example: 8. Blank = "
          "automatic (hours per week divided by workdays).",
          "employees"}},
        {"scheduled_hours_week",
         {"Scheduled hours per week",
          "The hours of a usual week, from 0 to 168; with a variable day, the usual hours. "
          "Example: 40. Default: 0.",
          "schedule"}},
        {"employee.sch_kind",
         {"Day",
          "What this day is: set hours, variable hours (a workday whose hours change) or off. "
          "Example: Set hours for Monday to Friday. Default: Off.",
          "schedule"}},
        {"employee.sch_hours",
         {"Set hours",
          "The hours worked on this day when it has set hours, more than 0 and at most 24. "
          "Example: 8.",
          "schedule"}},
        {"employee.emp_day",
         {"Work days",
          "Tick the days this employee works; holidays on other days are not paid. Example: "
          "Monday to Friday. The weekly schedule fills these when it is used.",
          "holiday-rules"}},
        {"employee.tb_mode",
         {"Time bank",
          "Whether part of each paycheck is set aside after taxes: a number of hours at the "
          "hourly rate, or a dollar amount. Default: Off.",
          "time-bank"}},
        {"employee.tb_per_check",
         {"Amount each paycheck",
          "Hours or dollars set aside from each paycheck, at most 40 hours or $10,000. Example: "
          "8 (hours) or 100 (dollars). Default: 0.",
          "time-bank"}},
        {"employee.tb_consent_date",
         {"Date the time bank form was signed",
          "The day the employee signed the time bank form, written 2026-11-20; nothing is set "
          "aside on a paycheck before it. Blank = not signed.",
          "time-bank"}},
        {"employee.wc_code",
         {"Workers' comp class",
          "The workers' compensation class code this employee's pay is reported under. Example: "
          "8810 (clerical office). Blank = the company's first class.",
          "workers-comp"}},
        {"employee.cp_worker_no",
         {"Identifying no. on the WH-347",
          "The number printed for this worker on certified payroll reports, at most 12 "
          "characters, never the full SSN. Example: E-104. Blank = the last 4 digits of the SSN.",
          "certified-payroll"}},
        {"employee.cp_apprentice",
         {"Registered apprentice",
          "Tick when the worker is in a registered apprenticeship program; the WH-347 shows the "
          "details below. Default: not ticked.",
          "certified-payroll"}},
        {"employee.cp_appr_program",
         {"Apprenticeship program",
          "The name of the registered apprenticeship program, at most 80 characters. Example: "
          "IBEW Local 58 Electrical.",
          "certified-payroll"}},
        {"employee.cp_appr_reg",
         {"Registered with",
          "Where the apprenticeship is registered: OA (the US Office of Apprenticeship) or SAA "
          "(a state apprenticeship agency). Blank = not set.",
          "certified-payroll"}},
        {"employee.cp_appr_level",
         {"Level (period) of progression",
          "The apprentice's level or period in the program, at most 20 characters. Example: 3rd "
          "period.",
          "certified-payroll"}},
        {"employee.family_relation",
         {"Family of the owner",
          "Whether the employee is the owner's son or daughter, husband or wife, or father or "
          "mother, which can free the pay from some payroll taxes. Default: Not family of the "
          "owner.",
          "family"}},
        {"employee.family_partners",
         {"Every partner is this employee's family that way",
          "For a partnership: tick only when every partner is this employee's parent (or "
          "spouse, or child) as chosen above. Default: not ticked.",
          "family"}},
        {"employee.nonres_signed",
         {"Date the statement of residence was signed",
          "For a resident of a state with a Michigan reciprocal agreement: the day the signed "
          "statement was received, written 2026-11-20. Blank = none.",
          "reciprocal"}},
        {"city_name",
         {"City",
          "The Michigan city whose income tax is withheld, as the tax table names it. Example: "
          "Detroit. Blank = no city tax.",
          "city-tax"}},
        {"city_resident",
         {"Lives in this city (resident rate)",
          "Tick when the employee lives in the city (resident rate); leave it empty when the "
          "employee only works there (nonresident rate). Default: not ticked.",
          "city-tax"}},
        {"city_exemptions",
         {"City exemptions",
          "The number of exemptions the employee claims on the city's withholding form. Example: "
          "1. Blank = 0.",
          "city-tax"}},
        // The employee page's garnishment and leave adjustment cards.
        {"employee.g_kind",
         {"Kind",
          "What sort of order it is. The kind decides the legal limit and the order in which "
          "orders are withheld: support first, then a tax levy, a student loan, creditors, others.",
          "garnishments"}},
        {"employee.g_name",
         {"Name",
          "What the order is called on the card, the stub and the reports. Example: Friend of the "
          "Court or Card debt.",
          "garnishments"}},
        {"employee.g_case_number",
         {"Case number",
          "The case or levy number printed on the order, to quote when you send the money. Blank "
          "= none.",
          "garnishments"}},
        {"employee.g_payee",
         {"Payee", "Who receives the money withheld. Example: MiSDU for Michigan child support.",
          "garnishments"}},
        {"employee.g_amount",
         {"Amount per pay period $",
          "The dollar amount per pay period that the order states. Example: 125. Blank = 0; a "
          "support order needs this or a percent.",
          "garnishments"}},
        {"employee.g_percent",
         {"Percent of pay",
          "The percent of pay the order states, when it gives a percent, from 0 to 100. Example: "
          "15. Blank = 0.",
          "garnishments"}},
        {"employee.g_max_pct",
         {"Limit (% of pay)",
          "An upper limit from the order as a percent of pay, from 0 to 100. Blank = no limit "
          "beyond the law's.",
          "garnishments"}},
        {"employee.g_levy_exempt",
         {"Levy exempt amount per pay period $",
          "For a federal tax levy: the exempt amount per pay period from the IRS notice "
          "(Publication 1494). Example: 500. Blank = 0.",
          "garnishments"}},
        {"employee.g_balance",
         {"Total to collect $",
          "The total the order is to collect; withholding stops once finished payrolls have "
          "taken it. Blank = no total: the order runs until you stop it or it ends.",
          "garnishments"}},
        {"employee.g_priority",
         {"Priority",
          "A whole number from 0 to 99; among orders of the same kind, lower numbers are taken "
          "first. Default: 0.",
          "garnishments"}},
        {"employee.g_start_date",
         {"First pay date",
          "The first pay date the order applies to. Blank = from the next payroll.",
          "garnishments"}},
        {"employee.g_end_date",
         {"Last pay date", "The last pay date the order applies to. Blank = no end date.",
          "garnishments"}},
        {"employee.g_supporting_other",
         {"Supports another spouse or child",
          "For a support order: tick when the employee supports another spouse or child. It "
          "lowers the legal limit.",
          "garnishments"}},
        {"employee.g_arrears_12wk",
         {"More than 12 weeks in arrears",
          "For a support order: tick when the support is more than 12 weeks behind. It raises "
          "the legal limit.",
          "garnishments"}},
        {"employee.g_notes",
         {"Notes", "Anything to remember about the order. Not printed anywhere.", "garnishments"}},
        {"adj_date",
         {"Date",
          "The day from which the adjustment counts in the balance. Example: the day you "
          "started using Tallyworth, for an opening balance.",
          "leave-adjustments"}},
        {"note",
         {"Note",
          "Why the balance changed, shown in the list and the history. Example: Opening balance "
          "from old system.",
          "leave-adjustments"}},
        {"adj_mode",
         {"How",
          "Add to the balance records the amount as typed. Set the balance to records the "
          "difference between the number typed and the balance on that date.",
          "employees"}},
        // The employee list's search and the W-2 consent section.
        {"employee.q",
         {"Search",
          "Part of a first or last name, an employee number (with or without #), or the last 4 "
          "digits of the SSN. Example: smith or #12. Blank = everyone.",
          "employees"}},
        {"employee.status",
         {"Show",
          "Which employees the list shows: those still working for you, those who left, or "
          "everyone. Default: Active employees.",
          "employees"}},
        {"w2_consent_date",
         {"Date consent was given",
          "The day the employee agreed to get the W-2 by email, today or earlier, written "
          "2026-01-15. The employee's email address must be saved first.",
          "w2-email"}},
        {"w2_consent_how",
         {"How consent was given",
          "How the employee showed they can open the emailed PDF, for example by answering the "
          "test email we sent. Without a recorded consent the W-2 goes on paper.",
          "w2-email"}},
        // The main pages: companies, Help, support, pay groups and e-mail settings.
        {"company.confirm",
         {"Type the company name to confirm",
          "To delete the current company with its employees, payrolls and tax records, type its "
          "name exactly as shown, with the same capital letters. Example: Acme Tool LLC. "
          "Tallyworth makes a backup first (not for the demo company): keep it 4 years.",
          "multi-company"}},
        {"days",
         {"Days",
          "How many days to put the tax-table reminders to sleep for every company and user: a "
          "whole number from 1 to 365; urgent reminders still show. Example: 30. Default: 7.",
          "tax-tables"}},
        {"support.what",
         {"What were you doing when it went wrong?",
          "A few words for support about what you were doing and what happened, up to 5,000 "
          "characters; numbers that could be an SSN or a bank account are hidden before it goes. "
          "Example: I pressed Finalize on the payroll paid March 13 and got an error page. Blank = "
          "the file says nothing was typed.",
          "support"}},
        {"group_name",
         {"Name",
          "What the group is called on the payroll and employee pages, up to 60 characters; every "
          "group but the main one needs a name. Example: Hourly weekly. Blank (main group only) = "
          "All employees, or Main pay schedule while another group is on.",
          "pay-groups"}},
        {"group_freq",
         {"Pay schedule",
          "How often the group is paid: weekly (52 paychecks a year), every two weeks (26), twice "
          "a month (24) or once a month (12); it can't change while the group has a draft payroll. "
          "Example: Twice a month - semimonthly. Default for the main group: Weekly.",
          "pay-groups"}},
        {"new_group_name",
         {"Name",
          "The name of the pay group to add, up to 60 characters; no two groups may share a name, "
          "whatever the capital letters. Example: Salaried. Which employees are in it is chosen on "
          "their own pages.",
          "pay-groups"}},
        {"new_group_freq",
         {"Pay schedule",
          "How often the new group is paid: weekly, every two weeks, twice a month or once a "
          "month; a group can't be added without one. Example: Twice a month - semimonthly. You "
          "can change it later while the group has no draft payroll.",
          "pay-groups"}},
        {"pg_default_hourly",
         {"New hourly employees start in",
          "The pay group a new hourly employee is put in when you add them; the employee's own "
          "page can move them. Example: Hourly weekly. Default: the main pay schedule, which it "
          "goes back to when the group chosen here is turned off.",
          "pay-groups"}},
        {"pg_default_salary",
         {"New salaried employees start in",
          "The pay group a new salaried employee is put in when you add them; the employee's own "
          "page can move them. Example: Salaried. Default: the main pay schedule, which it goes "
          "back to when the group chosen here is turned off.",
          "pay-groups"}},
        {"preset",
         {"Email provider",
          "Choose your e-mail provider to fill in the server, port and security below and see tips "
          "for its sign-in; the choice itself is not saved. Example: Gmail / Google Workspace. "
          "Blank = you fill in the server settings yourself.",
          "email"}},
        {"email_smtp_host",
         {"SMTP server",
          "The name of your provider's outgoing mail server, without http:// or a port number. "
          "Example: smtp.gmail.com. Blank = nothing can be e-mailed (pay stubs, W-2s, tests) until "
          "it is filled in.",
          "email"}},
        {"email_smtp_port",
         {"Port",
          "The outgoing server's port, a number from 1 to 65535: usually 587 with STARTTLS or 465 "
          "with SSL/TLS. Example: 465. Default: 587.",
          "email"}},
        {"email_security",
         {"Security",
          "How the connection to the server is locked: STARTTLS (usually port 587), SSL/TLS "
          "(usually port 465), or None, only for a server that needs no sign-in or runs on this "
          "computer. Example: SSL/TLS for Yahoo Mail. Default: STARTTLS.",
          "email"}},
        {"email.email_username",
         {"Username",
          "The sign-in name of the mail account, usually its full e-mail address. Example: "
          "payroll@example.com. Blank = the server needs no sign-in.",
          "email"}},
        {"email_password",
         {"Password",
          "The mail account's password (for Gmail or Yahoo an app password, not your usual one); "
          "it is stored locked and never shown again. Example: the 16-character app password "
          "Google gives you. Blank = keep the saved password.",
          "email"}},
        {"clear_password",
         {"Remove the saved password",
          "Tick to delete the saved mail password, for example after moving to a server that needs "
          "no sign-in; it wins over a password typed above. Default: off (the password stays).",
          "email"}},
        {"email_from_name",
         {"From name",
          "The sender's name people see on the e-mails. Example: Acme Tool Payroll. Blank = the "
          "company name.",
          "email"}},
        {"email_from_address",
         {"From address",
          "The address the e-mails come from, usually the mail account you sign in with. Example: "
          "payroll@example.com. Blank = nothing can be e-mailed until it is filled in.",
          "email"}},
        {"email_reply_to",
         {"Reply-to",
          "Where replies go when that is not the From address. Example: office@example.com. Blank "
          "= replies go to the From address.",
          "email"}},
        {"email_subject_tpl",
         {"Subject of pay stub e-mails",
          "The subject line of pay stub e-mails; {first_name}, {last_name}, {pay_date}, "
          "{period_start}, {period_end} and {company} are filled in. Example: Pay stub for "
          "{pay_date}. Blank = Your pay stub for {pay_date} - {company}.",
          "email"}},
        {"email_body_tpl",
         {"Text of pay stub e-mails",
          "The message sent with each pay stub, with the same words filled in as in the subject. "
          "Example: Hi {first_name}, your stub for {period_start} to {period_end} is attached. "
          "Blank = a short note that the stub for {pay_date} is attached, signed {company}.",
          "email"}},
        {"email_pin_kind",
         {"PDF password",
          "What opens the pay stub PDFs sent by e-mail: the last 4 digits of the employee's SSN "
          "(their ZIP code when no SSN is saved), or a random PIN Tallyworth makes for each "
          "employee; an employee's own page can choose otherwise. Example: Last 4 of SSN (or ZIP "
          "code). Default: A random PIN for each employee.",
          "email"}},
        {"email_pin_length",
         {"Digits of a random PIN",
          "How many digits each random PIN has, from 6 to 12; more digits are harder to guess. "
          "Example: 8. Default: 12.",
          "email"}},
        {"email_auto_send",
         {"E-mail the pay stubs by themselves when a payroll is finished",
          "Tick to have Tallyworth e-mail the pay stubs as soon as a payroll is finalized, to the "
          "employees set to get their stubs by e-mail. Default: off (you send them from the "
          "payroll page).",
          "email"}},
        {"test_to",
         {"Send a test to",
          "The address that gets a test message when you press Save and send a test email; the "
          "settings are saved first. Example: you@example.com. Blank = the From address.",
          "email"}},
        {"acct_email",
         {"Accountant's email address",
          "Where Send to my accountant e-mails payroll reports and files. Example: "
          "books@example.com. Blank = no accountant, so nothing can be sent to one.",
          "send-accountant"}},
        {"acct_zip",
         {"Send the files in a locked zip",
          "Tick to put all the files of one e-mail into one zip locked with the accountant "
          "password (your accountant needs 7-Zip or WinZip to open it); otherwise each file is "
          "locked on its own. Default: off.",
          "send-accountant"}},
        {"acct_zip_remind",
         {"Remind me about the zip choice",
          "Tick to be reminded, before a zip is sent, that your accountant needs 7-Zip or WinZip "
          "to open it. Default: on.",
          "send-accountant"}},
        {"acct_pw",
         {"Accountant password",
          "The password that locks the files sent to your accountant, which hold names, pay and "
          "SSNs: at least 12 characters; tell it to your accountant by phone, not by e-mail. "
          "Example: four unrelated words of your own. Blank = keep the saved password.",
          "send-accountant"}},
        {"acct_pw2",
         {"Accountant password again",
          "Type the accountant password once more, to catch a typing mistake. Blank = keep the "
          "saved password (leave both boxes empty).",
          "send-accountant"}},
        {"acct_pw_clear",
         {"Remove the accountant password",
          "Tick to delete the saved accountant password; nothing can be sent to your accountant "
          "until a new one is set. Default: off (the password stays).",
          "send-accountant"}},
        // The Holiday rules page and the holiday forms of the payroll page.
        {"holidays.hol_weekend",
         {"A holiday on a Saturday or Sunday",
          "The day off given when a paid holiday falls on a weekend. Example: Saturday \u2192 "
          "Friday, Sunday \u2192 Monday, as federal offices do. Default: that federal rule. A "
          "holiday's own rule on the holiday list comes first.",
          "holiday-rules"}},
        {"holidays.hol_collision",
         {"Two paid holidays on one day",
          "What happens when a holiday's day off lands on another paid holiday. Example: Move the "
          "other holiday to the next workday. Default: Ask me each time, on the Holidays page.",
          "holiday-rules"}},
        {"holidays.hol_jewish_day",
         {"Holidays that begin at sundown",
          "Which day off is given for the Jewish holidays, which begin at sundown the evening "
          "before. Example: The first full day, the date on calendars. Default: the first full "
          "day.",
          "holiday-rules"}},
        {"holidays.hol_day",
         {"Company workdays",
          "The weekdays your business works; a holiday moved off a weekend or a collision goes to "
          "one of them. Tick at least one. Example: Monday to Friday. Default: Monday to Friday.",
          "holiday-rules"}},
        {"holidays.hol_hours_basis",
         {"Hours paid for the day",
          "How many hours a paid day off is worth for each employee: the hours of their weekly "
          "schedule for that weekday, or their average hours per workday from past payrolls. "
          "Example: an 8-hour Friday on the schedule pays 8 hours. Default: the weekly schedule "
          "(the average when none is set).",
          "holiday-pay"}},
        {"holidays.hol_avg_weeks",
         {"Weeks to average",
          "How many weeks of finished payrolls the average hours per workday look back over, 1 to "
          "52. Example: 13 (about three months). Default: 13.",
          "holiday-pay"}},
        {"holidays.hol_auto_apply",
         {"Add paid holidays to payrolls automatically",
          "Ticked: every payroll gets the paid days off of its period by itself. Unticked: only "
          "hours worked on holidays are added, and Work holidays out again on the payroll page "
          "adds the days off. Default: ticked.",
          "holiday-pay"}},
        {"holidays.hol_waiting_days",
         {"Waiting period for new hires (days)",
          "Days after the hire date before an employee is paid for holidays, 0 to 365. Example: "
          "90. Default: 0 (paid from the first day).",
          "holiday-rules"}},
        {"holidays.hol_normal_day_only",
         {"Only on a normal workday",
          "Tick to pay a holiday only when its day off falls on one of the employee's own "
          "workdays, so a part-timer who never works Mondays isn't paid for a Monday holiday. "
          "Default: off.",
          "holiday-rules"}},
        {"holidays.hol_require_adjacent",
         {"Work the day before and after",
          "Tick to pay a holiday only to employees who worked their last scheduled day before it "
          "and their first one after it. Example: someone absent the Friday before Labor Day isn't "
          "paid for it. Default: off.",
          "holiday-rules"}},
        {"holidays.hol_adjacent_excused",
         {"Approved time off counts as worked",
          "With the rule above, approved time off on the day before or after still counts as "
          "worked. Example: a vacation day the Friday before keeps the holiday paid. Default: "
          "ticked.",
          "holiday-rules"}},
        {"holidays.hol_premium_day",
         {"The holiday rate is paid for work on",
          "Which day's hours earn a holiday's premium when the holiday is on a weekend: the day "
          "off, the holiday's own date, or both. Example: Independence Day on a Saturday, observed "
          "Friday: Friday's hours earn it. Default: the day off.",
          "holiday-pay"}},
        {"holidays.hol_credit_method",
         {"Holiday rate and overtime in the same week",
          "How the holiday premium meets overtime owed in the same workweek. Example: Each hour "
          "once, at the higher of the two rates. Default: that one, which is the usual choice.",
          "holiday-pay"}},
        {"holidays.float_days",
         {"Personal days per year",
          "Personal days each employee gets a year, 0 to 30 in half days. Example: 2.5. Default: "
          "0 (no personal days). An employee's own number on their page replaces it.",
          "personal-days"}},
        {"holidays.float_since",
         {"First year of personal days",
          "The first year personal days are given, from 2000 to next year; no days are counted "
          "before it. Example: 2026. Blank = this year once personal days are more than 0.",
          "personal-days"}},
        {"holidays.float_carryover",
         {"At the end of the year",
          "Whether unused personal days are lost at year end or carried into the next year, up to "
          "the cap. Example: carry over. Default: unused days expire.",
          "personal-days"}},
        {"holidays.float_carry_cap",
         {"Carry-over cap (days)",
          "The most unused days carried into a new year, 0 to 30 in half days; used only when "
          "days carry over. Example: 2. Blank = no cap.",
          "personal-days"}},
        {"holidays.float_prorate",
         {"Prorate the hire year",
          "Tick to give a new hire only the months left in the year they start, to the nearest "
          "half day. Example: 3 days a year, hired in July: 1.5 days. Default: off (the full "
          "number).",
          "personal-days"}},
        {"holidays.float_payout",
         {"Pay unused days at the end",
          "Tick to pay unused personal days on the final paycheck of someone who leaves, at their "
          "usual daily hours. Default: off.",
          "personal-days"}},
        {"holidays.float_by_hour",
         {"Personal time can be taken by the hour",
          "Tick to let personal time be asked for in hours, not only in whole or half days. "
          "Example: 2 hours for an appointment. Default: off.",
          "personal-days"}},
        {"run.hw",
         {"Hours worked on a holiday",
          "Hours this employee worked on a holiday that pays a premium, 0 to 24; they are paid at "
          "the holiday rate. Typed hours replace the time clock's for that day. Example: 4.5. "
          "Blank = none (the time clock's hours, if any, come back).",
          "holiday-pay"}},
        // The main pages: companies, Help, support, pay groups and e-mail settings.
        // The main pages: companies, Help, support, pay groups and e-mail settings.
        // The Holidays page and the holiday list.
        {"holidays.year",
         {"Year",
          "The year whose holidays, dates and days off the page shows, from 2000 to 2100. "
          "Example: 2027. Default: this year.",
          "holidays"}},
        {"holidays.ov_key",
         {"Holiday to change",
          "The chosen holiday whose date you set, or skip, for one year. Example: Diwali. "
          "Default: the first holiday of the list.",
          "holidays"}},
        {"holidays.ov_year",
         {"For the year",
          "The year the change is for; other years keep the holiday's usual date. Example: 2027. "
          "Default: the year shown.",
          "holidays"}},
        {"holidays.ov_date",
         {"Real date",
          "The date the holiday falls on that year, once it is announced; it must be in that year "
          "or next to it. Example: 2027-03-10. Blank with Skip unticked = back to the usual date.",
          "holidays"}},
        {"holidays.ov_skip",
         {"Skip it this year",
          "Tick when the holiday is neither paid nor taken off that year; other years stay as "
          "they are. Example: ticked for a day you move into a longer break. Default: off.",
          "holidays"}},
        {"holidays.ov_note",
         {"Why (optional)",
          "A note kept with the change, up to 200 characters, shown in the list of changed "
          "dates. Example: Date announced by the temple. Default: blank.",
          "holidays"}},
        {"holidays.hol_paid",
         {"Paid day off",
          "Tick when the holiday is a paid day off: eligible employees get their usual hours for "
          "it on the payroll of that day. Example: Thanksgiving Day ticked. Default: off.",
          "holidays"}},
        {"holidays.hol_premium",
         {"Pay if worked",
          "The rate for hours worked on the holiday: 1.0x (straight time), 1.5x, 2.0x, 2.5x or "
          "3.0x; above 1.0x the holiday pays a premium even when it is not a paid day off. "
          "Example: 1.5x (time and a half). Default: 1.0x.",
          "holiday-pay"}},
        {"holidays.hol_rule",
         {"Weekend rule",
          "Which day is taken off when the holiday falls on a Saturday or a Sunday: the company "
          "rule, or a rule of its own. Example: Saturday \u2192 Friday, Sunday \u2192 Monday. "
          "Default: Company rule (for a holiday that is always a Sunday: the Monday after).",
          "holiday-rules"}},
        {"holidays.cust_name",
         {"Name",
          "The name of your own day, up to 80 characters, shown on the Holidays page and on "
          "payrolls. Example: Founders Day. Clear it to delete a saved day.",
          "holidays"}},
        {"holidays.cust_rule",
         {"How the date is set",
          "Same date every year (Month and Day), the nth weekday of a month (Which, Weekday and "
          "Month) or one date only (Date). Example: Nth weekday of a month. Default: Same date "
          "every year.",
          "holidays"}},
        {"holidays.cust_month",
         {"Month",
          "The month of a day with the same date every year or an nth weekday. Example: June. "
          "Default: January.",
          "holidays"}},
        {"holidays.cust_day",
         {"Day",
          "The day of the month for the same date every year; February 29 is taken and falls on "
          "the 28th in other years. Example: 14. Default: blank (it must be filled in).",
          "holidays"}},
        {"holidays.cust_nth",
         {"Which",
          "Which of the month's weekdays: first, second, third, fourth or last. Example: Last "
          "(the last Friday of June). Default: First.",
          "holidays"}},
        {"holidays.cust_weekday",
         {"Weekday", "The weekday of an nth-weekday day. Example: Friday. Default: Monday.",
          "holidays"}},
        {"holidays.cust_date",
         {"Date",
          "The date of a day that happens once. Example: 2027-06-01. Default: blank (it must be "
          "filled in for One date only).",
          "holidays"}},
        {"holidays.cust_paid",
         {"Paid day off",
          "Tick when your own day is a paid day off. Example: ticked for a plant shutdown day. "
          "Default: on for a new day.",
          "holidays"}},
        {"holidays.cust_premium",
         {"Pay if worked",
          "The rate for hours worked on your own day: 1.0x, 1.5x, 2.0x, 2.5x or 3.0x. Example: "
          "2.0x (double time). Default: 1.0x (no premium).",
          "holiday-pay"}},
        {"holidays.cust_weekend",
         {"Weekend rule",
          "Which day is taken off when your own day falls on a Saturday or a Sunday. Example: No "
          "other day (stays on the weekend). Default: Company rule.",
          "holiday-rules"}},
        {"holidays.cust_delete",
         {"Delete",
          "Tick to remove a saved day when you save; payrolls already finished keep what they "
          "paid. Example: ticked for a one-time day that is over. Default: off.",
          "holidays"}},
        {"holidays.float_birthday",
         {"Birthday holiday",
          "Tick to give each employee their birthday as a paid holiday, once a year; employees "
          "without a birth date on file get none. Example: ticked. Default: off.",
          "birthday-holiday"}},
        {"holidays.float_birthday_rule",
         {"How it is taken",
          "Paid automatically on the birthday (the nearest workday of that week when it falls on "
          "a day off), or taken by a time-off request on the birthday, within some days of it, or "
          "in the birthday month. Example: Any day in the birthday month, by time-off request. "
          "Default: On the birthday, paid with each payroll.",
          "birthday-holiday"}},
        {"holidays.float_birthday_window",
         {"Days either side of the birthday",
          "For requests within a number of days of the birthday: how many days before and after "
          "it the day may be taken, 0 to 31. Example: 7. Default: 7.",
          "birthday-holiday"}},
        {"holidays.float_birthday_wait",
         {"Birthday waiting period for new hires (days)",
          "Days after the hire date before the birthday holiday is owed, 0 to 365; 0 = from the "
          "first day. Example: 90. Default: 90.",
          "birthday-holiday"}},
    };
}

std::vector<Fact>& facts_store() {
    static std::vector<Fact> facts;
    return facts;
}

std::string title_of(const std::string& anchor) {
    for (const auto& [a, title] : SECTIONS())
        if (a == anchor)
            return title;
    std::string t = anchor;
    for (char& c : t)
        if (c == '-')
            c = ' ';
    if (!t.empty())
        t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

std::string label_of(const std::string& key) {
    std::string base = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
    if (base.starts_with("fact_"))
        base = base.substr(5);
    for (char& c : base)
        if (c == '_')
            c = ' ';
    if (!base.empty())
        base[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
    return base;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> ENDPOINT_CTX = {
    {"main.company_settings", "company"},
    {"employees.prior", "prior"},
    {"employees.", "employee"},
    {"main.companies", "companies"},
    {"backup.", "backup"},
    {"main.email_settings", "email"},
    {"runs.", "run"},
    {"reports.", "reports"},
    {"acct.", "reports"},
    {"history.", "reports"},
    {"settings.", "settings"},
    {"taxtables.", "taxtables"},
    {"auth.login", "login"},
    {"auth.", "auth"},
    {"taxpay.", "taxpay"},
    {"timeclock.builtin", "clock"},
    {"timeclock.", "timeclock"},
    {"timeoff.", "timeoff"},
    {"holidays.run_", "run"},
    {"holidays.", "holidays"},
    {"owners.", "owners"},
    {"corrections.", "corrections"},
    {"timesheet.", "timesheet"},
    {"calc.", "calc"},
    {"contractors.", "contractors"},
    {"users.", "users"},
    {"certpay.", "cp"},
    {"clock.", "clockpage"},
    {"me.time_off", "timeoff"}};

void set_facts(std::vector<Fact> facts) {
    facts_store() = std::move(facts);
}

std::vector<std::pair<std::string, Entry>> fact_help(const std::vector<Fact>& facts) {
    std::vector<std::pair<std::string, Entry>> out;
    auto trim_stops = [](std::string s) {
        while (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    for (const auto& f : facts) {
        std::string source =
            text::replace_all(text::replace_all(f.source, "Rev. ", "Rev "), "U.S. ", "US ");
        std::string text;
        if (source.starts_with("UNVERIFIED"))
            text =
                "Unverified default: " + trim_stops(source.size() > 12 ? source.substr(12) : "") +
                "; check it before you rely on it.";
        else if (f.key == "extra_holidays")
            text = "Days your bank or the agencies are closed that are not federal holidays, e.g. "
                   "2026-12-24. "
                   "Due dates move to the next open day.";
        else
            text = "Default from " + trim_stops(source) +
                   "; change it only if the agency's current instructions say something else.";
        out.push_back({"taxpay.fact_" + f.key, {f.label, text, "tax-payment-agencies"}});
    }
    return out;
}

const Table& HELP() {
    // Written entries first; agency details from their table; every other key names its section
    // until its page's own wording is written here.
    static const Table table = [] {
        std::unordered_map<std::string, Entry> written;
        for (auto& [k, e] : build_help())
            written[k] = e;
        for (auto& [k, e] : fact_help(facts_store()))
            written[k] = e;
        Table t;
        for (const auto& ka : help_keys()) {
            auto it = written.find(ka.key);
            if (it != written.end()) {
                t.emplace_back(ka.key, it->second);
            } else {
                t.emplace_back(ka.key, Entry{label_of(ka.key),
                                             "Explained in the User's Manual under \u201c" +
                                                 title_of(ka.anchor) + "\u201d.",
                                             ka.anchor});
            }
        }
        return t;
    }();
    return table;
}

std::string field_key(const std::string& name) {
    // Written out by hand: this runs for every form control of every page.
    if (name.starts_with("f__"))
        return "tt_value";
    if (name.starts_with("b__"))
        return "tt_bracket";
    if (name.starts_with("c__"))
        for (const char* part : {"name", "resident", "nonresident", "exemption"}) {
            const std::string tail = std::string("__") + part;
            if (name.size() >= 3 + tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return "tt_city_" + std::string(part);
        }
    // Template placeholders ("{{...}}", with the "_" before them) are dropped...
    std::string base;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t open = name.compare(i, 3, "_{{") == 0 ? i + 1 : i;
        if (name.compare(open, 2, "{{") == 0) {
            const std::size_t close = name.find("}}", open + 2);
            if (close != std::string::npos &&
                name.find('\n', open) > close) { // a placeholder never spans lines
                i = close + 2;
                continue;
            }
        }
        base += name[i++];
    }
    // ...and so are row numbers at the end ("_3", "_3_1").
    for (;;) {
        std::size_t digits = base.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])))
            --digits;
        if (digits == base.size() || digits == 0 || base[digits - 1] != '_')
            break;
        base.erase(digits - 1);
    }
    return base;
}

std::optional<std::pair<std::string, const Entry*>> lookup(const std::string& name,
                                                           const std::string& ctx) {
    static const std::unordered_map<std::string, const Entry*> index = [] {
        std::unordered_map<std::string, const Entry*> out;
        for (const auto& [k, e] : HELP())
            out[k] = &e;
        return out;
    }();
    const std::string base = field_key(name);
    for (const std::string& candidate : {ctx + "." + base, base, "global." + base}) {
        auto it = index.find(candidate);
        if (it != index.end())
            return std::make_pair(candidate, it->second);
    }
    return std::nullopt;
}

std::string ctx_for_endpoint(const std::string& endpoint) {
    for (const auto& [prefix, ctx] : ENDPOINT_CTX)
        if (endpoint.starts_with(prefix))
            return ctx;
    return "global";
}

} // namespace tw::help_text
