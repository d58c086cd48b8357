// The overpayment letters as PDF: one-page business letters from the employer to an employee,
// in the standard fonts at fixed places on US-letter paper. A letter sent by post is laid out
// for a #10 window envelope; a notice handed over carries a block to sign. A letter is never
// cut or run onto a second page: a text too long for its page, or a character the fonts can't
// print, is refused with a sentence.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "output/pdf/printing.hpp"
#include "store/db.hpp"

namespace tw::letters {

// One page of a letter.
struct Page {
    db::Row company, emp;
    std::string date_iso; // YYYY-MM-DD, printed MM/DD/YYYY
    std::string subject;
    std::vector<std::string> paras;
    std::string how; // "mail" lays it out for a window envelope; "hand" and "email" plainly
    bool ack = false;
    std::string copy_note;
};

// The return address: the company's name, street and city line (any may be empty).
std::array<std::string, 3> company_lines(const db::Row& company);
// The address: "First Last" (never empty: the blank is always there), street and city line.
std::array<std::string, 3> emp_lines(const db::Row& emp);

// The first character of the text (as the letter prints it, after `pdf::pdf_safe`) that the
// standard fonts have no form of; empty when the letter can print it all.
std::string unprintable(const std::string& typed);

// The document, one page per entry in order; tw::UserError when a text doesn't fit its page or
// holds a character the fonts can't print.
std::string letter_pdf(const std::vector<Page>& pages, pdf::DateStyle dates = pdf::DateStyle::us);

} // namespace tw::letters
