/*
 * Builds the residence statement as PDF bytes from a company record and an employee record. The
 * values are first read as text, with missing ones turned into empty strings, and each empty one
 * then becomes a line to write on or a neutral phrase, so an incomplete record still gives a
 * usable page. The page is drawn strictly downwards through one Flow: headings, the table of
 * values, the statement and its numbered points, the signatures, and last the note to the
 * employer.
 */
#include "output/forms/residence_statement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "engine/rules/family.hpp"
#include "output/forms/flowing.hpp"

namespace tw::forms {

namespace {

using json = nlohmann::ordered_json;

// A missing key and a null both give an empty string, which the callers take as "not known". A
// value that is not a string is written as its JSON text, so a ZIP held as the number 48104 prints
// as 48104.
std::string text_of(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Those of the parts that are not empty, joined by `between`.
std::string joined(std::initializer_list<std::string> parts, const std::string& between) {
    // The separator goes in only once something has been written, so an empty middle name leaves
    // no double blank and an empty first part no leading comma.
    std::string out;
    for (const auto& p : parts)
        if (!p.empty())
            out += (out.empty() ? "" : between) + p;
    return out;
}

const std::string BLANK(34, '_');

// The label and value table, centred: labels in bold, a grey rule under every value (none under
// the labels), each row as high as its longer cell and both cells standing on its foot.
void fields_table(Flow& flow, const std::vector<std::pair<std::string, std::string>>& rows,
                  const Style& body) {
    auto& pw = flow.pw;
    const float label_w = 2.0f * 72, value_w = 4.6f * 72, pad = 6.0f;
    const float x = LEFT + (WIDTH - (label_w + value_w)) / 2;
    const float top_pad = 6.0f, bottom_pad = 2.0f;
    for (const auto& [label, value] : rows) {
        const auto label_lines = pw.wrap(bold(label), label_w - 2 * pad, body.size);
        const auto value_lines = pw.wrap(plain(value), value_w - 2 * pad, body.size);
        // The row takes the line count of its longer cell and at least one line, so a row with two
        // empty cells keeps its height.
        const auto tall = std::max<std::size_t>({label_lines.size(), value_lines.size(), 1});
        // With 14 points of leading, a two-line row ends 6 + 28 + 2 = 36 points below the top.
        const float bottom =
            flow.top - top_pad - static_cast<float>(tall) * body.leading - bottom_pad;
        auto cell = [&](const std::vector<pdf::Runs>& lines, float left) {
            // Each cell is measured up from the row's foot by its own line count. Beside a
            // two-line value, a one-line label starts 20 points below the row's top, so at size
            // 10.5 its baseline is 30.5 down, the same as the value's second line.
            const float cell_top =
                bottom + bottom_pad +
                static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * body.leading;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                pw.at(cell_top - body.size - static_cast<float>(i) * body.leading);
                pw.text(left + pad, lines[i], body.size);
            }
        };
        cell(label_lines, x);
        cell(value_lines, x + label_w);
        pw.at(bottom);
        pw.color(RULE_GREY.r, RULE_GREY.g, RULE_GREY.b);
        pw.rule(x + label_w, x + label_w + value_w, 0.5f);
        // The colour stays set in the writer, so it goes back to black before the next row's text.
        pw.color(0, 0, 0);
        // The next row starts right at this row's rule; `top_pad` supplies the gap between them.
        flow.top = bottom;
    }
}

const char* const POINTS[] = {
    ("I pay income tax on these wages to my home state. My employer may withhold my home state's "
     "income tax if it is set up to do so; otherwise I may need to make estimated payments to my "
     "state."),
    ("The agreement covers Michigan state income tax on wages only. It does not cover city income "
     "tax: a Michigan city with an income tax still taxes my wages for work done in that city at "
     "its nonresident rate."),
    ("If I move to Michigan, or my legal address changes, I will tell my employer in writing right "
     "away. Michigan tax is then withheld from my next paycheck."),
};

} // namespace

// Only the digits count, so dashes and blanks in the stored number make no difference. Asking for
// the full number is not enough: with any count other than nine the masked form is used.
std::string statement_ssn(const std::string& ssn, bool full_ssn) {
    std::string digits;
    for (char c : text::strip(ssn))
        if (c >= '0' && c <= '9')
            digits += c;
    if (full_ssn && digits.size() == 9)
        return fmt::format("{}-{}-{}", digits.substr(0, 3), digits.substr(3, 2), digits.substr(5));
    // Eight digits such as 12345678 print as XXX-XX-5678 even when the full number was asked for;
    // three or fewer give only the blank, so a partial number isn't shown as if it were the last
    // four.
    return "XXX-XX-" + (digits.size() >= 4 ? digits.substr(digits.size() - 4) : "____");
}

std::string nonres_statement(const json& company, const json& emp, bool full_ssn) {
    const std::string co = text_of(company, "name");
    const std::string name = joined(
        {text_of(emp, "first_name"), text_of(emp, "middle_name"), text_of(emp, "last_name")}, " ");
    // An empty name here means no agreement state was found. It changes two places below: the
    // table row, which then offers the six states to choose from, and the sentence on residence.
    const std::string st_name =
        family::reciprocal_state_name(family::reciprocal_state(text_of(emp, "state")));
    const std::string street = text_of(emp, "address");
    // State and ZIP are joined first with a blank, then put after the city with a comma. Without a
    // city the line starts at the state; with all three empty it is empty and the table prints a
    // blank.
    const std::string cityline = joined(
        {text_of(emp, "city"), joined({text_of(emp, "state"), text_of(emp, "zip")}, " ")}, ", ");

    const Style body{10.5f, 14.0f, 7.0f};
    const Style head{15.0f, 19.0f, 2.0f, BLACK, true};
    const Style sub{10.0f, 13.0f, 12.0f, NOTE_GREY, true};

    pdf::PageWriter pw;
    Flow flow(pw, "Statement of residence", co);
    flow.paragraph(bold("Statement of residence"), head);
    flow.paragraph(
        plain("for an employee who lives in a state with a Michigan reciprocal agreement"), sub);
    flow.paragraph({{"Employer: ", false}, {co.empty() ? std::string(30, '_') : co, true}}, body);
    flow.space(4.0f);
    fields_table(flow,
                 {{"Employee's full name", name.empty() ? BLANK : name},
                  {"Social Security number", statement_ssn(text_of(emp, "ssn"), full_ssn)},
                  {"Legal (home) address", street.empty() ? BLANK : street},
                  {"City, state, ZIP", cityline.empty() ? BLANK : cityline},
                  {"State of residence",
                   st_name.empty() ? "_________________ (Illinois, Indiana, Kentucky, Minnesota, "
                                     "Ohio or Wisconsin)"
                                   : st_name}},
                 body);
    flow.space(12.0f);

    // The sentence is put together as runs in one paragraph, so the state's name can be bold and
    // the whole still wraps as one text.
    pdf::Runs resident = {{"I state that the address above is my legal address (my permanent "
                           "home), and that I am a resident of ",
                           false}};
    // Without a known state the sentence points back to the table row, where the employee writes
    // it in by hand.
    if (st_name.empty())
        resident.push_back({"the state named above", false});
    else
        resident.push_back({st_name, true});
    resident.push_back({", not of Michigan.", false});
    flow.paragraph(resident, body);
    flow.paragraph(plain("Under Michigan's reciprocal agreement with my state, I ask " +
                         (co.empty() ? std::string("my employer") : co) +
                         " not to withhold Michigan income tax from my wages. I understand that:"),
                   body);
    int n = 0;
    // The count goes up before it is printed, so the points are numbered from 1 in the order they
    // stand in the array.
    for (const char* point : POINTS)
        flow.paragraph(plain(fmt::format("{}. {}", ++n, point)), body);

    flow.space(20.0f);
    signature_table(flow, co);
    flow.space(14.0f);
    // This comes after the signatures, smaller and in grey, to keep the employer's instructions
    // apart from what the employee signs.
    flow.paragraph(plain("For the employer: keep the signed statement as your authority not to "
                         "withhold Michigan income tax (Michigan Treasury, Revenue Administrative "
                         "Bulletin 2017-13; Michigan does not issue a form for this). Then, on "
                         "the employee's page in Tallyworth, type the date it was signed and tick "
                         "Exempt from Michigan withholding. This statement is not legal advice."),
                   {8.5f, 14.0f, 7.0f, NOTE_GREY});
    return pw.bytes();
}

} // namespace tw::forms
