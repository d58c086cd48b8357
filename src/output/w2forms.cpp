#include "output/w2forms.hpp"

#include <utility>

#include "core/text.hpp"

namespace tw::w2forms {
namespace {

bool ttoc_known(const std::string& code) {
    if (code == "000")
        return true;
    if (code.size() != 3 || code.find_first_not_of("0123456789") != std::string::npos)
        return false;
    static const std::pair<int, int> ranges[] = {{101, 110}, {201, 211}, {301, 304}, {401, 409},
                                                 {501, 510}, {601, 611}, {701, 706}, {801, 810}};
    const int n = std::stoi(code);
    for (auto [lo, hi] : ranges)
        if (n >= lo && n <= hi)
            return true;
    return false;
}

} // namespace

std::string ttoc_problem(const std::string& code1, const std::string& code2) {
    const std::string c1 = text::strip(code1), c2 = text::strip(code2);
    for (const std::string& c : {c1, c2})
        if (!c.empty() && !ttoc_known(c))
            return "Tipped occupation code " + text::quoted(c) +
                   " is not on Treasury's list: use three digits from 101-110, 201-211, 301-304, "
                   "401-409, 501-510, 601-611, 701-706 or 801-810 (e.g. 102 for wait staff), or "
                   "000 for tips received in an occupation that is not on the list.";
    if (!c2.empty() && c1.empty())
        return "Tipped occupation code 2 needs a code 1: type the main occupation code in code 1.";
    if (!c2.empty() && c2 == c1)
        return "Tipped occupation code 2 repeats code 1; leave code 2 blank.";
    return "";
}

} // namespace tw::w2forms
