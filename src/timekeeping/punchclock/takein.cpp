/*
 * Moves sealed punches from the clock's log into the database. A pass first sets the log aside as
 * a work file, then unseals its lines, checks them and inserts them in one transaction, and
 * removes the work file only after the commit. A pass that stops halfway therefore leaves the work
 * file for the next one, and the hash stored with each punch keeps a repeated line from being
 * added twice. Lines that can't be used go to a separate file, and clock keys of earlier data keys
 * are kept in memory so that older lines still open.
 */
#include "timekeeping/punchclock/takein.hpp"

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/seal.hpp"

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tw::punchclock {

namespace {

// Empty unless a test sets it. Being a function-local static, it is made on first use.
std::function<void(const std::string&)>& take_in_step() {
    static std::function<void(const std::string&)> s;
    return s;
}
// An exception from the hook passes straight through, so a test can stop a pass at a named point.
void step(const std::string& name) {
    if (take_in_step())
        take_in_step()(name);
}

// Only one pass at a time: two would share one work file.
std::mutex& pass_lock() {
    static std::mutex m;
    return m;
}

// Clock keys of replaced data keys, per database, for the rest of the process.
std::mutex& old_keys_lock() {
    static std::mutex m;
    return m;
}
// Keyed by the normalized database path; use it only while holding old_keys_lock().
std::map<std::string, std::vector<std::string>>& old_keys() {
    static std::map<std::string, std::vector<std::string>> keys;
    return keys;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "read " + p.filename().string());
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Splits at line feeds, drops a carriage return at the end and skips blank lines: "a\r\n\nb" gives
// "a" and "b". A last line without a line feed still counts, and the step to end + 1 then passes
// the size and ends the loop.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!text::strip(line).empty())
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

// A null is accepted like a missing key; text_or_empty() then reads both as empty.
bool is_text_or_absent(const nlohmann::ordered_json& r, const char* key) {
    return !r.contains(key) || r[key].is_string() || r[key].is_null();
}

std::string text_or_empty(const nlohmann::ordered_json& r, const char* key) {
    return r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : "";
}

} // namespace

// take_in() reads e, c, k and at without further checks, so their presence and types must be
// settled here: e is the employee's id, c the company's, k the kind and at the time.
bool valid_record(const nlohmann::ordered_json& r) {
    if (!r.is_object())
        return false;
    for (const char* key : {"e", "c"})
        if (!r.contains(key) || !r[key].is_number_integer())
            return false;
    if (!r.contains("k") || !r["k"].is_string() || (r["k"] != "in" && r["k"] != "out"))
        return false;
    // The text must name a real moment, not just be a string, since it is stored as punch_at
    // unchanged.
    if (!r.contains("at") || !r["at"].is_string() || !punch_moment(r["at"].get<std::string>()))
        return false;
    return is_text_or_absent(r, "dev") && is_text_or_absent(r, "ip") &&
           text_or_empty(r, "dev").size() <= 200 && text_or_empty(r, "ip").size() <= 100;
}

// Call this when the data key is replaced: lines sealed to the old public key may still be waiting
// in the log. The derived clock key is kept, not the data key itself, and a key already held isn't
// added again.
void remember_old_key(const std::string& db_path, const std::string& old_dk) {
    std::string priv = private_key(old_dk);
    std::lock_guard l(old_keys_lock());
    auto& keys = old_keys()[vault::norm(db_path)];
    for (const auto& k : keys)
        if (k == priv)
            return;
    keys.push_back(priv);
}

// Counts the lines take_in() has set aside over time; no file means none.
int unreadable_count(const std::string& db_path) {
    const fs::path p = folder(db_path) / "punches.unreadable";
    if (!fs::exists(p))
        return 0;
    return int(lines_of(read_all(p)).size());
}

Taken take_in(db::Connection& conn, const std::string& db_path, std::optional<std::string> dk) {
    // A key passed in wins; otherwise the vault is asked. With neither, the pass ends before any
    // file is touched and the punches wait in the log.
    if (!dk || dk->empty())
        dk = vault::get_key(db_path);
    if (!dk || dk->empty())
        return {};
    std::unique_lock pass(pass_lock(), std::try_to_lock);
    if (!pass.owns_lock())
        return {}; // the pass under way takes these punches in
    const fs::path dir = folder(db_path);
    const fs::path log = dir / "punches.log";
    const fs::path work = dir / "punches.importing";
    {
        // Held only while the log is set aside. Unsealing and database work come after its
        // release, so they keep nobody waiting for the folder.
        std::lock_guard hold(folder_lock());
        if (fs::exists(log)) {
            // A work file already here was left by a pass that didn't finish. Renaming the log
            // over it would lose its lines, so the log is added to its end instead.
            if (!fs::exists(work)) {
                fs::rename(log, work);
                atomic_file::sync_folder(dir);
                step("moved");
            } else {
                // The work file is forced to disk before the log goes: a power cut between the
                // two leaves both copies, never neither; the line hash keeps them single.
                append_lines(work, read_all(log));
                step("appended");
                fs::remove(log);
                atomic_file::sync_folder(dir);
                step("deleted-log");
            }
        }
    }
    // Tested apart from the log, so a leftover work file is taken in even when no new punch has
    // come.
    if (!fs::exists(work))
        return {};
    // The current key is tried first, then the remembered ones. They are copied, so the lock on
    // the old keys isn't held during the inserts.
    std::vector<std::string> keys{private_key(*dk)};
    {
        std::lock_guard l(old_keys_lock());
        auto it = old_keys().find(vault::norm(db_path));
        if (it != old_keys().end())
            keys.insert(keys.end(), it->second.begin(), it->second.end());
    }
    Taken taken;
    std::vector<std::string> set_aside;
    {
        db::Transaction tx(conn);
        for (const std::string& line : lines_of(read_all(work))) {
            // The hash is of the sealed line, not the record, so a line present twice gives one
            // hash while two punches sealed separately differ.
            const std::string hash = digest::sha256_hex(text::strip(line));
            std::optional<nlohmann::ordered_json> record;
            // A wrong key shows itself as a SealError, which just leads to the next key; the
            // record stays empty when none opens the line.
            for (const auto& key : keys) {
                try {
                    record = unseal(key, line);
                    break;
                } catch (const SealError&) {
                }
            }
            // A line that doesn't open, or opens to something the clock never writes (a forged
            // or damaged line), is kept aside as read and never tried again.
            if (!record || !valid_record(*record)) {
                set_aside.push_back(line);
                continue;
            }
            const auto& r = *record;
            if (!conn.query_one("SELECT 1 FROM employees WHERE id = ? AND company_id = ?",
                                {r["e"].get<std::int64_t>(), r["c"].get<std::int64_t>()}))
                continue; // no longer that company's employee: dropped
            // An ignored insert changes no row and adds 0, so a pass that repeats finished work
            // reports only what is new.
            taken.added += tx.execute(
                "INSERT OR IGNORE INTO clock_punches (company_id, employee_id, punch_at, kind, "
                "device, ip, line_hash, source) VALUES (?, ?, ?, ?, ?, ?, ?, 'clock')",
                {r["c"].get<std::int64_t>(), r["e"].get<std::int64_t>(), r["at"].get<std::string>(),
                 r["k"].get<std::string>(), text_or_empty(r, "dev"), text_or_empty(r, "ip"), hash});
        }
        step("inserted");
        // Must come before the work file is removed: until then that file is the only copy of
        // these punches on disk.
        tx.commit();
    }
    // Wipes this pass's copies; the remembered old keys stay for later passes.
    for (auto& k : keys)
        crypto::cleanse(k);
    step("committed");
    if (!set_aside.empty()) {
        // The closing line feed makes the next batch start on a line of its own.
        append_lines(dir / "punches.unreadable", text::join(set_aside, "\n") + "\n");
        taken.unreadable = int(set_aside.size());
        step("set-aside");
    }
    // Last of all, once the punches are committed and the unusable lines are kept elsewhere.
    fs::remove(work);
    atomic_file::sync_folder(dir);
    step("done");
    return taken;
}

namespace testing {
// An empty function turns the hook off again.
void set_take_in_step(std::function<void(const std::string&)> s) {
    take_in_step() = std::move(s);
}
} // namespace testing

} // namespace tw::punchclock
