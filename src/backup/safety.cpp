/*
 * Picks the local backup folder, writes labelled backups into it and clears away half-written
 * files. safety_backup builds the backup first, then asks local_dir for the folder and hands both
 * to save_local, which drops stale parts and writes under one lock for the process. Errors travel
 * up as exceptions, and failure_reason turns them into text with the folder shortened by
 * shown_dir. The clean-ups tell a leftover from a write under way differently: remove_stale_parts
 * goes by age, while remove_unfinished looks at no age and so must run before a write starts.
 */
#include "backup/safety.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "core/lexical_path.hpp"
#include "store/secretbox.hpp"

namespace tw::backup {

namespace fs = std::filesystem;

namespace {

// Plain ASCII ranges, so the locale has no say and each byte of an accented UTF-8 letter counts as
// a character to replace.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    const auto a = s.find_first_not_of(blanks);
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Whether `name` (without ".part") is a backup's or a safety backup's: a backup name, a safety
// label and "-" in front of one, or a restore's safety backup.
bool backup_or_safety(const std::string& name) {
    if (!name.ends_with(".zip"))
        return false;
    // The prefix is enough here; what follows it isn't checked.
    if (name.starts_with(SAFETY_PREFIX) || name.starts_with(OLD_SAFETY_PREFIX))
        return true;
    // A label may hold hyphens itself, so where it ends can't be known: the whole name is tried
    // first, then what follows each later hyphen. For "before-import-" and a backup name, that is
    // the whole, "import-..." and then the backup name.
    for (std::size_t at = 0; at != std::string::npos; at = name.find('-', at + 1))
        if (is_backup_name(std::string_view(name).substr(at == 0 ? 0 : at + 1)))
            return true;
    return false;
}

} // namespace

std::string default_dir() {
    if (const char* env = std::getenv("PAYROLL_BACKUP_DIR"); env && *env)
        return env;
    // Without HOME, the account's own home folder, never the folder the program was started in.
    const fs::path docs = fs::path(lexical_path::home()) / "Documents";
    std::error_code ec;
    // symlink_status doesn't follow links, so even a broken link under the new name counts as
    // present. The old folder is used only when nothing has the new name; a status that can't be
    // read gives the new folder.
    if (fs::is_directory(docs / OLD_DEFAULT_FOLDER, ec) &&
        fs::symlink_status(docs / DEFAULT_FOLDER, ec).type() == fs::file_type::not_found)
        return (docs / OLD_DEFAULT_FOLDER).string();
    return (docs / DEFAULT_FOLDER).string();
}

std::string local_dir(const std::map<std::string, std::string>& settings) {
    auto it = settings.find("backup_local_dir");
    const std::string chosen = it == settings.end() ? "" : trimmed(it->second);
    return chosen.empty() ? default_dir() : chosen;
}

std::string shown_dir(const std::string& folder) {
    const char* home_env = std::getenv("HOME");
    std::string home = home_env ? home_env : "";
    // A HOME of "/home/u/" loses its slash here, or the tests below would miss "/home/u/Backups".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty() || home == "/")
        return folder;
    if (folder == home)
        return "~";
    // The next character must be a slash: with the home "/home/user", the folder "/home/user2"
    // would otherwise be shown as "~2".
    if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
        folder[home.size()] == '/')
        return "~" + folder.substr(home.size());
    return folder;
}

// "Before import: May/June" gives "Before-import-May-June": the colon adds a hyphen, and the blank
// after it adds none because the text already ends in one.
std::string label_part(const std::string& label) {
    std::string out;
    for (char c : label) {
        if (name_char(c))
            out += c;
        else if (out.empty() || out.back() != '-')
            out += '-';
    }
    const auto a = out.find_first_not_of('-');
    out = a == std::string::npos ? "" : out.substr(a, out.find_last_not_of('-') - a + 1);
    // Only ASCII is left by now, so a cut at 40 bytes can't split a character.
    out = out.substr(0, 40);
    return out.empty() ? "safety" : out;
}

std::string safety_backup(db::Connection& conn, const std::string& db_path,
                          const std::string& label) {
    const auto settings = db::all_settings(conn);
    // The extra passphrase, like every backup; one that won't open leaves the backup without it
    // (it still opens with the password or the Recovery Key).
    std::string passphrase;
    if (auto it = settings.find("backup_passphrase_enc");
        it != settings.end() && !it->second.empty()) {
        try {
            passphrase = secretbox::decrypt(conn, it->second);
        } catch (const std::exception&) {
            passphrase.clear();
        }
    }
    // Built before the folder is touched: a locked program writes nothing.
    const Built built = passphrase.empty() ? build(db_path) : build(db_path, passphrase);
    const fs::path folder = local_dir(settings);
    // filesystem_error derives from system_error, so it has to be caught first; it already carries
    // its path and goes on unchanged. The other errors get the folder attached, which
    // failure_reason reads back through path1().
    try {
        // Numbered when the name is taken: an earlier safety backup of the same second stays.
        return save_local(Built{label_part(label) + "-" + built.file_name, built.bytes, json()},
                          folder.string());
    } catch (const fs::filesystem_error&) {
        throw;
    } catch (const std::system_error& e) {
        // The crash-safe writer's error names the file only inside its text; the callers show
        // the system's reason and the folder.
        throw fs::filesystem_error(e.what(), folder, e.code());
    }
}

std::string save_local(const Built& built, const std::string& folder) {
    static std::mutex one_at_a_time;
    fs::create_directories(folder);
    std::lock_guard hold(one_at_a_time);
    remove_stale_parts(folder);
    return save_file(built, folder);
}

// Tested from the narrower type to the wider: a filesystem_error is also a system_error, and the
// wider test first would lose its path. The code's message is used because what() mixes in the
// library's own wording.
std::string failure_reason(const std::exception& e) {
    if (dynamic_cast<const UserError*>(&e))
        return e.what();
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e))
        return f->code().message() +
               (f->path1().empty() ? "" : " (" + shown_dir(f->path1().string()) + ")");
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return s->code().message();
    return e.what();
}

int remove_unfinished(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A file called just ".zip.part" has no name in front of the ending and is left alone.
        if (!name.ends_with(UNFINISHED_SUFFIX) || name.size() == std::strlen(UNFINISHED_SUFFIX))
            continue;
        // A separate error code for each file: ec steers the loop, and one file that can't be
        // examined must not end the walk.
        std::error_code kind;
        if (fs::symlink_status(it->path(), kind).type() != fs::file_type::regular || kind)
            continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone) && !gone)
            ++removed;
    }
    return removed;
}

int remove_stale_parts(const std::string& folder, std::chrono::seconds age) {
    int removed = 0;
    const auto cut = fs::file_time_type::clock::now() - age;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Five is the length of ".part". The rest must also look like a backup's name, so a
        // partial download of another name in the same folder stays.
        if (!name.ends_with(".part") || !backup_or_safety(name.substr(0, name.size() - 5)))
            continue;
        std::error_code kind;
        if (fs::symlink_status(it->path(), kind).type() != fs::file_type::regular || kind)
            continue;
        std::error_code when;
        const auto written = fs::last_write_time(it->path(), when);
        // With the default hour, a run at 15:00 keeps what was written after 14:00. A file whose
        // time can't be read is kept too.
        if (when || written > cut)
            continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone) && !gone)
            ++removed;
    }
    return removed;
}

int remove_unfinished(db::Connection& conn) {
    return remove_unfinished(local_dir(db::all_settings(conn)));
}

} // namespace tw::backup
