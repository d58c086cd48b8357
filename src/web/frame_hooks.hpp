// The frame's own hooks: the upload limit and error pages, the request's database connection
// and the page context every template gets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "web/application.hpp"

namespace tw::web {

// One link of the menu at the top of every page: its page, its words, and the endpoints of the
// pages it counts as where one is ("" for its page alone).
struct MenuEntry {
    const char* endpoint;
    const char* label;
    const char* area;
};
// The menu at the top of every page, in its order, before the sign-in's role and the company's
// features leave some out. Messages that name a way through the pages start from these words.
const std::vector<MenuEntry>& main_menu();

inline constexpr std::int64_t UPLOAD_LIMIT = 52428800;
inline constexpr std::int64_t RESTORE_UPLOAD_LIMIT = 524288000;
// The clock's punch form (a PIN and a choice), open to anyone on the office network.
inline constexpr std::int64_t CLOCK_BODY_LIMIT = 4096;
// Any other form posted without a sign-in (signing in, the Recovery Key): anyone who can reach
// the program can send one, so it is small.
inline constexpr std::int64_t SIGNED_OUT_BODY_LIMIT = 65536;
// Any form's fields, signed in or not: the largest page's post (a payroll of hundreds of lines)
// is a small part of this. Only the files of a multipart form may be larger.
inline constexpr std::int64_t FORM_BODY_LIMIT = 1048576;
// The most fields one form may have, counted as the body is read: each held field costs far
// more than its bytes, and the largest real form (a payroll of 500 lines, every box filled) has
// about 5,000. A form past it is refused with the form bound's sentence.
inline constexpr std::size_t FORM_FIELDS_LIMIT = 20000;
inline constexpr const char* PRODUCT_NAME = product::NAME;
inline constexpr int COPYRIGHT_YEAR = product::COPYRIGHT_YEAR;
inline constexpr const char* OWNER = product::PUBLISHER;
inline constexpr const char* SUPPORT_EMAIL = "support@alderbrook-software.example";
extern const std::set<std::string> RESTORE_ENDPOINTS;
// The pages that take a file (the restore pages among them): a file sent to any other page is
// never held, and its form is held to the fields' bound.
extern const std::set<std::string> FILE_ENDPOINTS;
// Pages that read an uploaded file (but a backup, read a part at a time) at one time: each holds
// its file's table or picture while it runs; the others wait their turn, at most FILE_WAIT.
inline constexpr std::ptrdiff_t FILE_PAGES_AT_ONCE = 1;
inline constexpr std::chrono::seconds FILE_WAIT{30};
inline constexpr char FILE_WAIT_MESSAGE[] =
    "Tallyworth is reading other files sent to it. Send this one again in a moment.";

// Refuses a declared body above the page's limit (status 413) before any other check.
std::optional<Response> upload_limit(Request& rq);
// Refuses an address whose query holds a value longer than a one-line box takes, or one that
// isn't text.
std::optional<Response> query_limit(Request& rq);
// Turns a 413 into a flashed message on the page the user came from.
Response too_large(Request& rq, const HttpError& e);
// A page or record not found (another company's, or gone): for a sign-in, the frame's page with a
// sentence naming the company open now, or for a post that sentence on the page it came from;
// the plain page for everybody else.
Response not_found(Request& rq, const HttpError& e);

// The hidden field every form of a page carries beside its form token: the id of the company the
// page was drawn for. A post carrying it writes only while that company is still the sign-in's
// (two windows of one browser share one sign-in), else it is refused with a sentence naming both.
inline constexpr char DRAWN_COMPANY_FIELD[] = "drawn_company";
// The pages whose posts write into no company's records, so a form drawn for another company may
// still be sent to them: signing in and out, one's own password and the Recovery Key, choosing
// or adding a company, the punch clock.
bool posts_outside_the_company(const std::string& endpoint);
// Where the request's sign-in chooses another company, as a sentence ends "Choose X" with it: the
// Companies page for the owner, the company switch at the top of every page for the others while
// it offers more than one company. Every sentence that sends someone to choose a company says it
// so, naming only a place drawn for them. Empty for a sign-in with nothing to switch to (an
// employee's, or a supervisor whose locations are in one company).
std::string where_to_choose_company(Request& rq);
// The sentence refusing a form drawn for `drawn` (its name, or "" when the company is gone) while
// `open` is the company open now; `choose` is where_to_choose_company's words.
std::string other_company_sentence(const std::string& drawn, const std::string& open,
                                   const std::string& choose = " under Companies");
// The companies a sign-in may switch to, as the header's company switch offers them: every
// company for the owner, payroll and a supervisor without locations, those with an employee at a
// limited supervisor's locations; none for a role that can't switch. Of `companies`, in order.
std::vector<std::int64_t> companies_to_switch_to(db::Connection& conn,
                                                 const std::optional<users::SignedIn>& who,
                                                 const std::vector<db::Row>& companies);
// The plain error page of an unexpected error; the details go to error_log.txt next to the data.
Response server_error(Request& rq, const std::exception& e);
// The answer when the database stayed busy with another change past the wait (db::is_busy):
// the request's own transaction is rolled back, and the person is told so in a sentence: a
// form's post flashes it on the page it came from, a page asked for shows it with status 503.
Response busy_answer(Request& rq);
// The same for a write that found the disk full (db::is_full), in db::FULL_MESSAGE.
Response full_answer(Request& rq);
// A request that waited too long for something else to finish: a post flashes `sentence` and
// goes back where it came from; a page asked for answers 503 with the sentence, a link to try
// again and Retry-After.
Response try_again_answer(Request& rq, const std::string& sentence, std::string_view title,
                          std::string_view heading, int retry_seconds);
// Hides SSN-like numbers and runs of six or more digits, also split by single blanks, dashes or
// dots, as the support file does (support::mask); dates written YYYY-MM-DD stay.
std::string mask_numbers(const std::string& text);
// Appends one entry to the error log beside the database; answers the log's path, or "" when
// it could not be written.
std::string write_error_log(const std::string& db_path, const std::string& method,
                            const std::string& path, const std::string& report);

// The answer to a page asked for from outside the program's own pages (a link on another
// program's page) that would have written: its work is undone, and the frame's page says so with
// a link that opens it again from here.
Response outside_link_answer(Request& rq);
// Whether the failure is a write refused because the page was asked for from outside.
bool refused_outside_write(const Request& rq, const std::exception& e);
// The frame's refusal of a post a page's script built (another company, an expired form, a
// role, a lock, a busy or full database, ...), `page` as a form would get it, said instead in the
// JSON every script reads: {"ok": false, "error": sentence, "errors": [sentences]}, the status a
// refusal's; the sentences are taken back from the next page, which would show them again.
Response script_refusal(Request& rq, const Response& page);

// Opens the request's connection and reads settings, companies and the current company; a page
// asked for from outside the program's own pages gets a connection that writes nothing.
std::optional<Response> open_request(Request& rq);
// Closes the request's connection without a commit.
void close_request(Request& rq);
// Who a change-history row written on this thread names: the session of the request being
// served here, or no request at all (start-up and background work).
audit::SessionView request_author();
// The page context of every template.
nlohmann::ordered_json page_context(Request& rq);

} // namespace tw::web
