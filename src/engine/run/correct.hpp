// Correcting a finished paycheck: saving the correction (and the overpayment it may make),
// cancelling one typed in error, where one stands, and figuring the employee's drafts again so
// each shows at once. The finished check itself is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/corrections/figure.hpp"
#include "store/db.hpp"

namespace tw::engine {

// A sentence for the page to flash: "warning" or "info".
using Message = std::pair<std::string, std::string>;

struct Saved {
    std::int64_t id = 0;
    corrections::Figured figured;
    std::vector<Message> messages;
};

// A save of the very hours a correction of the same check got a moment ago (a double click, a
// second window): nothing is saved again, and the sentence says which correction and where it
// stands.
class JustSaved : public UserError {
public:
    JustSaved(std::int64_t correction, const std::string& sentence)
        : UserError(sentence), id(correction) {}
    std::int64_t id;
};

// Stores the correction of the pay line: the difference figured against the hours the check
// stands at when the write begins, so two people correcting one check at once can't both start
// from the same hours. An overpayment is saved only once the owner said whether it came from a
// calculation, typing or clerical error (`clerical`): any other is taken back only with the
// employee's consent. Refusals are tw::UserErrors and write nothing. The form's one-time token
// (store/form_token.hpp) is claimed in the same transaction: a form sent twice throws
// form_token::SentTwice and saves nothing. Hours worked added on `worked_on` keep the day, and
// the overtime among them, for the week rows of the payroll that pays them.
Saved save_correction(db::Connection& conn, const db::Row& company, std::int64_t line_id,
                      const corrections::TypedHours& wanted, const std::string& reason,
                      std::optional<bool> clerical, std::optional<dates::Date> today = std::nullopt,
                      const std::optional<std::string>& once_token = {},
                      std::optional<dates::Date> worked_on = std::nullopt);

// Figures again every draft payroll holding a line of the employee and answers how many were;
// one that can't be figured is left as it was. Called after the change it follows is committed.
int refresh_drafts(db::Connection& conn, std::int64_t emp_id);

// The payroll that carries a correction now.
struct CarriedOn {
    std::int64_t id = 0;
    std::string status, pay_date;
};
// Where a correction stands: "paid", "draft", "waiting" or "cancelled", with its payroll.
struct Place {
    std::string word;
    std::optional<CarriedOn> run;
};
Place where(db::Connection& conn, std::int64_t correction_id);
std::string where_text(db::Connection& conn, std::int64_t correction_id);

// Cancels a correction typed in error while no finished payroll carried it, with its
// overpayment while nothing was taken back. Refusals are tw::UserErrors and write nothing.
void cancel_correction(db::Connection& conn, const db::Row& company, std::int64_t correction_id,
                       std::optional<dates::Date> today = std::nullopt);

} // namespace tw::engine
