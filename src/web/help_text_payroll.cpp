/*
 * Builds the help shown for the boxes and ticks used when a payroll is started, filled with hours
 * and finalized. A single function returns a braced list, in which each element pairs a field key
 * with a title, an explanation and the name of a longer help topic. It reads no input, keeps no
 * state and depends on no earlier call, so each call builds the same list again. The ranges and
 * defaults in the wording are prose only: nothing here enforces them, so a changed rule elsewhere
 * needs its sentence changed here too.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// The order follows the work: dates and kind of payroll, starting hours, confirmations, hours per
// employee, then the ticks for unusual figures. Some texts carry rules that are easy to blur when
// rewording. Overtime is counted by workweek, not by period: 45 hours in week 1 and 35 in week 2
// total 80, yet 5 are overtime. The pay date, not the period, picks the tax year: a period ending
// 12/31/2026 and paid 01/08/2027 counts on the 2027 W-2. The 168 limit is 7 days of 24 hours.
Entries payroll() {
    // The topic shared by the entries below, except confirm_table, which names "new-year-table"
    // because its text sends the reader to bring in another tax table. Held once so that renaming
    // the topic is a single edit here; the same name is spelled out again in running_payroll(),
    // which has to change with it.
    const std::string a = "running-payroll";
    return {
        {"period_start",
         {"Period start",
          "The first day of the work the payroll pays for, MM/DD/YYYY. Tallyworth suggests the "
          "day after the last payroll's period.",
          a}},
        {"period_end",
         {"Period end",
          "The last day of the work it pays for, on or after the start. A semimonthly payroll "
          "ends on the 15th or the month's last day.",
          a}},
        {"pay_date",
         {"Pay date",
          "The day the employees are paid. Taxes are figured by it: its year picks the tax "
          "table and the year the pay counts in on the W-2.",
          a}},
        {"run_type",
         {"Kind of payroll",
          "A regular payroll for the period, or a bonus / off-cycle payroll paid besides it. "
          "Default: regular payroll.",
          a}},
        {"prefill",
         {"Hours to start with",
          "Where the new payroll's hours come from: each employee's weekly schedule, the same "
          "hours for everyone, or the last payroll's. You can change every box afterwards.",
          a}},
        {"default_hours",
         {"Hours a week",
          "With \"The same hours a week for everyone\": the hours each hourly employee worked "
          "in a week, 0 to 168. Example: 40.",
          a}},
        {"run.overlap_ok",
         {"Yes, start another payroll for these days",
          "Tick only when a second payroll for days another payroll already covers is meant, "
          "for example a separate bonus. Otherwise change the dates.",
          a}},
        {"start_over",
         {"Start the hours again for the new days",
          "Tick to fill the hours again for the changed dates; leave it off to keep the hours "
          "already typed.",
          a}},
        {"confirm_table",
         {"Use the older tax table for this payroll",
          "The pay date's year has no tax table installed, so this payroll was figured with the "
          "newest one, last year's. Tick to finalize with it anyway; better, bring in the new "
          "year's table first (Setup > Tax-table updates) and calculate again.",
          "new-year-table"}},
        {"confirm_w2",
         {"Go on although it changes forms already made or filed",
          "What this button does changes forms already made or marked filed, named beside it: "
          "W-2s (the copies, the W-2 file or W-2s e-mailed), returns marked filed (Form 941, "
          "940, the Michigan and UIA returns) or Forms 1099-NEC. Tick to go on anyway; then give "
          "or file the corrections it names (a W-2c with a W-3c, a 941-X, a corrected 1099-NEC), "
          "or ask your accountant.",
          a}},
        {"include",
         {"Pay?",
          "Ticked employees are paid on this payroll; untick someone who isn't paid this time. "
          "Their hours stay as typed.",
          a}},
        {"hours_wk1",
         {"Hours worked in week 1",
          "All hours worked in the period's first workweek (the whole period for a weekly "
          "payroll), 0 to 168. An hourly employee's hours over 40 in a workweek are paid as "
          "overtime.",
          a}},
        {"hours_wk2",
         {"Hours worked in week 2", "All hours worked in the period's second workweek, 0 to 168.",
          a}},
        {"sick_hours",
         {"Sick time",
          "Paid sick time taken in the period, in the unit beside it. It comes off the "
          "employee's sick-time balance.",
          a}},
        {"vacation_hours",
         {"Vacation",
          "Paid vacation taken in the period, in the unit beside it. It comes off the "
          "employee's vacation balance.",
          a}},
        {"holiday_hours",
         {"Holiday hours",
          "Paid holiday hours of the period. The Holidays page fills them in; a number typed "
          "here stays.",
          a}},
        {"run.review_ack",
         {"Checked",
          "Tick once you looked at this warning and the figure is right. Ticking needs no "
          "new Calculate.",
          a}},
        {"run.review_line",
         {"I checked all of these",
          "Ticks every warning of this paycheck at once, after you looked at each one.", a}},
        {"run.review_note",
         {"Why it is right",
          "A few words kept with the payroll on why the unusual figure is right. Example: "
          "double shift for inventory. Blank = none.",
          a}},
    };
}

} // namespace tw::help_text::entries
