/*
 * Words messages about time off, hours and paychecks in two versions: one for people who can open
 * the office pages, one for people who have to ask whoever runs payroll. audience() sorts the
 * signed-in person into office or outside, and the caller hands that result to the message
 * functions, which choose their text from it and look nothing up themselves. The outside texts
 * leave out page names and menu paths, since their readers may be unable to open those pages.
 */
#include "timekeeping/base/places.hpp"

#include <fmt/format.h>

namespace tw::places {

// Each page's name is paired with the endpoint users::allowed tests. An office text that sends
// people to a page not listed here could reach someone who can't open it, so a page newly named in
// a message belongs in this list too.
const std::vector<std::pair<std::string, std::string>> NAMED = {
    {"the employee's page", "employees.edit_employee"},
    {"Company Setup", "main.company_settings"},
    {"Holidays", "holidays.rules"},
    {"Corrections", "corrections.index"},
    {"Time clock", "timeclock.index"}};

Audience audience(const std::optional<users::SignedIn>& who) {
    // Nobody signed in, or a role left empty, counts as the owner, so the answer is then whatever
    // the owner may open.
    const std::string role = !who || who->role.empty() ? std::string(users::OWNER) : who->role;
    // One refused page is enough for outside: someone allowed Holidays but not Corrections gets
    // the outside version of every message, because the messages don't test pages one by one.
    for (const auto& [place, endpoint] : NAMED)
        if (!users::allowed(role, endpoint))
            return Audience::outside;
    return Audience::office;
}

// `then` ends the last sentence and must come without a full stop: "approve it" gives "..., then
// approve it." Each {} takes the next argument, so `first` is passed twice, in both versions.
std::string untracked_vacation(Audience a, const std::string& first, std::string_view then) {
    if (a == Audience::office)
        return fmt::format("{}'s vacation isn't tracked (Vacation on the employee's page), and "
                           "this company doesn't allow a negative vacation balance (Company "
                           "Setup), so no payroll could pay it. Choose how {} earns vacation, or "
                           "turn on 'Allow negative vacation balance', then {}.",
                           first, first, then);
    return fmt::format("{}'s vacation isn't tracked, and this company doesn't allow a negative "
                       "vacation balance (a company setting), so no payroll could pay it. Ask "
                       "whoever runs payroll to choose how {} earns vacation or to allow a "
                       "negative vacation balance, then {}.",
                       first, first, then);
}

std::string untracked_vacation_warning(Audience a) {
    if (a == Audience::office)
        return "Vacation isn't tracked for this employee (the Vacation part of their page, or "
               "Company Setup > Vacation and new-employee W-4 defaults), so there is no balance "
               "to check.";
    return "Vacation isn't tracked for this employee (whoever runs payroll sets it), so there is "
           "no balance to check.";
}

// A clause with no capital and no full stop, to be set inside a sentence of the caller's;
// deny_or_allow_negative below gives a whole sentence instead.
std::string no_negative_vacation(Audience a) {
    return a == Audience::office
               ? "this company doesn't allow a negative vacation balance (Company Setup)"
               : "this company doesn't allow a negative vacation balance (a company setting)";
}

std::string deny_or_allow_negative(Audience a) {
    return a == Audience::office
               ? "Deny it, or turn on 'Allow negative vacation balance'."
               : "Deny it, or ask whoever runs payroll to allow a negative vacation balance.";
}

// Both versions are whole sentences that name only the remedy, so the caller's own text has to say
// what was already paid.
std::string paid_already_fix(Audience a) {
    return a == Audience::office
               ? "Record a leave adjustment on the employee's page, or correct that payroll."
               : "Ask whoever runs payroll to record a leave adjustment or put that payroll "
                 "right.";
}

// `how`, the caller's detailed reason, is passed on unchanged to the office; outside gets fixed
// words in its place. Like those words, it should be a clause without a full stop if both are to
// fit the same sentence.
std::string no_hours_why(Audience a, const std::string& how) {
    return a == Audience::office ? how : "no usual hours are set";
}

// `how` is used for the office only and `first` for outside only. With "Sick day" and "no usual
// hours are set" the office reads "Sick day can't be paid: no usual hours are set. Set it on the
// employee's page, then approve.", so `how` brings no full stop of its own.
std::string day_kind_unpaid(Audience a, const std::string& kind_label, const std::string& how,
                            const std::string& first) {
    if (a == Audience::office)
        return fmt::format("{} can't be paid: {}. Set it on the employee's page, then approve.",
                           kind_label, how);
    return fmt::format("{} can't be paid: no usual hours are set for {} on that day. Ask whoever "
                       "runs payroll to set them, then approve.",
                       kind_label, first);
}

std::string no_personal_days(Audience a, const std::string& first) {
    if (a == Audience::office)
        return fmt::format("{} gets no personal days. Set the number of personal days a year "
                           "under Holidays > Holiday rules > Personal days, or on the employee's "
                           "page.",
                           first);
    return fmt::format("{} gets no personal days. Ask whoever runs payroll to set the number of "
                       "personal days a year.",
                       first);
}

// `here` adds one word after "half days". The word carries its own leading space, so without it
// the full stop or colon still follows directly.
std::string personal_days_whole(Audience a, bool here) {
    if (a == Audience::office)
        return fmt::format("Personal days are taken in whole or half days{}. To allow hours, tick "
                           "'Personal time can be taken by the hour' (Holidays > Holiday rules > "
                           "Personal days).",
                           here ? " here" : "");
    return fmt::format("Personal days are taken in whole or half days{}: this company doesn't "
                       "take personal time by the hour (a company setting).",
                       here ? " here" : "");
}

// As in day_kind_unpaid, `how` stands between a colon and a full stop and reaches only the office;
// the outside text always gives missing usual hours as the reason.
std::string personal_time_unsplit(Audience a, const std::string& first, const std::string& how) {
    if (a == Audience::office)
        return fmt::format("Personal time for {} can't be turned into part of a day: {}. Set the "
                           "usual hours on the employee's page.",
                           first, how);
    return fmt::format("Personal time for {} can't be turned into part of a day: no usual hours "
                       "are set. Ask whoever runs payroll to set {}'s usual hours.",
                       first, first);
}

std::string weeks_without_schedule(Audience a, const std::string& first) {
    if (a == Audience::office)
        return fmt::format("{}'s vacation is kept in weeks, but no weekly schedule is set, so a "
                           "day can't be turned into part of a week. Set Scheduled hours per "
                           "week on the employee's page.",
                           first);
    return fmt::format("{}'s vacation is kept in weeks, but no weekly schedule is set, so a day "
                       "can't be turned into part of a week. Ask whoever runs payroll to set "
                       "{}'s scheduled hours per week.",
                       first, first);
}

std::string birthday_off(Audience a) {
    return a == Audience::office
               ? "The birthday holiday is turned off (Holidays > Holiday list > Birthday holiday)."
               : "The birthday holiday is turned off (a company setting).";
}

std::string birthday_each_payroll(Audience a) {
    return a == Audience::office
               ? "The birthday holiday is paid with each payroll, so no time-off request is "
                 "needed (Holidays > Holiday list > Birthday holiday)."
               : "The birthday holiday is paid with each payroll, so no time-off request is "
                 "needed (a company setting).";
}

std::string birthday_missing(Audience a) {
    return a == Audience::office ? "Add the employee's birthday on their page first."
                                 : "Ask whoever runs payroll to add the employee's birthday "
                                   "first.";
}

std::string fix_a_paycheck(Audience a) {
    return a == Audience::office ? "Use the Corrections page to fix a paycheck."
                                 : "Ask whoever runs the payroll to fix the paycheck.";
}

// States as fact that this payroll takes the person's hours from a time clock file. Nothing here
// checks that, so the caller must have established it first; `pay_date` is printed exactly as
// given.
std::string kept_by_clock_file(Audience a, const std::string& name, std::int64_t run_id,
                               const std::string& pay_date) {
    // The part both versions share. It ends in a space because the next sentence is joined
    // straight onto it.
    const std::string kept = fmt::format(
        "{}'s hours worked saved here won't be paid in payroll #{} (pay date {}): that payroll "
        "takes {}'s hours worked from the time clock file sent to it. ",
        name, run_id, pay_date, name);
    if (a == Audience::office)
        return kept + "To change them, send a corrected time clock file to that payroll from the "
                      "Time clock page and let it replace the earlier one.";
    return kept + "To change them, ask whoever runs payroll to send a corrected time clock file "
                  "to that payroll.";
}

} // namespace tw::places
