// What the accountant's page and its posts work on: the payrolls of the choice (one payroll, a
// month, a quarter or a year), the "only what changed" record, and the one export of a company
// running at a time in this program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/journal.hpp"
#include "output/acctsend/slot.hpp"
#include "output/acctsend/started.hpp"
#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::accountant_views {

// The least length of a workbook password typed on the page (the saved accountant password has
// its own, longer least length).
inline constexpr std::size_t MIN_PASSWORD = 8;

// The five choice fields, exactly as they came (defaults for those not sent).
struct Sel {
    std::string period;  // acct_period: "run", "month", "quarter", anything else the year
    std::string year;    // acct_year
    std::string month;   // acct_month
    std::string quarter; // acct_quarter
    std::string run;     // acct_run
};

// The field names of Sel, in the order of the query string made from it.
inline constexpr const char* SEL_FIELDS[] = {"acct_period", "acct_year", "acct_month",
                                             "acct_quarter", "acct_run"};

// The chosen finished payrolls, the words for them, the file-name stem and the choice itself.
struct Chosen {
    std::vector<db::Row> runs;
    std::string label;
    std::string stem;
    Sel sel;
    // The month, quarter or year chosen; none for one payroll. Its journal books what no payroll
    // carries too (wages repaid outside payroll, the quarters' unemployment tax to the returns).
    std::optional<tw::accountant::Period> period;
};

// Reads the choice from the query or the posted form; never fails: a payroll id that names no
// finished payroll of the company gives no payrolls and an empty label and stem, unusable period
// values the current quarter.
Chosen selection(db::Connection& conn, const db::Row& company, dates::Date today,
                 const web::MultiDict& args);

// The choice as query values, in field order.
web::json sel_query(const Sel& sel);
// Back to the page with the same choice.
web::Response back_to(web::Request& rq, const Sel& sel);

// An "only what changed" export: the changes record with its label and stem, or `back` after
// the reason was flashed (nothing exported yet, or nothing changed since).
struct ChangesChoice {
    std::optional<accountant::Changes> changes;
    std::string label;
    std::string stem;
    std::optional<web::Response> back;
};
ChangesChoice changes_choice(web::Request& rq, const Sel& sel);

// The pay dates a date-range export covered: one payroll's pay date twice, the first and last
// day of the month, quarter or year, or, when those can't be formed, the first and last pay
// date among `runs` (never empty).
std::pair<std::string, std::string> range_dates(const Sel& sel, const std::vector<db::Row>& runs);

// The box beside the package's Send to my accountant that says to send payrolls already on the
// accountant's books again, and its words.
inline constexpr const char* RESEND_OK_FIELD = "acct_resend_ok";
inline constexpr const char* RESEND_OK_LABEL = "Send them again anyway";

// The warning when the e-mail went but its export could not be written down.
inline constexpr const char* SENT_NOT_RECORDED =
    "Sent, but the export could not be recorded: the next only-what-changed export will hold "
    "these payrolls again.";

// The company's send left begun (acctsend::left_send); none while a send of it runs in this
// program, which is not left but going.
std::optional<acctsend::LeftSend> left_send(web::Request& rq, std::int64_t company_id);

// The page's posts (downloads.cpp).
web::Response download(web::Request& rq);
web::Response send_package(web::Request& rq);
web::Response again(web::Request& rq);
// The user checked with the accountant: the send left begun is forgotten.
web::Response send_checked(web::Request& rq);

} // namespace tw::views::accountant_views
