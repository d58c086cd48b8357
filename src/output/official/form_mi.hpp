// Michigan Treasury's Forms 5080 (a month's or quarter's withholding return) and 5081 (the
// year's reconciliation) filled with the withholding side of the worksheets, and the text
// printed onto a page where Treasury's PDF has no box.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/official/fill.hpp"
#include "output/official/forms.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

// The Business Account Number both forms carry: the company's Michigan withholding account as
// typed (blanks around it removed), else its EIN as "12-3456789" when that has nine digits,
// else "".
std::string mi_account(const db::Row& company);

// The filled Form 5080 (one page). `sales_tax`: the business also reports sales or use tax on
// the return, so Part 4 is left to the user.
std::string form_5080(const db::Row& company, const json& f, bool sales_tax,
                      const std::optional<std::string>& data_dir);

// The filled Form 5081 (two pages), lines 17 and 18 printed on its second page.
std::string form_5081(const db::Row& company, const json& f, bool sales_tax,
                      const std::optional<std::string>& data_dir);

// The values each fills in, page by page of its blank (Form 5081's lines 17 and 18 are printed,
// not filled, so they aren't among them).
PageMap form_5080_pages(const db::Row& company, const json& f, bool sales_tax);
PageMap form_5081_pages(const db::Row& company, const json& f, bool sales_tax);

// A text printed in Helvetica 9 with its baseline at `at.y`, ending at `at.x` (right) or
// centred on it. Texts hold digits, ",", "." and "-" only: the amounts and counts the forms
// print.
struct Stamp {
    PrintPoint at;
    std::string text;
    enum class Align { right, center } align = Align::right;
};

// The document with the texts drawn over page `page_index` (from 0), its other pages and its
// fields as they were. std::out_of_range when the page doesn't exist.
std::string stamp(const std::string& pdf, int page_index, const std::vector<Stamp>& items);

} // namespace tw::official_forms
