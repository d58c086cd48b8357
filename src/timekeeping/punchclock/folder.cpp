/*
 * Turns database state into the clock folder's files and gives the file helpers for reading,
 * replacing and appending to them. Publishing collects the companies with the clock on, their
 * employees' PIN tags and the registered devices into one document, and replaces clock.json only
 * once all of it has been gathered. Two locks take part: one held for the whole publish, and the
 * folder's own, taken inside it just for the file write. Readers get a fallback for a file they
 * can't use, while failed appends throw.
 */
#include "timekeeping/punchclock/folder.hpp"

#include "core/atomic_file.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/vault.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/tags.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tw::punchclock {

namespace {

// The first UTF-8 character of the text (a whole code point, never half of one).
std::string first_char(const std::string& s) {
    if (s.empty())
        return "";
    const auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte tells the length: "É" starts with 0xC3, whose top three bits are 110, so two
    // bytes are taken. The min below keeps a cut-off character within the text.
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    return s.substr(0, std::min(n, s.size()));
}

// Whole publishes one at a time: one that read first never writes last over a newer one.
std::mutex& publish_lock() {
    static std::mutex m;
    return m;
}

// Cuts the number to a whole one, as the CAST in publish's employee query does, so both agree on
// which companies have the clock on: 0.5 counts as off in each. A value with no number is off.
bool flag(const db::Row& row, const char* column) {
    auto n = db::value_number(row[column]);
    return n && static_cast<std::int64_t>(*n) != 0;
}

} // namespace

std::mutex& folder_lock() {
    static std::mutex m;
    return m;
}

fs::path folder(const std::string& db_path) {
    // Made absolute first, so a bare "app.db" opened from /srv/tw gives /srv/tw/timeclock; its own
    // parent path would be empty.
    fs::path dir = fs::absolute(db_path).lexically_normal().parent_path() / "timeclock";
    if (!fs::is_directory(dir)) {
        fs::create_directories(dir);
        // The secret, the PIN tags and the punches: the owner's alone, like the data.
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

json read_json(const fs::path& path, const json& fallback) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fallback;
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    if (!text::valid_utf8(text))
        return fallback;
    try {
        json doc = stored_json::loads(text, 16);
        return doc.is_object() ? doc : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

void write_json(const fs::path& path, const json& doc) {
    atomic_file::write(path, stored_json::dumps(doc), atomic_file::Sync::forced, 0600, ".tmp");
}

void append_lines(const fs::path& path, std::string_view text) {
    if (text.empty())
        return;
    const std::string name = path.filename().string();
    auto fail = [&name](int fd, const char* what) {
        // Kept before close, which may set errno itself and hide the real cause.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::system_error(err, std::generic_category(), std::string(what) + " " + name);
    };
    // Has to be asked before open, since O_CREAT makes the file and the answer would then be yes
    // every time.
    const bool fresh = !fs::exists(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(fd, "open");
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(fd, "look at");
    std::string bytes;
    if (st.st_size > 0) {
        char last = '\n';
        // pread takes the offset itself, so looking at the last byte needs no seek; O_APPEND puts
        // the writes at the end in either case.
        if (::pread(fd, &last, 1, st.st_size - 1) != 1)
            fail(fd, "read");
        if (last != '\n')
            bytes = "\n";
    }
    bytes.append(text);
    std::string_view rest(bytes);
    while (!rest.empty()) {
        // A write may take only part of the bytes: if 300 of 500 go out, the loop comes round with
        // the other 200. An interrupted call is tried again, and a result of 0 counts as a
        // failure, so the loop can't spin without progress.
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(fd, "write");
        rest.remove_prefix(std::size_t(n));
    }
    if (::fsync(fd) != 0)
        fail(fd, "sync");
    ::close(fd);
    // A new file's name lives in its folder, so the folder is synced too; otherwise a power cut
    // could lose the file although its bytes were forced out.
    if (fresh)
        atomic_file::sync_folder(path.parent_path());
}

json config(const std::string& db_path) {
    return read_json(folder(db_path) / "clock.json", json{{"on", false}});
}

json state(const std::string& db_path) {
    return read_json(folder(db_path) / "state.json", json::object());
}

std::string short_name(const std::string& first, const std::string& last) {
    const std::string f = text::strip(first);
    const std::string l = text::strip(last);
    // With no last name this is "Ann .", and the loop below strips it back to "Ann"; with "Brown"
    // it goes from "Ann B." to "Ann B", and the full stop is put back at the end.
    std::string s = text::strip(f + " " + first_char(l) + ".");
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    if (!l.empty())
        s += ".";
    return s;
}

Published publish(db::Connection& conn, const std::string& db_path, std::optional<std::string> dk) {
    // Taken before the first read and held to the end, so the order of the reads is also the order
    // of the writes.
    std::lock_guard whole(publish_lock());
    if (!dk || dk->empty())
        dk = vault::get_key(db_path);
    if (!dk || dk->empty())
        return {};
    json companies = json::object();
    bool devices_only = false;
    std::vector<std::int64_t> on_ids;
    for (const db::Row& c : conn.query("SELECT id, name, tz_name, clock_on, clock_devices_only "
                                       "FROM companies ORDER BY id")) {
        if (!flag(c, "clock_on"))
            continue;
        const std::int64_t id = c.integer("id");
        on_ids.push_back(id);
        std::string tz = c.text("tz_name");
        companies[std::to_string(id)] = {{"name", c.text("name")},
                                         {"tz", tz.empty() ? std::string(DEFAULT_ZONE) : tz}};
        // One setting for the whole file: a single company with the clock on and this flag set
        // turns it on for them all.
        devices_only = devices_only || flag(c, "clock_devices_only");
    }
    const std::string secret = pin_secret(conn);
    Published out;
    json people = json::object();
    if (!on_ids.empty()) {
        std::map<std::string, std::vector<std::int64_t>> holders;
        for (const db::Row& e :
             conn.query("SELECT e.id, e.company_id, e.first_name, e.last_name, e.clock_pin "
                        "FROM employees e JOIN companies c ON c.id = e.company_id "
                        "WHERE e.active = 1 AND COALESCE(e.clock_pin, '') <> '' "
                        "AND CAST(COALESCE(c.clock_on, 0) AS INTEGER) <> 0 ORDER BY e.id")) {
            const std::string tag = pin_tag(secret, e.text("clock_pin"));
            // Each holder is noted, while people keeps just the last one for a tag. If employees 4
            // and 9 give the same tag, people holds 9 until the loop below erases it and reports
            // both ids. Tags are compared across companies, not within one.
            holders[tag].push_back(e.integer("id"));
            people[tag] = {{"e", e.integer("id")},
                           {"c", e.integer("company_id")},
                           {"n", short_name(e.text("first_name"), e.text("last_name"))}};
        }
        // A PIN two people hold (data from before its check) punches neither of them: it would
        // otherwise record one person's hours under the other's name.
        for (const auto& [tag, ids] : holders)
            if (ids.size() > 1) {
                people.erase(tag);
                out.shared_pins.insert(out.shared_pins.end(), ids.begin(), ids.end());
            }
    }
    json devices = json::object();
    std::string raw = db::get_setting(conn, DEVICES_KEY);
    // A registry that is no record, or a device without a text name, throws here, before the file
    // is touched, so the clock.json already there stays in use.
    json reg = stored_json::loads(raw.empty() ? "{}" : raw, 16);
    if (!reg.is_object())
        throw std::runtime_error("the clock devices setting is not a record");
    for (auto& [key, value] : reg.items()) {
        if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
            throw std::runtime_error("a clock device has no name");
        devices[key] = value["name"];
    }
    // Written even when no company has the clock on: "on" is then false and companies and people
    // are empty, which is how switching off the last clock reaches the file.
    json doc = {{"on", !on_ids.empty()},
                {"secret", secret},
                {"pub", public_b64(*dk)},
                {"companies", companies},
                {"devices_only", devices_only},
                {"devices", devices},
                {"people", people},
                {"written", local_time::now("%Y-%m-%dT%H:%M:%S")}};
    const fs::path dir = folder(db_path);
    {
        // The database work is over by now, so the folder's other writers wait for this one file
        // write only.
        std::lock_guard hold(folder_lock());
        write_json(dir / "clock.json", doc);
    }
    out.written = true;
    return out;
}

} // namespace tw::punchclock
