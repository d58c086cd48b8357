// Companies that share one EIN are one employer, and employee records of that employer with the
// same SSN are one person: the yearly wage limits, the sick-time employer size and the sick-time
// bank are figured across them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::employer {

// The digits of a value's text, every other character dropped; "" for NULL. Used on SSNs too.
std::string ein_digits(const db::Value& v);

// Whether the digits make a full SSN: exactly nine, not all zeros.
bool full_ssn(const std::string& digits);
// Whether the digits make an EIN that can join companies: exactly nine, not the all-zero
// placeholder (companies set up with 00-0000000 are not one employer).
bool joining_ein(const std::string& digits);

// The choices of Type of business (key stored in companies.business_type, label), in the order
// the Company Setup page offers them.
const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES();
// The label of a business type key, or "" when it is none.
std::string business_type_label(const std::string& key);

// The companies that are one employer with `company` (a companies row, or a record with its
// id, ein and is_demo), as stored, ascending id; never empty. A demo company or one without a
// 9-digit EIN is alone.
db::Rows group_rows(db::Connection& conn, const db::Row& company);

// The ids figured and filed together: the group's ids when it holds two or more companies,
// else the company's own id.
std::vector<std::int64_t> tax_ids(db::Connection& conn, const db::Row& company);

// Whether the company shares its EIN with another company.
bool is_shared(db::Connection& conn, const db::Row& company);

// The other companies of the group (every member whose id differs from the company's), ascending.
db::Rows others(db::Connection& conn, const db::Row& company);
// The names of the group's companies, ascending id.
std::vector<std::string> names(db::Connection& conn, const db::Row& company);
// "EIN 38-1234567: Birchwood Dental Care + Northgate Lawn Service" for a shared EIN, else "".
std::string label(db::Connection& conn, const db::Row& company);

// From every employee id of those companies (active or not) to the id standing for the person:
// the lowest id carrying the same full SSN, else the employee's own id.
std::map<std::int64_t, std::int64_t> person_map(db::Connection& conn,
                                                const std::vector<std::int64_t>& company_ids);

// The employee records of the employer that are the same person as `employee_id`, that id
// included, ascending; the employee alone when the company is alone or nobody else matches.
std::vector<std::int64_t> same_person_ids(db::Connection& conn, const db::Row& company,
                                          std::int64_t employee_id);

// Whether EIN digits name a real employer: exactly nine, not the placeholder of zeros.
bool full_ein(const std::string& digits);

// The other companies of the company's employer, as stored, ascending id; none for a company
// alone (the demo company, an EIN that isn't nine digits or is all zeros, or no other user).
db::Rows others(db::Connection& conn, const db::Row& company);

// The business types as (key, label) in page order; the first is "not chosen".
const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES();
// The same as a map from key to label.
const std::map<std::string, std::string>& BUSINESS_TYPE_LABELS();

// The tax details every company of one EIN keeps the same, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& SHARED_FIELDS();

// Copies the stored company's shared tax details and UIA rates by year to every other company
// of its EIN (ascending id): one update and one change-history row per company whose details
// differed, its rates replaced when they differ. Answers the names of the companies changed.
// Never commits; a failure to read or write reaches the caller, so its transaction fails whole.
std::vector<std::string> keep_in_step(db::Connection& conn, const db::Row& source);

// Replaces the destination's UIA rates by year with the source's when they differ; answers
// whether it did. Never commits; failures reach the caller.
bool copy_uia_rates(db::Connection& conn, std::int64_t source_id, std::int64_t dest_id);

// The names of the companies of the company's employer, ascending id.
std::vector<std::string> names(db::Connection& conn, const db::Row& company);

// "EIN 38-1234567: Acme + Acme Bakery" for a shared EIN; "" when the EIN is not shared.
std::string label(db::Connection& conn, const db::Row& company);

} // namespace tw::employer
