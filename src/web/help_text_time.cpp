// The help of time and holidays: the time clock's settings, the holiday calculator and the
// Timesheet, then the holiday rules and the Holidays pages.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Hands back twenty entries built from literals alone; nothing is read from the settings. The
// defaults and limits in the wording (14 hours, 40 hours, 50%) are therefore plain text, and a
// default changed elsewhere has to be changed here by hand as well. The key prefix is the part
// before the dot, and it doesn't tell which function holds a key: the holidays.hc_ keys of the
// calculator are here while the other holidays. keys are in holidays(), and time_clock() and the
// time-off settings add more timeclock. keys. Search for the whole key before adding one.
Entries time_keeping() {
    // Each element is a key, then a label, a text and a topic name, in that order. Neighbouring
    // literals join with nothing between them, so a broken line needs its space before the closing
    // quote, and a lost comma after a label would melt it into the text. The topic doesn't follow
    // the prefix: timesheet.week has its own, while timesheet.location shares hours-sheet with
    // employee.location. Keep worked examples true when editing: at a 15-minute step 7:53 is 7
    // minutes from 8:00 and 8 from 7:45, so it becomes 8:00; at 5 it would become 7:55.
    return {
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
    };
}

// Builds its list the same way as time_keeping(), from fixed text with no input, so each call
// gives equal entries. One list serves several forms, told apart by the start of the name after
// the dot: hol_ for rules and for a listed holiday, float_ for personal days and the birthday, ov_
// for a one-year change, cust_ for the company's own days. Labels repeat between them: "Paid day
// off", "Pay if worked" and "Weekend rule" each stand under a hol_ and a cust_ key. Only the full
// key tells such a pair apart, so change the wording of both when a shared rule changes.
Entries holidays() {
    return {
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

} // namespace tw::help_text::entries
