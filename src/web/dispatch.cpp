// The dispatcher: every request runs the before hooks, its page (or the not-found / not-allowed
// answer), the after hooks in reverse order of registration and the teardown hooks, in that order.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <semaphore>
#include <sstream>

#include "core/log.hpp"
#include "core/memory_return.hpp"
#include "store/db.hpp"
#include "store/full_disk.hpp"
#include "web/application.hpp"
#include "web/frame_hooks.hpp"
#include "web/request_bounds.hpp"
#include "web/restore_gate.hpp"
#include "web/templates.hpp"

namespace tw::web {

namespace detail {
void set_current_request(Request* rq);
}

namespace {

struct CurrentScope {
    explicit CurrentScope(Request* rq) : prev(current_request()) {
        detail::set_current_request(rq);
    }
    ~CurrentScope() { detail::set_current_request(prev); }
    Request* prev;
};

std::pair<const char*, const char*> status_words(int status) {
    switch (status) {
    case 400:
        return {"Bad Request",
                "The browser (or proxy) sent a request that this server could not understand."};
    case 401:
        return {"Unauthorized",
                "The server could not verify that you are authorized to access the URL requested."};
    case 403:
        return {"Forbidden", "You don't have the permission to access the requested resource."};
    case 404:
        return {"Not Found", "The requested URL was not found on the server. If you entered the "
                             "URL manually please check your spelling and try again."};
    case 405:
        return {"Method Not Allowed", "The method is not allowed for the requested URL."};
    case 408:
        return {"Request Timeout", "The request stopped arriving before it was whole, so "
                                   "nothing of it was read. Send it again."};
    case 413:
        return {"Request Entity Too Large",
                "The data value transmitted exceeds the capacity limit."};
    default:
        return {
            "Internal Server Error",
            "The server encountered an internal error and was unable to complete your request."};
    }
}

std::string content_type_for(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".html", "text/html; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".woff2", "font/woff2"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}};
    auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        auto it = types.find(name.substr(dot));
        if (it != types.end())
            return it->second;
    }
    return "application/octet-stream";
}

} // namespace

// The framework's own plain answer for an error status.
Response default_error_page(int status, const std::string& description) {
    auto [title, text] = status_words(status);
    Response r;
    r.status = status;
    r.body = "<!doctype html>\n<html lang=en>\n<title>" + std::to_string(status) + " " + title +
             "</title>\n<link rel=\"stylesheet\" href=\"/static/app.css\">\n<main class=\"plain\">"
             "<h1>" +
             title + "</h1>\n<p>" + escape_html(description.empty() ? text : description) +
             "</p>\n<p><a href=\"/\">Back to the Dashboard</a></p></main>\n";
    return r;
}

// Serves a file of the static folder, refusing any path that would leave it.
Response serve_static(Request& rq) {
    const std::string name = rq.view_args["filename"];
    std::filesystem::path rel(name);
    bool bad = name.empty() || rel.is_absolute() || name.find('\\') != std::string::npos ||
               name.find('\0') != std::string::npos;
    for (const auto& part : rel)
        if (part == "..")
            bad = true;
    if (bad)
        throw HttpError(404);
    std::filesystem::path full = std::filesystem::path(rq.app.static_folder) / rel;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec))
        throw HttpError(404);
    std::ifstream in(full, std::ios::binary);
    if (!in)
        throw HttpError(404);
    std::ostringstream buf;
    buf << in.rdbuf();
    Response r;
    r.body = buf.str();
    r.set_header("Content-Type", content_type_for(name));
    r.direct_passthrough = true;
    return r;
}

std::string Application::db_path() const {
    return config.db_path;
}

std::string Application::template_source(const std::string& name) {
    std::lock_guard lock(template_mutex_);
    auto it = template_cache_.find(name);
    if (it != template_cache_.end())
        return it->second;
    std::ifstream in(std::filesystem::path(template_folder) / name, std::ios::binary);
    if (!in)
        throw std::runtime_error("Template not found: " + name);
    std::ostringstream buf;
    buf << in.rdbuf();
    return template_cache_[name] = buf.str();
}

namespace {

// A body or an answer this large leaves freed memory worth giving back to the system.
constexpr std::uint64_t LARGE_BODY = 256 * 1024;
constexpr std::size_t LARGE_ANSWER = 4 * 1024 * 1024;

// Once the request is gone, what a large one freed goes back (the answer's own bytes soon
// after it is sent); so does what many smaller ones freed, once the program grew enough.
class GiveBackAfter {
public:
    GiveBackAfter(const httplib::Request& hreq, const httplib::Response& hres)
        : hres_(hres),
          large_(server::is_chunked(hreq.get_header_value("Transfer-Encoding")) ||
                 server::parse_length(hreq.get_header_value("Content-Length")).value_or(0) >
                     LARGE_BODY) {}
    ~GiveBackAfter() {
        if (large_ || hres_.body.size() > LARGE_ANSWER)
            memory_return::soon();
        else
            memory_return::after_request();
    }
    GiveBackAfter(const GiveBackAfter&) = delete;
    GiveBackAfter& operator=(const GiveBackAfter&) = delete;

private:
    const httplib::Response& hres_;
    bool large_;
};

// The turn of a page reading an uploaded file (FILE_PAGES_AT_ONCE), held while it runs.
class FileTurn {
public:
    FileTurn() : held_(pages().try_acquire_for(FILE_WAIT)) {}
    ~FileTurn() {
        if (held_)
            pages().release();
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;
    bool held() const { return held_; }

private:
    static std::counting_semaphore<FILE_PAGES_AT_ONCE>& pages() {
        static std::counting_semaphore<FILE_PAGES_AT_ONCE> turns(FILE_PAGES_AT_ONCE);
        return turns;
    }
    bool held_;
};

// Whether the request is a file sent to a page that reads it whole (a backup is read a part at
// a time, under the restore gate).
bool reads_a_file(const Request& rq) {
    return rq.method == "POST" && rq.raw.is_multipart_form_data() &&
           FILE_ENDPOINTS.count(rq.endpoint) && !RESTORE_ENDPOINTS.count(rq.endpoint);
}

} // namespace

void Application::handle(const httplib::Request& hreq, httplib::Response& hres,
                         const BodyReader* body) {
    const GiveBackAfter give_back(hreq, hres);
    Request rq(*this, hreq);
    rq.body = body;
    CurrentScope scope(&rq);
    const std::string& cookie_name = config.session_cookie_name;
    const std::string cookie = rq.cookie(cookie_name);
    if (!cookie.empty())
        if (auto data = session_cookie::decode(cookie, secret_key))
            rq.session.load(std::move(*data));

    Match m = router.match(rq.path, rq.method);
    if (m.rule) {
        rq.endpoint = m.rule->endpoint;
        rq.view_args = m.args;
    }

    auto handle_http = [&](const HttpError& e) {
        auto h = error_handlers.find(e.status);
        Response r =
            h != error_handlers.end() ? h->second(rq, e) : default_error_page(e.status, e.what());
        if (e.status == 405) {
            std::string allow;
            for (auto& meth : m.allowed)
                allow += (allow.empty() ? "" : ", ") + meth;
            r.set_header("Allow", allow);
        }
        return r;
    };
    auto handle_unexpected = [&](const std::exception& e) {
        // A restore that held the data past the wait (a second restore, or work of a page that
        // waited for the gate itself) is told in its sentence too.
        if (dynamic_cast<const restore_gate::RestoreRunning*>(&e)) {
            try {
                return restore_gate::running_answer(rq);
            } catch (...) {
                tw::log_ignored("Telling that a restore was running");
            }
        }
        if (refused_outside_write(rq, e)) {
            try {
                return outside_link_answer(rq);
            } catch (...) {
                tw::log_ignored("Telling that a page opened from outside wrote nothing");
            }
        }
        // A write that waited its whole turn for the database and still found it busy is no
        // fault of the program: the person is told in a sentence, not shown the error page.
        if (db::is_busy(e)) {
            try {
                return busy_answer(rq);
            } catch (...) {
                tw::log_ignored("Telling that the database was busy");
            }
        }
        if (db::is_full(e)) {
            try {
                return full_answer(rq);
            } catch (...) {
                tw::log_ignored("Telling that the disk was full");
            }
        }
        if (server_error) {
            try {
                return server_error(rq, e);
            } catch (...) {
                tw::log_ignored("Showing the error page");
            }
        }
        return default_error_page(500, "");
    };

    // Every request but a static file may read or write the data, so each holds the restore
    // gate's shared side to its very end (the connection closes in the teardown): a restore then
    // waits for it, and it waits for a running restore.
    std::optional<restore_gate::Shared> gate;
    bool restoring = false;
    if (rq.endpoint != "static") {
        try {
            gate.emplace();
        } catch (const restore_gate::RestoreRunning&) {
            restoring = true;
        }
    }

    Response res;
    bool refused = false; // answered by the frame, not the page
    try {
        bool answered = false;
        if (restoring) {
            res = restore_gate::running_answer(rq);
            answered = true;
        }
        for (auto& hook : before_request) {
            if (answered)
                break;
            if (auto r = hook(rq)) {
                res = std::move(*r);
                answered = true;
                break;
            }
        }
        if (!answered) {
            if (m.error == 404 || m.error == 405) {
                throw HttpError(m.error);
            } else if (m.error == 308) {
                res = redirect(url_quote(m.redirect_to, "/:@!$&'()*+,;=") +
                                   (rq.query_string.empty() ? "" : "?" + rq.query_string),
                               308);
            } else if (rq.method == "OPTIONS") {
                std::string allow;
                for (auto& meth : m.allowed)
                    allow += (allow.empty() ? "" : ", ") + meth;
                res = Response();
                res.set_header("Allow", allow);
            } else if (reads_a_file(rq)) {
                const FileTurn turn;
                res = turn.held() ? m.rule->handler(rq)
                                  : try_again_answer(rq, FILE_WAIT_MESSAGE, "Busy",
                                                     "Reading other files", 5);
            } else {
                res = m.rule->handler(rq);
            }
        }
        refused = answered;
    } catch (const HttpError& e) {
        refused = true;
        try {
            res = handle_http(e);
        } catch (const std::exception& inner) {
            res = handle_unexpected(inner);
        }
    } catch (const std::exception& e) {
        refused = true;
        res = handle_unexpected(e);
    }
    // A page's script reads its answer as JSON: the frame's refusal is said to it so.
    if (refused && rq.from_script()) {
        try {
            res = script_refusal(rq, res);
        } catch (const std::exception&) {
            tw::log_ignored("Telling a page's script that its post was refused");
        }
    }

    try {
        for (auto it = after_request.rbegin(); it != after_request.rend(); ++it)
            (*it)(rq, res);
    } catch (const std::exception& e) {
        res = handle_unexpected(e);
    }
    for (auto& hook : teardown) {
        try {
            hook(rq);
        } catch (...) {
            tw::log_ignored("A request's clean-up step");
        }
    }

    if (rq.session.modified()) {
        std::string attrs = "; HttpOnly; Path=/";
        if (!config.session_cookie_samesite.empty())
            attrs += "; SameSite=" + config.session_cookie_samesite;
        if (rq.is_https || config.session_cookie_secure)
            attrs += "; Secure";
        if (rq.session.empty()) {
            if (!cookie.empty())
                res.add_header("Set-Cookie",
                               cookie_name + "=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0" +
                                   attrs);
        } else {
            res.add_header("Set-Cookie", cookie_name + "=" +
                                             session_cookie::encode(rq.session.data(), secret_key) +
                                             attrs);
        }
        res.add_header("Vary", "Cookie");
    }

    hres.status = res.status;
    for (auto& [k, v] : res.headers)
        hres.headers.emplace(k, v);
    hres.body = std::move(res.body); // the server leaves the body out of a HEAD answer
}

std::string Request::cookie(const std::string& name) const {
    std::string all = header("Cookie");
    std::size_t pos = 0;
    while (pos < all.size()) {
        auto semi = all.find(';', pos);
        if (semi == std::string::npos)
            semi = all.size();
        std::string item = all.substr(pos, semi - pos);
        auto b = item.find_first_not_of(' ');
        if (b != std::string::npos)
            item = item.substr(b);
        auto eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == name) {
            std::string v = item.substr(eq + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
        pos = semi + 1;
    }
    return "";
}

} // namespace tw::web
