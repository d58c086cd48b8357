/*
 * Writes the notice page that explains one employee's own W-2, followed by the IRS text of the
 * year or a pointer to it. employee_paragraphs chooses the personal paragraphs from the record and
 * from the forms already split, so both must belong to the same person and year. draw_notice lays
 * those out first, then puts the IRS part through one loop that breaks pages. The IRS text comes
 * from employee_text, which reads a map shared with EmployeeTextOverride under one mutex.
 */
#include "output/w2/copies/notice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core/text.hpp"
#include "output/w2/copies/face.hpp"

namespace tw::w2forms {

namespace {

const char* const NOTICE_COPIES =
    "Copy B: file it with your federal tax return. Copy C: keep it for your records. Copy 2: "
    "file it with your state, city or local income tax return.";
// Shown above four items in total, the number forms puts on one form.
const char* const EXTRA_W2_TEXT =
    "You have more than four box 12 items, so they are reported on more than one Form W-2. "
    "Only the first Form W-2 shows your wages and taxes; the next one shows the other box 12 "
    "items.";
// A third city's wages and tax go on a further Form W-2 (boxes 18 to 20 hold two).
const char* const EXTRA_LOCAL_TEXT =
    "You have more than two localities, so they are reported on more than one Form W-2. Only "
    "the first Form W-2 shows your wages and federal and state taxes; the next one shows the "
    "other localities in boxes 18 to 20.";
const char* const BOX13_TEXT =
    "Box 13 Retirement plan: if this box is checked, special limits may apply to the amount of "
    "traditional IRA contributions you may deduct (see Pub. 590-A).";
const char* const BOX14_SEC125 = "Box 14a Sec125: your pre-tax section 125 (cafeteria plan) "
                                 "deductions, for your information.";
// A format string: {} takes the year, so a literal brace added to this text would have to be
// doubled. It serves the years before NEW_W2_YEAR.
const char* const BOX14_2025_TEXT =
    "Box 14 Cash tips / Qual OT: the cash tips you reported to your employer and your qualified "
    "overtime pay (the extra half of your regular rate for overtime hours) for {}, for your "
    "information. They may help you figure the deductions for tips and overtime on your tax "
    "return.";
const char* const BOX14B_TEXT =
    "Box 14b: the Treasury tipped occupation code(s) of the occupation(s) in which you received "
    "the tips in box 12 code TP (000 means an occupation that is not on Treasury's list of "
    "tipped occupations).";
const char* const EIC_NOTICE =
    "Notice about the earned income credit (EIC): if you have no federal income tax withheld and "
    "you qualify, you may be able to take the earned income tax credit. See IRS Notice 797 or "
    "Publication 596.";
// Both {0} marks take the same single argument, the year.
const char* const W2_TEXT_MISSING =
    "The IRS's Notice to Employee and Instructions for Employee for {0} are printed on the back "
    "of Copies B and C of the official {0} Form W-2; see https://www.irs.gov/forms-pubs/"
    "about-form-w-2.";

// Built on first use and never changed after, so callers can hold the reference and iterators into
// it. A code missing here still gets a paragraph, the general one in employee_paragraphs.
const std::map<std::string, std::string>& box12_text() {
    static const std::map<std::string, std::string> t = {
        {"A", "Uncollected social security or RRTA tax on tips (include it in your income tax "
              "return's other taxes)."},
        {"B", "Uncollected Medicare tax on tips (include it in your income tax return's other "
              "taxes)."},
        {"D", "Elective deferrals to a section 401(k) cash or deferred arrangement (your pre-tax "
              "401(k) contributions)."},
        {"E", "Elective deferrals under a section 403(b) salary reduction agreement."},
        {"S", "Employee salary reduction contributions under a section 408(p) SIMPLE plan (not "
              "included in box 1)."},
        {"W", "Employer contributions (including amounts you elected to contribute using a "
              "section 125 cafeteria plan) to your health savings account (HSA). Report them on "
              "Form 8889."},
        {"AA", "Designated Roth contributions under a section 401(k) plan."},
        {"BB", "Designated Roth contributions under a section 403(b) plan."},
        {"TP", "Total amount of cash tips (cash and charged) you reported to your employer."},
        {"TT", "Total amount of qualified overtime compensation."}};
    return t;
}

// Guards the map below, which is reached by employee_text and by the override's constructor and
// destructor. Hold it before calling overrides().
std::mutex override_lock;
std::map<int, EmployeeText>& overrides() {
    static std::map<int, EmployeeText> m;
    return m;
}

// The labels must match in full and in case, since item.first is a std::string compared by
// content. They have to stay the same as the labels forms.cpp writes.
bool any_label(const Amounts& items, std::initializer_list<const char*> labels) {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](const char* l) { return item.first == l; });
    });
}

} // namespace

// Returns a copy made while the lock is held, so the caller's text stays valid after an override
// ends.
std::optional<EmployeeText> employee_text(int year) {
    const std::lock_guard<std::mutex> hold(override_lock);
    const auto it = overrides().find(year);
    if (it != overrides().end())
        return it->second;
    // The IRS's wording of each year is entered from its published form; none is held yet.
    return std::nullopt;
}

// Takes what is printed from the forms and only the retirement flag and the Sec125 line from the
// record. The order of the checks is the order on the page; the filing paragraph and the EIC
// notice are there for everyone.
std::vector<std::string> employee_paragraphs(int year, const W2Box& b,
                                             const std::vector<W2Form>& forms) {
    const bool old_form = year < NEW_W2_YEAR;
    std::vector<std::string> out{std::string(NOTICE) + " " + NOTICE_COPIES};
    std::vector<std::string> codes;
    std::size_t items = 0, places = 0;
    for (const auto& f : forms) {
        // Gathered form by form, the codes keep their print order. Before 2026 forms has already
        // taken TP and TT out, so neither is explained here as a box 12 code.
        for (const auto& [code, amount] : f.codes)
            codes.push_back(code);
        items += f.codes.size();
        places += f.localities.size();
    }
    if (!codes.empty()) {
        out.emplace_back("Box 12 codes on your Form W-2:");
        for (const auto& code : codes) {
            const auto it = box12_text().find(code);
            out.push_back(it == box12_text().end()
                              ? fmt::format("Code {}: see the IRS General Instructions for Forms "
                                            "W-2 and W-3.",
                                            code)
                              : fmt::format("Code {} = {}", code, it->second));
        }
    }
    // The two limits are tested apart, so someone with five items and three localities gets both
    // paragraphs, while four items and two localities give neither.
    if (items > 4)
        out.emplace_back(EXTRA_W2_TEXT);
    if (places > 2)
        out.emplace_back(EXTRA_LOCAL_TEXT);
    if (b.retirement)
        out.emplace_back(BOX13_TEXT);
    // The new form calls this box 14a, the old one just 14, so the box name is swapped in the text
    // for earlier years.
    if (any_label(b.box14, {"Sec125"}))
        out.push_back(old_form ? text::replace_all(BOX14_SEC125, "Box 14a", "Box 14")
                               : std::string(BOX14_SEC125));
    // The record's own box14 can't answer this, because forms adds the tips and overtime lines to
    // the forms' copy. Each form has the same box 14, so the first is enough, and the empty check
    // must come before front().
    if (old_form && !forms.empty() && any_label(forms.front().box14, {"Cash tips", "Qual OT"}))
        out.push_back(fmt::format(fmt::runtime(BOX14_2025_TEXT), year));
    // Only the form with code TP has occupation codes, and it may be a later one, so all the forms
    // are searched.
    if (std::any_of(forms.begin(), forms.end(), [](const W2Form& f) { return !f.ttoc.empty(); }))
        out.emplace_back(BOX14B_TEXT);
    out.emplace_back(EIC_NOTICE);
    return out;
}

void draw_notice(Canvas& c, int year, const W2Box& b, const std::vector<W2Form>& forms) {
    // Positions are in points, 72 to the inch, measured up from the bottom of the page; y
    // therefore falls as the text goes down.
    const float W = c.page_width(), H = c.page_height();
    c.draw(Font::helvetica_bold, 11.0f, 72.0f, H - 72.0f,
           fmt::format("Notice to Employee - Form W-2 {}", year));
    // The name is the one text here that comes from data, so ink supplies its font and text
    // instead of a fixed Helvetica.
    const Ink name = ink(print_name(b), c.font_file());
    c.draw(name.font, 10.0f, 72.0f, H - 88.0f, name.text);
    float y = H - 112.0f;
    for (const auto& p : employee_paragraphs(year, b, forms)) {
        // The width less 144 points leaves an inch on each side, matching the left edge of 72.
        for (const auto& line : c.wrap(p, Font::helvetica, 9.0f, W - 144.0f)) {
            c.draw(Font::helvetica, 9.0f, 72.0f, y, line);
            y -= 12.0f;
        }
        y -= 5.0f;
    }
    struct Block {
        std::string title;
        std::vector<std::string> paragraphs;
    };
    // Both cases below end up as blocks, so one loop draws them; the pointer to the IRS site is a
    // block without a title. The paragraphs are copied in because irs ends with its if.
    std::vector<Block> blocks;
    if (const auto irs = employee_text(year)) {
        blocks.push_back(
            {"Notice to Employee (from the back of IRS Form W-2, Copy B)", irs->notice});
        blocks.push_back(
            {"Instructions for Employee (from the back of IRS Form W-2, Copies C and 2)",
             irs->instructions});
    } else {
        blocks.push_back({"", {fmt::format(fmt::runtime(W2_TEXT_MISSING), year)}});
    }
    for (const auto& block : blocks) {
        if (!block.title.empty()) {
            // Keeps a title from standing alone at the foot of a page. At y = 112 the title lands
            // at 106 and the text starts at 93, which leaves room for five lines of a paragraph,
            // the last at 54.6.
            if (y < 112.0f) {
                c.end_page();
                y = H - 72.0f;
            }
            y -= 6.0f;
            c.draw(Font::helvetica_bold, 9.5f, 72.0f, y, block.title);
            y -= 13.0f;
        }
        for (const auto& p : block.paragraphs) {
            for (const auto& line : c.wrap(p, Font::helvetica, 8.0f, W - 144.0f)) {
                // Tested before every line, so a long paragraph may run over to the next page. On
                // a page 792 points high, a full page of one paragraph runs from 738 down to 56.4,
                // which is 72 lines.
                if (y < 54.0f) {
                    c.end_page();
                    y = H - 54.0f;
                }
                c.draw(Font::helvetica, 8.0f, 72.0f, y, line);
                y -= 9.6f;
            }
            y -= 3.5f;
        }
    }
}

namespace testing {

// The lock covers only the change to the map, not the object's life. employee_text takes the same
// mutex, which isn't recursive, so holding it longer would block the very call the override is
// meant to serve.
EmployeeTextOverride::EmployeeTextOverride(int year, EmployeeText text) : year_(year) {
    const std::lock_guard<std::mutex> hold(override_lock);
    overrides()[year] = std::move(text);
}

// After this, employee_text finds no entry for the year and returns none again.
EmployeeTextOverride::~EmployeeTextOverride() {
    const std::lock_guard<std::mutex> hold(override_lock);
    overrides().erase(year_);
}

} // namespace testing

} // namespace tw::w2forms
