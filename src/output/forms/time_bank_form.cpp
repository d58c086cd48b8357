/*
 * Builds the time bank consent form as PDF bytes from a company record and an employee record. The
 * employee's mode and amount per paycheck choose how the request is worded; without a usable pair,
 * the form leaves blanks to fill in by hand. One Flow carries the page downwards from the heading
 * through the request, the numbered terms and the signatures to the closing note.
 */
#include "output/forms/time_bank_form.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/forms/flowing.hpp"

namespace tw::forms {

namespace {

using json = nlohmann::ordered_json;

// Missing and null both become an empty string, and numbers are written as their JSON text, so
// callers need to test only for empty.
std::string text_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// An absent, unreadable, infinite or not-a-number value gives 0, which `amount_runs` treats as no
// amount chosen.
double number_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end())
        return 0.0;
    auto v = numbers::read_number(*it);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// The amount phrase as runs: the amount itself in bold.
pdf::Runs amount_runs(const std::string& mode, double per) {
    // A mode counts only with an amount above 0. Mode "hours" with 0 falls through to the blanks
    // below, so the form never asks to set aside nothing.
    if (mode == "hours" && per > 0)
        return {{text::quantity(per, "hour", {}, 4) + " of my pay", true},
                {", at my hourly rate on each paycheck", false}};
    if (mode == "dollars" && per > 0)
        return {{money::dollars(per), true}};
    // Also reached for an empty or unknown mode; both ways are then offered and the employee
    // circles one.
    return {{"______ hours of my pay at my hourly rate / $________", true},
            {" (circle one)", false}};
}

const char* const POINTS[] = {
    ("The money comes out of my take-home pay after all taxes and my other deductions are taken. "
     "It does not lower my taxes, and it is not paid into any account in my name."),
    ("My employer keeps a record of every amount set aside, the hours it stands for, and the "
     "hourly rate it was figured at, and shows the amount in my time bank on each pay stub."),
    ("I can have any part of it, or all of it, paid back to me on any payroll by asking. Hours I "
     "take are paid at the rate each hour was set aside at, the oldest first. Because it was taxed "
     "when it was set aside, it is not taxed again when it is paid back."),
    ("Whatever is left is paid to me with the last paycheck of each year, and with my final "
     "paycheck if I leave."),
    ("No interest is paid on it. It is my employer's promise to pay me back; it is not insured or "
     "held in a separate account."),
    ("Signing this is my own choice. It is not a condition of my job, and I can stop or change the "
     "amount at any time by telling my employer in writing; the change starts with the next "
     "payroll."),
};

} // namespace

std::string time_bank_form(const json& company, const json& emp) {
    const std::string co = text_of(company, "name");
    // The blank between the names is put in regardless, so stripping removes it when either one is
    // missing; with both missing the name is empty and a line to write on is printed.
    const std::string name =
        text::strip(text_of(emp, "first_name") + " " + text_of(emp, "last_name"));
    const std::string mode = text_of(emp, "tb_mode");
    const double per = number_of(emp, "tb_per_check");

    const Style body{10.5f, 14.0f, 6.0f};
    const Style head{15.0f, 19.0f, 4.0f, BLACK, true};
    const Style sub{10.0f, 13.0f, 10.0f, NOTE_GREY, true};

    pdf::PageWriter pw;
    Flow flow(pw, "Time bank form", co);
    flow.paragraph(bold("Time bank form"), head);
    flow.paragraph(plain(co), sub);
    flow.paragraph({{"Employee: ", false}, {name.empty() ? std::string(30, '_') : name, true}},
                   body);

    pdf::Runs ask = {
        {"I ask " + (co.empty() ? std::string("my employer") : co) + " to set aside ", false}};
    // The amount's runs go into the middle of the sentence rather than into a paragraph of their
    // own, so the request wraps as one text with only the amount and "after taxes" in bold.
    for (const auto& r : amount_runs(mode, per))
        ask.push_back(r);
    ask.push_back({" from each of my paychecks, ", false});
    ask.push_back({"after taxes", true});
    ask.push_back({", and hold it for me in a time bank.", false});
    flow.paragraph(ask, body);
    flow.paragraph(plain("I understand that:"), body);
    // Numbering comes from the array's order, so moving a term renumbers the rest.
    int n = 0;
    for (const char* point : POINTS)
        flow.paragraph(plain(fmt::format("{}. {}", ++n, point)), body);

    flow.space(18.0f);
    signature_table(flow, co);
    flow.space(14.0f);
    flow.paragraph(plain("Keep the signed form. Then type the date it was signed on the "
                         "employee's page in Tallyworth (Time bank): nothing is set aside before "
                         "that date. Michigan's wage law (MCL 408.477) allows a deduction for the "
                         "employee's benefit only with the employee's written consent, freely "
                         "given. This form is not legal advice."),
                   {8.5f, 14.0f, 6.0f, NOTE_GREY});
    return pw.bytes();
}

} // namespace tw::forms
