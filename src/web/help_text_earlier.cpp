/*
 * Gathers the help for pay made before the program was in use, along with the fields for importing
 * a list of employees. The list is put together in three steps: two entries for the page itself,
 * the grid of dollar boxes made by a helper that adds the same closing sentence to each, and the
 * remaining fields written out in full. The parts are appended one after the other to a single
 * local list, which is then returned. The texts also spell out what a blank box counts as, so they
 * have to stay in step with how the figures are worked out.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

namespace {

// One box of the "Pay before Tallyworth" grid: a dollar amount per quarter (or month).
std::pair<std::string, Entry> amount_box(const char* key, const char* label, const char* what) {
    // The key is "prior." plus the given key, so "fit" becomes prior.fit. The caller's text comes
    // first and must end with its own full stop, because the shared sentence about the range and
    // commas follows after a single space: "Blank = 0." becomes "Blank = 0. Dollars and cents, 0
    // or more, up to $999,999,999.99; ...". Changing that sentence changes the help of every box
    // in the grid at once. The pointers must not be null, since each is turned into or added to a
    // std::string. The slug is a literal because the caller's local string is out of reach here.
    return {std::string("prior.") + key,
            {label,
             std::string(what) +
                 " Dollars and cents, 0 or more, up to $999,999,999.99; a comma may only separate "
                 "thousands.",
             "pay-before"}};
}

} // namespace

// Fills a local list in three stages and hands it back. The stages matter for the order alone:
// page entries, then dollar boxes, then the other fields. A new plain dollar box belongs among the
// amount_box calls, where it gets the range sentence, and a field with another format or its own
// blank rule belongs in the last group.
Entries earlier_pay() {
    // Used by the entries written out in this function, though not by all of them: the
    // confirmation of the old system's figures and the employee import fields name other slugs.
    // The value equals the literal in amount_box, and the two must be changed together for the
    // grid to stay with its page.
    const std::string a = "pay-before";
    // This list is not const because the two later groups are appended to it. Its second entry
    // explains the tick that lets unusual figures through: $10,000.00 of Social Security wages
    // should go with $620.00 of tax at 6.2%, so a box holding another amount may bring up the
    // warning, and saving then waits for the tick.
    Entries out = {
        {"prior.year",
         {"Year",
          "The year whose earlier pay the page shows: this year or last year. Pick last year in "
          "January to finish or check the year just ended.",
          a}},
        {"prior.confirm_warnings",
         {"I checked these figures",
          "Shown when a box looks wrong, such as Social Security that is not 6.2% of its wages. "
          "Tick it once you have checked the figures against your old records, then save again; "
          "nothing is saved until you do.",
          a}},
    };
    // Apart from gross, each box says what a blank counts as, and the wage bases differ. With
    // gross 10,000, 401(k) 500, Section 125 200 and HSA 100, blank federal taxable wages mean
    // 9,200, but blank Social Security, Medicare and FUTA wages mean 9,700, since retirement
    // deferrals don't lower those. Michigan wages follow the federal 9,200. Blank city wages are
    // 9,700 beside a city tax or name and 0 otherwise. Cash tips of 300 and charged tips of 500
    // make blank Social Security tips 800. The entries "ded_125" and "ded" repeat one text under
    // two keys, so an edit belongs in both.
    const Entries boxes = {
        amount_box("gross", "Gross wages paid",
                   "All pay before any deductions or taxes for the period. Example: 12500.00."),
        amount_box("ded_401k", "401(k) / retirement deferrals",
                   "The employee's pre-tax 401(k) deferrals. Blank = 0."),
        amount_box("ded_403b", "403(b) deferrals",
                   "The employee's pre-tax 403(b) deferrals. "
                   "Blank = 0."),
        amount_box("ded_simple", "SIMPLE IRA deferrals",
                   "The employee's SIMPLE IRA salary deferrals. Blank = 0."),
        amount_box("ded_roth401k", "Roth 401(k) contributions",
                   "After-tax Roth 401(k) contributions. Blank = 0."),
        amount_box("ded_roth403b", "Roth 403(b) contributions",
                   "After-tax Roth 403(b) contributions. Blank = 0."),
        amount_box("ded_hsa", "HSA employee contributions",
                   "The employee's pre-tax HSA contributions through payroll. Blank = 0."),
        amount_box("er_hsa", "HSA employer contributions",
                   "What the business put into the employee's HSA. Blank = 0."),
        amount_box("ded_125", "Section 125 (cafeteria) deductions",
                   "Pre-tax health and cafeteria plan deductions. Blank = 0."),
        amount_box("ded_post", "Other after-tax deductions",
                   "Deductions taken from net pay that no box above names, such as union dues "
                   "or a loan repayment. They lower take-home pay, not wages or taxes. Blank = "
                   "0."),
        // The Section 125 boxes (ded_125_1, ...) reduce to this key once their digits go.
        amount_box("ded", "Section 125 (cafeteria) deductions",
                   "Pre-tax health and cafeteria plan deductions. Blank = 0."),
        amount_box("fit_wages", "Federal taxable wages",
                   "W-2 box 1 wages. Blank = gross minus 401(k), 403(b), SIMPLE IRA, Section 125 "
                   "and HSA."),
        amount_box("fit", "Federal income tax withheld",
                   "The federal income tax taken from the checks. Blank = 0."),
        amount_box("ss_wages", "Social security wages",
                   "Wages subject to Social Security. Blank = gross minus Section 125 and HSA."),
        amount_box("ss", "Social security tax withheld",
                   "The employee's 6.2% Social Security tax taken from the checks. Blank = 0."),
        amount_box("med_wages", "Medicare wages",
                   "Wages subject to Medicare. Blank = gross minus Section 125 and HSA."),
        amount_box("medicare", "Medicare tax withheld (regular 1.45%)",
                   "The employee's 1.45% Medicare tax, without the Additional Medicare tax. "
                   "Blank = 0."),
        amount_box("addl_medicare", "Additional Medicare tax withheld (0.9%)",
                   "Withheld only on wages over $200,000 in the year. Blank = 0."),
        amount_box("state_wages", "Michigan taxable wages",
                   "Wages subject to Michigan income tax. Blank = the federal taxable wages."),
        amount_box("mi_tax", "Michigan income tax withheld",
                   "The Michigan income tax taken from the checks. Blank = 0."),
        amount_box("city_wages", "City taxable wages",
                   "Only if you withheld a city income tax; name the city in its row below. "
                   "Blank beside a city's tax or name = gross minus Section 125 and HSA, as "
                   "Tallyworth's own checks figure them; blank otherwise = 0."),
        amount_box("city_tax", "City income tax withheld",
                   "The city income tax taken from the checks. Blank = 0."),
        amount_box("futa_subject", "Wages subject to FUTA and Michigan UIA",
                   "Blank = gross minus Section 125 and HSA; Tallyworth applies the yearly FUTA "
                   "and UIA wage limits itself."),
        amount_box("ot_premium", "Qualified overtime premium (W-2 box 12 TT)",
                   "The half-time part of the overtime paid, not the whole overtime pay. Blank = "
                   "0."),
        amount_box("ss_tips", "Social security tips (W-2 box 7)",
                   "The tips reported to you that are among the social security wages above; "
                   "W-2 box 3 shows those wages less these tips. Blank = the cash and charged "
                   "tips below, up to the social security wages."),
        amount_box("tips_cash", "Cash tips kept (W-2 box 12 TP)",
                   "The cash tips the employee reported to you and kept, part of the gross "
                   "wages; no check paid them, so they are not take-home pay. W-2 box 12 code "
                   "TP carries them with the charged tips. Blank = 0."),
        amount_box("tips_charged", "Charged tips paid in the checks (W-2 box 12 TP)",
                   "The card and charged tips you paid out to the employee in the checks, part "
                   "of the gross wages and of take-home pay. W-2 box 12 code TP carries them "
                   "with the cash tips. Blank = 0."),
    };
    // Appending at the end keeps the two page entries in front and the boxes in the order written
    // above. The entries are copied, as boxes is const; the list is short, so the copies cost
    // little.
    out.insert(out.end(), boxes.begin(), boxes.end());
    // These don't go through amount_box, so the dollar fields among them write out their own range
    // and blank rule, and the grid's upper limit and comma sentence are not part of their text.
    // Keys are mixed: most begin with "prior.", the import file and prenote fields have no prefix,
    // and the column picker uses "employee.". A blank last payday counts as the period's last day,
    // so for the first quarter of 2026 it stands for 2026-03-31, while a typed 2026-04-03 lies
    // outside that quarter and is refused.
    const Entries rest = {
        {"prior.city_name",
         {"City (if city tax was withheld)",
          "The Michigan city whose income tax the City boxes hold, as the old pay stubs name it; "
          "needed whenever they hold an amount, since the W-2 names it beside them. Example: "
          "Grand Rapids. Blank = none.",
          a}},
        {"prior.through_date",
         {"Last payday in the quarter",
          "The pay date of the last check the period holds, as MM/DD/YYYY or YYYY-MM-DD (the "
          "box takes either), within the period. Example: 2026-03-27. Blank counts as the "
          "period's last day; any other date is refused.",
          a}},
        {"prior.note",
         {"Note",
          "A few words for yourself about where the period's figures came from. Example: from the "
          "payroll service's Q1 report. Blank = none.",
          a}},
        {"prior.liability_qtr",
         {"Form 941 total tax",
          "The total tax after adjustments (line 12) of the Form 941 you filed for the quarter, in "
          "dollars and cents, 0 or more. The lookback quarters decide whether you deposit monthly "
          "or semiweekly. Blank = none entered.",
          a}},
        {"prior.deposits_qtr",
         {"941 deposits",
          "What you already deposited for the quarter's Form 941 tax before Tallyworth, in "
          "dollars and cents, 0 or more. The tax payments count it as paid. Blank = none.",
          a}},
        {"prior.futa_deposits",
         {"940 deposits",
          "The federal unemployment (FUTA) tax you already deposited for the quarter, in dollars "
          "and cents, 0 or more. The tax payments count it as paid. Blank = none.",
          a}},
        {"prior.mi_paid",
         {"Michigan withholding paid before Tallyworth",
          "The Michigan income tax withholding you already paid to Treasury for the month or "
          "quarter, in dollars and cents, 0 or more. The Michigan 5080 and 5081 figures count it "
          "as paid. Blank = none entered.",
          a}},
        {"prior.recon_confirm",
         {"These figures match my old system",
          "Press it once each employee's year-to-date pay and tax and the quarter totals agree "
          "with your old payroll's reports. It records who confirmed and when; if the figures "
          "change later the page says so and asks you to check again.",
          "check-earlier-pay"}},
        {"import_file",
         {"Spreadsheet file",
          "Your employee list as a .csv, .txt, .tsv, .prn, .xlsx, .xls, .ods or .dbf file of at "
          "most 5 MB, one row per employee under a header row. Example: the downloaded template, "
          "filled in.",
          "import-employees"}},
        {"employee.col",
         {"Employee field",
          "The employee detail this column of your file holds, or (don't import) to leave it "
          "out. Tallyworth first picks one from the column's header; check each choice.",
          "import-employees"}},
        {"import_prenote",
         {"Send a prenote (a zero-dollar test entry) for the imported bank accounts before "
          "paying into them",
          "When ticked, each imported bank account first gets a zero-dollar test entry and takes "
          "no live deposit until three weekdays after it was sent. Default: not ticked, so the "
          "accounts take deposits from the first payroll.",
          "import-employees"}},
    };
    // Comes after the boxes, so the city name, last payday and deposit entries follow the dollar
    // grid in the finished list. Swapping the two inserts would lose no entry and would change the
    // order alone.
    out.insert(out.end(), rest.begin(), rest.end());
    // Returning the local by name lets the list be moved or built in place instead of copied.
    // Declaring it const would rule out the move, and the appends above would no longer compile.
    return out;
}

} // namespace tw::help_text::entries
