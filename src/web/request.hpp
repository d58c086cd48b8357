// One request as a page sees it (method, path, query and form fields read apart, the session,
// the request record `g`) and the response it answers with.
#pragma once

#include "core/scratch_file.hpp"
#include "web/http_fwd.hpp"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "web/session.hpp"
#include "web/store_services.hpp"

namespace tw::web {

struct Application;
using json = nlohmann::ordered_json;

// Ordered fields that may repeat; present-but-empty differs from absent.
class MultiDict {
public:
    void add(std::string key, std::string value) {
        items_.emplace_back(std::move(key), std::move(value));
    }
    bool has(const std::string& key) const;
    // The first value of the field, or nothing when it is absent.
    std::optional<std::string> get(const std::string& key) const;
    // The first value, or `fallback` when absent.
    std::string get_or(const std::string& key, const std::string& fallback = "") const;
    // Every value of the field, in the order sent.
    std::vector<std::string> getlist(const std::string& key) const;
    // Drops every value of the field.
    void remove(const std::string& key);
    // The field with this one value: the first entry rewritten in place (later repeats dropped),
    // or added at the end.
    void set(const std::string& key, std::string value);
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// An uploaded file of a multipart form.
struct FileUpload {
    std::string filename;
    std::string content_type;
    std::string content;                // the bytes, unless spooled
    std::shared_ptr<ScratchFile> spool; // where a file sent to the server lies instead: a page
                                        // reads what it takes of it, never the rest
    // The file's size in bytes.
    std::uint64_t size() const;
    // The file's first `most` bytes (all of a smaller file): a page reads one byte past its
    // own bound to tell a file of that size from a larger one. Throws std::system_error when
    // the scratch file can't be read.
    std::string read(std::uint64_t most) const;
};

// A body the server has not read yet: the frame reads it once the page, and so the size the
// page accepts, is known. Each call stops once more than `limit` bytes came.
struct BodyReader {
    enum class Result { ok, too_large, failed, late };
    std::function<Result(std::int64_t limit, const httplib::ContentReceiver& sink)> read;
    std::function<Result(std::int64_t limit, const httplib::MultipartContentHeader& part,
                         const httplib::ContentReceiver& sink)>
        read_multipart;
};

// The request record: filled by the connection hook, read by every page.
struct G {
    std::shared_ptr<db::Connection> conn; // absent without a sign-in and an unlocked key
    Settings settings;
    db::Rows companies;
    std::optional<db::Row> company;
    std::string today; // YYYY-MM-DD, empty until the connection hook ran
    // A page asked for from outside the program's own pages: its connection writes nothing.
    bool writes_refused = false;
};

// An answer with a status and a description (refusals, not found, not allowed).
class HttpError : public std::runtime_error {
public:
    HttpError(int code, std::string description = "")
        : std::runtime_error(description), status(code) {}
    int status;
};

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // Content-Type among them
    bool direct_passthrough = false;                          // a file handed over unchanged

    Response();
    // Replaces every value of the header (names compared case-insensitively).
    void set_header(const std::string& name, const std::string& value);
    void add_header(const std::string& name, const std::string& value);
    std::optional<std::string> header(const std::string& name) const;
    // The media type without parameters ("text/html").
    std::string mimetype() const;
};

struct Request {
    Application& app;
    const httplib::Request& raw;
    std::string method;       // upper case; HEAD stays HEAD
    std::string path;         // decoded path
    std::string query_string; // raw text after "?"
    std::string remote_addr;
    bool is_https = false;
    std::string endpoint; // empty when no route matched
    std::map<std::string, std::string> view_args;
    MultiDict args; // the query string only
    Session session;
    G g;
    const BodyReader* body = nullptr; // set when the server left the body unread

    Request(Application& app, const httplib::Request& raw);

    std::string header(const std::string& name) const; // empty when absent
    std::string cookie(const std::string& name) const; // a request cookie; empty when absent
    std::string host() const { return header("Host"); }
    // "scheme://host/" of this server.
    std::string host_url() const;
    // The path with its query string; no trailing "?" when the query is empty.
    std::string full_path() const;
    std::string url() const; // host URL without its slash, then the full path
    // The form fields of the body (never the query); 413 when the body is above the ceiling.
    const MultiDict& form();
    const std::multimap<std::string, FileUpload>& files();
    // The first value of a route argument converted as the route declared it.
    std::int64_t arg_int(const std::string& name) const;

    // The address of an endpoint; further values become the query string.
    std::string url_for(const std::string& endpoint, const json& values = json::object()) const;
    void flash(const std::string& message, const std::string& category = "message");
    // A flashed sentence with a link shown after it; both stay escaped on the page.
    void flash_link(const std::string& message, const std::string& href, const std::string& label,
                    const std::string& category = "message");
    // The session's id for what the server keeps of it (flashed messages, refused forms), made
    // when it has none.
    std::string server_id();
    // The flashed messages, taken from the store (each once).
    std::vector<std::pair<std::string, std::string>> get_flashed_messages();
    // The messages this request flashed, each as (category, sentence), in their order.
    const std::vector<std::pair<std::string, std::string>>& flashed_here() const {
        return flashed_here_;
    }
    // A post built by a page's script, which reads its answer as JSON (it asks for one).
    bool from_script() const;
    // A page template rendered into the layout with the page context and the view record.
    Response render(const std::string& template_name, const json& view = json::object());
    // The value of one of the application's template globals for this request, worked out on
    // the first call and kept for the rest of the request; null for a name not registered.
    const json& template_global(const std::string& name);

    // The largest body this request's page accepts.
    std::int64_t body_limit() const;
    // Whether the body is held to the small bound of a request without a sign-in.
    bool signed_out_limit() const;

private:
    // Stores a flash as it stands (a link's marks included).
    void add_flash(const std::string& stored, const std::string& category);
    void parse_body();
    void read_streamed_body(std::int64_t limit);
    bool body_parsed_ = false;
    MultiDict form_;
    std::multimap<std::string, FileUpload> files_;
    std::optional<std::vector<std::pair<std::string, std::string>>> flashes_;
    std::vector<std::pair<std::string, std::string>> flashed_here_;
    std::map<std::string, json> globals_;
};

// Between a flashed sentence and its link's address, and between the address and its words.
inline constexpr char FLASH_LINK_MARK = '\x1f';

// A 302 redirect to `location`, any byte a header may not hold percent-escaped.
Response redirect(const std::string& location, int status = 302);
// A JSON answer.
Response json_response(const json& value, int status = 200);

// The request being served on this thread, or null outside a request.
Request* current_request();

// Percent-encodes for a query string or a path segment (`safe` characters kept).
std::string url_quote(const std::string& text, const std::string& safe = "");
std::string url_unquote(const std::string& text, bool plus_as_space = false);
// Parses "a=1&b=&a=2" into ordered fields.
MultiDict parse_query(const std::string& text);
// The same for a form's body, counting its fields as they are read: nothing once there are more
// than `most`, before the one past the bound is held.
std::optional<MultiDict> parse_form(std::string_view text, std::size_t most);

} // namespace tw::web
