// The help of time off: the requests and their decisions, call-ins, the time-off settings with
// the Who's off e-mails, personal days, and the time bank taken out on a payroll.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

namespace {

// The time-off settings are on the Time settings page and saved by the time-off pages: the
// same words under either page's key.
void add_settings(Entries& out, const std::string& ctx) {
    // Topic for the four settings about requests themselves: which days count, approval beyond the
    // balance, draft payrolls and the decision e-mail. time_off() has its own variable with the
    // same text, so a renamed topic has to be changed in both functions.
    const std::string a = "time-off";
    // Topic for the three settings of the Who's off e-mails, kept apart from the request settings
    // though they are added by the same function.
    const std::string w = "whos-off";
    // The key is the caller's prefix plus a fixed ending: "timeoff" gives timeoff.tor_day and
    // "timeclock" gives timeclock.tor_day. The dot is part of the ending, so ctx must come without
    // one. The joined key is a temporary that is gone after this statement, so the entry has to
    // own its text. By this wording, with Monday to Friday ticked, a request from Friday to the
    // next Monday counts two days, not four.
    out.push_back({ctx + ".tor_day",
                   {"Days that count for time off",
                    "Tick the weekdays a request's dates count on; days not ticked are skipped "
                    "when the amount is worked out. At least one day. Default: Monday to Friday.",
                    a}});
    // Covers sick time, personal days and birthday holidays only; vacation has its own company
    // setting, and the text says so to keep the two from being confused. The single-request
    // counterpart is timeoff.override in time_off(), which names the same three kinds. Adding a
    // kind means editing both.
    out.push_back(
        {ctx + ".tor_allow_over_balance",
         {"Sick time, personal days and birthday holidays may be approved beyond what is left",
          "Tick to approve these kinds even when the balance is short, without ticking Approve "
          "anyway each time. Vacation follows the company's negative vacation balance setting "
          "instead. Default: off.",
          a}});
    // Call-ins go in whether this is ticked or not, which is why the text sets them apart from
    // approved requests. Someone unticking it would otherwise expect to add call-in hours by hand
    // too.
    out.push_back({ctx + ".tor_auto_apply",
                   {"Put approved time off into the draft payroll that covers it",
                    "Tick so an approved request's hours go into each draft payroll whose "
                    "period holds its days; untick to add them by hand. Call-ins always go in. "
                    "Default: on.",
                    a}});
    // The ending differs from tor_employee, the request form's field, by one word. Both exist
    // under the timeoff prefix, so shortening this one would give two entries the same key.
    out.push_back({ctx + ".tor_email_employee",
                   {"E-mail the employee the decision",
                    "Tick to send the employee an e-mail when a request is approved or denied; "
                    "it needs the employee's e-mail address and the e-mail settings. Default: "
                    "on.",
                    a}});
    // From here on the entries use the other topic. This address serves both e-mails below, so it
    // may stay blank only while neither of them is ticked.
    out.push_back({ctx + ".whosoff_email",
                   {"Who's off e-mails go to",
                    "The one address the Who's off e-mails are sent to, up to 200 characters. "
                    "Example: office@example.com. Needed when either Who's off e-mail is ticked.",
                    w}});
    // The list goes out at the first use on or after Monday, not at a set hour: if the program is
    // next opened on Wednesday, that is when it is sent. The text has to keep saying so, because
    // the label alone promises every Monday.
    out.push_back({ctx + ".whosoff_weekly",
                   {"Send the list of the next two weeks every Monday",
                    "Tick to e-mail who is off in the next two weeks once a week, the first time "
                    "Tallyworth is used on or after Monday. Default: off.",
                    w}});
    // Unlike the weekly list, this one is tied to an action: saving a request on the Time-off
    // requests page. It goes to the address of whosoff_email, not to the employee, whose e-mail
    // about the decision is tor_email_employee.
    out.push_back({ctx + ".whosoff_on_request",
                   {"Send a note about each new request",
                    "Tick to e-mail a short note to the Who's off address each time a new "
                    "time-off request is saved on the Time-off requests page. Default: off.",
                    w}});
}

} // namespace

// Builds the list in two steps: 23 entries written out here, then the seven settings of
// add_settings() added twice, for 37 in all. The settings go through a helper because their prefix
// varies; the other keys are fixed and can stand in the literal list.
Entries time_off() {
    // Topic of the request list, the request form and the decision fields. The entry for typing a
    // personal day in hours uses personal-days instead, the topic that holidays() gives to the
    // setting allowing it.
    const std::string a = "time-off";
    // Topic of the call-in calendar and its fields. Keys here are close to those of requests, so
    // copy them with care: timeoff.emp opens the calendar, timeoff.ci_employee is whom the call-in
    // is recorded for, timeoff.employee filters the list and timeoff.tor_employee is on the
    // request form.
    const std::string ci = "call-ins";
    // Kept in a variable that isn't const, where the other lists are returned at once, because
    // add_settings() still has to append to it. Units need care in these texts: amounts are in
    // hours, but personal days and birthday holidays are in days, and vacation kept in weeks is in
    // weeks. So 16 in the approval example is two 8-hour days of sick time, not 16 days. The run.
    // keys at the end belong to the payroll's time bank, and the prefix is shared with run.hw in
    // holidays().
    Entries out = {
        {"timeoff.status",
         {"Status",
          "Lists only the requests waiting, approved, denied or cancelled. Default: Every "
          "status.",
          a}},
        {"timeoff.year",
         {"Year",
          "The year whose requests and call-ins are listed, four digits. Example: 2026. Until "
          "you pick one, every waiting request is listed whatever its year. Default: this year.",
          a}},
        {"timeoff.employee",
         {"Employee", "Lists only this employee's requests. Default: Everyone.", a}},
        {"timeoff.tor_employee",
         {"Employee",
          "The employee taking the time off; the line under the form then shows how much they "
          "have free.",
          a}},
        {"timeoff.tor_kind",
         {"Kind",
          "Vacation, sick time, a personal day, the birthday holiday or an unpaid absence. Each "
          "paid kind comes out of its own balance.",
          a}},
        {"timeoff.tor_start",
         {"First day",
          "The first day off, as a date from two years back to four years ahead. Example: "
          "2026-11-23.",
          a}},
        {"timeoff.tor_end",
         {"Last day",
          "The last day off, not before the first day and within a year of it. Blank = one day.",
          a}},
        {"timeoff.tor_amount",
         {"Amount",
          "In hours; personal days and birthday holidays in days, and vacation kept in weeks "
          "in weeks. More than 0 and no more than the dates hold. Blank = worked out from the work "
          "schedule and the days that count; type the hours when a day has no set hours.",
          a}},
        {"timeoff.tor_note",
         {"Note", "Anything the person deciding should know, up to 300 characters. Blank = none.",
          a}},
        {"timeoff.tor_pay_anyway",
         {"Pay it anyway when a paid holiday is in the dates",
          "Tick only when the employee is really owed both the holiday and this time off on "
          "that day; otherwise a request whose dates hold a paid holiday is refused, so it isn't "
          "paid twice.",
          a}},
        {"timeoff.decision_note",
         {"Decision note",
          "A few words on the decision, up to 300 characters; the list shows it and the "
          "employee's e-mail carries it. Blank = none.",
          a}},
        {"approve_amount",
         {"Amount to approve (blank: all)",
          "To approve part of a request: more than 0 and at most what was asked for, in the "
          "request's unit. Example: 16. Blank = all of it; to approve none, click Deny.",
          a}},
        {"timeoff.override",
         {"Approve anyway",
          "Shown when the request is more than the employee has left: tick it to approve sick "
          "time, a personal day or a birthday holiday beyond the balance.",
          a}},
        {"timeoff.tor_float_unit",
         {"Personal day typed in hours",
          "Tick (or pick hours) to type a personal day's amount in hours, when personal time can "
          "be taken by the hour; it is turned into part of a day from the employee's usual "
          "hours. Default: days.",
          "personal-days"}},

        {"timeoff.emp",
         {"Employee",
          "The employee who called in; Show the calendar opens their months with the days "
          "already taken, paid or off.",
          ci}},
        {"timeoff.ci_employee",
         {"Days the employee called in",
          "The employee the calendar was opened for; the call-in is recorded for them. Pick "
          "another employee above to change it.",
          ci}},
        {"timeoff.ci_kind",
         {"Kind",
          "Called in sick, a vacation day or an unpaid absence; sick and vacation days come out "
          "of their balance. Default: Called in sick.",
          ci}},
        {"timeoff.ci_note",
         {"Note", "Anything to remember about the call-in, up to 300 characters. Blank = none.",
          ci}},
        {"timeoff.ci_hours",
         {"Hours",
          "The hours off on each picked day, more than 0 and at most 24; a day with set hours "
          "starts with them, a variable day or day off must be typed. Example: 8.",
          ci}},
        {"timeoff.hours",
         {"New hours for the call-in",
          "Changes the hours of a recorded call-in day, more than 0 and at most 24, then click "
          "Change. A day already in a finalized payroll can't be changed.",
          ci}},

        {"run.tb_take_hours",
         {"Take out hours",
          "Hours to pay out of the employee's time bank on this paycheck, at the rates they were "
          "put in at. From 0 to 10,000; more than the bank holds pays what is there, with a "
          "warning. Blank = none.",
          "time-bank"}},
        {"run.tb_take_amount",
         {"Take out dollars",
          "Dollars to pay out of the time bank on this paycheck, added to any hours taken out. "
          "More than the bank holds pays what is there, with a warning. Example: 150.00. Blank "
          "= none.",
          "time-bank"}},
        {"run.tb_take_all",
         {"All of it",
          "Tick to pay out the whole time bank on this paycheck; the hours and dollars boxes "
          "are then not used.",
          "time-bank"}},
    };
    // Adds timeoff.tor_day through timeoff.whosoff_on_request after the entries above. The list is
    // passed by reference, so the additions land in out itself. The request form's own keys also
    // start with timeoff.tor_, so a new setting's ending must not match one of those, such as
    // tor_kind or tor_note.
    add_settings(out, "timeoff");
    // Adds the same seven texts again as timeclock.tor_day and so on, which keeps the wording
    // equal on both pages with a single place to edit. time_keeping() and time_clock() use this
    // prefix too; their names after the dot differ from these seven, and a new setting has to keep
    // it so.
    add_settings(out, "timeclock");
    // Has to come after both calls, since returning earlier would leave out the settings under one
    // prefix or both. The order is then fixed: the 23 written entries, the timeoff settings, the
    // timeclock settings.
    return out;
}

} // namespace tw::help_text::entries
