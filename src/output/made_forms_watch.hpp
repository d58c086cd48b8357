// The figures and words of every form already made or return marked filed, kept as they were
// filed, and the one watch a write keeps: before it commits, each kept form that read what the
// write reached is figured once, and each that now says another figure or sentence is named in
// the question the write asks (made_forms.hpp). Found from what the forms read, so a setting or
// table no list names is watched as well as one it does.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/made_forms.hpp"
#include "store/db.hpp"
#include "store/tables_seen.hpp"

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

// A form's text as it is compared with another's: of a return, its line on the Returns page and
// its figures alone, each line and box, never a heading, note or the wording of a sentence (nor
// the employer's name and address, for which a return isn't amended); of the W-2s made, whole.
std::string compared(const std::string& form, const std::string& text);

// The forms of `before` that `after` figures otherwise, each named with what it now needs.
Changes compare(db::Connection& conn, const Figures& before, const Figures& after);

// The employer a company's returns are filed by: its EIN's nine digits, or "company:<id>" for a
// demo company or one without a full EIN.
std::string employer_key(const db::Row& company);

// One form kept as it was filed or made (a row of `filed_forms`).
struct Kept {
    std::int64_t id = 0;
    std::string employer, form, key;
    std::string owner;           // a W-2s' company id; empty for a return, the employer's
    std::int64_t company_id = 0; // the company it is figured in
    std::string made;            // the mark's filed day, or what of the W-2s was made
    std::string filed_text;      // as filed or made
    std::string now_sum;         // the digest of how it read when a write last compared it
    std::set<std::string> reads; // "t:table" and "c:column" figuring it read
};

// Keeps every return marked filed and every W-2 made of these companies (and of their
// employers) that isn't kept yet, figured as it reads now; a W-2 of someone made since is
// added to the company's, a return whose mark was taken back is let go. Writes no more than
// that, inside the caller's transaction; committed by it.
void keep(db::Connection& conn, const std::vector<std::int64_t>& company_ids, dates::Date today);
// keep() of the company's employer (every company of its EIN), committed: once a return is
// marked filed or taken back, or a form made.
void keep_now(db::Connection& conn, std::int64_t company_id, dates::Date today);
// keep() of every company, committed: the forms filed before they were kept (run once).
void keep_all(db::Connection& conn, dates::Date today);

// The forms kept of these companies' employers.
std::vector<Kept> kept(db::Connection& conn, const std::vector<std::int64_t>& company_ids);

// A return kept as filed beside what it reads now: each figure that differs, in words
// ("line 2: 75,129.23 filed, 62,672.88 now"), and what it needs ("a Form 941-X").
struct Difference {
    std::vector<std::string> lines;
    std::string fix;
};
// None when the return isn't kept or reads as filed.
std::optional<Difference> difference(db::Connection& conn, const db::Row& company,
                                     const std::string& form, const std::string& key,
                                     dates::Date today);

// Each return kept of the company's employer that reads otherwise now than as filed, by its form
// and period. Figured once for each state of the data and day: a page drawn again before the next
// commit is answered from the last figuring.
std::map<std::pair<std::string, std::string>, Difference>
differences(db::Connection& conn, const db::Row& company, dates::Date today);

// What a worksheet of a return says beside the return kept as filed: its filed day, each figure
// of the form (`figures`, the worksheet's own) that differs, as filed and now, and the
// correction it needs; none when it isn't kept or its figures read as filed.
std::optional<std::string> filed_note(db::Connection& conn, const db::Row& company,
                                      const std::string& form, const std::string& key,
                                      const nlohmann::ordered_json& figures);

// The watch of one write: made inside the write's transaction before anything is written, it
// keeps the forms of the company's employer (every company of its EIN) and of `also` not kept
// yet, and notes every table the write reaches and every column of a company it changes;
// `changed()`, before the commit, figures once each kept form that read any of them and answers
// those that now read otherwise than the last write left them (without the W-2s made or filed,
// `w2s` false, for a write that asks about them in its own words). The ids are the same both times,
// so a company that leaves the EIN is still compared.
class Watch {
public:
    Watch(db::Connection& conn, std::int64_t company_id, dates::Date today,
          const std::vector<std::int64_t>& also = {});
    Changes changed(bool w2s = true);

private:
    db::Connection& conn_;
    std::vector<std::int64_t> ids_;
    dates::Date today_;
    std::map<std::int64_t, db::Row> companies_;
    std::map<std::string, std::set<std::string>> history_; // setting_history, by name
    std::set<std::string> written_;
    std::unique_ptr<db::TablesWritten> recording_;
};

// While one lives (a test's), Watch::changed() on this thread figures every form a write reached
// whole, even one reached only through the employer's heading: the two answers are compared.
class FiguredWholeForTests {
public:
    FiguredWholeForTests();
    ~FiguredWholeForTests();
    FiguredWholeForTests(const FiguredWholeForTests&) = delete;
    FiguredWholeForTests& operator=(const FiguredWholeForTests&) = delete;

private:
    bool before_;
};

// The companies whose forms a write of `company_id`'s settings may reach: every company of its
// EIN (the settings kept in step copy to them) and `also`.
std::vector<std::int64_t> watched_ids(db::Connection& conn, std::int64_t company_id,
                                      const std::vector<std::int64_t>& also = {});

// A return kept as filed, as its worksheet read when it was kept: the worksheet's record as
// reports::to_json wrote it, without its heading (title, subtitle, company, generated, demo), the
// day its mark says it was filed, the correction a change of it needs ("a Form 941-X") and each
// figure of the form that `now_form` (today's worksheet's) says otherwise, in the words
// difference() uses. None when the return isn't kept, or its worksheet couldn't be figured when it
// was. Reads only.
struct KeptSheet {
    nlohmann::ordered_json sheet;
    std::string filed_on;
    std::string fix;
    std::vector<std::string> differs;
};
std::optional<KeptSheet> kept_sheet(db::Connection& conn, const db::Row& company,
                                    const std::string& form, const std::string& key,
                                    const nlohmann::ordered_json& now_form);

// A Form 1099-NEC or W-2 return kept as filed, as its boxes read then (`filed`, the kept text's
// worksheet part, read back by made_forms_boxes) and now, the day its mark says it was filed,
// the correction a change of it needs and each box that differs, in words. None when the form
// isn't one read by its boxes or isn't kept. Reads only. `now`, when given, is how it reads now
// as another kept form of the same boxes read it (the W-2 returns of a year share theirs).
struct KeptBoxes {
    std::string filed, now, filed_on, fix;
    std::vector<std::string> differs;
};
// `compared`, when given, holds the differences of each kept text already compared with `now`
// by forms read by the same boxes (the year's W-2 returns), read before comparing and added to.
std::optional<KeptBoxes>
kept_boxes(db::Connection& conn, const db::Row& company, const std::string& form,
           const std::string& key, const std::string* now = nullptr,
           std::vector<std::pair<std::string, std::vector<std::string>>>* compared = nullptr);

} // namespace tw::madeforms
