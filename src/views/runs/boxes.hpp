// The boxes of the payroll page: how a typed box is read, the workweek pieces hours and cash tips
// are typed in, the amounts the tip boxes and time bank rows show, and the save of a draft's
// boxes into its lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"
#include "views/runs/rows_html.hpp"
#include "web/fields.hpp"
#include "web/request.hpp"

namespace tw::views::runs {

// A box's amount rounded to 2 places on its binary value, an exact tie going to even: figures
// kept from the boxes have always been rounded this way (0.125 becomes 0.12, 2.675 becomes 2.67).
double box_round(double x);

// What a grid box holds, for the sentence that refuses it.
enum class BoxKind { hours, days, weeks, miles, money };
struct BoxRule {
    BoxKind kind;
    double most;        // the most the box holds, from what it means
    bool cents = false; // at most two places after the point (money always)
};
// A grid box read: blank is 0; a number from 0 to the rule's most, thousands commas in threes
// allowed ("1,000"), anything else refused with the sentence saying what to type. Money is read
// as every box of dollars is (web::fields::money), each refusal saying why of the box `label`.
web::fields::Field<double> read_box(std::string_view typed, const BoxRule& rule,
                                    const std::string& label = "The amount");

// A box of the grid that could not be read: nothing of the post is saved.
struct BoxRefusal {
    std::int64_t emp_id;
    std::string field;   // the box's name
    std::string typed;   // what was in it, shown again
    std::string message; // "Ann Able, hours worked: type a number of hours from 0 to 168."
};
// Whether a tick came with a non-empty value.
bool ticked(const web::MultiDict& form, const std::string& name);
// Runs of white space made one blank, the ends trimmed, the first `limit` characters kept.
std::string squeeze(std::string_view text, std::size_t limit);

// The name of a line's box: "hours_wk1_12".
std::string box_name(std::string_view stem, std::int64_t emp_id);
// The name of a piece's box: "week_tips_0_12".
std::string piece_box_name(std::string_view stem, std::size_t piece, std::int64_t emp_id);
// The marker the page posts with each line it shows; lines without it are left as stored.
std::string line_marker(std::int64_t emp_id);

// The pieces hours are typed in: for semimonthly and monthly pay (by `company`, the record the
// payroll is figured with) the period cut where the workweek starts; otherwise none.
std::vector<engine::Piece> hours_pieces(db::Connection& conn, const db::Row& company,
                                        const db::Row& run);
// The pieces that get a cash tips box each: none for a bonus payroll or a period inside one
// workweek; otherwise the period cut where the workweek starts.
std::vector<engine::Piece> tip_pieces(db::Connection& conn, const db::Row& company,
                                      const db::Row& run);

// The cash tips a line's piece boxes show: the stored pieces when there is one per piece, else
// the line's cash tips spread over the pieces by the hours worked in each (evenly without hours),
// the last piece taking what rounding left. `emp` is the employee's record, when there is one.
std::vector<double> week_tips(db::Connection& conn, const db::Row& company, const db::Row& run,
                              const db::Row& input, const std::optional<db::Row>& emp,
                              const std::vector<engine::Piece>& pieces);

// The time bank rows of a regular payroll: one per included line whose employee has money in
// the bank or puts some in on this pay date. `inputs` are the lines' run_inputs rows joined with
// first_name, last_name, tb_mode, tb_per_check and tb_consent_date, in the page's order; `lines`
// the payroll's calculated lines. Each row: eid, name, before, before_hours, put_in, out, why,
// take_hours, take_amount, take_all.
nlohmann::ordered_json tbank_rows(db::Connection& conn, const db::Row& company, const db::Row& run,
                                  const db::Rows& inputs,
                                  const std::vector<engine::RunLine>& lines);

// The "Check this" value a line's post gives (its review_ok text), or nothing when the line did
// not post its list of warnings shown.
std::optional<std::string> review_value(const web::MultiDict& form, std::int64_t emp_id);
// Saves one line's "Check this" ticks and note; does not commit.
void save_review(db::Connection& conn, const web::MultiDict& form, std::int64_t run_id,
                 std::int64_t emp_id);

// What saving a draft's boxes did.
struct SaveOutcome {
    bool saved = false;              // false: the payroll was no longer a draft, or changed
    bool stale = false;              // the payroll is no longer what the posting page showed
    std::string status;              // the payroll's status when the save was refused
    bool changed = false;            // a box took a new value or a line was added
    std::vector<std::string> added;  // "First Last" of each new hire added, in name order
    std::vector<BoxRefusal> refused; // boxes that couldn't be read; nothing was saved
    // The employees new on the payroll: each hire added and each line put back after being left
    // out, whose lines still want what a new payroll gives every line.
    std::vector<std::int64_t> joined;
};

// The payroll page's grid and view record with what a refused post typed put back over them:
// each box its typed text and its sentence (`error`), each line's Pay? tick, units and note as
// posted, and the time bank's boxes in the view record.
void put_back_typed(nlohmann::ordered_json& view, std::vector<HoursRow>& rows,
                    const web::MultiDict& form, const std::vector<BoxRefusal>& refused);

// Saves every posted line's boxes and adds the employees hired since the draft was made, in one
// transaction that holds the payroll as a draft; `user` becomes the preparer when any value
// changed. A box that can't be read saves nothing and answers `refused`, one for each such box,
// in the page's order of lines. With `shown` (the fingerprint of what the posting page showed) it
// saves nothing, answering `stale`, when the payroll has changed since: a page left open in another
// window would otherwise put its old boxes back over the newer ones. Commits.
SaveOutcome save_boxes(db::Connection& conn, const db::Row& company, const db::Row& run,
                       const web::MultiDict& form, const std::string& user,
                       const std::string& shown = "");

} // namespace tw::views::runs
