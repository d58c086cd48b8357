// The Company Setup page: one post carries every setting of the current company. The field
// groups each read the posted form, check it and put the columns to store in `vals`; none of
// them writes to the database. The save then writes `vals` in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/base/employer.hpp"
#include "output/made_forms.hpp"
#include "store/db.hpp"
#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::company_setup {

// Column of `companies` → value to store, in the order the update writes them. Only the keys
// present are written; a column without a key keeps its stored value.
using Vals = std::vector<std::pair<std::string, db::Value>>;
// Sets the column (replacing its value when present, else appending it).
void set(Vals& vals, const std::string& column, db::Value value);
// The column's value, or none when no group set it.
const db::Value* find(const Vals& vals, const std::string& column);

// One problem of a refused post: the form field to mark ("" for none) and the sentence.
struct Problem {
    std::string field;
    std::string message;
};

// The records of one post.
// A new EIN of a company whose W-2s were made, in Company Setup's words.
inline const madeforms::Action SAVE_EIN{"saving a new EIN", "Nothing was saved", "save it",
                                        "Save company settings", "Save anyway"};
// A new name, address or Michigan account number beside it, or as the page says it first.
inline const madeforms::Action SAVE_COMPANY{"saving this", "Nothing was saved", "save it",
                                            "Save company settings", "Save anyway"};
// Any setting that a form already made or a return marked filed reads.
inline const madeforms::Action SAVE_SETTINGS{"saving these settings", "Nothing was saved",
                                             "save them", "Save company settings", "Save anyway"};
// Putting back a company's own tax details after an EIN change copied another's, named as its
// button reads: the refusal names the button its tick is drawn beside.
inline const madeforms::Action PUT_BACK{"putting these details back", "Nothing was put back",
                                        "put them back", "Put back this company's own tax details",
                                        "Put back anyway"};
inline const madeforms::Action SAVE_COMPANY_PAGE{
    "saving a new EIN, name, address or Michigan account number", "Nothing was saved", "save it",
    "Save company settings", "Save anyway"};

struct Post {
    db::Connection& conn;
    const db::Row& company; // the company as stored at the start of the request
    dates::Date today;
    web::MultiDict f; // changeable copy of the posted body; groups may rewrite it
    Vals vals;
    std::vector<Problem> errors;
    // Set by the identity group: the UIA rate as a fraction and the year it starts.
    std::optional<double> suta_new;
    std::optional<int> suta_year;
};

// ---- the field groups, in the order the save runs them ----
void identity_group(Post& p);      // legal name, UIA rate and year, tax ids, business type
void frequency_group(Post& p);     // pay frequency and the feature switches
void benefits_group(Post& p);      // mileage rate, SIMPLE plan kind, 501(c)(3) year
void filing_groups(Post& p);       // workers' comp, EFW2 kind, paid-before, reminders, then the
                                   // sick, pay method and time groups, deposits, MI frequency
void sick_choice_group(Post& p);   // the sick time answer (rewrites f)
void pay_method_group(Post& p);    // the pay method answer (rewrites f)
void time_group(Post& p);          // time zone, workweek, payday, arrears
void sick_settings_group(Post& p); // sick method, front-load hours, accrual rate
void esta_group(Post& p);          // Michigan sick time employer size, mid-year hires
void vacation_group(Post& p);      // vacation schedule and W-4 defaults
void paying_group(Post& p);        // city tax, direct deposit, ACH and check settings
void funding_group(Post& p);       // payroll account funding

// Copies the tax details to the other companies of a shared EIN, or (the EIN was just changed to
// one another company uses) takes that employer's details, keeping what they replace; the note
// to show, or "".
std::string keep_tax_details_in_step(db::Connection& conn, const db::Row& before, const Vals& vals);

// The question a post asks before it gives the company an EIN another company uses: what that
// employer's tax details would replace.
struct JoinQuestion {
    std::string digits; // the EIN's digits, which the yes names
    std::string ein;    // as it will be saved
    std::string from;   // the company whose details would be copied
    std::vector<employer::Replaced> replaced;
};
// Asked when the post changes the EIN to one another company uses, their details differ and the
// post isn't the yes to that EIN (its "ein_join" names the same digits); else nothing.
std::optional<JoinQuestion> join_question(db::Connection& conn, const db::Row& company,
                                          const Vals& vals, const web::MultiDict& f);

// POST /company/put-back (endpoint main.company_put_back): the tax details and UIA rates a copy
// replaced, put back from the change history.
web::Response put_back_details(web::Request& rq);

// The notices worth reading once a save is committed, each (message, flash category), in the
// order they are flashed. `before` is the company as read before the save, `vals` what it saved.
using Notices = std::vector<std::pair<std::string, std::string>>;
Notices after_save_notices(db::Connection& conn, const db::Row& before, const Vals& vals,
                           dates::Date today);

// The pay schedule Company Setup changes (the main group's), as its sentences name it.
inline constexpr const char* SCHEDULE = "The pay schedule";

// ---- the page ----

// Whether the page draws a sentence under the box `field`; a refusal of any other field stands
// at the top of the page.
bool said_beside(const std::string& field);

// Draws "company_settings.html" from a company record (stored, or stored with what was typed),
// the sick accrual rate as typed, the fields to mark wrong and the UIA rate and year as typed;
// `said` the problems of a refused post, whose sentences the fields that have one show beside;
// `put_back_asked` what putting the tax details back would change, after that post was asked
// about it (the page drawn as stored: the forms are figured by the post, never by a GET).
web::Response company_page(web::Request& rq, const db::Row& shown,
                           const std::optional<std::string>& sick_rate_entered = std::nullopt,
                           const std::vector<std::string>& bad = {},
                           const std::optional<std::string>& suta_pct_text = std::nullopt,
                           const std::optional<std::string>& suta_year_text = std::nullopt,
                           const std::optional<JoinQuestion>& join = std::nullopt,
                           const std::vector<Problem>& said = {},
                           const madeforms::Changes& asked = {},
                           const std::optional<madeforms::Changes>& put_back_asked = std::nullopt);

// GET and POST /company/settings (endpoint main.company_settings).
web::Response company_settings(web::Request& rq);

// POST /company/reveal (endpoint main.company_reveal): one full bank number of the company,
// recorded in the change history before it is answered.
web::Response company_reveal(web::Request& rq);

// Registers the Company Setup route on the blueprint `main`.
void register_routes(web::Blueprint& bp);

namespace testing {
// Called once a post's field groups are read and before its save begins, for tests only (a
// second connection's write at that moment); production never sets it.
inline std::function<void()> before_save;
} // namespace testing

} // namespace tw::views::company_setup
