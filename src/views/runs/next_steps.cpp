/*
 * Turns the facts of a finished payroll into the ordered list of things still to do, each a
 * sentence with its links or button. next_steps picks the steps by which totals are above zero,
 * and each step builder words one of them. The tax builders ask the shared tax calendar for the
 * rule's date and then prefer a date the page already worked out, so the card agrees with the
 * page's other figures. Nothing is read or stored here: the same facts, today's date among them,
 * give the same steps.
 */
#include "views/runs/next_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "taxes/taxpay/calendar.hpp"
#include "taxes/taxpay/city_payee.hpp"
#include "taxes/taxpay/deposit_due.hpp"
#include "views/runs/ready.hpp"

namespace tw::views::runs {

namespace {

// " (that day has passed: do it now)" for a date before today.
std::string passed(dates::Date due, dates::Date today, const char* what) {
    // Strictly before today: on the due day itself the step still reads as on time. The text
    // starts with a space because callers put it straight after their full stop.
    return due < today ? fmt::format(" That day has passed: {} now.", what) : std::string();
}

// Needs dd_total above zero, which next_steps checks. A file already made marks the step done but
// keeps the upload reminder, since making the file doesn't show that the bank received it.
NextStep bank_step(const NextStepsFacts& f) {
    const dates::Date by = bank_file_send_by(f.pay_date, f.extra_holidays);
    const std::string why =
        fmt::format("banks need a direct-deposit file one or two banking days before the pay "
                    "date, {} (your bank's set-up sheet says which)",
                    dates::with_weekday(f.pay_date));
    NextStep s;
    if (f.bank_file) {
        s.done = true;
        // Once the sending day is behind, the sentence says today and names the missed day;
        // otherwise it would ask for an upload by a date in the past.
        if (by < f.today)
            s.text = fmt::format("Bank deposit file made {} ({}). Upload it on your bank's website "
                                 "today if it isn't sent yet: {}, and {} has passed.",
                                 f.bank_file_on, money::dollars(f.dd_total), why,
                                 dates::with_weekday(by));
        else
            s.text = fmt::format("Bank deposit file made {} ({}). Upload it on your bank's website "
                                 "by {} if it isn't sent yet: {}.",
                                 f.bank_file_on, money::dollars(f.dd_total),
                                 dates::with_weekday(by), why);
        s.links.push_back({"Download it", "#checks"});
        return s;
    }
    if (by < f.today)
        s.text = fmt::format("Make the bank deposit file ({}) and send it to your bank today: {}, "
                             "and {} has passed.",
                             money::dollars(f.dd_total), why, dates::with_weekday(by));
    else
        s.text = fmt::format("Make the bank deposit file ({}) and send it to your bank by {}: {}.",
                             money::dollars(f.dd_total), dates::with_weekday(by), why);
    // With no address there is no button, and the sentence alone carries the step.
    if (!f.make_bank_file.empty()) {
        s.post = f.make_bank_file;
        s.post_label = "Make the bank deposit file";
    }
    return s;
}

// Words the checks as work by hand or as printing. Only the handwritten case asks for the numbers
// to be recorded, and it offers no print link even when checks_pdf is filled.
NextStep checks_step(const NextStepsFacts& f) {
    const std::string n =
        fmt::format("{} ({})", text::counted(f.checks, "check"), money::dollars(f.check_total));
    NextStep s;
    if (f.handwritten) {
        s.text = fmt::format("Write the {} by hand for the pay date, {}, and record {}.", n,
                             dates::with_weekday(f.pay_date),
                             f.checks == 1 ? "its number" : "their numbers");
        s.links.push_back({"Record the checks", "#checks"});
    } else {
        s.text = fmt::format("Print the {} and hand them out on the pay date, {}.", n,
                             dates::with_weekday(f.pay_date));
        if (!f.checks_pdf.empty())
            s.links.push_back({"Print the checks", f.checks_pdf});
    }
    return s;
}

// The sentence mentions e-mail only when there is an address for it, so it never offers a choice
// that has no link below.
NextStep stubs_step(const NextStepsFacts& f) {
    NextStep s;
    s.text = f.email_stubs.empty()
                 ? "Give each employee a pay stub."
                 : "Give each employee a pay stub: print them, or e-mail them to those who get "
                   "theirs by e-mail.";
    if (!f.stubs.empty())
        s.links.push_back({"Print pay stubs", f.stubs});
    if (!f.email_stubs.empty())
        s.links.push_back({"E-mail pay stubs", f.email_stubs});
    return s;
}

// Gives the deposit's amount, its date and the reason for that date. The reason must match the
// date shown, so it is quoted only when the date is the rule's own.
NextStep federal_step(const NextStepsFacts& f) {
    const std::string what = fmt::format(
        "Deposit the federal taxes, {} (income tax, Social Security and Medicare), through EFTPS",
        money::dollars(f.federal));
    const auto due =
        taxes::federal_deposit_due(f.pay_date, f.depositor_schedule, f.federal, f.extra_holidays);
    NextStep s;
    // No rule date means the schedule isn't one that can be worked with. The step then names no
    // date, and it must return here because due is read below.
    if (!due) {
        s.text = what +
                 " by the date your federal deposit schedule sets: choose monthly or semiweekly in "
                 "Company Setup.";
        return s;
    }
    // The next-day case is tested first because it overrides the schedule: a monthly depositor
    // owing $120,000 is told of the next business day, not of the 15th.
    std::string rule;
    if (due->next_day)
        rule = "a deposit of $100,000 or more is due the next business day";
    else if (f.depositor_schedule == "monthly")
        rule = "as a monthly depositor, by the 15th of the month after the pay date";
    else
        rule = "as a semiweekly depositor, by the Wednesday after a Wednesday, Thursday or Friday "
               "pay date, or the Friday after one on Saturday to Tuesday";
    // Cash needed's date when it has one, else the rule's on the same business-day calendar.
    const dates::Date by = f.federal_due.value_or(due->date);
    // When the page's date differs, earlier deposits played a part this payroll's facts can't
    // show, so the sentence points to Cash needed instead of quoting a rule that gives another
    // day.
    if (by == due->date)
        s.text = fmt::format("{} by {}: {}{}.{}", what, dates::with_weekday(by), rule,
                             by == due->rule_date ? "" : ", moved past a weekend or legal holiday",
                             passed(by, f.today, "deposit it"));
    else
        s.text = fmt::format("{} by {}: the date Cash needed works out from your deposit "
                             "schedule and the deposits before this one.{}",
                             what, dates::with_weekday(by), passed(by, f.today, "deposit it"));
    return s;
}

// Same pattern as the federal step: a filing frequency that gives no date leads to Company Setup,
// otherwise the page's date wins over the rule's.
NextStep michigan_step(const NextStepsFacts& f) {
    const auto due =
        taxes::michigan_withholding_due(f.pay_date, f.mi_filing_frequency, f.extra_holidays);
    const std::string what = fmt::format(
        "Pay Michigan Treasury the {} of Michigan income tax withheld", money::dollars(f.mi_tax));
    NextStep s;
    if (!due) {
        s.text = what + " with your withholding return, by the date Treasury gave you: choose how "
                        "often you file in Company Setup.";
        return s;
    }
    const dates::Date by = f.mi_due.value_or(due->date);
    s.text = fmt::format("{} with your {} withholding return, due {}{}.{}", what,
                         f.mi_filing_frequency, dates::with_weekday(by),
                         by == due->rule_date ? "" : ", moved past a weekend or holiday",
                         passed(by, f.today, "pay it"));
    return s;
}

// "15th", "22nd", "31st".
std::string ordinal(int n) {
    // The last two digits decide 11 to 13 before the last digit is looked at: 12 gives 12th and
    // 112 gives 112th, while 22 gives 22nd.
    const int tens = n % 100, ones = n % 10;
    const char* tail = (tens >= 11 && tens <= 13) ? "th"
                       : ones == 1                ? "st"
                       : ones == 2                ? "nd"
                       : ones == 3                ? "rd"
                                                  : "th";
    return std::to_string(n) + tail;
}

// Unlike the other two taxes there is always a rule date, because it comes from a day of the month
// and not from a setting that may be unset. With no city names the payee reads "each city".
NextStep city_step(const NextStepsFacts& f) {
    // Tax Payments' date when the page has it, else the same rule on the same calendar.
    const auto rule = taxes::city_withholding_due(f.pay_date, f.city_due_day, f.extra_holidays);
    const dates::Date by = f.city_due.value_or(rule.date);
    const std::string to =
        f.cities.empty() ? std::string("each city") : taxpay::city_payees_text(f.cities);
    const std::string what = fmt::format("Pay the {} of city income tax withheld to {} by {}",
                                         money::dollars(f.city_tax), to, dates::with_weekday(by));
    NextStep s;
    // The day of the month is explained only when the rule gave the date. A due day of 15 reads
    // "the 15th of the month after the pay date", and the note on moving is added when the
    // calendar shifted it.
    if (by == rule.date)
        s.text = fmt::format("{}: the {} of the month after the pay date{}.{}", what,
                             ordinal(f.city_due_day),
                             by == rule.rule_date ? "" : ", moved past a weekend or holiday",
                             passed(by, f.today, "pay it"));
    else
        s.text =
            fmt::format("{}: the date Tax Payments gives.{}", what, passed(by, f.today, "pay it"));
    return s;
}

} // namespace

// Walks back from the pay date a day at a time and counts only banking days; the pay date itself
// is not counted. With no holidays near, a Friday pay date gives Wednesday, and a Monday one
// passes over Sunday and Saturday, counts Friday and gives Thursday.
dates::Date bank_file_send_by(dates::Date pay_date, std::string_view extra_holidays) {
    dates::Date d = pay_date;
    for (int banking_days = 0; banking_days < 2;) {
        d -= std::chrono::days(1);
        if (taxpay::is_bank_day(d, extra_holidays))
            ++banking_days;
    }
    return d;
}

// The order of the calls is the order on the card. A total of zero drops its step, while the stubs
// and the closing pointer to Cash needed are there for every payroll, so the list is never empty.
std::vector<NextStep> next_steps(const NextStepsFacts& f) {
    std::vector<NextStep> out;
    if (f.dd_total > 0.0)
        out.push_back(bank_step(f));
    if (f.check_total > 0.0)
        out.push_back(checks_step(f));
    out.push_back(stubs_step(f));
    if (f.federal > 0.0)
        out.push_back(federal_step(f));
    if (f.mi_tax > 0.0)
        out.push_back(michigan_step(f));
    if (f.city_tax > 0.0)
        out.push_back(city_step(f));
    // These amounts aren't among the facts, so the last step names them and sends the reader to
    // the page that lists them.
    NextStep rest;
    rest.text = "Unemployment taxes (Michigan UIA, FUTA) and the deductions to send on are listed "
                "under Cash needed.";
    if (!f.cash_needed.empty())
        rest.links.push_back({"Cash needed", f.cash_needed});
    out.push_back(std::move(rest));
    return out;
}

} // namespace tw::views::runs
