// The one-page forms an employee signs: the time bank consent form and the statement of
// residence, read back from the PDF (texts, fonts, sizes, places) and through poppler.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "output/forms/residence_statement.hpp"
#include "output/forms/time_bank_form.hpp"
#include "support/pdf_drawn.hpp"
#include "support/pdf_overlaps.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using testing::Drawn;
using testing::drawn_lines;
using testing::drawn_prose;
using testing::drawn_runs;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first text drawn as this text (the blank that ends a run before the next word aside).
const Drawn* first_drawn(const std::vector<Drawn>& drawn, const std::string& text) {
    // Compares whole runs, so a longer run that merely contains the text is not a match, and the
    // earliest in drawing order wins. The pointer leads into the caller's vector: keep that vector
    // in a named variable for as long as the pointer is used.
    for (const auto& p : drawn)
        if (p.text == text || p.text == text + " ")
            return &p;
    // Callers check for null with ASSERT_NE before they read a field, because EXPECT_NE would
    // carry on into the dereference.
    return nullptr;
}

// The document's information entry ("Title", "Author") as written.
std::string info(const std::string& pdf, const std::string& key) {
    const auto at = pdf.find("/" + key + " (");
    if (at == std::string::npos)
        return "<none>";
    // The 3 stands for the slash, the blank and the opening parenthesis around the key: "/Title ("
    // is 5 + 3 = 8 characters. The value is cut at the first closing parenthesis, so a name used
    // with this helper must not contain one.
    const auto from = at + key.size() + 3;
    return testing::unescaped(pdf.substr(from, pdf.find(')', from) - from));
}

// Two lengths of blank to write on: 30 underscores on the "Employee:" and "Employer:" lines, 34 in
// the values of the residence table. Tests compare whole texts, so one length never passes for the
// other.
const std::string BLANK30(30, '_'), BLANK34(34, '_');
// Each channel is its byte over 255 in five decimals without trailing zeros: 0x4a = 74 gives
// 0.29020, put as 0.2902, and 85 and 97 give the other two. It is compared as text, so the digits
// must match exactly.
const std::string GREY = "0.2902 0.33333 0.38039"; // #4a5561 as the writer puts it

// Ann Lee with further fields laid over her. A key in extra replaces the default of the same name,
// and person({}) leaves her as she is. It can't take a name away, so tests of missing names build
// their json directly.
json person(json extra) {
    json p = {{"first_name", "Ann"}, {"last_name", "Lee"}};
    for (auto& [k, v] : extra.items())
        p[k] = v;
    return p;
}

// ---- the time bank consent form ----

TEST(TimeBankForm, TheAmountPhraseForEachModeAndAmount) {
    struct Case {
        std::string mode;
        // Kept as json so that a row can pass a whole number, a fraction or null, just as the
        // employee record may hold them.
        json per;
        std::string sentence, bold;
    };
    // The phrase left for the employee to fill in by hand. It is expected whenever the mode is not
    // exactly "hours" or "dollars" or the amount is not above zero, null included.
    const std::string circle = "______ hours of my pay at my hourly rate / $________";
    // The sentence is matched as a part of the prose, so rows stop where they have shown enough.
    // Hours drop a needless fraction (8.0 prints as 8) and only 1 takes the singular; dollars have
    // two decimals and a thousands comma, 1234.5 giving $1,234.50. "(circle one)" follows the
    // blank phrase but is not part of its bold run.
    const std::vector<Case> cases = {
        {"hours", 1, "set aside 1 hour of my pay, at my hourly rate on each paycheck from each",
         "1 hour of my pay"},
        {"hours", 1.5, "set aside 1.5 hours of my pay, at my hourly rate", "1.5 hours of my pay"},
        {"hours", 8.0, "set aside 8 hours of my pay, at my", "8 hours of my pay"},
        {"dollars", 25, "set aside $25.00 from each of my paychecks, after taxes, and hold it",
         "$25.00"},
        {"dollars", 1234.5, "set aside $1,234.50 from each", "$1,234.50"},
        {"hours", 0, "set aside " + circle + " (circle one) from each", circle},
        {"dollars", 0, "set aside " + circle + " (circle one) from each", circle},
        {"dollars", -5, "set aside " + circle + " (circle one)", circle},
        {"", 40, "set aside " + circle + " (circle one)", circle},
        // not as the employee page stores a mode: not chosen
        {"Hours", 8, "set aside " + circle, circle},
        {" dollars", 25, "set aside " + circle, circle},
        {"hours", nullptr, "set aside " + circle, circle},
    };
    for (const auto& c : cases) {
        const std::string pdf = forms::time_bank_form(
            {{"name", "Acme"}}, person({{"tb_mode", c.mode}, {"tb_per_check", c.per}}));
        const std::string prose = drawn_prose(pdf);
        // The prose joins the runs, so this checks the wording across changes of font and line
        // breaks. The fonts are looked up run by run below.
        EXPECT_TRUE(has(prose, "I ask Acme to " + c.sentence)) << c.mode << " " << c.per << "\n"
                                                               << prose;
        const auto drawn = drawn_runs(pdf);
        // A match needs a run that begins and ends with the phrase, so this fails if the bold type
        // spills into the words around it or if the phrase is split over two runs.
        const Drawn* amount = first_drawn(drawn, c.bold);
        ASSERT_NE(amount, nullptr) << c.bold;
        EXPECT_EQ(amount->font, "Helvetica-Bold") << c.bold;
        const Drawn* after = first_drawn(drawn, "after taxes");
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->font, "Helvetica-Bold");
    }
}

// Either name may be missing, and each gap has its own result: one name stands alone without a
// stray blank, no name at all leaves a line to write on. Characters such as & and < must come out
// as typed, and letters the fonts lack become their plain forms, also in the Author entry.
TEST(TimeBankForm, NamesAndTheCompanyWithTheirFallbacks) {
    struct Case {
        std::string label;
        json company, emp;
        // Captions on one baseline read back as a single line with nothing between them, hence
        // "received byDate" in the rows below.
        std::vector<std::string> lines; // each a whole drawn line
        std::string author;
    };
    const std::vector<Case> cases = {
        {"no employee name", {{"name", "Acme"}}, json::object(), {"Employee: " + BLANK30}, "Acme"},
        {"last name only", {{"name", "Acme"}}, {{"last_name", "Lee"}}, {"Employee: Lee"}, "Acme"},
        {"first name only", {{"name", "Acme"}}, {{"first_name", "Ann"}}, {"Employee: Ann"}, "Acme"},
        {"no middle name on this form",
         {{"name", "Acme"}},
         {{"first_name", "Ann"}, {"middle_name", "Q"}, {"last_name", "Lee"}},
         {"Employee: Ann Lee"},
         "Acme"},
        {"company without a name",
         {{"name", ""}},
         person({}),
         {"Employee: Ann Lee", "For the employer: received byDate"},
         ""},
        {"company with no name field", json::object(), person({}), {"Employee: Ann Lee"}, ""},
        {"markup characters",
         {{"name", "Smith & Sons <Tools> Inc"}},
         {{"first_name", "A&B"}, {"last_name", "<Lee>"}},
         {"Smith & Sons <Tools> Inc", "Employee: A&B <Lee>",
          "For Smith & Sons <Tools> Inc: received byDate"},
         "Smith & Sons <Tools> Inc"},
        {"letters the fonts lack",
         {{"name", "Łukasz & Ș. Sp."}},
         {{"first_name", "Łukasz"}, {"last_name", "Ș."}},
         {"Lukasz & S. Sp.", "Employee: Lukasz S.", "For Lukasz & S. Sp.: received byDate"},
         "Lukasz & S. Sp."},
    };
    for (const auto& c : cases) {
        const std::string pdf = forms::time_bank_form(c.company, c.emp);
        const auto lines = drawn_lines(pdf);
        // std::find wants an equal line, not a part of one. That is how "Employee: Ann Lee" proves
        // that the middle name Q is left out, and "Employee: Lee" that nothing stands before the
        // last name.
        for (const auto& want : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
                << c.label << ": " << want << "\n"
                << drawn_prose(pdf);
        EXPECT_EQ(info(pdf, "Title"), "Time bank form") << c.label;
        EXPECT_EQ(info(pdf, "Author"), c.author) << c.label;
        const auto drawn = drawn_runs(pdf);
        // An absent name and an empty one both give "" here, so the two nameless companies go
        // through the same checks.
        const std::string co = c.company.value("name", "");
        const std::string prose = drawn_prose(pdf);
        if (co.empty()) {
            EXPECT_TRUE(has(prose, "I ask my employer to set aside")) << c.label;
            // the line under the title is there, empty: "Employee:" stands where it would
            const Drawn* employee = first_drawn(drawn, "Employee: ");
            ASSERT_NE(employee, nullptr);
            // The same height as in the layout test, where the company has a name. If the empty
            // line were dropped, its 13 + 10 points would go too and everything below would move
            // up by 23.
            EXPECT_NEAR(employee->y, 677.9, 0.01) << c.label;
        }
    }
}

// Worked from the page: letter paper, the top margin 0.8 inch (792 - 57.6 = 734.4 is the top of
// the text), the left 0.9 inch (64.8). The title's first baseline is its size below the top
// (719.4), the title takes its leading 19 and 4 after, the line under it (10 on 13) stands at
// 734.4 - 23 - 10 = 701.4 and takes 13 + 10, the employee line (10.5 on 14) at 688.4 - 10.5 =
// 677.9, and the request paragraph, 14 + 6 further down, at 657.9 with its lines 14 apart.
TEST(TimeBankForm, StylesAndPlacesAsLaidOut) {
    const std::string pdf = forms::time_bank_form(
        {{"name", "Acme Tool & Die"}}, person({{"tb_mode", "dollars"}, {"tb_per_check", 50}}));
    const auto drawn = drawn_runs(pdf);
    const Drawn* title = first_drawn(drawn, "Time bank form");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font, "Helvetica-Bold");
    // Sizes are compared as doubles without a margin, while places get 0.01 because they are sums
    // of several lengths.
    EXPECT_DOUBLE_EQ(title->size, 15);
    EXPECT_NEAR(title->y, 719.4, 0.01);
    const Drawn* sub = first_drawn(drawn, "Acme Tool & Die");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->font, "Helvetica");
    EXPECT_DOUBLE_EQ(sub->size, 10);
    EXPECT_NEAR(sub->y, 701.4, 0.01);
    EXPECT_EQ(sub->colour, GREY);
    const Drawn* employee = first_drawn(drawn, "Employee: ");
    ASSERT_NE(employee, nullptr);
    EXPECT_NEAR(employee->x, 64.8, 0.01);
    EXPECT_NEAR(employee->y, 677.9, 0.01);
    EXPECT_DOUBLE_EQ(employee->size, 10.5);
    // Looked up by its beginning, since the run goes on past these words and first_drawn wants the
    // whole text. rfind with position 0 only tries the start of the string, which makes it a
    // "starts with" test.
    const Drawn* ask = nullptr;
    for (const auto& p : drawn)
        if (p.text.rfind("I ask Acme", 0) == 0)
            ask = &p;
    ASSERT_NE(ask, nullptr);
    EXPECT_NEAR(ask->y, 657.9, 0.01);
    // the points' wrapped lines start at the margin, no indent, 14 apart
    std::vector<const Drawn*> first_point;
    // A switch turned on by the run that opens point 1 and off by the one that opens point 2, so
    // everything drawn between them is collected, continuation lines included. This relies on the
    // runs being in reading order.
    bool in = false;
    for (const auto& p : drawn) {
        if (p.text.rfind("1. The money", 0) == 0)
            in = true;
        else if (p.text.rfind("2. ", 0) == 0)
            in = false;
        if (in)
            first_point.push_back(&p);
    }
    // Point 1 fills two lines of one run each. The count must hold before element 1 is read, so it
    // is an ASSERT; a change to the wording or the width that wraps it differently ends the test
    // here.
    ASSERT_EQ(first_point.size(), 2u);
    EXPECT_NEAR(first_point[1]->x, 64.8, 0.01);
    // Heights are measured from the foot of the page, so the upper line has the larger y and the
    // difference is positive.
    EXPECT_NEAR(first_point[0]->y - first_point[1]->y, 14.0, 0.01);
    // the captions 9 point in #333333; the closing note 8.5 point in #4a5561
    const Drawn* caption = first_drawn(drawn, "Employee signature");
    ASSERT_NE(caption, nullptr);
    EXPECT_DOUBLE_EQ(caption->size, 9);
    EXPECT_EQ(caption->colour, "0.2 0.2 0.2");
    // The closing note is expected to be the last thing drawn. back() needs a vector that is not
    // empty, which the title found above already shows.
    const Drawn& last = drawn.back();
    EXPECT_DOUBLE_EQ(last.size, 8.5);
    EXPECT_EQ(last.colour, GREY);
    // The note is matched in full here; the order test below looks only for its first sentence.
    EXPECT_TRUE(has(drawn_prose(pdf),
                    "Keep the signed form. Then type the date it was signed on the employee's "
                    "page in Tallyworth (Time bank): nothing is set aside before that date. "
                    "Michigan's wage law (MCL 408.477) allows a deduction for the employee's "
                    "benefit only with the employee's written consent, freely given. This form "
                    "is not legal advice."));
}

// Checks the wording and the sequence together, with the title first and the note to the employer
// last.
TEST(TimeBankForm, TheStoryInItsOrder) {
    const std::string prose = drawn_prose(forms::time_bank_form(
        {{"name", "Acme"}}, person({{"tb_mode", "hours"}, {"tb_per_check", 2.5}})));
    const std::vector<std::string> order = {
        "Time bank form",
        "Acme",
        "Employee: Ann Lee",
        "I ask Acme to set aside 2.5 hours of my pay, at my hourly rate on each paycheck from "
        "each of my paychecks, after taxes, and hold it for me in a time bank.",
        "I understand that:",
        "1. The money comes out of my take-home pay after all taxes and my other deductions are "
        "taken. It does not lower my taxes, and it is not paid into any account in my name.",
        "2. My employer keeps a record of every amount set aside, the hours it stands for, and "
        "the hourly rate it was figured at, and shows the amount in my time bank on each pay "
        "stub.",
        "3. I can have any part of it, or all of it, paid back to me on any payroll by asking. "
        "Hours I take are paid at the rate each hour was set aside at, the oldest first. Because "
        "it was taxed when it was set aside, it is not taxed again when it is paid back.",
        "4. Whatever is left is paid to me with the last paycheck of each year, and with my final "
        "paycheck if I leave.",
        "5. No interest is paid on it. It is my employer's promise to pay me back; it is not "
        "insured or held in a separate account.",
        "6. Signing this is my own choice. It is not a condition of my job, and I can stop or "
        "change the amount at any time by telling my employer in writing; the change starts with "
        "the next payroll.",
        "Employee signatureDate",
        "For Acme: received byDate",
        "Keep the signed form.",
    };
    // Each search starts where the last hit ended, so a part that stands too early is not found
    // even though it is in the text. Without this, "Acme" would match anywhere. ASSERT is needed,
    // since adding to npos would wrap round and give the next search a meaningless start. Text
    // between two parts goes unnoticed.
    std::size_t at = 0;
    for (const auto& part : order) {
        const auto found = prose.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << prose;
        at = found + part.size();
    }
}

// ---- the statement of residence ----

// The value of a label of the fields table: the lines drawn in the value column after the label,
// up to the next label.
std::string value_of(const std::string& pdf, const std::string& label) {
    // Works on the position of the runs, not on their wording, so it returns whatever stands in
    // the value column, be it a value or a blank line.
    const auto drawn = drawn_runs(pdf);
    const Drawn* l = first_drawn(drawn, label);
    if (!l)
        return "<no label>";
    std::string out;
    double y = -1;
    // Starts at the run after the label and goes on while the text stands well to the right of it.
    // Labels are at x = 74.4 and values at 218.4, 144 apart, so the limit of 174.4 parts the two
    // columns; the next label, or the paragraph at the margin after the last row, ends the value.
    // Column widths may change only as long as they leave this limit between them.
    for (auto p = drawn.begin() + (l - drawn.data()) + 1; p != drawn.end() && p->x > l->x + 100;
         ++p) {
        // Runs of the same height are joined as they are, and a change of height adds one blank,
        // so a value that wraps reads as a single sentence. The -1 that y starts with has no
        // effect, since an empty result takes no blank.
        out += (out.empty() || p->y == y ? "" : " ") + p->text;
        y = p->y;
    }
    return out;
}

// A two-letter code or a full name is accepted in either case, with blanks around it or a full
// stop after it. Only the six states of the agreement count: Michigan itself, another state and
// nothing at all each give the line to write on.
TEST(ResidenceStatement, TheStateOfResidence) {
    struct Case {
        // An empty shown marks the rows where no state is recognised and picks the branch of
        // checks below.
        std::string typed, shown;
    };
    const std::string blank17 =
        "_________________ (Illinois, Indiana, Kentucky, Minnesota, Ohio or Wisconsin)";
    for (const auto& c : std::vector<Case>{{"OH", "Ohio"},
                                           {"oh", "Ohio"},
                                           {"Ohio", "Ohio"},
                                           {"OHIO", "Ohio"},
                                           {"Ohio.", "Ohio"},
                                           {"  Ohio ", "Ohio"},
                                           {"in", "Indiana"},
                                           {"Wisconsin", "Wisconsin"},
                                           {"MI", ""},
                                           {"", ""},
                                           {"Texas", ""}}) {
        // The last argument chooses whether the whole Social Security number may be printed; false
        // keeps it masked.
        const std::string pdf = forms::nonres_statement(
            {{"name", "Acme"}}, person({{"state", c.typed}, {"city", "Toledo"}, {"zip", "43604"}}),
            false);
        const std::string prose = drawn_prose(pdf);
        if (c.shown.empty()) {
            EXPECT_EQ(value_of(pdf, "State of residence"), blank17) << c.typed;
            // With no state to name, the sentence has to point to the one the employee writes in
            // the table, or it would be left with a gap.
            EXPECT_TRUE(has(prose, "and that I am a resident of the state named above, not of "
                                   "Michigan."))
                << c.typed;
        } else {
            EXPECT_EQ(value_of(pdf, "State of residence"), c.shown) << c.typed;
            EXPECT_TRUE(has(prose, "I state that the address above is my legal address (my "
                                   "permanent home), and that I am a resident of " +
                                       c.shown + ", not of Michigan."))
                << c.typed << "\n"
                << prose;
            // the state in the sentence is a bold run of its own
            const auto drawn = drawn_runs(pdf);
            // The table shows the state in plain Helvetica, so the sentence is the one place where
            // it may be bold, and the count must be exactly 1. The comparison allows no trailing
            // blank because a comma follows the name.
            int bold = 0;
            for (const auto& p : drawn)
                bold += p.text == c.shown && p.font == "Helvetica-Bold";
            EXPECT_EQ(bold, 1) << c.typed;
        }
        // the city line keeps the state as typed (runs of blanks print as one, at the ends none)
        const std::string st = c.typed == "  Ohio " ? "Ohio" : c.typed;
        // Unlike the row for the state of residence, this one is not turned into a full name: "oh"
        // gives "Toledo, oh 43604" here and "Ohio" there. Without a state the ZIP follows the
        // comma directly.
        std::string want = "Toledo, ";
        want += st.empty() ? "43604" : st + " 43604";
        EXPECT_EQ(value_of(pdf, "City, state, ZIP"), want) << c.typed;
    }
}

// Blanks and hyphens don't count, only digits. Exactly nine of them with full set are printed in
// groups of 3, 2 and 4. Any other count of four or more shows just the last four, whatever full
// says, so eight digits give XXX-XX-5678. Fewer than four leave the end blank.
TEST(ResidenceStatement, TheSocialSecurityNumber) {
    struct Case {
        std::string stored;
        bool full;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{
             {"123456789", true, "123-45-6789"},
             {"123-45-6789", true, "123-45-6789"},
             {" 123 45 6789 ", true, "123-45-6789"},
             {"12345678", true, "XXX-XX-5678"},
             {"1234567890", true, "XXX-XX-7890"},
             {"123-45-6789", false, "XXX-XX-6789"},
             {"", true, "XXX-XX-____"},
             {"", false, "XXX-XX-____"},
             {"123", true, "XXX-XX-____"},
             {"1234", false, "XXX-XX-1234"},
         }) {
        // The rule is tried on its own and then through the form, so a failure tells whether the
        // function or its use in the table is at fault.
        EXPECT_EQ(forms::statement_ssn(c.stored, c.full), c.shown) << c.stored << " " << c.full;
        const std::string pdf =
            forms::nonres_statement({{"name", "Acme"}}, person({{"ssn", c.stored}}), c.full);
        EXPECT_EQ(value_of(pdf, "Social Security number"), c.shown) << c.stored;
        // For masked numbers of at least nine characters the raw bytes of the PDF are searched,
        // not just the drawn text, so the number may not turn up elsewhere in the document either.
        // The ten-digit row takes part because its first nine digits are one of the strings looked
        // for.
        if (c.shown.find('X') != std::string::npos && c.stored.size() >= 9) {
            EXPECT_FALSE(has(pdf, "123-45-6789")) << c.stored;
            EXPECT_FALSE(has(pdf, "123456789")) << c.stored;
        }
    }
}

// Here the middle name is printed, which the time bank form leaves out. In the city line the comma
// belongs to the city and appears only if something follows it; state and ZIP are parted by a
// blank.
TEST(ResidenceStatement, NamesAndTheCityLine) {
    struct Case {
        json emp;
        std::string name, cityline;
    };
    const std::vector<Case> cases = {
        {{{"first_name", "Ann"}, {"middle_name", "Q"}, {"last_name", "Lee"}}, "Ann Q Lee", BLANK34},
        {{{"first_name", "Ann"},
          {"last_name", "Lee"},
          {"city", "Toledo"},
          {"state", "OH"},
          {"zip", "43604"}},
         "Ann Lee",
         "Toledo, OH 43604"},
        {{{"last_name", "Lee"}, {"state", "OH"}, {"zip", "43604"}}, "Lee", "OH 43604"},
        {{{"first_name", "Ann"}, {"city", "Toledo"}}, "Ann", "Toledo"},
        {{{"city", "Toledo"}, {"zip", "43604"}}, BLANK34, "Toledo, 43604"},
        {json::object(), BLANK34, BLANK34},
        {{{"first_name", "A&B"}, {"last_name", "<Lee>"}, {"city", "Ft. Wayne <N>"}},
         "A&B <Lee>",
         "Ft. Wayne <N>"},
        {{{"first_name", "Łukasz"}, {"last_name", "Ș."}}, "Lukasz S.", BLANK34},
    };
    // The employee goes in without person(), whose default names would fill the gaps that these
    // rows are about.
    for (const auto& c : cases) {
        const std::string pdf = forms::nonres_statement({{"name", "Acme"}}, c.emp, false);
        EXPECT_EQ(value_of(pdf, "Employee's full name"), c.name) << c.emp.dump();
        EXPECT_EQ(value_of(pdf, "City, state, ZIP"), c.cityline) << c.emp.dump();
        EXPECT_EQ(value_of(pdf, "Legal (home) address"),
                  c.emp.contains("address") ? c.emp["address"].get<std::string>() : BLANK34);
    }
    // The rows above have no address and expect the blank line; this one checks that a given
    // address is printed as typed, markup characters included.
    const std::string pdf = forms::nonres_statement(
        {{"name", "Acme"}}, person({{"address", "12 Oak & Elm <Rear>"}}), false);
    EXPECT_EQ(value_of(pdf, "Legal (home) address"), "12 Oak & Elm <Rear>");
}

TEST(ResidenceStatement, TheCompanyAndItsFallbacks) {
    struct Case {
        json company;
        std::string employer, asks, receipt, author;
    };
    for (const auto& c : std::vector<Case>{
             {{{"name", "Acme & Co <MI>"}},
              "Employer: Acme & Co <MI>",
              "I ask Acme & Co <MI> not to withhold",
              "For Acme & Co <MI>: received byDate",
              "Acme & Co <MI>"},
             {{{"name", ""}},
              "Employer: " + BLANK30,
              "I ask my employer not to withhold",
              "For the employer: received byDate",
              ""},
             {json::object(), "Employer: " + BLANK30, "I ask my employer not to withhold",
              "For the employer: received byDate", ""},
             {{{"name", "Łukasz & Ș. Sp."}},
              "Employer: Lukasz & S. Sp.",
              "I ask Lukasz & S. Sp. not to withhold",
              "For Lukasz & S. Sp.: received byDate",
              "Lukasz & S. Sp."},
         }) {
        const std::string pdf = forms::nonres_statement(c.company, person({}), false);
        const auto lines = drawn_lines(pdf);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.employer), lines.end()) << c.employer;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.receipt), lines.end()) << c.receipt;
        EXPECT_TRUE(has(drawn_prose(pdf), c.asks)) << c.asks;
        EXPECT_EQ(info(pdf, "Title"), "Statement of residence");
        EXPECT_EQ(info(pdf, "Author"), c.author);
        const auto drawn = drawn_runs(pdf);
        // Takes the label off to get the run that follows it. For a company without a name this is
        // the 30-underscore line, which must be bold as well; the longer blanks in the table are
        // not equal to it and can't be taken for it.
        const std::string value = c.employer.substr(std::string("Employer: ").size());
        const Drawn* bold = first_drawn(drawn, value);
        ASSERT_NE(bold, nullptr) << value;
        EXPECT_EQ(bold->font, "Helvetica-Bold");
    }
}

TEST(ResidenceStatement, TheStoryInItsOrder) {
    const std::string prose = drawn_prose(forms::nonres_statement(
        {{"name", "Acme"}},
        person({{"state", "OH"}, {"address", "1 Main St"}, {"ssn", "123456789"}}), false));
    // A label and its value stand in separate columns and read back with nothing between them, as
    // in "Employee's full nameAnn Lee". Listing them as one part ties each value to its own row.
    // The employee has a state but no city or ZIP, so that row holds just "OH".
    const std::vector<std::string> order = {
        "Statement of residence",
        "for an employee who lives in a state with a Michigan reciprocal agreement",
        "Employer: Acme",
        "Employee's full nameAnn Lee",
        "Social Security numberXXX-XX-6789",
        "Legal (home) address1 Main St",
        "City, state, ZIPOH",
        "State of residenceOhio",
        "I state that the address above is my legal address (my permanent home), and that I am "
        "a resident of Ohio, not of Michigan.",
        "Under Michigan's reciprocal agreement with my state, I ask Acme not to withhold "
        "Michigan income tax from my wages. I understand that:",
        "1. I pay income tax on these wages to my home state. My employer may withhold my home "
        "state's income tax if it is set up to do so; otherwise I may need to make estimated "
        "payments to my state.",
        "2. The agreement covers Michigan state income tax on wages only. It does not cover city "
        "income tax: a Michigan city with an income tax still taxes my wages for work done in "
        "that city at its nonresident rate.",
        "3. If I move to Michigan, or my legal address changes, I will tell my employer in "
        "writing right away. Michigan tax is then withheld from my next paycheck.",
        "Employee signatureDate",
        "For Acme: received byDate",
        "For the employer: keep the signed statement as your authority not to withhold Michigan "
        "income tax (Michigan Treasury, Revenue Administrative Bulletin 2017-13; Michigan does "
        "not issue a form for this). Then, on the employee's page in Tallyworth, type the date it "
        "was signed and tick Exempt from Michigan withholding. This statement is not legal "
        "advice.",
    };
    std::size_t at = 0;
    for (const auto& part : order) {
        const auto found = prose.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << prose;
        at = found + part.size();
    }
}

// Worked from the page: the title's baseline 15 below the top of the text (734.4 - 15 = 719.4),
// the line under it at 734.4 - 19 - 2 - 10 = 703.4, "Employer:" at 734.4 - 21 - 25 - 10.5 =
// 677.9; the fields table starts 14 + 7 + 4 below that paragraph's top (688.4 - 25 = 663.4),
// each row 6 + 14 + 2 high with its texts 2 + 3.5 above its foot: the first row's at 663.4 - 22
// + 5.5 = 646.9, the next 22 lower.
// The labels stand 6 inside a 2-inch column, the table (6.6 inches) centred in 6.7: 64.8 + 3.6
// + 6 = 74.4, and the values 144 further.
TEST(ResidenceStatement, StylesAndPlacesAsLaidOut) {
    const std::string pdf =
        forms::nonres_statement({{"name", "Acme"}}, person({{"state", "OH"}}), false);
    // Stays alive to the end of the test, because each pointer taken below leads into it.
    const auto drawn = drawn_runs(pdf);
    const Drawn* title = first_drawn(drawn, "Statement of residence");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->y, 719.4, 0.01);
    EXPECT_DOUBLE_EQ(title->size, 15);
    const Drawn* sub = first_drawn(
        drawn, "for an employee who lives in a state with a Michigan reciprocal agreement");
    ASSERT_NE(sub, nullptr);
    EXPECT_NEAR(sub->y, 703.4, 0.01);
    EXPECT_EQ(sub->colour, GREY);
    const Drawn* employer = first_drawn(drawn, "Employer: ");
    ASSERT_NE(employer, nullptr);
    EXPECT_NEAR(employer->y, 677.9, 0.01);
    const Drawn* label = first_drawn(drawn, "Employee's full name");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font, "Helvetica-Bold");
    EXPECT_DOUBLE_EQ(label->size, 10.5);
    EXPECT_NEAR(label->y, 646.9, 0.01);
    EXPECT_NEAR(label->x, 74.4, 0.01);
    const Drawn* value = first_drawn(drawn, "Ann Lee");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->font, "Helvetica");
    // The label's 74.4 plus the column of 144 points. In the same way the second row's height
    // below is the first one's less 22: 646.9 - 22 = 624.9.
    EXPECT_NEAR(value->x, 218.4, 0.01);
    const Drawn* ssn = first_drawn(drawn, "Social Security number");
    ASSERT_NE(ssn, nullptr);
    EXPECT_NEAR(ssn->y, 624.9, 0.01);
    // a grey 0.5-point rule under each of the five values, none under the labels
    std::size_t rules = 0;
    // RG sets the stroke colour in a PDF, and 0.53333 is 136 / 255, so this counts the times that
    // grey is set for a line. The inner parentheses matter: without them at would receive the
    // result of the comparison. Moving on by one keeps the same hit from being counted again.
    for (std::size_t at = 0; (at = pdf.find("0.53333 0.53333 0.53333 RG", at)) != std::string::npos;
         ++at)
        ++rules;
    EXPECT_EQ(rules, 5u);
    EXPECT_DOUBLE_EQ(drawn.back().size, 8.5);
    EXPECT_EQ(drawn.back().colour, GREY);
}

// ---- both forms ----

std::vector<std::pair<std::string, std::string>> both(const json& company, const json& emp) {
    // Full Social Security numbers are asked for, so the layout is tried with what the form prints
    // for a complete one. The first of each pair names the form in messages and labels.
    return {{"time-bank-form", forms::time_bank_form(company, emp)},
            {"statement-of-residence", forms::nonres_statement(company, emp, true)}};
}

// The demo company's forms are those of any other company: no mark, no header, no footer.
TEST(SignedForms, NoPageMarkEvenForTheDemoCompany) {
    const json emp = person({{"tb_mode", "hours"}, {"tb_per_check", 4}, {"state", "OH"}});
    // Both companies bear the same name, so the demo flag and the id are all that differs between
    // the two pairs of documents.
    const auto plain = both({{"name", "Demo Co"}}, emp);
    const auto demo = both({{"name", "Demo Co"}, {"is_demo", 1}, {"id", 1}}, emp);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Compares the files byte for byte, so anything that varies from one run to the next, such
        // as a time of creation, could make this fail too.
        EXPECT_EQ(plain[i].second, demo[i].second) << plain[i].first;
        const std::string text = drawn_prose(demo[i].second);
        // Equality alone would pass if both documents carried a mark, so the words are looked for
        // as well. The search minds case, and the company's own "Demo Co" is therefore not taken
        // for "DEMO".
        for (const char* mark : {"DEMO", "DRAFT", "Page 1", "VOID"})
            EXPECT_FALSE(has(text, mark)) << plain[i].first << " " << mark;
        // 612 by 792 points is letter paper, 8.5 by 11 inches at 72 points to the inch.
        EXPECT_TRUE(has(demo[i].second, "/MediaBox [ 0 0 612 792 ]")) << plain[i].first;
    }
}

// Long names, markup characters and letters the fonts lack: every word inside the margins
// (0.9 inch each side, 0.8 inch top and bottom), none over another. With TW_PDF_LOOK set, the
// pages are kept as PNG to be looked at.
TEST(SignedForms, EveryWordInsideTheMarginsAndClearOfTheOthers) {
    struct Case {
        std::string name;
        json company, emp;
    };
    // The long row makes names, address and amount wrap or fill their lines; the row without a
    // company or employee prints the blank lines instead, which must fit just as well.
    const std::vector<Case> cases = {
        {"long",
         {{"name", "Great Lakes Precision Tool & Die Manufacturing Company of Greater Detroit, "
                   "LLC"}},
         {{"first_name", "Maximiliana Alexandrovna"},
          {"middle_name", "Bartholomea"},
          {"last_name", "Konstantinopoulou-Vanderwhitfield"},
          {"ssn", "123456789"},
          {"address", "12345 North Telegraph Road, Apartment 1234, Building C, Rear Entrance"},
          {"city", "Toledo"},
          {"state", "OH"},
          {"zip", "43604"},
          {"tb_mode", "dollars"},
          {"tb_per_check", 99999.99}}},
        {"markup",
         {{"name", "Smith & Sons <Tools>"}},
         {{"first_name", "A&B"}, {"last_name", "<Lee>"}, {"state", "Ohio."}}},
        {"no-company", {{"name", ""}}, json::object()},
        {"letters", {{"name", "Łukasz & Ș. Sp."}}, {{"first_name", "Łukasz"}, {"last_name", "Ș."}}},
    };
    for (const auto& c : cases)
        for (const auto& [form, pdf] : both(c.company, c.emp)) {
            // Form and case together, such as "time-bank-form-long", so that each document has a
            // label of its own.
            const std::string label = form + "-" + c.name;
            EXPECT_TRUE(testing::overlapping_words(pdf, label).empty()) << label;
            for (const auto& w : testing::pdf_words(pdf, label)) {
                // Left and right limits are 64.8 and 612 - 64.8 = 547.2, with 0.01 to spare for
                // rounding.
                EXPECT_GE(w.x_min, 64.8 - 0.01) << label << " " << w.text;
                EXPECT_LE(w.x_max, 612 - 64.8 + 0.01) << label << " " << w.text;
                // Here y runs down from the top of the page, the other way round from the drawn
                // runs above: y_min is the top of a word. Its box may reach a little above the
                // text area, hence the 3 points.
                EXPECT_GE(w.y_min, 57.6 - 3) << label << " " << w.text; // ascenders
                EXPECT_LE(w.y_max, 792 - 57.6) << label << " " << w.text;
                // Each form has to stay on a single page, even with the longest names.
                EXPECT_EQ(w.page, 1) << label;
            }
        }
}

} // namespace
} // namespace tw
