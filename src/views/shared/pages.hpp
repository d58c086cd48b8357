// The page services every page module shares: the small display filters, dates and times as
// people read them, the current-company guard, downloads and their names, static-file addresses.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "store/audit.hpp"
#include "web/application.hpp"

namespace tw::views {

using json = nlohmann::ordered_json;

extern const std::map<std::string, std::string> RUN_STATUS_WORDS;

// Filters.
std::string hrs(const json& value);        // "7.50"; none, zero or empty "0.00"
std::string run_status(const json& value); // "Paid" for "final"; unknown unchanged
json fromjson(const json& text);           // none or "" read as []
json dict_without(const json& map, const std::vector<std::string>& keys);

// Dates and times.
std::string us_dates_in_html(const std::string& page);
// The same, written into the page where it stands.
void us_dates_in_place(std::string& page);
std::string us_date(const json& value); // reads date_format of the current request
// The user's date setting for this request's pages: ISO dates, else US ones.
tw::local_time::DateForm page_date_form();
// A stored UTC stamp as a moment is shown ("01/01/2027 1:32 PM EST", the date ISO when the
// user's setting says so); other text as it is.
std::string local_time(const json& value);
// The same for a stamp the program wrote on the company's clock ("2027-01-01T13:47:28").
std::string local_stamp(const json& value);
std::string clock12(const json& value); // "5:59 PM"
// The changes of a company's zone, for the two below.
audit::ZoneChanges company_zones(db::Connection& conn, std::int64_t company_id);
// A stamp of the company's own records (an export, a letter) read in the zone the company had
// when it was written and shown on today's clock, as the change history shows its rows; one with
// its own offset is that moment.
std::string company_stamp(const audit::ZoneChanges& zones, const json& value);
// A change history row's stamp by the same rule, told by the row's id.
std::string history_stamp(const audit::ZoneChanges& zones, std::int64_t row_id,
                          const std::string& stamp);
// The zone a change history row was written in, by its id (a zone name, never empty).
std::string history_zone(const audit::ZoneChanges& zones, std::int64_t row_id);
// A stored number as a box shows it: the shortest text that reads back as the same number
// ("7.5", "100000"); "0" for one that isn't finite.
std::string box_number(double x);
// After-request hook: dates in the visible text of HTML pages in the chosen format.
void display_dates(web::Request& rq, web::Response& res);

// Downloads and the current-company guard.
std::optional<web::Response> require_company(web::Request& rq);
// The address of the signed-in role's start page: where an action that worked goes back to
// when it has no page of its own to return to.
std::string start_page(const web::Request& rq);
// The day the pages work with: the one a test set, else the request's today, else the
// computer's.
dates::Date today_of(const web::Request& rq);
namespace testing {
// A day the pages take for today; none: the request's own.
std::optional<dates::Date>& today();
} // namespace testing
web::Response report_csv(const json& report, const std::string& filename);
web::Response report_xlsx(const json& report, const std::string& filename);
web::Response pdf_response(const std::string& bytes, const std::string& filename,
                           bool inline_ = true);
// The Excel writer used by report_xlsx (set by the report outputs module).
std::function<std::string(const json&)>& xlsx_builder();
// The Content-Disposition of a download named `name`: the name with line breaks, quotes and
// other control characters removed, plain for old browsers and UTF-8 for the rest.
std::string attachment_disposition(const std::string& name);
// The same for a file the browser shows itself ("inline").
std::string content_disposition(const std::string& name, bool inline_);

// The address of a static file with its content version.
std::string static_url(web::Request& rq, const std::string& name);
// The ids of the current company's employees with a photo.
json photo_ids(web::Request& rq);

} // namespace tw::views
