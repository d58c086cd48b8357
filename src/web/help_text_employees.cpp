// The help of the employee pages' fields, in three runs of the table: the forms reached from an
// employee (a deduction's name, pay from before Tallyworth, leave adjustments), the employee's
// name, address and dates, and the employee page's cards and the employee list.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Each entry writes its slug out instead of sharing a local string, because this run serves three
// separate places: a deduction's name, the import of old pay, and leave adjustments. When adding
// an entry, take the slug of its own form and not simply that of its neighbour. Keys follow no
// single pattern either: the import fields begin with "prior.", the deduction's name with
// "employee.", and the leave fields stand bare, so a new key has to match the name its form uses.
Entries employee_records() {
    // Several defaults are worked out, so their wording needs care. The quarter for yearly totals
    // is the last finished one: in August that is Q2, and in February it is Q1 although Q1 is
    // still running, which is why the text adds "until the end of June". Leave adjustments have
    // three amount texts because the unit changes: sick time is in hours, and vacation is in hours
    // or weeks. Half of an 8-hour day is therefore typed as 4 in the hours box, while half a week
    // is 0.5 in the weeks box. Negative amounts take time away in all three.
    return {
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
    };
}

// Most entries here share the slug "employees", but two point to the subject they affect: the way
// notices are given goes with corrections, and the birthday goes with personal days. Some keys are
// bare, such as first_name, ssn and hire_date, and others begin with "employee.", such as
// employee.address and employee.zip. The prefix matters where a field name is common, as with the
// address fields that the contractor page has too. Dropping or adding it makes a different key, so
// the text would no longer belong to the same field.
Entries employee_details() {
    // A few fields depend on one another, and their texts have to keep saying so. The masked SSN
    // shown on the page stands for the stored number: leaving XXX-XX-1234 untouched keeps it,
    // while typing nine digits gives a new one. Emailed stubs need an address in the email field.
    // Leaving is described in two places: a blank termination date means still employed, and
    // unticking Active is what keeps the person out of new payrolls. Blank hire date and blank
    // birthday differ as well, since the first defaults to today and the second means not known.
    return {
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
          "The employee's date of birth, as MM/DD/YYYY or YYYY-MM-DD (the box takes either); "
          "used for retirement catch-up ages, minimum-wage classes and family rules. Example: "
          "1990-05-17. Blank = not known.",
          "personal-days"}},
        {"hire_date",
         {"Hire date",
          "The first day of work, as MM/DD/YYYY or YYYY-MM-DD (the box takes either). Example: "
          "2026-01-15. Default: today. Report a new hire to the Michigan New Hire Operations "
          "Center within 20 days.",
          "employees"}},
        {"term_date",
         {"Termination date",
          "The last day of work, when the employee leaves, as MM/DD/YYYY or YYYY-MM-DD (the box "
          "takes either). Example: 2026-06-30. Blank = still employed.",
          "employees"}},
        {"active",
         {"Active",
          "Untick when the employee no longer works here; inactive employees are left out of new "
          "payrolls. Default: ticked.",
          "employees"}},
    };
}

// This is the longest run, covering many cards that each have their own slug, such as "w4",
// "mi-w4", "bank-accounts" and "garnishments", so the slug is repeated on every entry. The
// comments inside the list mark where a group of cards begins; put a new field within its group so
// that those marks stay true. Fields that come in pairs have separate keys and texts:
// tip_occupation_code2 is not a copy of tip_occupation_code1, because it is allowed only beside a
// first code and must differ from it. The adjustment's date, note and mode are here, while its
// amounts are in employee_records.
Entries employee_cards() {
    // The examples are worked figures, so a changed rule means new numbers. $1,000 weekly is
    // $52,000 a year, and over 24 checks that is $2,166.67, the figure both salary texts use. Step
    // 3 amounts must divide evenly: $4,400 at $2,200 a child is two children, but $3,000 would be
    // no whole number. For deductions a percent other than 0 wins over the amount: 5 percent of
    // $800 gross takes $40, even with $25 typed as the amount. Earning 1 hour per 30 worked is
    // stored as 1/30, so 60 hours worked earn 2.
    return {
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
          "Dollars per hour, at most four places after the point; a \"$\" and commas between "
          "thousands may be typed, as in the employee import. Example: 17.50. Must be more than "
          "0 for an hourly employee.",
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
          "Dollars and cents taken from each paycheck (at most two places after the point), used "
          "when Percent of gross is 0. Example: 25. Blank = 0.",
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
        {"employee.cp_ot_agreed",
         {"Date the worker agreed to overtime at the rate of the work done in it",
          "In a week with hours on a certified job and other work at another rate, overtime is "
          "paid on the weighted average regular rate of all the week's work (29 CFR 778.115), "
          "unless the worker agreed before the work to overtime at the rate of the work done in "
          "the overtime hours (29 CFR 778.419). Type the date of that agreement; it applies to "
          "workweeks that begin on or after it. Blank = no agreement. Example: 01/05/2026.",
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
          "The dollar amount per pay period that the order states, in dollars and cents (at most "
          "two places after the point). Example: 125. Blank = 0; a support order needs this or "
          "a percent.",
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
          "(Publication 1494), in dollars and cents. Example: 500. Blank = 0.",
          "garnishments"}},
        {"employee.g_balance",
         {"Total to collect $",
          "The total the order is to collect, in dollars and cents; withholding stops once "
          "finished payrolls have taken it. Blank = no total: the order runs until you stop it "
          "or it ends.",
          "garnishments"}},
        {"employee.g_priority",
         {"Priority",
          "A whole number from 0 to 99; among orders of the same kind, lower numbers are taken "
          "first. Default: 0.",
          "garnishments"}},
        {"employee.g_start_date",
         {"First pay date",
          "The first pay date the order applies to. Blank = from the next payroll. A federal "
          "student loan order is taken before levy and creditor orders whose first pay date is "
          "later, and after those whose first pay date is earlier; support always comes first.",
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
    };
}

} // namespace tw::help_text::entries
