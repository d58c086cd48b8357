/*
 * Turns a received HTTP request into the fields a page reads, and builds the answers it sends
 * back. The Request constructor splits method, path and query at once; the body waits for the
 * first call of form() or files(), because its size bound depends on the endpoint and the sign-in,
 * which must be settled by then. parse_body then takes it once, from the server's stream or from
 * the buffered copy, and checks the fields before a page gets them. Flashed messages go through
 * the application's store under an id kept in the session.
 */
#include "web/request.hpp"

#include "core/numbers.hpp"
#include "core/text.hpp"
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "web/application.hpp"
#include "web/field_limits.hpp"
#include "web/form_text.hpp"
#include "web/frame_hooks.hpp"
#include "web/request_bounds.hpp"
#include "web/security.hpp"

namespace tw::web {

namespace {

// One pointer per thread, owning nothing: it must be reset before its Request is destroyed, or
// current_request() would hand out a dangling pointer.
thread_local Request* t_current = nullptr;

// The sizes are compared first because std::equal reads b as far as a reaches. The casts matter:
// std::tolower is undefined for the negative values a signed char can hold.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

} // namespace

Request* current_request() {
    return t_current;
}

namespace detail {
void set_current_request(Request* rq) {
    t_current = rq;
}
} // namespace detail

bool MultiDict::has(const std::string& key) const {
    return std::any_of(items_.begin(), items_.end(), [&](auto& kv) { return kv.first == key; });
}

std::optional<std::string> MultiDict::get(const std::string& key) const {
    for (auto& [k, v] : items_)
        if (k == key)
            return v;
    return std::nullopt;
}

std::string MultiDict::get_or(const std::string& key, const std::string& fallback) const {
    auto v = get(key);
    return v ? *v : fallback;
}

std::vector<std::string> MultiDict::getlist(const std::string& key) const {
    std::vector<std::string> out;
    for (auto& [k, v] : items_)
        if (k == key)
            out.push_back(v);
    return out;
}

void MultiDict::remove(const std::string& key) {
    std::erase_if(items_, [&](const auto& kv) { return kv.first == key; });
}

// Rebuilds the list in one pass so the other fields keep their order: setting a to 9 in a=1, b=2,
// a=3 gives a=9, b=2.
void MultiDict::set(const std::string& key, std::string value) {
    bool kept = false;
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(items_.size() + 1);
    for (auto& kv : items_) {
        if (kv.first != key) {
            out.push_back(std::move(kv));
        } else if (!kept) {
            // Copied, not moved: the parameter is moved from only after the loop, when no entry
            // matched.
            out.emplace_back(key, value);
            kept = true;
        }
    }
    if (!kept)
        out.emplace_back(key, std::move(value));
    items_ = std::move(out);
}

// Every answer starts as HTML. Code that wants another type must use set_header, since add_header
// would leave two Content-Type entries and header() returns the first.
Response::Response() {
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
}

// The old entries are erased whatever their case, and the new one goes to the end, so the header's
// position may change.
void Response::set_header(const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](auto& kv) { return iequals(kv.first, name); });
    headers.emplace_back(name, value);
}

void Response::add_header(const std::string& name, const std::string& value) {
    headers.emplace_back(name, value);
}

std::optional<std::string> Response::header(const std::string& name) const {
    for (auto& [k, v] : headers)
        if (iequals(k, name))
            return v;
    return std::nullopt;
}

// Cuts the parameters before trimming, so the blank left in front of the semicolon goes too:
// "Text/HTML ; charset=utf-8" becomes "Text/HTML ", then "text/html". Without a Content-Type the
// result is empty.
std::string Response::mimetype() const {
    std::string ct = header("Content-Type").value_or("");
    auto semi = ct.find(';');
    if (semi != std::string::npos)
        ct.resize(semi);
    while (!ct.empty() && ct.back() == ' ')
        ct.pop_back();
    std::transform(ct.begin(), ct.end(), ct.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ct;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" gives "%C3%A9". With "/"
// in `safe`, "a b/c" gives "a%20b/c"; without it, "a%20b%2Fc".
std::string url_quote(const std::string& text, const std::string& safe) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            safe.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            out += '%';
            // The byte is unsigned, so the shift and the mask both give an index from 0 to 15.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// Decodes in a single pass and never looks at its own output again: "%2B" gives a plus sign that
// isn't then turned into a blank, and "%2541" gives "%41".
std::string unquoted(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape counts only when two hex digits follow; otherwise both values end as -1 and
        // the percent sign is kept as typed. "%41" gives "A", while "%4" and "%zz" come out
        // unchanged.
        const int hi = c == '%' && i + 2 < text.size() ? text::hex_value(text[i + 1]) : -1;
        const int lo = hi >= 0 ? text::hex_value(text[i + 2]) : -1;
        if (c == '+' && plus_as_space) {
            out += ' ';
        } else if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Adds the fields of `text` to `out`; false once more than `most` would be held.
bool add_fields(MultiDict& out, std::string_view text, std::size_t most) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto amp = text.find('&', start);
        if (amp == std::string_view::npos)
            amp = text.size();
        const std::string_view pair = text.substr(start, amp - start);
        // Empty stretches are skipped and not counted, so "a=1&&b=2&" holds two fields. "=x" is
        // not empty: it is a field with an empty name.
        if (!pair.empty()) {
            // Counted before decoding, so the field past the bound is never stored. Those before
            // it stay in `out`, and the caller must discard them on false.
            if (++count > most)
                return false;
            // The split is at the first "=" and comes before decoding, so "a=b=c" is a with "b=c",
            // and an escaped "%3D" in a name doesn't split it.
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos)
                out.add(unquoted(pair, true), "");
            else
                out.add(unquoted(pair.substr(0, eq), true), unquoted(pair.substr(eq + 1), true));
        }
        start = amp + 1;
    }
    return true;
}

} // namespace

std::string url_unquote(const std::string& text, bool plus_as_space) {
    return unquoted(text, plus_as_space);
}

MultiDict parse_query(const std::string& text) {
    MultiDict out;
    // The largest possible bound is never passed, so the result can be ignored.
    add_fields(out, text, std::string::npos);
    return out;
}

std::optional<MultiDict> parse_form(std::string_view text, std::size_t most) {
    MultiDict out;
    if (!add_fields(out, text, most))
        return std::nullopt;
    return out;
}

// Keeps references to the application and the httplib request, so both must outlive this object.
// The endpoint and the route arguments are not set here.
Request::Request(Application& application, const httplib::Request& request)
    : app(application), raw(request) {
    method = raw.method;
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    path = raw.path.empty() ? "/" : raw.path;
    // The query is taken from the target as sent, with its escapes intact, so full_path() can
    // repeat it unchanged. The cut is at the first "?": "/a?x=1?2" leaves "x=1?2".
    auto q = raw.target.find('?');
    if (q != std::string::npos)
        query_string = raw.target.substr(q + 1);
    args = parse_query(query_string);
    remote_addr = raw.remote_addr;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    is_https = raw.ssl != nullptr;
#endif
}

std::string Request::header(const std::string& name) const {
    return raw.has_header(name.c_str()) ? raw.get_header_value(name.c_str()) : std::string();
}

std::string Request::host_url() const {
    return std::string(is_https ? "https://" : "http://") + host() + "/";
}

std::string Request::full_path() const {
    // The path is already decoded, so it is escaped again. "?" and "%" are not in the kept set: a
    // question mark inside the path becomes "%3F" and can't be taken for the start of the query.
    std::string full = url_quote(path, "/:@!$&'()*+,;=");
    if (!query_string.empty())
        full += "?" + query_string;
    // Also strips question marks that end the query itself: "/a?x=1?" gives "/a?x=1".
    while (!full.empty() && full.back() == '?')
        full.pop_back();
    return full;
}

std::string Request::url() const {
    std::string root = host_url();
    // host_url() ends in a slash and the path begins with one, so one of the two has to go.
    root.pop_back();
    return root + full_path();
}

// Picks the bound from the endpoint and the sign-in, so it must be called after routing. Zero or
// less means no bound, which can come out only for a multipart form sent to a page that takes
// files.
std::int64_t Request::body_limit() const {
    // The clock's punch form is a PIN and a choice, posted by anyone on the network.
    if (endpoint == "clock.punch")
        return CLOCK_BODY_LIMIT;
    std::int64_t limit = app.config.max_content_length;
    if (RESTORE_ENDPOINTS.count(endpoint))
        limit = app.config.restore_content_length;
    // Comes after the restore bound so that it wins: without a sign-in, a restore page gets the
    // small bound too.
    if (signed_out_limit())
        limit = SIGNED_OUT_BODY_LIMIT;
    // Fields are held in memory whole: a body with no files, or to a page that takes none, is
    // held to the form bound.
    if ((!raw.is_multipart_form_data() || !FILE_ENDPOINTS.count(endpoint)) &&
        (limit <= 0 || limit > FORM_BODY_LIMIT))
        limit = FORM_BODY_LIMIT;
    return limit;
}

// Upload bytes lie either in the scratch file or in `content`; the presence of `spool` decides
// which, here and in read().
std::uint64_t FileUpload::size() const {
    return spool ? spool->size() : content.size();
}

std::string FileUpload::read(std::uint64_t most) const {
    if (!spool)
        return content.substr(0, std::size_t(std::min<std::uint64_t>(most, content.size())));
    // Sized to the smaller of the request and the file, so a full read is expected: for a 10-byte
    // file, asking for 4 gives 4 bytes and asking for 50 gives 10. Coming up short counts as a
    // failure, not as a shorter file.
    std::string out(std::size_t(std::min(most, spool->size())), '\0');
    std::ifstream in(spool->path(), std::ios::binary);
    if (!in.read(out.data(), std::streamsize(out.size())))
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot read an uploaded file");
    return out;
}

namespace {

// The refusal of a body above `limit`, the page's bound for this request.
[[noreturn]] void refuse_body(std::int64_t limit, bool signed_out) {
    // The limit's value tells which bound was hit. The flag is checked as well, so that the
    // sentence about signing in is not shown to someone who has signed in.
    if (limit == SIGNED_OUT_BODY_LIMIT && signed_out)
        throw FieldTooLong("That form was larger than Tallyworth takes before anyone signs in.");
    if (limit == FORM_BODY_LIMIT)
        throw FieldTooLong("That form was larger than Tallyworth takes (1 MB of fields).");
    // Any other bound, such as an upload's, gets the plain status without a sentence.
    throw HttpError(413);
}

// The refusal of a form of more fields than any form may hold, however few its bytes.
[[noreturn]] void refuse_fields() {
    throw FieldTooLong("That form had more fields than Tallyworth takes (a form may hold " +
                       text::counted(FORM_FIELDS_LIMIT, "field") + ").");
}

} // namespace

// The database is asked whether it needs set-up only for a visitor without a sign-in on a set-up
// page. If the service isn't registered, the small bound applies.
bool Request::signed_out_limit() const {
    if (security::sign_in_stands(*this))
        return false;
    // First-run set-up takes its employee file before anyone can sign in.
    return !(security::SETUP_ENDPOINTS.count(endpoint) && app.services.needs_setup &&
             app.services.needs_setup(security::db_path(app)));
}

// Reads the unread body through callbacks, which stop the reader by returning false and note the
// reason in `failure` or one of the two flags. No refusal is thrown from inside the callbacks; the
// notes are turned into exceptions after the read has ended.
void Request::read_streamed_body(std::int64_t limit) {
    using Result = BodyReader::Result;
    Result result;
    std::exception_ptr failure;
    bool fields_too_large = false, too_many_fields = false;
    if (raw.is_multipart_form_data()) {
        // Parts are found by their boundary: a form without one it may have is never read.
        if (!server::multipart_boundary(header("Content-Type")))
            throw FieldTooLong("That form couldn't be read: the boundary marking its parts was "
                               "missing or longer than " +
                               std::to_string(server::BOUNDARY_LIMIT) + " characters.");
        // A page's files go to scratch files, never memory; a page that takes none never holds
        // one, and its form was held to the fields' bound.
        const bool takes_files = FILE_ENDPOINTS.count(endpoint) > 0;
        struct Part {
            std::string name, filename, content_type, content;
            std::shared_ptr<ScratchFile> spool;
        };
        std::optional<Part> part;
        // The fields of a multipart form are held in memory too: together, within the form
        // bound; only its files take the upload's own.
        std::uint64_t field_bytes = 0;
        std::size_t parts = 0;
        // Files the part collected so far as a field or a file. Nothing marks a part's end, so
        // this runs when the next part's head arrives and once more after the last. With no part
        // open it does nothing.
        auto finish = [&] {
            if (!part)
                return;
            if (part->filename.empty()) {
                form_.add(std::move(part->name), std::move(part->content));
            } else {
                files_.emplace(std::move(part->name),
                               FileUpload{std::move(part->filename), std::move(part->content_type),
                                          std::move(part->content), std::move(part->spool)});
            }
            part.reset();
        };
        result = body->read_multipart(
            limit,
            [&](const httplib::MultipartFormData& head) {
                try {
                    finish();
                    // Files count here along with fields, even those whose bytes are skipped.
                    if (++parts > FORM_FIELDS_LIMIT) {
                        too_many_fields = true;
                        return false;
                    }
                    if (!head.filename.empty() && !takes_files) {
                        part.reset(); // its bytes are read past, never held
                        return true;
                    }
                    part = Part{head.name, head.filename, head.content_type, "", nullptr};
                    // Only parts with a file name get a scratch file, so `spool` is what tells the
                    // content callback whether to write to disk or to memory.
                    if (!head.filename.empty()) {
                        // The scratch file goes in the database's own folder, so a database at
                        // /data/books.db puts it in /data. A database without a file has no
                        // folder, and the system's temporary one is used.
                        std::string db = app.db_path();
                        std::string folder =
                            db.empty() || db == ":memory:"
                                ? std::filesystem::temp_directory_path().string()
                                : std::filesystem::absolute(db).parent_path().string();
                        part->spool = std::make_shared<ScratchFile>(folder);
                    }
                    return true;
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
            },
            [&](const char* data, std::size_t size) {
                // No part is open while a refused file's bytes pass by; returning true keeps the
                // reader going to the parts after it.
                if (!part)
                    return true;
                if (part->filename.empty()) {
                    // Summed over all fields, not for each one: two fields of 600,000 bytes each
                    // pass the 1 MB bound during the second. The check comes before the append, so
                    // the chunk that crosses it is not stored.
                    field_bytes += size;
                    if (field_bytes > std::uint64_t(FORM_BODY_LIMIT)) {
                        fields_too_large = true;
                        return false;
                    }
                }
                if (!part->spool) {
                    part->content.append(data, size);
                    return true;
                }
                if (part->spool->write(std::string_view(data, size)))
                    return true;
                failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(),
                                                                    "cannot write a scratch file"));
                return false;
            });
        // The last part has no following head to close it. After a read that broke off it is left
        // out, since its content may be incomplete.
        if (result == Result::ok) {
            try {
                finish();
            } catch (...) {
                failure = std::current_exception();
            }
        }
    } else {
        std::string text;
        result = body->read(limit, [&](const char* data, std::size_t size) {
            text.append(data, size);
            return true;
        });
        // A prefix match, so a charset parameter after the type does no harm. A body of another
        // type is read to its end, but gives no fields.
        if (result == Result::ok &&
            header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            auto fields = parse_form(text, FORM_FIELDS_LIMIT);
            if (fields)
                form_ = std::move(*fields);
            else
                too_many_fields = true;
        }
    }
    // The callbacks' own reasons come first: when one of them stopped the read, `result` can't say
    // why. With the order reversed, a disk error or a field count could be reported as a bad
    // request.
    if (failure)
        std::rethrow_exception(failure);
    if (too_many_fields)
        refuse_fields();
    if (fields_too_large)
        refuse_body(FORM_BODY_LIMIT, false);
    if (result == Result::too_large)
        refuse_body(limit, signed_out_limit());
    if (result == Result::failed)
        throw HttpError(400);
    if (result == Result::late)
        throw HttpError(408);
}

void Request::parse_body() {
    if (body_parsed_)
        return;
    // Set before reading, because a stream can't be read twice. After a refusal, a later form() or
    // files() call, say from an error page, returns without reading or throwing again.
    body_parsed_ = true;
    // A part the browser sent as a file (it has a type) is no box: its bytes are not judged as
    // text even without a file name.
    std::set<std::string> file_parts;
    // Wrapped in a lambda so that its early returns leave only the reading step: the field checks
    // below run for streamed and buffered bodies alike.
    [&] {
        const std::int64_t ceiling = body_limit();
        if (body) {
            read_streamed_body(ceiling);
            return;
        }
        // The bytes are already in memory here, so the bound decides whether they are parsed. The
        // test for a positive ceiling keeps zero or less as "no bound".
        if (ceiling > 0 && static_cast<std::int64_t>(raw.body.size()) > ceiling)
            refuse_body(ceiling, signed_out_limit());
        // httplib has already split a multipart body into parts, whose number is checked before
        // any is copied.
        if (!raw.files.empty()) {
            if (raw.files.size() > FORM_FIELDS_LIMIT)
                refuse_fields();
            for (const auto& [name, part] : raw.files) {
                if (part.filename.empty()) {
                    if (!part.content_type.empty() && !part.content_type.starts_with("text/"))
                        file_parts.insert(name);
                    form_.add(name, part.content);
                } else
                    files_.emplace(
                        name, FileUpload{part.filename, part.content_type, part.content, nullptr});
            }
            return;
        }
        std::string ct = header("Content-Type");
        if (ct.starts_with("application/x-www-form-urlencoded")) {
            auto fields = parse_form(raw.body, FORM_FIELDS_LIMIT);
            if (!fields)
                refuse_fields();
            form_ = std::move(*fields);
        }
    }();
    // A field longer than its box takes never reaches a page: the whole form is refused.
    if (auto sentence = long_field(form_)) {
        // Emptied before throwing: the body counts as parsed from here on, so a later form() would
        // otherwise return the refused fields.
        form_ = MultiDict();
        files_.clear();
        throw FieldTooLong(std::move(*sentence));
    }
    if (auto refused = not_text(form_, path, file_parts)) {
        form_ = MultiDict();
        files_.clear();
        throw std::move(*refused);
    }
}

const MultiDict& Request::form() {
    parse_body();
    return form_;
}

const std::multimap<std::string, FileUpload>& Request::files() {
    parse_body();
    return files_;
}

// The name must be an argument of the matched route; for any other, at() throws std::out_of_range
// instead of giving a 404.
std::int64_t Request::arg_int(const std::string& name) const {
    // The route let only digits through; more of them than a number holds names nothing here.
    if (auto v = numbers::read_int(view_args.at(name)))
        return *v;
    throw HttpError(404);
}

std::string Request::url_for(const std::string& ep, const json& values) const {
    return app.router.build(ep, values);
}

namespace {

// The mark never stands in a sentence of the program's own; one in a user's text is a blank, so
// no typed value can make a flashed sentence carry a link.
std::string without_link_mark(std::string s) {
    std::replace(s.begin(), s.end(), FLASH_LINK_MARK, ' ');
    return s;
}

} // namespace

void Request::flash(const std::string& message, const std::string& category) {
    add_flash(without_link_mark(message), category);
}

// Makes the id on first need and writes it to the session, so later requests of that session find
// the same messages. Reading messages does not call this, so a mere look creates no id.
std::string Request::server_id() {
    std::string fid = session.sign_in().flash_id;
    if (fid.empty()) {
        fid = token_urlsafe(16);
        session.set(session_keys::FLASH_ID, fid);
    }
    return fid;
}

// Stored for whichever request takes the messages next, and also noted in this request for
// flashed_here().
void Request::add_flash(const std::string& stored, const std::string& category) {
    app.flashes.add(server_id(), category, stored);
    flashed_here_.emplace_back(category, stored);
}

bool Request::from_script() const {
    return method == "POST" && header("Accept").find("application/json") != std::string::npos;
}

void Request::flash_link(const std::string& message, const std::string& href,
                         const std::string& label, const std::string& category) {
    // Only an address of this program: a flashed link never leads elsewhere.
    if (!href.starts_with('/') || href.starts_with("//") || href.find('\\') != std::string::npos)
        throw std::invalid_argument("a flashed link must be a path of this program");
    // Each piece is cleared of the mark first, so the stored text holds exactly two: sentence,
    // address, label.
    add_flash(without_link_mark(message) + FLASH_LINK_MARK + without_link_mark(href) +
                  FLASH_LINK_MARK + without_link_mark(label),
              category);
}

// Taking the messages empties them from the store, so the list is kept for repeated calls in one
// request. A message flashed after the first call is not in it.
std::vector<std::pair<std::string, std::string>> Request::get_flashed_messages() {
    if (!flashes_) {
        std::string fid = session.sign_in().flash_id;
        flashes_ = fid.empty() ? std::vector<std::pair<std::string, std::string>>{}
                               : app.flashes.take(fid);
    }
    return *flashes_;
}

Response redirect(const std::string& address, int status) {
    // A header holds printable ASCII alone: a byte of a typed address outside it (a raw byte of
    // a query, a space, a line end) goes escaped, as a browser would send it.
    std::string location;
    // Printable bytes, the percent sign included, pass unchanged, so existing escapes are not
    // escaped twice: "/a b%20c" becomes "/a%20b%20c". A line end becomes "%0D%0A" and can't begin
    // a new header.
    for (unsigned char c : address)
        if (c > 32 && c < 127)
            location += char(c);
        else
            location += url_quote(std::string(1, char(c)));
    Response r;
    r.status = status;
    r.set_header("Location", location);
    // The page repeats the address in a double-quoted attribute and as text, so the characters
    // with a meaning in HTML are replaced. The header above keeps the unescaped form.
    std::string esc;
    for (char c : location) {
        if (c == '&')
            esc += "&amp;";
        else if (c == '<')
            esc += "&lt;";
        else if (c == '>')
            esc += "&gt;";
        else if (c == '"')
            esc += "&#34;";
        else
            esc += c;
    }
    r.body =
        "<!doctype html>\n<html lang=en>\n<title>Redirecting...</title>\n<h1>Redirecting...</h1>\n"
        "<p>You should be redirected automatically to the target URL: <a href=\"" +
        esc + "\">" + esc + "</a>. If not, click the link.\n";
    return r;
}

// set_header replaces the HTML type the constructor put in. dump() throws when a string in the
// value isn't valid UTF-8, so text of unknown encoding must be converted first.
Response json_response(const json& value, int status) {
    Response r;
    r.status = status;
    r.set_header("Content-Type", "application/json");
    r.body = value.dump() + "\n";
    return r;
}

} // namespace tw::web
