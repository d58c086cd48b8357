// The forms already made or marked filed that an action would change (W-2s, returns marked
// filed, Forms 1099-NEC), each named with whom it concerns and what it now needs; and the one
// question every such action asks before it goes on: the same words on its page, in its refusal
// and in what it says once done. The action asks it again inside its own write, so a form made
// meanwhile is never passed over.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/reports/filings.hpp"
#include "store/db.hpp"

namespace tw::madeforms {

// The tick's field on every form that asks.
inline constexpr const char* TICK_FIELD = "confirm_w2";

// One form made or marked filed that the action changes.
struct Touched {
    std::string made;      // "W-2s of 2026 were already made (W-2 copies on 01/25/2027)"
    std::string what;      // "the 2026 W-2 of Ann Lee, Bob Best"
    std::string fix;       // what it needs, said of it alone: "each needs a corrected W-2 ..."
    std::string fix_named; // the same beside other forms: "each W-2 needs a corrected W-2 ..."
    std::string promise;   // the tick's part: "give Ann Lee a corrected 2026 W-2 (Form W-2c)"
    // Of a change of the employer's part of a form, which form and kind of change it is:
    // "w2|<company>|<year>|<kind>", "filed|ein|<digits>"; empty for the rest, which are told
    // apart by `what`. Two changes of one are said once, in the first one's words, so the
    // question before a write and the note after it say it alike.
    std::string which;
};
using Changes = std::vector<Touched>;

using Person = std::pair<std::int64_t, std::string>; // an employee's id and name

// Adds to `into` each change of `more` that it doesn't name yet: by `which` where both say it,
// else by the form named.
void merge(Changes& into, Changes more);

// Names as a sentence gives them: at most five, then how many more.
std::string names_text(const std::vector<std::string>& names);

// The W-2s of `year` already made of these employees, as a change to their pay alters them.
Changes of_w2(db::Connection& conn, std::int64_t company_id, const std::vector<Person>& employees,
              int year);
// What pay of these employees on `day` (YYYY-MM-DD) changes, paid or taken back: their W-2s of
// its year already made, and the payroll returns marked filed whose period holds the day.
Changes of_pay(db::Connection& conn, std::int64_t company_id, const std::vector<Person>& employees,
               const std::string& day);
// What finishing, voiding or deleting the company's payroll changes: of_pay of those it pays.
Changes of_payroll(db::Connection& conn, std::int64_t company_id, std::int64_t run_id);
// What a repayment outside payroll of the employee's wages paid on `check_day`, repaid on
// `paid_on`, changes: repaid in the wages' year, what pay of theirs on the repaid day changes;
// repaid in a later year, nothing (the wages already reported stand).
Changes of_repayment(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id,
                     const std::string& check_day, const std::string& paid_on);
// What taking back every repayment outside payroll of the overpayment changes (its cancel: the
// wages repaid count again): of_repayment of each, every form once.
Changes of_repayments(db::Connection& conn, std::int64_t company_id, std::int64_t overpayment_id);
// What a new SSN or name of the employee (`what`: "SSN", "name") changes: every W-2 already
// made that carries the old one.
Changes of_identity(db::Connection& conn, std::int64_t company_id, const Person& employee,
                    const std::string& what);
// What a new address of the employee changes: the W-2 copies already made or e-mailed of them,
// which carry the old one. SSA takes no Form W-2c for an address: the employee gets a new copy.
Changes of_address(db::Connection& conn, std::int64_t company_id, const Person& employee);
// What a new answer to the employee's W-2 retirement plan question ("yes", "no", anything else
// automatic) changes: each W-2 already made whose box 13 tick it turns.
Changes of_retirement_plan(db::Connection& conn, std::int64_t company_id, const Person& employee,
                           const std::string& before, const std::string& after);
// What new tipped occupation codes of the employee change: box 14b of each W-2 already made
// that shows them, of a year whose W-2 has the box and in which the employee had tips.
Changes of_tip_codes(db::Connection& conn, std::int64_t company_id, const Person& employee);
// What the employee page says beside its Save button before anything is typed: each W-2 of
// theirs already made, and what a new SSN, name, address or box 13 answer needs.
Changes of_employee_page(db::Connection& conn, std::int64_t company_id, const Person& employee);
// What a new name or address of the company (box c, `what` "name and address") or Michigan
// account number (box 15, `what` "Michigan account number") changes: every W-2 already made;
// with `what` empty, as Company Setup says it before anything is typed, a new EIN too.
// The returns marked filed stand: a return isn't amended for the employer's name or address.
Changes of_employer(db::Connection& conn, std::int64_t company_id, const std::string& what);
// What a payment to the contractor dated in `year`, or a new name or TIN of theirs (`what`
// empty, or "TIN", "name"), changes: the year's Form 1099-NEC when it was marked filed.
Changes of_contractor(db::Connection& conn, std::int64_t company_id, const std::string& name,
                      int year, const std::string& what = "");
// What a new EIN of the company changes: every W-2 already made, which carries the old one, and
// every return of its employer marked filed, which stays as filed under the old one.
Changes of_employer_ein(db::Connection& conn, std::int64_t company_id);
// The kinds of change of the employer's part of a W-2 (boxes b, c and 15), each worded in one
// place for the question before a write, the note after it and the watch's findings.
inline constexpr const char* W2_EIN = "ein";                // box b
inline constexpr const char* W2_BOX_C = "name and address"; // box c
inline constexpr const char* W2_BOX_15 = "Michigan account number";
// The W-2s of `year` already made of these employees of the company, as a change of the
// employer's `kind` (above) alters them; a change of pay or of the person is `of_w2`'s.
Changes of_w2_employer(db::Connection& conn, std::int64_t company_id,
                       const std::vector<Person>& employees, int year, const std::string& kind);
// What a payment to the contractor on `pay_date` (YYYY-MM-DD) by `method`, recorded or deleted,
// changes: of_contractor of its year, unless the 1099-NEC leaves it out (a corporation's, a card
// payment's). None for a contractor the company has none of.
Changes of_contractor_payment(db::Connection& conn, std::int64_t company_id,
                              std::int64_t contractor_id, const std::string& pay_date,
                              const std::string& method);
// What a new name, TIN or kind of the contractor (`what`: "name", "TIN", ...) changes: the
// Form 1099-NEC marked filed of every year they were paid in.
// `name` is the one the form was filed with.
Changes of_contractor_identity(db::Connection& conn, std::int64_t company_id,
                               std::int64_t contractor_id, const std::string& name,
                               const std::string& what);
// The payments of the year together, as the contractors page says it before one is recorded or
// deleted: every contractor of the company when its 1099-NEC was marked filed.
Changes of_contractor_year(db::Connection& conn, std::int64_t company_id, int year);
// What a tax payment of `kind` for the period key, by `method`, changes: of a federal deposit
// ("941", "940"), the deposit lines of the return marked filed for its quarter or year (a check
// sent with the return is no deposit); of a Michigan withholding payment ("mi_wh", keyed by
// month, quarter or year), the payments lines of the Forms 5080 marked filed that count it and
// of the year's Form 5081 (which leaves out a check sent with it). Other kinds are on no return.
Changes of_deposit(db::Connection& conn, std::int64_t company_id, const std::string& kind,
                   const std::string& period_key, const std::string& method = "");
// The company's returns marked filed, read once for a list of payments that each ask.
using Filed = std::map<std::pair<std::string, std::string>, filings::Filing>;
Filed filed(db::Connection& conn, std::int64_t company_id);
// of_deposit against marks read before.
Changes of_deposit(const Filed& marks, const std::string& kind, const std::string& period_key,
                   const std::string& method = "");

// The return marked filed as a change to it names it: the form of `form` and `period_key` as its
// mark says (any kind of return the Returns page marks), what it needs and the tick's part.
Touched of_filed(const filings::Filing& mark);

// The employee's id with their name; none when the company has no such employee.
std::optional<Person> person(db::Connection& conn, std::int64_t company_id,
                             std::int64_t employee_id);

// What the rows a query answers hold, stamps of when they were written left out: an action that
// may write what is already stored compares it before and after, and asks only when it differs.
std::string held(db::Connection& conn, const std::string& sql, const db::Params& params);

// An action that asks, in the words of its page.
struct Action {
    std::string doing;    // "voiding this payroll"
    std::string not_done; // "Not voided"
    std::string verb;     // "void it"
    std::string button;   // "Void"
    std::string anyway;   // "Void anyway"
};
inline const Action FINALIZE{"finalizing this payroll", "Not finalized", "finalize it", "Finalize",
                             "Finalize anyway"};

// What the page says beside the action's button and the tick's words.
struct Question {
    std::string said;
    std::string tick;
};
// None when the action changes no form made or filed.
std::optional<Question> question(const Action& action, const Changes& changes);

// Why the action isn't done without the tick, in the page's words; empty when it changes no form
// made or filed, or the tick is given.
std::string refusal(const Action& action, const Changes& changes, bool ticked);
// Throws that refusal (a UserError) when there is one.
void ask(const Action& action, const Changes& changes, bool ticked);

// What was changed, said once the action was done with the tick; empty when nothing was.
std::string done_note(const Changes& changes);

} // namespace tw::madeforms
