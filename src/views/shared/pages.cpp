/*
 * Turns stored values into the text pages show, reads what a page needs from its request, and
 * builds download responses with their headers. The functions mostly stand alone. What they share
 * lives in three places: the test day and the Excel writer, each a function's static handed out by
 * reference so that setter and reader meet the same object, and the static file versions, kept by
 * the application behind a mutex.
 */
#include "views/shared/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "core/box_text.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "output/csv/report_csv.hpp"
#include "security/users.hpp"
#include "web/rows.hpp"

namespace tw::views {

namespace {

// Characters that may stand unquoted in a header value. The parameter is unsigned because
// `isalnum` is undefined for a negative char, which a UTF-8 byte can be.
bool token_char(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

// Every status a payroll can have, as people read it: a list never shows a stored word.
const std::map<std::string, std::string> RUN_STATUS_WORDS = {{"draft", "Not finished"},
                                                             {"finalizing", "Being finalized"},
                                                             {"final", "Paid"},
                                                             {"void", "Voided"}};

std::string hrs(const json& value) {
    double v = 0;
    // Empty text skips the parser and prints "0.00", as does a value that is neither number nor
    // text.
    if (value.is_number())
        v = value.get<double>();
    else if (value.is_string() && !value.get<std::string>().empty())
        v = numbers::to_number(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string run_status(const json& value) {
    // A value that isn't text gives an empty string, and a word the table lacks comes back as
    // stored.
    std::string s = value.is_string() ? value.get<std::string>() : "";
    auto it = RUN_STATUS_WORDS.find(s);
    return it == RUN_STATUS_WORDS.end() ? s : it->second;
}

// Only text is parsed: a number, or a list already parsed, reads as [] too.
json fromjson(const json& text) {
    std::string s = text.is_string() ? text.get<std::string>() : "";
    return stored_json::loads(s.empty() ? "[]" : s);
}

json dict_without(const json& map, const std::vector<std::string>& keys) {
    json out = json::object();
    // A value that isn't an object gives an empty one. Kept keys stay in their order, since this
    // json type is the ordered one.
    if (!map.is_object())
        return out;
    for (auto& [k, v] : map.items())
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            out[k] = v;
    return out;
}

namespace testing {
// The static outlives the test that set it, so the day has to be reset or later code in the same
// process still sees it.
std::optional<dates::Date>& today() {
    static std::optional<dates::Date> day;
    return day;
}
} // namespace testing

// A request date that can't be read counts as none and leaves the computer's day.
dates::Date today_of(const web::Request& rq) {
    return testing::today().value_or(dates::read_date(rq.g.today).value_or(dates::local_today()));
}

// An empty result means the page may go on; otherwise the caller returns the response it gets.
std::optional<web::Response> require_company(web::Request& rq) {
    if (rq.g.company)
        return std::nullopt;
    rq.flash("Create a company first.", "warning");
    return web::redirect(rq.app.router.has_endpoint("main.companies") ? rq.url_for("main.companies")
                                                                      : "/companies");
}

// The role's landing is chosen with a test of which endpoints this application has. The choice is
// checked once more, so a name the router lacks leads to "/" instead.
std::string start_page(const web::Request& rq) {
    const std::string endpoint =
        users::landing(rq.session.sign_in().role,
                       [&](const std::string& e) { return rq.app.router.has_endpoint(e); });
    return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint) : "/";
}

web::Response report_csv(const json& report, const std::string& filename) {
    web::Response r;
    r.body = csv::report_text(report);
    r.set_header("Content-Type", "text/csv; charset=utf-8");
    r.set_header("Content-Disposition", "attachment; filename=" + filename);
    return r;
}

std::function<std::string(const json&)>& xlsx_builder() {
    static std::function<std::string(const json&)> builder;
    return builder;
}

web::Response report_xlsx(const json& report, const std::string& filename) {
    // The writer is empty until it is set. Calling an empty std::function would throw too, but
    // without saying what is missing.
    if (!xlsx_builder())
        throw std::runtime_error("The Excel writer is not available.");
    web::Response r;
    r.body = xlsx_builder()(report);
    r.set_header("Content-Type",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    r.set_header("Content-Disposition", "attachment; filename=" + filename);
    return r;
}

web::Response pdf_response(const std::string& bytes, const std::string& filename, bool inline_) {
    web::Response r;
    r.body = bytes;
    r.set_header("Content-Type", "application/pdf");
    r.set_header("Content-Disposition",
                 std::string(inline_ ? "inline" : "attachment") + "; filename=" + filename);
    return r;
}

// The version is the first 12 hex digits of the content's SHA-256, so the address changes with the
// content and a browser doesn't reuse an old copy. It is figured once for each name: a file
// changed while the program runs keeps its earlier version.
std::string static_url(web::Request& rq, const std::string& name) {
    auto versions = rq.app.extensions.static_versions.get();
    std::string v;
    {
        // Held through the read as well, so two requests for a new name don't both hash the file.
        std::lock_guard lock(versions->mutex);
        auto it = versions->by_name.find(name);
        if (it != versions->by_name.end()) {
            v = it->second;
        } else {
            std::ifstream in(std::filesystem::path(rq.app.static_folder) / name, std::ios::binary);
            if (in) {
                std::ostringstream buf;
                buf << in.rdbuf();
                if (in.good() || in.eof())
                    v = digest::sha256_hex(buf.str()).substr(0, 12);
            }
            // Stored even when empty: a file that couldn't be read isn't tried again, and its
            // address carries no `v`.
            versions->by_name[name] = v;
        }
    }
    json values = {{"filename", name}};
    if (!v.empty())
        values["v"] = v;
    return rq.url_for("static", values);
}

json photo_ids(web::Request& rq) {
    try {
        if (rq.g.conn && rq.g.company && rq.app.services.ids_with_photo) {
            auto id = web::row_int(*rq.g.company, "id");
            if (id)
                return json(rq.app.services.ids_with_photo(*rq.g.conn, *id));
        }
    } catch (...) {
        // A failed lookup is logged and falls through to the empty list, so the page is still
        // drawn.
        tw::log_ignored("Reading which employees have a photo");
    }
    return json::array();
}

std::string box_number(double x) {
    return std::isfinite(x) ? box_text::figure(x) : "0";
}

std::string attachment_disposition(const std::string& name) {
    return content_disposition(name, false);
}

// Writes the name twice. For `café 1.pdf` the plain form is `"caf__ 1.pdf"`, one underscore for
// each byte of the é, and the encoded form is `caf%C3%A9%201.pdf`.
std::string content_disposition(const std::string& name, bool inline_) {
    std::string clean;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // A line break would end the header and a quote would end the quoted name.
        if (c < 0x20 || c == 0x7f || ch == '"' || ch == '\\')
            continue;
        clean += ch;
    }
    clean = text::strip(clean);
    // Checked after the cleaning, since a name of nothing but removed characters and spaces ends
    // up empty as well.
    if (clean.empty())
        clean = "bankfile.txt";
    std::string plain, encoded;
    bool token = true;
    for (char ch : clean) {
        const auto c = static_cast<unsigned char>(ch);
        plain += c < 0x80 ? ch : '_';
        if (!token_char(c))
            token = false;
        // The `c < 0x80` test matters because `isalnum` follows the locale and could accept a high
        // byte, which has to be percent-encoded.
        if (token_char(c) && c < 0x80 && ch != '\'' && ch != '*' && ch != '%')
            encoded += ch;
        else
            encoded += fmt::format("%{:02X}", c);
    }
    // a plain name that isn't a single token goes in quotes (the quotes themselves were removed)
    if (!token)
        plain = "\"" + plain + "\"";
    return std::string(inline_ ? "inline" : "attachment") + "; filename=" + plain +
           "; filename*=UTF-8''" + encoded;
}

} // namespace tw::views
