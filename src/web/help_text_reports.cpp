/*
 * Supplies the help for the report pickers, the paycheck calculator, the change-history filters,
 * the dashboard figures and the form for marking a return filed. One function gathers these
 * separate pages into a single list of field keys, each with a title, an explanation and a topic
 * name. The groups share only the topic strings declared at the top of the function. Nothing is
 * computed or remembered between calls, so the wording has to be kept in step by hand with the
 * behaviour it describes.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Generic names such as "period" and "year" stand bare, while others carry a prefix such as
// "calc." or "reports."; a key is plain text, so a misspelled one still compiles. Blank does not
// mean the same everywhere: for calc.sick it means none, for calc.new_rate the present rate, for
// reports.start the first day of the policy year. Check each field's own meaning before copying a
// sentence from a neighbour.
Entries reports() {
    // Topic for the general pickers. Three entries among them name their own topic instead:
    // reports.start and reports.end use "workers-comp", and sales_tax uses "official-forms".
    const std::string r = "reports";
    // Topic of the "calc." entries, which describe trying out figures without saving them. The
    // take-home one works backwards: the user types the net, for example 500.00, and the text
    // promises the smallest bonus, to the cent, that leaves at least that much.
    const std::string calc = "paycheck-calculator";
    // Topic of the four "hist_" filters. Both date texts say "on or", so the range includes its
    // ends: 03/01/2026 to 03/31/2026 takes in changes made on either day.
    const std::string hist = "change-history";
    // Topic of the three dashboard panels, whose texts quote thresholds. With an average cost of
    // $10,000, a latest payroll of $12,600 is listed, but $12,500 is exactly 25% and is not.
    // Overtime must pass two tests: against an average of 0.5 hours, 1.5 is more than twice as
    // much but below the 2-hour floor.
    const std::string dash = "dashboard-snapshot";
    // Topic for marking a return filed. A blank date here counts as today, while a blank
    // confirmation or note simply means none.
    const std::string filed = "filing-reminders";
    return {
        // The Reports page's pickers.
        {"period",
         {"Period",
          "How much time the report covers: a quarter, a month or the whole year, then pick "
          "which one beside it. The Michigan 5080 starts on your Michigan filing frequency.",
          r}},
        {"year",
         {"Year",
          "The calendar year the report or form covers. Example: 2026 for the returns due in "
          "January 2027.",
          r}},
        {"quarter",
         {"Quarter",
          "The calendar quarter: Q1 is January to March, Q2 April to June, Q3 July to September, "
          "Q4 October to December.",
          r}},
        {"month",
         {"Month",
          "The month the report covers when its period is a month, as for a monthly Michigan "
          "5080.",
          r}},
        {"employee_id",
         {"Employee",
          "Whose figures the report shows. The earnings record needs one employee; the W-2 "
          "worksheet shows everyone unless you pick one.",
          r}},
        {"as_of",
         {"As of",
          "The day the sick and vacation balances are shown at, MM/DD/YYYY. Default: today.", r}},
        {"reports.start",
         {"From",
          "The first pay date the workers' comp payroll counts, MM/DD/YYYY. Blank = the first day "
          "of the current policy year set in Company Setup (the calendar year without one); a "
          "date that doesn't read is refused.",
          "workers-comp"}},
        {"reports.end",
         {"To",
          "The last pay date the workers' comp payroll counts, MM/DD/YYYY. Blank = the last day "
          "of the current policy year; a date that doesn't read is refused.",
          "workers-comp"}},
        {"sales_tax",
         {"My business also reports sales or use tax",
          "Tick it when you file the Michigan withholding together with sales or use tax: the "
          "form then leaves the total and balance lines, which add up all those taxes, for you "
          "to fill in. Default: not ticked.",
          "official-forms"}},

        // The paycheck calculator.
        {"calc.emp",
         {"Employee",
          "The active employee to figure a paycheck for, on their next regular pay period. "
          "Nothing is saved.",
          calc}},
        {"calc.wk",
         {"Hours worked",
          "The hours worked in the workweek named beside the box. Default: the employee's usual "
          "scheduled hours.",
          calc}},
        {"calc.sick",
         {"Sick hours used", "Paid sick hours to try on the paycheck. Example: 8. Blank = none.",
          calc}},
        {"calc.vacation",
         {"Vacation hours used",
          "Paid vacation hours to try on the paycheck. Example: 16. Blank = none.", calc}},
        {"calc.new_rate",
         {"New hourly rate ($)",
          "An hourly rate to compare with the current one. Example: 18.50. Blank = the rate "
          "the employee has now.",
          calc}},
        {"calc.new_salary",
         {"New salary per paycheck ($)",
          "A salary per paycheck to compare with the current one. Example: 2200.00. Blank = the "
          "salary the employee has now.",
          calc}},
        {"calc.new_extra_fit",
         {"Extra federal withholding per check ($)",
          "An extra federal withholding amount (W-4 step 4c) to try. Example: 25.00. Blank = "
          "what the employee's W-4 has now.",
          calc}},
        {"calc.take_home",
         {"Take-home pay you want them to get ($)",
          "The net amount the bonus check should leave, more than $0. Tallyworth finds the "
          "smallest bonus, to the cent, whose check leaves at least that. Example: 500.00.",
          calc}},

        // The change history's filters.
        {"hist_from",
         {"From",
          "Show only changes made on or after this day, MM/DD/YYYY. Blank = from the first "
          "change.",
          hist}},
        {"hist_to",
         {"To",
          "Show only changes made on or before this day, MM/DD/YYYY. Blank = up to the latest "
          "change.",
          hist}},
        {"hist_employee",
         {"Employee", "Show only the changes about one employee. Default: Every employee.", hist}},
        {"hist_kind",
         {"Kind of change",
          "Show only one kind of change, such as Pay rate and pay type or Bank accounts. "
          "Default: Every kind.",
          hist}},

        // The Dashboard's snapshot.
        {"dash_labor_cost",
         {"What each payroll cost",
          "What each of the last 8 pay dates' regular payrolls cost in all: pay plus the "
          "employer's taxes and benefits, with the latest compared to the average. A change of "
          "more than 25% is listed under Worth a look.",
          dash}},
        {"dash_overtime",
         {"Overtime hours of each payroll",
          "The overtime hours and pay of the same payrolls. From the third payroll on, overtime "
          "of 2 hours or more and more than twice the average is listed under Worth a look.",
          dash}},
        {"dash_cash_timeline",
         {"Cash needed soon",
          "The next payrolls of each pay group with the cash each needs by payday (about, when "
          "estimated from the last one), and the tax payments overdue or due within 45 days.",
          dash}},

        // Marking a return filed.
        {"global.confirmation",
         {"Confirmation",
          "The confirmation number the agency gave when you filed the return, up to 100 "
          "characters. Example: 4417-2290-1. Blank = none.",
          filed}},
        {"taxpay.filed_date",
         {"Date filed",
          "The day you filed the return, MM/DD/YYYY. Blank = today. The return then leaves the "
          "reminders.",
          filed}},
        {"taxpay.note",
         {"Note",
          "A few words kept with the filed return, up to 500 characters. Example: filed on "
          "paper, certified mail. Blank = none.",
          filed}},
    };
}

} // namespace tw::help_text::entries
