#include "web/frame_hooks.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "platform/build_info.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <tuple>

#include "output/support.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/full_disk.hpp"
#include "store/read_only.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "tw/version.hpp"
#include "web/field_limits.hpp"
#include "web/form_text.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"
#include "web/templates.hpp"

namespace tw::web {

Response default_error_page(int status, const std::string& description);

namespace fs = std::filesystem;

const std::vector<MenuEntry>& main_menu() {
    static const std::vector<MenuEntry> menu = {
        {"main.dashboard", "Dashboard", ""},
        {"employees.list_employees", "Employees", "employees."},
        {"runs.list_runs", "Payrolls", "runs."},
        {"corrections.index", "Corrections", "corrections."},
        {"contractors.index", "Contractors", "contractors."},
        {"certpay.index", "Certified payroll", "certpay."},
        {"reports.index", "Reports", "reports."},
        {"taxpay.index", "Tax payments", "taxpay."},
        {"owners.index", "Owners' tax", "owners."},
        {"timesheet.index", "Timesheet", "timesheet."},
        {"timeoff.index", "Time off", "timeoff."},
        {"timeclock.index", "Time clock", "timeclock."},
        {"holidays.index", "Holidays", "holidays."},
        {"calc.index", "Calculator", "calc."},
        {"main.company_settings", "Company Setup", ""},
        {"main.companies", "Companies", ""},
        // The set-up pages messages name as "Setup > <page>", as the Dashboard lists them.
        {"main.setup_pages", "Setup", ""},
        {"main.help_page", "Help", ""}};
    return menu;
}

const std::set<std::string> RESTORE_ENDPOINTS = {"backup.restore_start", "auth.setup_restore"};
const std::set<std::string> FILE_ENDPOINTS = {
    "backup.restore_start",   "auth.setup_restore",     "employees.import_employees",
    "employees.prior_import", "employees.photo_upload", "timeclock.index",
    "timesheet.import_sheet", "taxtables.import_file",  "taxtables.forms_add"};

namespace {

std::string type_name(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return out;
}

// The error's report: the chain of errors that led to it, innermost last.
std::string error_report(const std::exception& e) {
    std::string report;
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        report = error_report(inner) +
                 "\nThe above exception was the direct cause of the following exception:\n\n";
    } catch (...) {
        // a nested failure that is no std::exception has no text to add
    }
    return report + type_name(e) + ": " + e.what();
}

// The button that answers a notice, where the page that takes the answer exists.
void add_answer(Request& rq, json& notice) {
    static const std::map<std::string, std::pair<const char*, const char*>> answers = {
        {"auto_installed", {"taxtables.auto_dismiss", "Hide"}},
        {"kept_changes", {"taxtables.kept_dismiss", "OK"}},
        {"form_installed", {"taxtables.forms_dismiss", "Hide"}},
        {"form_changed", {"taxtables.forms_dismiss", "Hide"}},
        {"new_version", {"main.new_version_dismiss", "Hide"}}};
    // A notice's own link (only ever an address the program itself holds), with its words.
    static const std::map<std::string, const char*> links = {
        {"new_version", "Go to the download page"}};
    if (!notice.is_object())
        return;
    const std::string code = notice.value("code", std::string());
    if (auto l = links.find(code);
        l != links.end() && notice.contains("url") && notice["url"].is_string())
        notice["link"] = {{"href", notice["url"]}, {"label", l->second}};
    auto it = answers.find(code);
    if (it == answers.end() || !rq.app.router.has_endpoint(it->second.first))
        return;
    json action = {{"href", rq.url_for(it->second.first)}, {"label", it->second.second}};
    if (notice.contains("id"))
        action["id"] = notice["id"].is_string() ? notice["id"] : json(notice["id"].dump());
    notice["action"] = action;
}

// The data folder banner's buttons for its case, for the one who may answer it; Cancel only
// while a choice is saved.
json folder_choices(Request& rq, const std::optional<json>& folder) {
    json out = json::array();
    const char* endpoint = "main.data_folder_choice";
    if (!folder || !folder->is_object() || !rq.app.router.has_endpoint(endpoint) ||
        !users::allowed(rq.session.sign_in().role, endpoint))
        return out;
    const std::string kase = folder->value("case", std::string());
    const std::string href = rq.url_for(endpoint);
    auto add = [&](const char* action, const char* label) {
        out.push_back({{"href", href}, {"action", action}, {"label", label}});
    };
    if (kase == "move")
        add("move", "Move it");
    if (kase == "use_real" || kase == "choose")
        add("use_real", "Use my real data");
    if (kase == "choose")
        add("use_literal", "use this one");
    if (folder->contains("pending") && !(*folder)["pending"].is_null())
        add("cancel", "Cancel");
    return out;
}

} // namespace

std::string mask_numbers(const std::string& text) {
    // One scanner hides numbers wherever the program writes text a person may pass on.
    return support::mask(text);
}

std::optional<Response> upload_limit(Request& rq) {
    if (RESTORE_ENDPOINTS.count(rq.endpoint))
        return std::nullopt;
    const std::string declared = text::strip(rq.header("Content-Length"));
    // A declared length of more digits than any number holds is above every limit; text that is
    // no number at all declares nothing.
    const bool digits =
        !declared.empty() && declared.find_first_not_of("0123456789") == std::string::npos;
    const auto length = numbers::read_int(declared);
    if ((digits && !length) || (length && *length > UPLOAD_LIMIT))
        throw HttpError(413);
    return std::nullopt;
}

std::optional<Response> query_limit(Request& rq) {
    // A value no box of a page takes never reaches the page that reads the query.
    if (auto sentence = long_query_value(rq.args))
        throw FieldTooLong(std::move(*sentence));
    // Nor one that isn't text.
    if (auto refused = not_text(rq.args, rq.path))
        throw std::move(*refused);
    return std::nullopt;
}

Response too_large(Request& rq, const HttpError& e) {
    if (rq.endpoint.starts_with("clock.")) {
        rq.flash("That punch was too long to read. Type your PIN and try again.", "error");
        return redirect(rq.app.router.has_endpoint("clock.page") ? rq.url_for("clock.page")
                                                                 : "/clock/");
    }
    const bool long_field = dynamic_cast<const FieldTooLong*>(&e) != nullptr;
    if (long_field) {
        rq.flash(e.what(), "error");
    } else {
        const bool restore = RESTORE_ENDPOINTS.count(rq.endpoint) > 0;
        const auto limit = (restore ? RESTORE_UPLOAD_LIMIT : UPLOAD_LIMIT) / 1048576;
        const std::string hint = restore
                                     ? ""
                                     : "; a backup to restore may be up to " +
                                           std::to_string(RESTORE_UPLOAD_LIMIT / 1048576) + " MB";
        rq.flash("That file is larger than Tallyworth accepts here (" + std::to_string(limit) +
                     " MB" + hint + ").",
                 "error");
    }
    return redirect(security::refused_request_page(rq));
}

Response not_found(Request& rq, const HttpError& e) {
    const SignIn who = rq.session.sign_in();
    if (!who.auth || !rq.g.conn)
        return default_error_page(404, e.what());
    // Only a sign-in that can choose another company is told the page may be another's.
    const std::string choose = where_to_choose_company(rq);
    const std::string sentence =
        rq.g.company && !choose.empty()
            ? "That page isn't part of " + db::column_text(*rq.g.company, "name") +
                  ", the company open now: it may be another company's (choose that company" +
                  choose + " to open it), or it was deleted."
            : "That page wasn't found: it may have been deleted.";
    json paragraphs = json::array({sentence});
    if (rq.method != "GET" && rq.method != "HEAD")
        paragraphs.push_back("Nothing was saved.");
    if (*e.what())
        paragraphs.push_back(e.what());
    const std::string home =
        rq.app.router.has_endpoint("main.dashboard") && users::allowed(who.role, "main.dashboard")
            ? rq.url_for("main.dashboard")
            : "";
    Response r = rq.render("message.html", {{"title", "Not found"},
                                            {"heading", "Not found"},
                                            {"paragraphs", paragraphs},
                                            {"back_href", home},
                                            {"back_label", "Back to the Dashboard"}});
    r.status = 404;
    return r;
}

bool posts_outside_the_company(const std::string& endpoint) {
    static const std::set<std::string> outside = {"main.switch_company", "main.companies"};
    return endpoint.starts_with("auth.") || endpoint.starts_with("clock.") ||
           endpoint == "static" || outside.count(endpoint) > 0;
}

std::string where_to_choose_company(Request& rq) {
    const SignIn who = rq.session.sign_in();
    if (users::allowed(who.role, "main.companies"))
        return " under Companies";
    if (!rq.g.conn || !rq.app.router.has_endpoint("main.switch_company"))
        return "";
    try {
        if (companies_to_switch_to(*rq.g.conn, users::SignedIn{who.user, who.role}, rq.g.companies)
                .size() > 1)
            return " with Switch company at the top of the page";
    } catch (const std::exception&) {
        tw::log_ignored("Listing the companies to switch to");
    }
    return "";
}

std::string other_company_sentence(const std::string& drawn, const std::string& open,
                                   const std::string& choose) {
    const std::string was = drawn.empty() ? "a company no longer in the data" : drawn;
    return "This form was for " + was + ", but the company open now is " + open +
           " (chosen in another window), so nothing was saved." +
           (drawn.empty() || choose.empty() ? ""
                                            : " Choose " + drawn + choose + " and send it again.");
}

std::vector<std::int64_t> companies_to_switch_to(db::Connection& conn,
                                                 const std::optional<users::SignedIn>& who,
                                                 const std::vector<db::Row>& companies) {
    std::vector<std::int64_t> out;
    if (!who || !users::allowed(who->role, "main.switch_company"))
        return out;
    const auto open = users::scoped_companies(conn, who);
    for (const auto& row : companies)
        if (!open || open->count(row.integer("id")))
            out.push_back(row.integer("id"));
    return out;
}

std::string write_error_log(const std::string& db_path, const std::string& method,
                            const std::string& path, const std::string& report) {
    try {
        fs::path log = fs::absolute(db_path).lexically_normal().parent_path() / "error_log.txt";
        std::error_code ec;
        if (fs::exists(log) && fs::file_size(log) > 1048576)
            fs::rename(log, log.string() + ".old");
        const std::string entry = "==== " + local_time::now("%Y-%m-%dT%H:%M:%S") + "  Tallyworth " +
                                  tw::kVersion + "  " + method + " " + path + "\n" + report + "\n";
        // The log may name the people and pages involved: its owner's alone, like the data.
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return "";
        ::fchmod(fd, 0600);
        std::size_t done = 0;
        while (done < entry.size()) {
            const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return done == entry.size() ? log.string() : "";
    } catch (const fs::filesystem_error&) {
        return "";
    }
}

Response server_error(Request& rq, const std::exception& e) {
    const std::string report = mask_numbers(error_report(e));
    std::string stripped = report;
    while (!stripped.empty() && std::isspace((unsigned char)stripped.back()))
        stripped.pop_back();
    std::string last = stripped.substr(
        stripped.find_last_of('\n') == std::string::npos ? 0 : stripped.find_last_of('\n') + 1);
    if (stripped.empty())
        last = e.what();
    const std::string log = write_error_log(rq.app.db_path(), rq.method, rq.path, report);
    Response r;
    r.status = 500;
    if (rq.endpoint.starts_with("clock.")) {
        // Anyone on the office network sees the clock's pages: no folder, no details, and no
        // claim about a punch that wasn't checked.
        r.body = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                 "<title>Time clock · Tallyworth</title></head>\n<body><main><h1>The time clock "
                 "had a problem</h1>\n<p>The clock ran into an error it didn't expect. If you "
                 "were punching, tell the office the time you punched.</p>\n<p><a "
                 "href=\"/clock/\">Back to the clock</a></p></main></body></html>\n";
        return r;
    }
    r.body =
        std::string("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<title>Something went wrong · Tallyworth</title></head>\n"
                    "<body style=\"font-family:system-ui,sans-serif;max-width:760px;margin:40px "
                    "auto;padding:0 16px;line-height:1.5\">\n"
                    "<h1>Something went wrong on this page</h1>\n<p>Tallyworth ran into an error "
                    "it didn't expect while opening <b>") +
        escape_html(rq.path) +
        "</b>. Nothing was saved or changed by this page.</p>\n"
        "<p>Please send the text in the box below to Alderbrook-Software-Group (" +
        SUPPORT_EMAIL + ")." +
        (log.empty() ? ""
                     : " The full details were also saved in <b>" + escape_html(log) + "</b>.") +
        "</p>\n<pre "
        "style=\"white-space:pre-wrap;background:#f4f4f4;padding:12px;border-radius:6px\">"
        "Tallyworth " +
        tw::kVersion + "\n" + escape_html(rq.method) + " " + escape_html(rq.path) + "\n" +
        escape_html(last) +
        "</pre>\n<p><a href=\"/\">Back to the Dashboard</a></p>\n</body></html>\n";
    return r;
}

namespace {

// Nothing half-done stays behind for the clean-up to find: the page's work is undone now.
void undo_open_work(Request& rq) {
    if (rq.g.conn && rq.g.conn->in_transaction()) {
        try {
            rq.g.conn->rollback();
        } catch (const std::exception&) {
            rq.g.conn.reset(); // closing the connection rolls it back
        }
    }
}

} // namespace

Response outside_link_answer(Request& rq) {
    undo_open_work(rq);
    tw::log_line("A page opened from outside Tallyworth would have written; nothing was: " +
                 rq.method + " " + rq.path);
    const std::string sentence = "That link was opened from outside Tallyworth, so nothing was "
                                 "made or recorded. Open it from its page in Tallyworth.";
    Response r;
    try {
        r = rq.render("message.html", {{"title", "Opened from outside"},
                                       {"heading", "Opened from outside Tallyworth"},
                                       {"paragraphs", json::array({sentence})},
                                       {"back_href", rq.url()},
                                       {"back_label", "Open it here"}});
    } catch (const std::exception&) {
        r = default_error_page(403, sentence);
    }
    r.status = 403;
    return r;
}

bool refused_outside_write(const Request& rq, const std::exception& e) {
    const auto* failed = dynamic_cast<const db::DatabaseError*>(&e);
    return rq.g.writes_refused && failed && failed->code() == SQLITE_READONLY;
}

Response script_refusal(Request& rq, const Response& page) {
    if (page.mimetype() == "application/json")
        return page; // the frame's own answer to a script already (a lock asked about)
    json sentences = json::array();
    const std::string fid = rq.session.sign_in().flash_id;
    for (const auto& [category, stored] : rq.flashed_here()) {
        if (category == "success")
            continue;
        rq.app.flashes.take_back(fid, category, stored);
        sentences.push_back(stored.substr(0, stored.find(FLASH_LINK_MARK)));
    }
    if (sentences.empty())
        sentences.push_back(page.status == 404
                                ? "That page wasn't found: it may have been deleted, so nothing "
                                  "was saved."
                                : "Tallyworth couldn't do that, so nothing was saved. Reload the "
                                  "page and try again.");
    Response r = json_response({{"ok", false}, {"error", sentences.front()}, {"errors", sentences}},
                               page.status >= 400 ? page.status : 403);
    for (const auto& [name, value] : page.headers)
        if (name == "Retry-After")
            r.set_header(name, value);
    return r;
}

Response busy_answer(Request& rq) {
    undo_open_work(rq);
    tw::log_line("The database was busy with another change past the wait: " + rq.method + " " +
                 rq.path);
    return try_again_answer(rq, db::BUSY_MESSAGE, "Busy", "Busy with another change", 2);
}

Response full_answer(Request& rq) {
    undo_open_work(rq);
    tw::log_line("The disk was full: " + rq.method + " " + rq.path);
    return try_again_answer(rq, db::FULL_MESSAGE, "Disk full", "The disk is full", 30);
}

Response try_again_answer(Request& rq, const std::string& sentence, std::string_view title,
                          std::string_view heading, int retry_seconds) {
    if (rq.method != "GET" && rq.method != "HEAD") {
        rq.flash(sentence, "error");
        const std::string referer = rq.header("Referer");
        if (!referer.empty() && referer.starts_with(rq.host_url()))
            return redirect(referer);
        return redirect(rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard")
                                                                     : "/");
    }
    Response r;
    r.status = 503;
    r.set_header("Retry-After", std::to_string(retry_seconds));
    r.body = "<!doctype html>\n<html lang=en>\n<title>" + escape_html(std::string(title)) +
             " · Tallyworth</title>\n"
             "<link rel=\"stylesheet\" href=\"/static/app.css\">\n<main class=\"plain\">"
             "<h1>" +
             escape_html(std::string(heading)) + "</h1>\n<p>" + escape_html(sentence) +
             "</p>\n<p><a href=\"" + escape_html(rq.url()) +
             "\">Try again</a> · <a href=\"/\">Back to the Dashboard</a></p></main>\n";
    return r;
}

namespace {

// The company's time zone as Company Setup keeps it, America/Detroit when none is set.
std::string zone_of(const db::Row& company) {
    const std::string named = text::strip(row_text(company, "tz_name"));
    return named.empty() ? std::string(timeclock::DEFAULT_TZ) : named;
}

} // namespace

namespace {

// Refuses a post whose form was drawn for another company than the one open now.
std::optional<Response> drawn_elsewhere(Request& rq) {
    if (rq.method == "GET" || rq.method == "HEAD" || rq.method == "OPTIONS" ||
        posts_outside_the_company(rq.endpoint))
        return std::nullopt;
    const auto drawn = rq.form().get(DRAWN_COMPANY_FIELD);
    if (!drawn || drawn->empty())
        return std::nullopt;
    const std::string open =
        rq.g.company ? std::to_string(rq.g.company->integer("id")) : std::string();
    if (*drawn == open)
        return std::nullopt;
    std::string drawn_name;
    for (const auto& row : rq.g.companies)
        if (std::to_string(row.integer("id")) == *drawn)
            drawn_name = db::column_text(row, "name");
    rq.flash(other_company_sentence(drawn_name,
                                    rq.g.company ? db::column_text(*rq.g.company, "name")
                                                 : std::string("no company"),
                                    where_to_choose_company(rq)),
             "error");
    return redirect(security::refused_request_page(rq));
}

} // namespace

std::optional<Response> open_request(Request& rq) {
    const auto& sv = rq.app.services;
    // Every time a page, file or PDF shows is on one clock: the company's, once it is known.
    local_time::set_zone("");
    rq.g.today = local_time::now("%Y-%m-%d");
    const SignIn who = rq.session.sign_in();
    // The clock's pages work from the clock folder alone, signed in or not.
    if (rq.endpoint == "static" || rq.endpoint.starts_with("clock.") ||
        !security::is_unlocked(rq.app) || !who.auth) {
        rq.g.settings = sv.default_settings ? sv.default_settings() : Settings{};
        return std::nullopt;
    }
    rq.g.conn = sv.connect(rq.app.db_path());
    // Every post is held by its form token; a page asked for by a link on another program's page
    // (another port of this computer is the same site, and sends the cookie) may show, never
    // write: what a download records is recorded only for the program's own pages.
    if ((rq.method == "GET" || rq.method == "HEAD") && !security::own_page(rq) &&
        rq.g.conn->is_open()) {
        db::read_only::hold(rq.g.conn->handle());
        rq.g.writes_refused = true;
    }
    // The sign-in holds only while its user still exists, is switched on and keeps that role.
    if (sv.user_role) {
        auto role = sv.user_role(*rq.g.conn, who.user);
        if (!role || *role != who.role) {
            rq.g.conn.reset();
            rq.session.erase(session_keys::AUTH);
            rq.g.settings = sv.default_settings ? sv.default_settings() : Settings{};
            if (rq.endpoint == "auth.ping" || rq.endpoint == "auth.idle_check")
                return json_response({{"locked", true}}, 401);
            rq.flash("Your sign-in has ended. Sign in to continue.", "warning");
            return redirect(rq.app.router.has_endpoint("auth.login") ? rq.url_for("auth.login")
                                                                     : "/login");
        }
    }
    rq.g.settings = sv.all_settings(*rq.g.conn);
    rq.g.companies = sv.list_companies(*rq.g.conn);
    // The company the sign-in's pages are drawn for is the one its posts are judged against: an
    // employee's is their own, never the office's last choice.
    const std::optional<std::int64_t> own = who.role == users::EMPLOYEE && sv.own_company
                                                ? sv.own_company(*rq.g.conn, who.user)
                                                : std::nullopt;
    std::string candidate = own ? std::to_string(*own) : who.company_id;
    if (candidate.empty()) {
        auto it = rq.g.settings.find(setting_keys::CURRENT_COMPANY_ID);
        if (it != rq.g.settings.end())
            candidate = it->second;
    }
    std::vector<std::int64_t> ids;
    for (const auto& row : rq.g.companies)
        if (auto v = row_int(row, "id"))
            ids.push_back(*v);
    std::optional<std::int64_t> id;
    if (auto v = numbers::read_id(text::strip(candidate)))
        id = *v;
    const bool gone = !id || std::find(ids.begin(), ids.end(), *id) == ids.end();
    if (gone)
        id = ids.empty() ? std::nullopt : std::optional<std::int64_t>(ids.front());
    if (id && *id != 0)
        rq.g.company = sv.get_company(*rq.g.conn, *id);
    // A sign-in whose company was deleted (in another window) is told where it is now.
    if (gone && !who.company_id.empty() && rq.g.company && rq.method == "GET")
        rq.flash("The company this sign-in was working in is no longer in the data (it was "
                 "deleted), so Tallyworth opened " +
                     db::column_text(*rq.g.company, "name") + ".",
                 "warning");
    // The sign-in goes on in the company it was shown until it chooses another: the office's
    // last choice only decides where a new sign-in opens.
    if (rq.g.company && who.company_id != std::to_string(*id))
        rq.session.set(session_keys::COMPANY_ID, *id);
    if (rq.g.company) {
        const std::string zone = zone_of(*rq.g.company);
        local_time::set_zone(zone);
        // Pages without a company (signing in) and the background checks keep to it too.
        local_time::set_program_zone(zone);
    }
    rq.g.today = local_time::now("%Y-%m-%d");
    return drawn_elsewhere(rq);
}

void close_request(Request& rq) {
    // The connection goes back to the pool as it came.
    if (rq.g.writes_refused && rq.g.conn && rq.g.conn->is_open()) {
        db::read_only::release(rq.g.conn->handle());
        rq.g.writes_refused = false;
    }
    rq.g.conn.reset();
    local_time::set_zone("");
}

audit::SessionView request_author() {
    audit::SessionView view;
    // The request is this thread's own, so parallel requests never see each other's session.
    if (Request* rq = current_request()) {
        view.in_request = true;
        SignIn who = rq->session.sign_in();
        view.auth = who.auth;
        view.user = std::move(who.user);
    }
    return view;
}

namespace {

// The header's name leads home: the Dashboard, or an employee's own page; a sign-in that may
// open neither gets no link rather than a page that refuses it.
std::string home_link(Request& rq, const SignIn& who) {
    if (!who.auth)
        return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
    for (const char* endpoint : {"main.dashboard", "me.home"})
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(who.role, endpoint))
            return rq.url_for(endpoint);
    return "";
}

} // namespace

nlohmann::ordered_json page_context(Request& rq) {
    const auto& sv = rq.app.services;
    const bool has_conn = rq.g.conn != nullptr;
    const SignIn who = rq.session.sign_in();
    // The tax tables' reminders are for those who run payrolls, never an employee's or a
    // supervisor's pages.
    const bool runs_payroll = who.auth && users::allowed(who.role, "taxtables.index");
    json tax = json::array(), autos = json::array();
    // A reminder that can't be worked out (a bad setting, a database error) must not take every
    // page with it, least of all the Settings page that can put it right.
    try {
        if (has_conn && runs_payroll && sv.taxtable_notices)
            for (auto& n : sv.taxtable_notices(*rq.g.conn, rq.g.today, false))
                tax.push_back(n);
    } catch (const std::exception&) {
        tax = json::array();
    }
    // The automatic notices (tax tables installed or not verified, blank forms, a new version)
    // likewise ask for the steps of those who run payrolls: an employee or a supervisor sees
    // only what concerns them.
    try {
        if (has_conn && runs_payroll) {
            // The updates page shows the check's whole outcome itself.
            if (sv.autoupdate_notices && rq.endpoint != "taxtables.updates")
                for (auto& n : sv.autoupdate_notices(*rq.g.conn, rq.g.today))
                    autos.push_back(n);
            if (sv.form_notices)
                for (auto& n : sv.form_notices(*rq.g.conn))
                    autos.push_back(n);
            try {
                if (sv.newversion_notices)
                    for (auto& n : sv.newversion_notices(*rq.g.conn))
                        autos.push_back(n);
            } catch (...) {
                tw::log_ignored("Checking for a newer version's notices");
            }
        }
    } catch (...) {
        autos = json::array();
    }
    if (has_conn && rq.endpoint == "main.dashboard") {
        try {
            std::optional<json> folder;
            if (sv.folder_notice)
                folder = sv.folder_notice(rq.app, rq.app.db_path(), *rq.g.conn);
            std::string message;
            if (folder && !folder->empty())
                message = folder->value("message", "");
            // The choice's stamp is the program's own local time, shown as every moment is.
            if (folder && folder->is_object() && folder->contains("pending") &&
                (*folder)["pending"].is_object() && (*folder)["pending"].contains("chosen_at") &&
                (*folder)["pending"]["chosen_at"].is_string())
                (*folder)["pending"]["chosen_at"] = local_time::shown_local_stamp(
                    (*folder)["pending"]["chosen_at"].get<std::string>());
            if (message.empty() && sv.location_warning) {
                folder.reset();
                message = sv.location_warning().value_or("");
            }
            if (!message.empty())
                autos.push_back({{"level", "warning"},
                                 {"code", "data_location"},
                                 {"message", message},
                                 {"folder", folder ? *folder : json()},
                                 {"choices", folder_choices(rq, folder)}});
        } catch (...) {
            tw::log_ignored("Checking the data location");
        }
    }
    for (auto& n : autos)
        add_answer(rq, n);
    const bool first_visit = has_conn && !who.seen_startup;
    if (first_visit && rq.endpoint != "static")
        rq.session.set(session_keys::SEEN_STARTUP, true);
    json settings = json::object();
    for (auto& [k, v] : rq.g.settings)
        settings[k] = v;
    // Every page's template sees the companies by id and name alone: a whole row holds sealed
    // bank numbers, the stored mail password and tax ids no page frame needs.
    auto named = [](const db::Row& row) {
        return json{{"id", row.integer("id")},
                    {"name", db::column_text(row, "name")},
                    {"is_demo", row.has("is_demo") && db::number_or_zero(row, "is_demo") != 0}};
    };
    json companies = json::array();
    for (const auto& row : rq.g.companies)
        companies.push_back(named(row));
    json company = rq.g.company ? named(*rq.g.company) : json();
    const std::string label = build_info::label(rq.app.config.build);
    // Before sign-in only the defaults are known, so the browser's own theme cookie decides.
    auto setting = [&](const char* key, const char* fallback) {
        auto it = settings.find(key);
        return it != settings.end() && it->is_string() ? it->get<std::string>()
                                                       : std::string(fallback);
    };
    std::string theme = setting(setting_keys::THEME, "auto");
    if (!has_conn) {
        const std::string cookie = rq.cookie("tw_theme");
        if (cookie == "auto" || cookie == "light" || cookie == "dark")
            theme = cookie;
    }
    // The frame alone (no page modules) still renders the layout, with nowhere to link to.
    auto link = [&rq](const char* endpoint, const char* without) {
        return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : std::string(without);
    };
    // The way to the main pages from every page, as far as the sign-in's role opens them; a
    // page of a blueprint's own (an employee, a payroll) marks its list as where one is.
    json nav = json::array();
    if (who.auth && !who.needs_pw && who.role != "employee")
        for (const auto& [endpoint, name, area] : main_menu()) {
            if (!rq.app.router.has_endpoint(endpoint) || !users::allowed(who.role, endpoint))
                continue;
            // Certified payroll is offered only to a company that has turned it on.
            if (std::string_view(endpoint) == "certpay.index" &&
                !(rq.g.company && db::number_or_zero(*rq.g.company, "feature_certified") != 0))
                continue;
            const std::string_view within(area);
            const bool here =
                rq.endpoint == endpoint || (!within.empty() && rq.endpoint.starts_with(within));
            nav.push_back({{"href", rq.url_for(endpoint)}, {"label", name}, {"active", here}});
        }
    // The company switch, on every page of a sign-in that may open more than one company: a
    // small form posted to the switch, which comes back to the page it was posted from.
    json company_switch; // none
    if (has_conn && who.auth && !who.needs_pw && rq.g.companies.size() > 1 &&
        rq.app.router.has_endpoint("main.switch_company") &&
        users::allowed(who.role, "main.switch_company")) {
        try {
            json choices = json::array();
            const std::int64_t current = rq.g.company ? rq.g.company->integer("id") : 0;
            const auto open = companies_to_switch_to(
                *rq.g.conn, users::SignedIn{who.user, who.role}, rq.g.companies);
            for (const auto& row : rq.g.companies)
                if (std::find(open.begin(), open.end(), row.integer("id")) != open.end())
                    choices.push_back({{"id", row.integer("id")},
                                       {"name", db::column_text(row, "name")},
                                       {"current", row.integer("id") == current}});
            if (choices.size() > 1)
                company_switch = {{"action", rq.url_for("main.switch_company")},
                                  {"choices", choices}};
        } catch (const std::exception&) {
            tw::log_ignored("Listing the companies to switch to");
        }
    }
    std::string text_size = setting(setting_keys::TEXT_SIZE, "normal");
    if (text_size != "large" && text_size != "larger")
        text_size = "normal";
    return {
        {"settings", settings},
        {"company", company},
        {"companies", companies},
        {"tax_notices", tax},
        {"auto_notices", autos},
        {"startup_notice", first_visit && !tax.empty()},
        // The reminder offers the way to the tables only to those who may open them.
        {"tax_tables_url", rq.app.router.has_endpoint("taxtables.index") &&
                                   users::allowed(who.role, "taxtables.index")
                               ? rq.url_for("taxtables.index")
                               : std::string()},
        {"app_version", tw::kVersion},
        {"app_build_date", rq.app.config.build_date},
        {"app_build_label", label},
        {"app_version_string", std::string("Version ") + tw::kVersion + " (" + label + ")"},
        {"product_name", PRODUCT_NAME},
        {"app_copyright", "© " + std::to_string(COPYRIGHT_YEAR) + " " + OWNER},
        {"app_owner", OWNER},
        {"today_iso", rq.g.today},
        {"build_kind", rq.app.config.build_kind},
        {"test_build", rq.app.config.build_kind == "test"},
        {"ui_theme", theme},
        {"ui_text_size", text_size},
        {"ui_text_sizes",
         json::array({{{"value", "normal"}, {"label", "A"}, {"on", text_size == "normal"}},
                      {{"value", "large"}, {"label", "A+"}, {"on", text_size == "large"}},
                      {{"value", "larger"}, {"label", "A++"}, {"on", text_size == "larger"}}})},
        {"nav", nav},
        {"company_switch", company_switch},
        {"ui_next", rq.path}, // the page itself, never its query text
        {"layout_links",
         {{"home", home_link(rq, who)},
          {"text_size", link("settings.text_size", "")},
          {"logout", link("auth.logout", "")},
          {"quit_confirm", link("auth.quit_confirm", "")}}},
        {"ui_size_buttons", who.auth && who.role != "employee"},
        {"can_quit", rq.app.router.has_endpoint("auth.quit_confirm") && security::may_quit(rq)}};
}

} // namespace tw::web
