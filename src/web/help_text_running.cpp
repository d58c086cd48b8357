/*
 * Provides the help for working inside a payroll and for what follows it: hours, bonuses, tips and
 * expenses, handwritten checks, moving money to the payroll account, deleting, and e-mailing
 * stubs, with a few entries for photos, passwords and the accountant's file. Texts needed under
 * several keys sit as constants in the unnamed namespace, and the function places them in the list
 * with a title and topic for each key. Editing such a constant therefore changes the help of every
 * field that uses it. The list is built afresh on each call from fixed text, with no shared state.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

namespace {

// The funding amount choices, the same for a printed funding check and a transfer file.
constexpr const char* FUND_BASES =
    "How much to move: Payday total, Payday total plus taxes, Everything paid from the payroll "
    "account, or Another amount typed beside it. Default: the amount chosen in Company Setup.";
// Used under both run.fund_amount and run.fund_file_amount, so the wording must fit a printed
// check as well as a transfer file. It applies only once Another amount is picked in the matching
// basis field, whose choices are worded in FUND_BASES; renaming that choice means editing both
// constants. The handwritten check has its own text instead, since there the amount is copied from
// paper and no basis is chosen.
constexpr const char* FUND_OTHER =
    "The amount to move when Another amount is chosen, in dollars and cents, more than $0. "
    "Example: 8500.00.";
// Serves the printed funding check and the handwritten one, under run.fund_check_number and
// run.fund_hw_number. The range matches the one given for run.check_number, but the outcome for a
// repeat differs: a number already used by another funding check is refused, while a repeated
// paycheck number is only questioned and can be confirmed with allow_duplicate. Keep the two
// wordings apart. Neighbouring literals are joined without a gap, so each piece needs its trailing
// space.
constexpr const char* FUND_NUMBER =
    "The number of the check from your general account's checkbook, a whole number from 1 to "
    "99,999,999. A number already recorded for another funding check is refused.";

// The bonus for several employees at once: the payroll page has no such boxes, so the help says
// where a bonus is typed instead.
constexpr const char* NO_BULK_BONUS =
    "The payroll has no box for one bonus to several people: type each person's amount in the "
    "Bonus column of Hours and pay, or make a Bonus payroll on New payroll.";

} // namespace

// Entries are grouped by task under short headings, and a new one belongs beside the fields it is
// used with. Some keys describe boxes that are absent: the four "run.bulk_bonus_" entries and
// include_all tell the reader where to do the job instead, so they are not leftovers. Similar
// fields differ in tax effect, and the texts must keep that: cash tips are taxed but not paid
// again, charged tips are taxed and paid, and reimbursed miles and expenses are paid without tax.
// Limits repeated in a title, such as the photo's 8 MB, need changing in both places.
Entries running_payroll() {
    // Topic of most hours-and-pay entries; pay group, salary share, tips and reimbursements name
    // narrower topics directly. The units matter in these texts: for an employee whose average
    // week is 38 hours, 1 typed with wk pays 38 hours, while 1 typed with h pays a single hour.
    const std::string a = "running-payroll";
    // Topic of the entries for recording a paper check already written. The amount is a
    // cross-check rather than a choice: with net pay of $812.40, the text accepts 812.40 or a
    // blank and sends any other figure to voiding and correcting the payroll.
    const std::string hw = "handwritten-checks";
    // Topic of the funding entries, which cover three ways to move the money: a check printed
    // here, one written by hand (the "fund_hw_" keys) and a transfer file (the "fund_file_" keys).
    // Voiding shares one reason field among them, and its text calls the reason needed, unlike the
    // optional notes elsewhere in this list.
    const std::string fund = "funding-payroll-account";
    // Topic of the two entries for deleting a finished payroll. They cover different conditions:
    // the reason is needed once paychecks were printed, handwritten or e-mailed, and the tick also
    // states that none given out was or will be cashed.
    const std::string del = "deleting-payroll";
    return {
        {"pay_group_pick",
         {"Pay group",
          "The pay group whose employees the new payroll pays, with how many each has. All "
          "employees is only for a bonus or off-cycle payroll. Shown when the company has more "
          "than one pay group.",
          "pay-groups"}},

        // Hours and pay.
        {"week_hours",
         {"Hours worked",
          "The hours worked in the workweek piece named above the box, when the pay period is "
          "cut at workweek starts: 0 to 168, with at most two decimals. Example: 38.5.",
          a}},
        {"bonus_nd",
         {"Earned bonus (in the regular rate)",
          "A bonus promised for meeting a goal, such as production or attendance, in dollars and "
          "cents from $0 to $9,999,999.99. Unlike a gift bonus it raises the regular rate, so "
          "the period's overtime hours get extra pay on it.",
          a}},
        {"filter_employees",
         {"Employees on the payroll",
          "A payroll lists the employees of its pay group. To leave someone out of this payroll, "
          "untick Pay? on their line; they stay on the list for next time.",
          a}},
        {"include_all",
         {"Pay? for everyone",
          "Each line of Hours and pay has its own Pay? tick; there is no tick for all lines at "
          "once. Untick the people who are not paid this time.",
          a}},
        {"sick_unit",
         {"Sick time unit",
          "Whether the Sick box holds hours (h) or days. A day counts the hours shown as One day "
          "off under the line; days can't be used when the employee's days differ in hours.",
          a}},
        {"vacation_unit",
         {"Vacation unit",
          "Whether the Vacation box holds hours (h), days or weeks (wk). A week is paid as the "
          "employee's average week; a day as the hours shown as One day off. Default: h.",
          a}},
        {"vacation_weeks",
         {"Vacation (wk)",
          "Vacation typed in weeks, with wk chosen beside the Vacation box: 0 to 53, each paid "
          "as the employee's average week of hours. Example: 1.",
          a}},
        {"run.bulk_bonus_amount", {"Bonus amount for several employees", NO_BULK_BONUS, a}},
        {"run.bulk_bonus_kind", {"Kind of bonus for several employees", NO_BULK_BONUS, a}},
        {"run.bulk_bonus_all", {"Bonus for everyone on the payroll", NO_BULK_BONUS, a}},
        {"run.bulk_bonus_emp", {"Employees who get the bonus", NO_BULK_BONUS, a}},
        {"run.leave_over_holiday_ok",
         {"Pay sick or vacation over a holiday anyway",
          "Shown on a line that also pays a holiday. Tick it only when the employee is really "
          "owed both: without it, sick or vacation plus holiday hours above the scheduled hours "
          "stop the payroll from being finalized. Default: not ticked.",
          a}},
        {"run.salary_full_ok",
         {"Pay full salary this time",
          "Shown on a salaried line when the period is partly outside their employment or was "
          "partly paid in another pay group. Ticked, the full salary is paid instead of the "
          "share of scheduled workdays. Default: not ticked.",
          "salary-proration"}},
        {"tips_cash",
         {"Cash tips",
          "The cash tips the employee reported for the period, in dollars and cents from $0 to "
          "$9,999,999.99. They are taxed on this check but not paid again: the employee already "
          "has them.",
          "tips"}},
        {"week_tips",
         {"Cash tips",
          "The cash tips reported for the workweek piece named above the box, when the period is "
          "cut at workweek starts, in dollars and cents. The tip credit is checked week by week "
          "from them.",
          "tips"}},
        {"tips_charged",
         {"Charged tips",
          "Tips customers added on cards for the period, in dollars and cents from $0 to "
          "$9,999,999.99. They are paid to the employee on this check and taxed like pay.",
          "tips"}},
        {"run.reimb_miles",
         {"Miles",
          "Business miles driven for the period, 0 to 20,000 with at most two "
          "decimals, paid back at the rate a mile shown in the column's head. Not wages: no tax "
          "is taken. Blank = 0.",
          "reimbursements"}},
        {"run.reimb_other",
         {"Other expenses",
          "Other business costs the employee paid out of pocket, in dollars and cents "
          "from $0 to $1,000,000. Paid back on the check without tax. Blank = 0.",
          "reimbursements"}},
        {"run.reimb_note",
         {"What the expenses were for",
          "A few words on the stub beside the expenses, up to 80 characters. Example: client "
          "visits, parking. Blank = none.",
          "reimbursements"}},

        // A check written by hand for a paycheck.
        {"run.check_number",
         {"Check number",
          "The number printed on the paper check you wrote, a whole number from 1 to "
          "99,999,999. A number already in the check register is questioned first.",
          hw}},
        {"run.issue_date",
         {"Check date",
          "The date written on the check, MM/DD/YYYY. Example: the payroll's pay date.", hw}},
        {"run.amount",
         {"Amount written",
          "The amount written on the check. It must equal the check's net pay shown above; if "
          "the pay is wrong, void and correct the payroll instead. Blank = that net pay.",
          hw}},
        {"run.memo",
         {"Memo",
          "The memo line of the check, for the check register. Blank = Payroll and the pay "
          "period's dates.",
          hw}},
        {"allow_duplicate",
         {"This number is correct, record it anyway",
          "Shown after a number that is already in the check register. Tick it only when the "
          "number on the paper check really is that one, then record the check again.",
          hw}},

        // Funding the payroll account.
        {"run.fund_check_number", {"Check number (general account)", FUND_NUMBER, fund}},
        {"run.fund_date",
         {"Date", "The date printed on the funding check, MM/DD/YYYY. Default: today.", fund}},
        {"run.fund_basis", {"Amount", FUND_BASES, fund}},
        {"run.fund_amount", {"Another amount", FUND_OTHER, fund}},
        {"run.fund_hw_number", {"Check number", FUND_NUMBER, fund}},
        {"run.fund_hw_date",
         {"Date", "The date written on the handwritten funding check, MM/DD/YYYY. Default: today.",
          fund}},
        {"run.fund_hw_amount",
         {"Amount",
          "The amount written on the handwritten funding check, in dollars and cents (at most two "
          "places after the point), more than $0.00. Example: 8500.00.",
          fund}},
        {"run.fund_file_basis", {"Amount", FUND_BASES, fund}},
        {"run.fund_file_amount", {"Another amount", FUND_OTHER, fund}},
        {"run.fund_void_reason",
         {"Reason for voiding it",
          "Why this funding check or transfer is voided, up to 500 characters; it is needed and "
          "kept in the change history. Example: check printed with the wrong date.",
          fund}},

        // Deleting a finished payroll.
        {"run.del_reason",
         {"Reason",
          "Why the payroll is deleted, up to 500 characters, kept in the change history. Needed "
          "when its paychecks were printed, written by hand or e-mailed. Example: entered twice "
          "by mistake.",
          del}},
        {"run.del_given_out_ok",
         {"The paychecks given out were taken back or never cashed",
          "Shown when paychecks of this payroll were already given out. Tick it only when none "
          "of them was or will be cashed; the delete is refused without it.",
          del}},

        // E-mailing pay stubs.
        {"run.corrected",
         {"Send a corrected copy",
          "Shown for someone already e-mailed a stub of this payroll. Ticked, they get the stub "
          "as it is now, in an e-mail whose subject starts Corrected copy.",
          "email"}},
        {"run.confirm",
         {"Yes, e-mail these pay stubs now",
          "Tick it, then press Send: each employee marked Yes gets their own stub as a PDF "
          "locked with their password. Nothing is sent without the tick.",
          "email"}},

        // The employee's photo.
        {"photo_file",
         {"Picture file (JPG, PNG or WebP, at most 8 MB)",
          "A picture of the employee from this computer, up to 8 MB and 40 megapixels. It is "
          "turned upright, cut to the centred square and kept as a small photo with nothing else "
          "of the file.",
          "employee-photo"}},
        {"photo_camera",
         {"Use the camera",
          "Opens this computer's camera on the page; Take photo saves the picture as the "
          "employee's photo, Cancel closes the camera.",
          "employee-photo"}},

        // Sending to the accountant.
        {"acct_zip_dontshow",
         {"Don't show this reminder again",
          "Tick it to stop being asked whether to send a password-protected file or an encrypted "
          "zip; the Send to my accountant buttons then send without asking.",
          "send-accountant"}},

        // Passwords.
        {"suggest_password",
         {"Suggest a strong password",
          "Fills the password boxes with five random words and a number from 10 to 99, joined "
          "by dashes, made by your browser; nothing is sent until you save. Write it down "
          "somewhere safe.",
          "app-password"}},
    };
}

} // namespace tw::help_text::entries
