// The help of Company Setup's fields: the company, its pay schedule, sick time and vacation,
// withholding defaults, direct deposit, checks, funding, the agencies' accounts and the
// features it turns on.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Returns a freshly built list by value, in the same shape as certified(): key, then title,
// explanation and topic. Here the topic is written out in each entry because it changes from field
// to field, and neighbours can differ: check_style points to "which-checks" while the check fields
// around it use "checks". Renaming a topic means changing every entry that carries it. Keys come
// in two forms, with and without the "company." prefix, and the form is part of the key, so adding
// or dropping the prefix makes it a different key.
Entries company() {
    // Numbers in the texts are worked by hand and need redoing when a rule changes: $1,000 weekly
    // is 52,000 a year, and over 24 paychecks that is 2,166.67; a sick rate of 1/30 gives one hour
    // for 30 worked; an automatic vacation divisor for someone with 2 weeks is 52 - 2 = 50. Eight
    // routing and account number entries repeat the wording about the last 4 digits and the owner,
    // so a change to that behaviour touches all eight. The doubled backslashes in the font path
    // example are escapes and show as single ones.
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
        {"check_stock",
         {"Which paper do the checks print on?",
          "Pre-printed checks from your bank already carry the bank, the check numbers and the "
          "MICR line: Tallyworth prints the date, payee and amount. Blank check stock gets all of "
          "it printed, the MICR line with a MICR (E-13B) font file and MICR toner your bank "
          "accepts. Default: not chosen, and checks print without the MICR line.",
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
          "Your unemployment tax rate in percent from your UIA rate notice, from 0 to the highest "
          "rate of the tax table, without a sign. Example: 3.1. Blank = 2.7, the new-employer "
          "rate.",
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
    };
}

} // namespace tw::help_text::entries
