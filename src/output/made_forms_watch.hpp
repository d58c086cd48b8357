// The figures and words of every form already made or return marked filed, figured afresh, and
// the one watch every write of a company's settings keeps: the forms are figured before the
// write and again inside it, before it commits, and each that now says another figure or
// sentence is named in the question the write asks (made_forms.hpp). Found from what the forms
// read, so a setting no list names is watched as well as one it does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/made_forms.hpp"
#include "store/db.hpp"

namespace tw::madeforms {

// One form made or marked filed, as it reads now.
struct Figured {
    std::int64_t company_id = 0;
    std::string form;             // "941", "940", "mi5080", "mi5081", "uia", "w2", "1099", ...
    std::string key;              // its period: "2026-Q1", "2026-01", "2026"
    std::string text;             // every figure and sentence it shows, in one text to compare
    std::int64_t employee_id = 0; // a W-2's person; 0 for the rest
    std::string who;              // the W-2's person by name
};
// By a key naming the company, the form, its period and the person.
using Figures = std::map<std::string, Figured>;

// Every form made or return marked filed of these companies, figured on `today`.
Figures figures(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                dates::Date today);

// The forms of `before` that `after` figures otherwise, each named with what it now needs.
Changes compare(db::Connection& conn, const Figures& before, const Figures& after);

// The watch of one write of settings: made at its start, inside the write's transaction and
// before anything is written, it figures the forms of the company's employer (every company of
// its EIN) and of `also`; `changed()`, before the commit, figures them again and answers which
// now read otherwise. The ids are the same both times, so a company that leaves the EIN is
// still compared.
class Watch {
public:
    Watch(db::Connection& conn, std::int64_t company_id, dates::Date today,
          const std::vector<std::int64_t>& also = {});
    Changes changed();

private:
    db::Connection& conn_;
    std::vector<std::int64_t> ids_;
    dates::Date today_;
    Figures before_;
};

// The companies whose forms a write of `company_id`'s settings may reach: every company of its
// EIN (the settings kept in step copy to them) and `also`.
std::vector<std::int64_t> watched_ids(db::Connection& conn, std::int64_t company_id,
                                      const std::vector<std::int64_t>& also = {});

} // namespace tw::madeforms
