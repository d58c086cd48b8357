// Certified payroll for federal and federally assisted construction jobs (Davis-Bacon and
// Related Acts): the jobs with the wage determination that sets their rates and the official who
// signs their payrolls, each job's labor classifications with their basic rate and fringe
// benefits an hour, the company's fringe benefit plans (at most six, the room Form WH-347 has)
// and what each worker is credited an hour under each plan.
//
// Every saver checks all of its input before it writes anything and writes in a
// db::Transaction: called on its own it commits, called inside the caller's transaction it is a
// savepoint the caller commits, so a saver never commits work that isn't its own. Nothing here
// writes the change history, deletes a record or reads the company's certified payroll switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::certpay {

// Input the user can put right; what() is the one sentence that says what to do, beside the box
// of the form it is about when it names one.
class CertError : public UserError {
public:
    explicit CertError(const std::string& sentence, std::string box = {})
        : UserError(sentence), box_(std::move(box)) {}
    // The form's box the sentence belongs beside ("cls_base"); empty for the whole form.
    const std::string& box() const { return box_; }

private:
    std::string box_;
};

// The job fields a job form carries, in their order.
inline constexpr std::array<std::string_view, 10> PROJECT_FIELDS = {
    "name",       "project_no", "location",   "wage_det",   "role",
    "prime_name", "cert_name",  "cert_title", "cert_phone", "cert_email"};

// The blank Form WH-347 (Rev. January 2025) in the program folder's forms.
inline constexpr std::string_view FORM_FILE = "wh347_rev-2025-01.pdf";
std::string form_path();
// The height in points of the form's landscape letter page; positions on it are measured from
// the top edge.
inline constexpr double H = 612.0;
// The day letters over the form's day columns, Monday first.
inline constexpr std::string_view DAY_LETTERS = "MTWTFSS";
// The letter of the date's weekday.
char day_letter(dates::Date day);

// The longest texts kept, in characters.
inline constexpr std::size_t PROJECT_FIELD_CHARS = 120;
inline constexpr std::size_t CLASS_NAME_CHARS = 60;
inline constexpr std::size_t PLAN_NAME_CHARS = 40;
inline constexpr std::size_t PLAN_TEXT_CHARS = 30; // a plan's type and its number
// The fringe benefit plans the form has room for.
inline constexpr int MAX_PLANS = 6;
// The most of every hourly amount, in dollars (the least is 0).
inline constexpr double MOST_HOURLY = 999.99;

// The names of the hourly amounts in their sentences.
inline constexpr std::string_view BASE_RATE = "The basic hourly rate";
inline constexpr std::string_view FRINGE = "The fringe benefits";
inline constexpr std::string_view HOURLY_CREDIT = "The hourly credit";

// One federal job (a cp_projects row).
struct Project {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string name, project_no, location;
    std::string wage_det;       // the wage determination number from the contract
    std::string role = "prime"; // "prime", or "sub" working for `prime_name`
    std::string prime_name;
    std::string cert_name, cert_title, cert_phone, cert_email; // the certifying official
    bool active = true;                                        // stored 1; 0 once finished
    std::string created_at;                                    // UTC

    // The value of one of PROJECT_FIELDS; std::invalid_argument for another name.
    const std::string& field(std::string_view name) const;
};

// One labor classification of a job (a cp_classes row).
struct Classification {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string name;         // as the wage determination names it
    double base_rate = 0.0;   // dollars an hour
    double fringe_rate = 0.0; // dollars an hour
    bool active = true;       // stored other than 0
};

// One fringe benefit plan of the company (a cp_plans row).
struct Plan {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string name, kind, plan_no;
    bool funded = true; // paid into a plan, fund or trust; else the company pays the benefits
    bool active = true; // stored 1: counts toward the six and gives credits
};

// A posted form: field name to typed text; a missing field reads as empty.
using Form = std::map<std::string, std::string>;

// Typed text made one line: every run of Unicode white space one blank, none at either end,
// then cut to `max_chars` characters.
std::string clean(std::string_view typed, std::size_t max_chars);

// The company's jobs: active ones first, then by name in character-code order (capitals before
// small letters); only the active ones when asked.
std::vector<Project> projects(db::Connection& conn, std::int64_t company_id,
                              bool active_only = false);
// The company's job with that id; nothing for another company's job or none.
std::optional<Project> project(db::Connection& conn, std::int64_t company_id, std::int64_t pid);
// Adds a job to the company (no `pid`) or rewrites every field of the company's job `pid` from
// the job form, and answers the job's id (`pid` itself when it names none of the company's jobs,
// which changes nothing). A new job is always active; a saved one is active when the form
// carries a non-empty `active`. CertError without a name or a wage determination number.
std::int64_t save_project(db::Connection& conn, std::int64_t company_id, const Form& form,
                          std::optional<std::int64_t> pid = std::nullopt);

// The job's classifications by name (character-code order); only those in use when asked. Takes
// the id of a job the caller found through project().
std::vector<Classification> classes(db::Connection& conn, std::int64_t pid,
                                    bool active_only = false);

// An amount in dollars an hour as typed, read as every hourly rate is (cents::read_rate_box):
// "$1,000" and "18.5" taken, at most four places, white space at both ends ignored, empty read
// as 0, from 0 to MOST_HOURLY. CertError naming `what` (BASE_RATE, FRINGE or HOURLY_CREDIT)
// otherwise: "12,5" is refused, never read as 125.
double read_money(std::string_view typed, std::string_view what);

// Adds a classification to job `pid` (no `cid`) or rewrites the name and both rates of the job's
// classification `cid`, and answers its id (`cid` itself when it names none of the job's). The
// basic rate must be more than 0; an empty fringe is 0. CertError otherwise, naming the box of
// the classification form it is about ("cls_name", "cls_base", "cls_fringe").
std::int64_t save_class(db::Connection& conn, std::int64_t pid, std::string_view name,
                        std::string_view base, std::string_view fringe,
                        std::optional<std::int64_t> cid = std::nullopt);

// The company's plans in the order they were added; the ones in use only unless told otherwise.
std::vector<Plan> plans(db::Connection& conn, std::int64_t company_id, bool active_only = true);
// Adds a plan (no `plan_id`; refused once the company has six in use) or rewrites the name,
// type, number and funded of the company's plan `plan_id`, and answers its id.
std::int64_t save_plan(db::Connection& conn, std::int64_t company_id, std::string_view name,
                       std::string_view kind, std::string_view plan_no, bool funded,
                       std::optional<std::int64_t> plan_id = std::nullopt);

// The worker's hourly credit under each plan in use, by plan id (an empty stored credit is 0);
// empty for a worker without credits.
std::map<std::int64_t, double> credits(db::Connection& conn, std::int64_t employee_id);

// Stores the worker's hourly credit under the plan as typed (read_money, HOURLY_CREDIT), adding
// it or replacing the one there; a credit of 0 keeps its row. Ids that name no plan or no worker
// are refused by the database.
void set_credit(db::Connection& conn, std::int64_t plan_id, std::int64_t employee_id,
                std::string_view hourly);

// One typed cell of the credit grid.
struct TypedCredit {
    std::int64_t plan_id = 0;
    std::int64_t employee_id = 0;
    std::string hourly;
};
// Stores the whole grid or none of it: every cell is read first (the first refusal is raised
// with nothing written), then all are stored in one transaction.
void set_credits(db::Connection& conn, const std::vector<TypedCredit>& grid);

} // namespace tw::certpay
