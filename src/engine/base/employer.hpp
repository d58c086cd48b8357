// Companies that share one EIN are one employer, and employee records of that employer with the
// same SSN are one person: the yearly wage limits, the sick-time employer size and the sick-time
// bank are figured across them. The companies of one EIN keep their tax details equal.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::employer {

// While one is alive on this thread, the employer's companies and people read through `conn`
// (group_rows, person_map and the stored company) are read once and remembered: figuring a
// payroll asks for them on every line, and nothing it writes changes them. Made by the figuring
// inside its write transaction; another connection's reads are not remembered.
class ReadMemo {
public:
    explicit ReadMemo(db::Connection& conn);
    ~ReadMemo();
    ReadMemo(const ReadMemo&) = delete;
    ReadMemo& operator=(const ReadMemo&) = delete;

    // Whether one is alive on this thread for `conn`.
    static bool active(db::Connection& conn);

    struct State;

private:
    std::unique_ptr<State> state_;
    State* outer_ = nullptr;
};

// The company's stored row (db::get_company), remembered while a ReadMemo is alive.
std::optional<db::Row> stored_company(db::Connection& conn, std::int64_t company_id);
// Only what tells the company's employer (its id, ein and is_demo) of the stored row: enough for
// group_rows, tax_ids and same_person_ids, and far less to read. Remembered the same way.
std::optional<db::Row> company_identity(db::Connection& conn, std::int64_t company_id);

// The digits of a value's text, every other character dropped; "" for NULL. Used on SSNs too.
std::string ein_digits(const db::Value& v);

// Whether the digits make a full SSN: exactly nine, not all zeros.
bool full_ssn(const std::string& digits);
// Whether EIN digits name a real employer: exactly nine, not the placeholder of zeros
// (companies set up with 00-0000000 are not one employer).
bool full_ein(const std::string& digits);

// The choices of Type of business as (key stored in companies.business_type, label), in the
// order the Company Setup page offers them; the first is "not chosen".
const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES();
// The same as a map from key to label.
const std::map<std::string, std::string>& BUSINESS_TYPE_LABELS();

// The companies that are one employer with `company` (a companies row, or a record with its
// id, ein and is_demo), as stored, ascending id; never empty. A demo company or one without a
// full EIN is alone.
db::Rows group_rows(db::Connection& conn, const db::Row& company);

// The ids figured and filed together: the group's ids when it holds two or more companies,
// else the company's own id.
std::vector<std::int64_t> tax_ids(db::Connection& conn, const db::Row& company);

// Whether the company shares its EIN with another company.
bool is_shared(db::Connection& conn, const db::Row& company);

// The other companies of the company's employer (every member whose id differs from the
// company's), as stored, ascending id; none for a company alone.
db::Rows others(db::Connection& conn, const db::Row& company);
// The names of the group's companies, ascending id.
std::vector<std::string> names(db::Connection& conn, const db::Row& company);
// "EIN 38-1234567: Birchwood Dental Care + Northgate Lawn Service" for a shared EIN, every
// company of the group by ascending id; "" when the EIN is not shared.
std::string label(db::Connection& conn, const db::Row& company);

// From every employee id of those companies (active or not) to the id standing for the person:
// the lowest id carrying the same full SSN, else the employee's own id.
std::map<std::int64_t, std::int64_t> person_map(db::Connection& conn,
                                                const std::vector<std::int64_t>& company_ids);
// The same, shared and read-only: a caller that only looks people up copies no map of them.
std::shared_ptr<const std::map<std::int64_t, std::int64_t>>
shared_person_map(db::Connection& conn, const std::vector<std::int64_t>& company_ids);

// The employee records of the employer that are the same person as `employee_id`, that id
// included, ascending; the employee alone when the company is alone or nobody else matches.
std::vector<std::int64_t> same_person_ids(db::Connection& conn, const db::Row& company,
                                          std::int64_t employee_id);

// The tax details every company of one EIN keeps the same, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& SHARED_FIELDS();

// The business types that are legal entities of their own (LLCs, partnerships, corporations,
// nonprofits), which as a rule need an EIN of their own.
const std::set<std::string>& SEPARATE_ENTITY();

// One tax detail in which another company of the EIN differs from this one.
struct Difference {
    std::string label;      // the detail's Company Setup label
    db::Value mine;         // this company's value
    std::string other_name; // the other company's name
    db::Value theirs;       // the other company's stored value
    std::string field;      // the companies column it comes from
};

// Where the other companies of the EIN (ascending id) differ from `company` in the shared tax
// details, in their order; a detail the record lacks counts as empty, and an empty value equals
// another empty one whether NULL or "". None for a company alone.
std::vector<Difference> differences(db::Connection& conn, const db::Row& company);

// The question whether the company should have an EIN of its own, asked while it shares its EIN
// with a company of a separate-entity type and its owner hasn't confirmed (ein_shared_ok);
// nothing when there is nothing to ask.
std::optional<std::string> entity_question(db::Connection& conn, const db::Row& company);

// Copies the stored company's shared tax details and UIA rates by year to every other company
// of its EIN (ascending id): one update and one change-history row per company whose details
// differed, its rates of the source's years copied (copy_uia_rates). Answers the names of the
// companies changed. Figures no pay before this program again. Never commits; a failure to read
// or write reaches the caller, so its transaction fails whole.
std::vector<std::string> keep_in_step(db::Connection& conn, const db::Row& source);

// Gives the destination the source's UIA rate of every year the source has one for (a year only
// the destination has keeps its own); answers whether a rate changed. Never commits; failures
// reach the caller.
bool copy_uia_rates(db::Connection& conn, std::int64_t source_id, std::int64_t dest_id);

// ---- A company taking the tax details of the EIN it joins ----

// One tax detail a copy into a company replaces: its column ("suta_rates" for the UIA rates by
// year), label, and the values before and after as people read them (opened; a secret is shown
// as "(hidden)" by the page).
struct Replaced {
    std::string field;
    std::string label;
    db::Value before;
    db::Value after;
};

// What copying `source`'s tax details and UIA rates by year into `dest` (both companies rows as
// read, `dest` possibly with values about to be saved laid over it) would replace, in
// SHARED_FIELDS order and the rates last; none when they already agree.
std::vector<Replaced> would_replace(db::Connection& conn, const db::Row& source,
                                    const db::Row& dest);

// The change history's field of the record of what a copy replaced, kept whole for putting back.
inline constexpr const char* REPLACED_RECORD = "shared_tax_details_replaced";
// The field of the row that says a record was put back (its old value is the record's row id).
inline constexpr const char* PUT_BACK = "shared_tax_details_put_back";

// Copies the stored `source`'s tax details and UIA rates into the company `dest_id`, keeping what
// it replaces in the change history: one row per detail and one record of the stored values
// (sealed ones left sealed) and rates, from which put_back restores them. Answers the record's
// row id, or nothing when nothing differed. Touches no pay before this program. Never commits.
std::optional<std::int64_t> take_details(db::Connection& conn, const db::Row& source,
                                         std::int64_t dest_id);

// The newest record of replaced details of the company not yet put back: its row id, when it
// was made and the name of the company the details came from.
struct ReplacedRecord {
    std::int64_t id = 0;
    std::string at;
    std::string from;
};
std::optional<ReplacedRecord> latest_replaced(db::Connection& conn, std::int64_t company_id);

// Puts the company's tax details and UIA rates by year back as the record `record_id` kept
// them, with a history row per detail and one marking the record put back. Refused (UserError)
// when the record isn't the company's, was put back already, or the company still shares its
// EIN (a save would copy the details over again). Pay before this program stays as figured.
// A sealed detail kept under an earlier data key (a Recovery Key renewal since) no longer opens
// and is left as it is now: answers the labels of those details. Run it inside the caller's
// write transaction; never commits.
std::vector<std::string> put_back(db::Connection& conn, std::int64_t company_id,
                                  std::int64_t record_id);

} // namespace tw::employer
