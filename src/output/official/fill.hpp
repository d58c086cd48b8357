// The agencies' blank forms filled in: values put in the form's own fields with appearances of
// our own (one digit per comb cell, amounts ending inside the right edge, long text shrunk to fit),
// the ticked boxes drawn as plain marks, push buttons and the XML layer taken off, only the pages
// asked for kept; filled forms joined into one document; and the texts the boxes expect.
#pragma once

#include <qpdf/qpdf-c.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// A page's values by the field's own partial name (its /T, as "f1_1[0]"): the text to print, or
// for a check box or radio button the state to switch on, written with its slash ("/1").
using FieldMap = std::map<std::string, std::string>;
// The blank's pages to keep (indexes from 0; the output keeps the blank's order), each with the
// values filled on it. An empty field map keeps its page as the blank has it.
using PageMap = std::map<int, FieldMap>;

// The blank of the kind for the year (checked against its pin), filled. FormError when the blank
// can't be used or a value can't be printed in its field.
std::string fill(const std::string& kind, int year, const PageMap& pages,
                 const std::optional<std::string>& data_dir, const Shelf& shelf = shipped());

// The same on a blank's bytes already checked.
std::string fill_blank(const std::string& blank, const PageMap& pages);

// Takes every push button (a /Btn widget with the pushbutton flag, on itself or its parent) off
// its page's annotations.
void drop_push_buttons(qpdf_data pdf);

// Gives every ticked check box and radio button a mark of plain path operators in place of its
// ticked appearance: an X, or a filled dot for a round box (caption "l").
void draw_checks(qpdf_data pdf);

// Tells viewers to show the appearances written in the file: /NeedAppearances false.
void no_regenerate(qpdf_data pdf);

// Filled forms joined in order into one document; the field fonts of every form are kept (the
// first form holding a name keeps it), and a form whose top field's name another already uses
// gets that field renamed ("topmostSubform[0]+1"), so two copies never share one field.
std::string merge(const std::vector<std::string>& pdfs);

// What of a text the forms can't print: "that isn't UTF-8", or its first character that the
// forms' WinAnsi text lacks, quoted; nothing when every line of it prints (line breaks are
// taken by a field of many lines).
std::optional<std::string> unprintable(const std::string& utf8);

// An EIN's first 2 and last 7 digits, or two empty texts unless it holds exactly 9 digits.
std::pair<std::string, std::string> ein_parts(const std::optional<std::string>& ein);

// An amount as dollars ("1,234", "-12") and two-digit cents ("56"), rounded to cents first;
// an amount that rounds to zero has no minus sign.
std::pair<std::string, std::string> dc(double amount);

// An amount as a form box writes it, commas between thousands and two decimals ("1,234.50",
// "-5.00"); refused when it isn't a number.
std::string money(double amount);

// Writes the amount's dollars and cents into the two fields, unless it is missing or zero (as
// passed, before rounding) and `always` is false.
void put(FieldMap& vals, const std::string& dollars_field, const std::string& cents_field,
         std::optional<double> amount, bool always = false);

// The company's address as the forms' boxes take it; a company without a state is in MI.
struct Address {
    std::string street, city, state, zip;
};
Address addr(const db::Row& company);

} // namespace tw::official_forms
