/*
 * Supplies the help for correcting a finished paycheck and for recovering an overpayment
 * afterwards: the corrected hours, the notice, the consent, repayments in cash, and the dispute
 * with its decision. The five hours boxes differ in little but the kind of hours, so a small
 * helper builds them from one sentence, while the remaining entries are written out in full. Both
 * sorts end up in a single list of key, label, text and slug, in the order in which a correction
 * goes through its steps. Nothing is stored between calls.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

namespace {

// One of the "hours that should have been paid" boxes of a correction.
std::pair<std::string, Entry> hours_box(const char* kind, const char* label, const char* what) {
    // The kind completes the key and the word in what completes the sentence: "sick", "Sick",
    // "sick" gives the key corrections.corr_sick, the label Sick and a text starting "The sick
    // hours the check should have paid". Each concatenation starts from a std::string because two
    // plain character pointers can't be added. The arguments must not be null. The wording asks
    // for the full corrected count, not the difference: a check that paid 40 hours and should have
    // paid 32 takes 32. Blank and 0 differ too, since blank leaves the hours as they are and 0
    // says none were due.
    return {std::string("corrections.corr_") + kind,
            {label,
             std::string("The ") + what +
                 " hours the check should have paid, from 0 to 1,000. Example: 32 or 7.5. Blank "
                 "= as now (the hint shows the hours as they stand now).",
             "corrections"}};
}

} // namespace

// The hours_box calls stand in the middle of the braces because the helper returns the same kind
// of pair as the written-out entries, so the list keeps one order throughout. A further kind of
// hours needs one more call with a kind not used yet; the shared sentence then covers it.
Entries corrections() {
    // The written-out entries take their slug from here, but hours_box can't see this local and
    // repeats the same literal. Both have to change together, or the five hours boxes would point
    // to another slug than the rest of the page.
    const std::string a = "corrections";
    // Two entries carry the label Reason and are told apart by key alone: corr_reason explains the
    // wrong hours, and decision_reason explains the ruling on a dispute and is needed when the
    // overpayment stands. Blank does not mean the same in all boxes: it stands for 3 in
    // notice_mail_days, for no note in cash_note, and it erases what was saved in dispute_notes.
    // The consent amount is a ceiling, not a fixed sum: with 25.00 agreed and 10.00 left to repay,
    // a check takes at most 10.00.
    return {
        {"corrections.corr_employee",
         {"Employee",
          "The person whose finished paycheck paid the wrong hours. Show their finished checks "
          "lists the checks that can still be corrected, newest first.",
          a}},
        hours_box("reg", "Regular", "regular"),
        hours_box("ot", "Overtime", "overtime"),
        hours_box("sick", "Sick", "sick"),
        hours_box("vac", "Vacation", "vacation"),
        hours_box("hol", "Holiday", "holiday"),
        {"corrections.corr_reason",
         {"Reason",
          "Why the hours were wrong, in up to 300 characters; it goes into the change history "
          "and every letter to the employee. Example: Supervisor reported a sick day late.",
          a}},
        {"corrections.notice_signed",
         {"Signed copy received",
          "Tick it once the employee has signed the notice you handed over and given it back; "
          "the notice counts as given on the date it came back.",
          a}},
        {"corrections.notice_signed_date",
         {"Date it came back",
          "The day the signed notice was returned to you, MM/DD/YYYY; not in the future and not "
          "before the overpaid check.",
          a}},
        {"corrections.notice_mailed_date",
         {"Date mailed",
          "The day you mailed the notice, MM/DD/YYYY; not in the future and not before the "
          "overpaid check. It counts as received the business days below later.",
          a}},
        {"corrections.notice_mail_days",
         {"Business days until it counts as received",
          "How many business days after mailing the notice counts as received, a whole number "
          "from 0 to 30. Blank when the notice is recorded = 3.",
          a}},
        {"corrections.consent_date",
         {"Date signed",
          "The day the employee signed the written consent to repay from their pay, MM/DD/YYYY. "
          "Deductions may start with the paychecks dated from that day.",
          a}},
        {"corrections.consent_amount",
         {"Most a paycheck may take",
          "The most the signed consent lets one paycheck take, in dollars and cents, more than "
          "$0. Example: 25.00. A check never takes more than what is left to repay.",
          a}},
        {"corrections.cash_amount",
         {"Amount",
          "What the employee paid back outside payroll, in dollars and cents, more than $0 and "
          "at most what is left to repay. Example: 25.00.",
          a}},
        {"corrections.cash_date",
         {"Date paid", "The day the employee paid it back, MM/DD/YYYY. Default: today.", a}},
        {"corrections.cash_method",
         {"How", "How the employee paid it back: Cash, Check or Other. Default: Cash.", a}},
        {"corrections.cash_note",
         {"Note",
          "A few words for the record, up to 200 characters. Example: check #512. Blank = none.",
          a}},
        {"corrections.dispute_notes",
         {"Notes",
          "What the employee said and what you found, up to 4,000 characters, kept with the "
          "overpayment. Saving them changes no figure; an empty box clears them.",
          a}},
        {"corrections.decision_reason",
         {"Reason",
          "Why you decided as you did, up to 300 characters, kept with the decision. Needed when "
          "the overpayment stands, whose letter quotes it. Example: the time clock shows 40 hours "
          "that week.",
          a}},
    };
}

} // namespace tw::help_text::entries
