// The Corrections pages ("/corrections"): the list with its to-do lists and the pick of an
// employee's finished check, the new correction in its four steps, the record page of a saved
// correction with its printable copy, and the record page's actions on an overpayment (notice,
// mail days, consent, repayment, dispute, decision, letters). Open to the owner and the payroll
// role only; every record is read through the current company.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/corrections/records.hpp"
#include "output/made_forms.hpp"
#include "views/shared/typed_form.hpp"
#include "web/application.hpp"

namespace tw::views::corrections_views {

using json = nlohmann::ordered_json;

// Adds the pages of the "corrections" group.
void register_routes(web::Blueprint& bp);

// The current company's correction `cid`; anything else (none, another company's, no company)
// ends the request with 404.
corrections::Correction record_of(web::Request& rq, std::int64_t cid);
// The correction's overpayment; a correction without one ends the request with 404.
corrections::Overpayment op_of(web::Request& rq, const corrections::Correction& c);
// Back to the correction's record page at a section ("#notice"; empty: the top).
web::Response back(web::Request& rq, std::int64_t cid, const std::string& anchor = "");

// Recording a repayment outside payroll, in the record page's words.
inline const madeforms::Action CASH_ACTION{"recording this repayment", "Not recorded", "record it",
                                           "Record the repayment", "Record it anyway"};

// Cancelling an overpayment repaid in part outside payroll, in the record page's words.
inline const madeforms::Action CANCEL_ACTION{"cancelling this overpayment", "Not decided",
                                             "decide it", "Save the decision", "Cancel it anyway"};

// The record page's refused form, kept across the redirect back to the page.
inline constexpr char REFUSED_FORM[] = "corrections_record";

// What the record page and its printable copy show of the correction: allow-listed view
// records, every figure as text; `refused`: a form of the record page that was refused, shown
// again as typed with its sentence beside it.
json record_view(web::Request& rq, const corrections::Correction& c,
                 const std::optional<typed_form::Kept>& refused = std::nullopt);

// The record page's actions (notice, letters, consent, repayment, dispute, decision, cancel).
void register_action_routes(web::Blueprint& bp);

} // namespace tw::views::corrections_views
