/*
 * Serves the time clock's page and takes the punches posted from it. Drawing the page reads the
 * clock's config afresh for each request and derives from it whether the clock is on, whether this
 * browser's cookie is accepted, the company names and the time shown. A punch goes to the
 * punchclock code with the PIN, kind, address and cookie; its outcome returns as a flashed message
 * on the page, or as a bare error page when the failure was unexpected.
 */
#include "views/clock/clock.hpp"

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/tags.hpp"
#include "views/shared/pages.hpp"
#include "web/request.hpp"
#include "web/security.hpp"

#include <algorithm>
#include <chrono>
#include <date/tz.h>

namespace tw::views::clock_views {

namespace pc = punchclock;

namespace {

// A plain page for a failure the clock didn't expect: it names no folder and says only what
// is known about the punch.
web::Response failure_page(const std::string& sentence, const std::string& back) {
    // Built by hand instead of through a template, so it needs neither the request nor the config.
    // Both arguments are escaped here, so callers pass plain text.
    web::Response r;
    r.status = 500;
    r.set_header("Content-Type", "text/html; charset=utf-8");
    r.body = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<title>Time clock · Tallyworth</title>"
             "<link rel=\"stylesheet\" href=\"/static/app.css\"></head>\n"
             "<body><main class=\"plain\"><h1>The time clock had a problem</h1>\n<p>" +
             text::escape_html(sentence) + "</p>\n<p><a href=\"" + text::escape_html(back) +
             "\">Back to the clock</a></p></main></body></html>\n";
    return r;
}

// The time the page shows: in the zone of the one company the clock serves, else the
// computer's own.
std::string shown_now(const json& cfg) {
    std::string zone;
    // With no company, or with two or more, there is no single zone to choose, so `zone` stays
    // empty and the computer's time is used.
    if (cfg.contains("companies") && cfg["companies"].is_object() && cfg["companies"].size() == 1) {
        const json& c = cfg["companies"].begin().value();
        if (c.is_object() && c.contains("tz") && c["tz"].is_string())
            zone = c["tz"].get<std::string>();
    }
    std::string at;
    if (!zone.empty()) {
        try {
            at = pc::zone_time_text(tw::clock::now(), zone);
        } catch (const std::exception&) {
            // A zone name that can't be resolved must not take the page down; the empty text leads
            // to the fallback below.
            at.clear();
        }
    }
    // The format puts year, month and day at the fixed positions cut out below.
    if (at.empty())
        at = local_time::now("%Y-%m-%dT%H:%M:%S+00:00");
    static const char* const MONTHS[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    // A time starting "2031-03-08" gives month 3 and day 8, the leading zeros gone; (3 + 11) % 12
    // is 2, which is March, and the text reads "March 8, 2031".
    const int month = std::stoi(at.substr(5, 2));
    const int day = std::stoi(at.substr(8, 2));
    return pc::day_time_text(at).substr(0, 3) + ", " + MONTHS[(month + 11) % 12] + " " +
           std::to_string(day) + ", " + at.substr(0, 4) + " · " + pc::time_text(at);
}

web::Response page(web::Request& rq) {
    const json cfg = pc::config(rq.app.db_path());
    const std::string cookie = rq.cookie(pc::DEVICE_COOKIE);
    const bool dev_ok = pc::device_ok(cfg, cookie);
    // A missing or non-boolean "on" counts as off. The order matters: `cfg` is const, so indexing
    // an absent key is undefined, and get<bool> throws on another type.
    const bool on = cfg.contains("on") && cfg["on"].is_boolean() && cfg["on"].get<bool>();
    json names = json::array();
    // The companies are named only to a browser that may punch.
    if (dev_ok)
        for (const auto& n : company_names(cfg))
            names.push_back(n);
    return rq.render("clock.html", {{"title", "Time clock"},
                                    {"auth_page", true},
                                    {"on", on},
                                    {"dev_ok", dev_ok},
                                    {"names", names},
                                    {"has_names", !names.empty()},
                                    {"device", pc::device_name(cfg, cookie)},
                                    {"now", shown_now(cfg)},
                                    {"punch_url", rq.url_for("clock.punch")},
                                    {"script_url", views::static_url(rq, "clock.js")}});
}

// Success and ClockError both end in the redirect, so reloading the page afterwards doesn't post
// the punch again. The other failures answer with a page of their own.
web::Response punch(web::Request& rq) {
    const std::string back = rq.url_for("clock.page");
    try {
        auto result = pc::punch(rq.app.db_path(), rq.form().get_or("pin"), rq.form().get_or("kind"),
                                rq.remote_addr, rq.cookie(pc::DEVICE_COOKIE));
        rq.flash(result.message, "success");
    } catch (const pc::ClockError& e) {
        rq.flash(e.what(), "error");
    } catch (const pc::ClockFailure& e) {
        // The detail goes to the log only; the worker sees a fixed sentence, chosen by whether the
        // punch had already been recorded, so nobody is told to report a time that is stored.
        security::log_line(std::string(" The time clock couldn't finish a punch: ") + e.what());
        if (e.recorded)
            return failure_page("Your punch was recorded at " + e.at +
                                    ", but the clock could not finish; tell the office.",
                                back);
        return failure_page("The clock couldn't finish this punch, so it may not have been "
                            "recorded. Tell the office the time you punched.",
                            back);
    } catch (const web::HttpError&) {
        throw; // the frame's own answers (a body over the ceiling)
    } catch (const std::exception& e) {
        security::log_line(std::string(" The time clock couldn't take a punch: ") + e.what());
        return failure_page("The clock couldn't take this punch, and nothing was recorded. Tell "
                            "the office the time you punched.",
                            back);
    }
    return web::redirect(back);
}

} // namespace

// Entries that aren't objects or lack a text name are skipped, and equal names are each kept. The
// sort is case-sensitive: "Zeta" comes before "acme".
std::vector<std::string> company_names(const json& cfg) {
    std::vector<std::string> out;
    if (cfg.contains("companies") && cfg["companies"].is_object())
        for (const auto& [id, c] : cfg["companies"].items())
            if (c.is_object() && c.contains("name") && c["name"].is_string())
                out.push_back(c["name"].get<std::string>());
    std::sort(out.begin(), out.end()); // byte order of UTF-8 is character-code order
    return out;
}

// The url_for calls above use these endpoint names, so rename both together. Punching is POST
// only: following a link records nothing.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "page", page);
    bp.route("/punch", {"POST"}, "punch", punch);
}

} // namespace tw::views::clock_views
