// Each employee's Notice to Employee page behind their copies on plain paper: first what
// applies to this employee (the box 12 codes on their forms, a second form, boxes 13 and 14,
// the earned income credit), then the IRS's own Notice to Employee and Instructions for
// Employee of the tax year, or where to find them when the program doesn't hold that year's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/w2/copies/canvas.hpp"
#include "output/w2/copies/forms.hpp"

namespace tw::w2forms {

// The IRS's wording from the back of one year's Form W-2, one string per paragraph.
struct EmployeeText {
    std::vector<std::string> notice;       // Notice to Employee (back of Copy B)
    std::vector<std::string> instructions; // Instructions for Employee (back of Copies C and 2)
};

// The IRS's wording for `year`, none when the program doesn't hold it yet.
std::optional<EmployeeText> employee_text(int year);

// The employee's paragraphs in order, before the IRS's text.
std::vector<std::string> employee_paragraphs(int year, const W2Box& b,
                                             const std::vector<W2Form>& forms);

// Draws the notice from a fresh page, going on over further pages as the IRS text needs;
// leaves the canvas on its last page.
void draw_notice(Canvas& c, int year, const W2Box& b, const std::vector<W2Form>& forms);

namespace testing {
// While one lives, `employee_text(year)` gives `text`: the page's layout can be tried with a
// text of the IRS's length before that wording is entered.
class EmployeeTextOverride {
public:
    EmployeeTextOverride(int year, EmployeeText text);
    ~EmployeeTextOverride();
    EmployeeTextOverride(const EmployeeTextOverride&) = delete;
    EmployeeTextOverride& operator=(const EmployeeTextOverride&) = delete;

private:
    int year_;
};
} // namespace testing

} // namespace tw::w2forms
