/*
 * Finds, describes and changes the folder that holds the payroll data. choose() acts at once for a
 * setup run; a choice made in the running program is saved by save_choice() and carried out by
 * apply_choice() at a later start, when no copy has the files open. Both rely on move_data(),
 * which copies and checks everything before an original is renamed, and apply_choice() also on
 * keep_aside(), which renames a folder's data in place. folder_notice() weighs two data folders
 * from file sizes, database counts and what remember_other() learned at sign-in. The state shared
 * between calls is the choice record on disk and the application's map of other folders.
 */
#include "app/data_location.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/zoned_stamp.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "app/instance_lock.hpp"
#include "core/atomic_file.hpp"
#include "core/lexical_path.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "platform/browser_start.hpp"
#include "platform/file_lock.hpp"
#include "store/vault.hpp"

namespace tw::data_location {
namespace fs = std::filesystem;
namespace {

// Uses lstat, so a link that points nowhere still counts as present. The callers ask this before
// taking a name, and a rename would silently replace such a link.
bool exists_any(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, so a link to a regular file counts as a data file, while a folder or a dangling
// link doesn't.
bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join_names(const std::vector<std::string>& names, const char* empty = "") {
    if (names.empty())
        return empty;
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Gives the system's reason alone, because what() of these exceptions adds paths that the callers'
// sentences already name.
std::string os_reason(const std::exception& e) {
    if (auto* fe = dynamic_cast<const fs::filesystem_error*>(&e))
        return fe->code().message();
    if (auto* se = dynamic_cast<const std::system_error*>(&e))
        return se->code().message();
    return e.what();
}

// Tells the file failures that move_data() turns into a MoveError from other exceptions, which it
// passes on unchanged.
bool is_os_error(const std::exception& e) {
    return dynamic_cast<const fs::filesystem_error*>(&e) ||
           dynamic_cast<const std::system_error*>(&e);
}

void say_line(const Say& say, const std::string& line) {
    if (say)
        say(line);
    else
        std::printf("%s\n", line.c_str());
}

// A check given by the caller replaces the real one entirely, both the lock and the ports.
bool default_running(const IsRunning& is_running, const std::string& folder) {
    return is_running ? is_running(folder) : running(folder);
}

// An unset variable and one of blanks both give empty text, so a blank setting counts as no
// setting.
std::string strip_env(const paths::Environ& env, const std::string& name) {
    auto v = paths::env_get(env, name);
    return v ? text::strip(*v) : std::string();
}

// A missing key or a value that isn't text gives empty text, so a damaged record fails the later
// comparisons and doesn't throw.
std::string json_text(const json& record, const char* key) {
    auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The program folder's files are read by every user of the computer, hence readable by all.
constexpr mode_t SHARED_FILE = 0644;

void write_choice_record(const std::string& path, const json& record) {
    stored_json::DumpOptions opts;
    opts.indent = 1;
    atomic_file::write(path, stored_json::dumps(record, opts), atomic_file::Sync::forced,
                       SHARED_FILE, ".tmp");
}

} // namespace

// Both ends are included: 5000 to 5049 makes 50 ports.
std::vector<int> PORTS() {
    std::vector<int> ports;
    for (int p = 5000; p <= 5049; ++p)
        ports.push_back(p);
    return ports;
}

bool lock_held(const std::string& path) {
    return file_lock::held_elsewhere(path);
}

std::optional<json> probe_port(int port, std::chrono::milliseconds timeout) {
    return instance_lock::probe(port, timeout);
}

// Looks for a running copy in two ways. The lock file answers first and without the network; then
// each port is asked which data it serves. Only an answer with the hash of this folder's
// payroll.db counts, so a copy working on another folder doesn't block this one. With `check_lock`
// false the ports alone decide.
bool running(const std::string& folder, const Probe& probe,
             const std::optional<std::vector<int>>& ports, bool check_lock) {
    if (check_lock && lock_held(lexical_path::join(folder, instance_lock::LOCK_FILE)))
        return true;
    std::string wanted = instance_lock::data_hash(lexical_path::join(folder, "payroll.db"));
    for (int port : ports ? *ports : PORTS()) {
        auto answer = probe ? probe(port) : probe_port(port);
        // Silence, or an answer that isn't a filled object, says nothing about this folder, so the
        // search goes on to the next port.
        if (!answer || !answer->is_object() || answer->empty())
            continue;
        auto data = answer->find("data");
        if (data != answer->end() && data->is_string() && data->get<std::string>() == wanted)
            return true;
    }
    return false;
}

// Lists what a move takes along, regular files only: the data files with the database's side files
// right after it, then the extra files, then the sorted copies made before upgrades. A missing
// folder gives an empty list. files_of() is the narrower list, without the extras and the copies.
std::vector<std::string> data_names(const std::string& folder) {
    std::vector<std::string> names;
    if (!is_dir(folder))
        return names;
    auto add = [&](const std::string& n) {
        if (is_regular(lexical_path::join(folder, n)))
            names.push_back(n);
    };
    for (const auto& name : paths::DATA_FILES) {
        add(name);
        if (name == "payroll.db")
            for (const auto& s : paths::SIDE_SUFFIXES)
                add(name + s);
    }
    for (const auto& e : EXTRA_FILES)
        add(e);
    std::vector<std::string> copies;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing; the scan just ends with the
    // copies found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        // The prefix has 18 characters and the ending 4, so 22 is the shortest name that holds
        // both: "payroll.db.before-.bak" just passes.
        if (n.starts_with("payroll.db.before-") && n.ends_with(".bak") && n.size() >= 22 &&
            is_regular(lexical_path::join(folder, n)))
            copies.push_back(n);
    }
    std::sort(copies.begin(), copies.end());
    names.insert(names.end(), copies.begin(), copies.end());
    return names;
}

// Returns the checksum as 64 lowercase hex digits. The file is read in blocks of 1 MiB, so a large
// database never has to fit in memory. A failure to open or read throws a system_error that
// carries the path, which move_data() reports as a failed copy.
std::string sha256(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> block(1048576);
    for (;;) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            // A signal can interrupt a read without anything being wrong with the file, so the
            // read is tried again.
            if (errno == EINTR)
                continue;
            // Kept before close(), which may set errno to something else.
            int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), path);
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.data(), std::size_t(n));
    }
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half of the byte first: 0xA7 is written as "a7".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Compares folder keys and not the raw text; the map of other folders is indexed by the same keys.
bool same(const std::string& a, const std::string& b) {
    return paths::folder_key(a) == paths::folder_key(b);
}

// Failures are ignored on purpose: the list may name a temporary file that was never created.
void remove_paths(const std::vector<std::string>& list) {
    for (const auto& p : list)
        ::unlink(p.c_str());
}

// Moves the data in stages, so that a reported failure leaves `src` as it was: check that nobody
// uses it, copy each file under a temporary name, compare each copy, give the copies their real
// names, run `after_copy`, and only then rename the originals. A MoveError or file error up to and
// including `after_copy` removes the copies again. Originals are renamed, never deleted. Returns
// the names moved, without any suffix.
std::vector<std::string> move_data(const std::string& src, const std::string& dest,
                                   const Copy& copy, const IsRunning& is_running, const Say& say,
                                   const std::function<void()>& after_copy) {
    std::vector<std::string> names = is_dir(src) ? data_names(src) : std::vector<std::string>{};
    if (std::find(names.begin(), names.end(), "payroll.db") == names.end())
        throw MoveError("There is no payroll.db in " + src + ". Nothing was moved.");
    // The target is asked about only when it holds data, since otherwise no copy can be working on
    // a database there.
    bool in_use = default_running(is_running, src);
    if (!in_use && paths::has_data(dest))
        in_use = default_running(is_running, dest);
    if (in_use)
        throw Running(
            "Tallyworth is running. Click Quit at the top of a page, then Quit Tallyworth (or "
            "close its window), then try again. Nothing was moved.");
    // These leftovers belong to a step that the next sign-in finishes in this folder. Moving the
    // data before that would part the step from its files, so the user has to sign in first.
    std::vector<std::string> interrupted;
    for (const auto& n : INTERRUPTED)
        if (exists_any(lexical_path::join(src, n)))
            interrupted.push_back(n);
    if (!interrupted.empty())
        throw MoveError(
            "Sign in once first so Tallyworth can finish an interrupted step, then move the "
            "data. (" +
            join_names(interrupted) + " found in " + src + ".) Nothing was moved.");
    // An extra file that the target already has stays as it is there, and the source's one is
    // neither copied nor renamed. Left in the list, it would stop the whole move at the check for
    // taken names below.
    std::erase_if(names, [&](const std::string& n) {
        return std::find(EXTRA_FILES.begin(), EXTRA_FILES.end(), n) != EXTRA_FILES.end() &&
               exists_any(lexical_path::join(dest, n));
    });
    if (paths::has_data(dest))
        throw Conflict("There is already Tallyworth data in " + dest + ", and there is data in " +
                       src +
                       " too. Nothing was moved or replaced. Keep the folder you want, rename the "
                       "payroll.db (and payroll.vault) of the other one, and try again.");
    try {
        fs::create_directories(dest);
    } catch (const fs::filesystem_error& e) {
        throw MoveError("The folder " + dest + " could not be made (" + e.code().message() +
                        "). Nothing was moved.");
    }

    // Holds one entry for each name, in the same order as `names`: first the temporary path, later
    // the final one. This is what a failure deletes, so a file that was in the target beforehand
    // must never get in here.
    std::vector<std::string> cleanup;
    std::vector<std::pair<std::string, std::string>> stale_set_aside;
    try {
        for (const auto& n : names) {
            std::string target = lexical_path::join(dest, n);
            // An occupied name stops the move before its path enters `cleanup`, so undoing can't
            // delete the file that was there.
            if (exists_any(target))
                throw Conflict(n + " is already in " + dest + ". Nothing was moved or replaced.");
            std::string temp = target + TMP_SUFFIX;
            // Added before the copying starts, so a half-written copy is removed too.
            cleanup.push_back(temp);
            if (copy)
                copy(lexical_path::join(src, n), temp);
            else
                paths::copy2(lexical_path::join(src, n), temp);
            // A size that differs settles it without reading either file; equal sizes still need
            // equal checksums.
            auto src_size = fs::file_size(lexical_path::join(src, n));
            auto copy_size = fs::file_size(temp);
            if (src_size != copy_size || sha256(temp) != sha256(lexical_path::join(src, n)))
                throw MoveError(
                    "The copy of " + n + " in " + dest +
                    " is not the same as the original (size or checksum). Nothing was moved.");
        }
        // A journal or log left in the target without its database would be replayed into the
        // copied one: set it aside before the copies take their names.
        std::string stamp = local_time::now("%Y%m%d-%H%M%S");
        // A side file that is itself being moved is skipped: the loop above has shown that its
        // name is free in the target.
        for (const auto& s : paths::SIDE_SUFFIXES) {
            std::string n = "payroll.db" + s;
            std::string stale = lexical_path::join(dest, n);
            if (std::find(names.begin(), names.end(), n) != names.end() || !exists_any(stale))
                continue;
            std::string aside = stale + KEPT_SUFFIX + stamp;
            fs::rename(stale, aside);
            stale_set_aside.emplace_back(stale, aside);
        }
        // Starts only after every copy has passed its check, so a bad last file can't leave a
        // mixed set under the real names.
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string target = lexical_path::join(dest, names[i]);
            fs::rename(target + TMP_SUFFIX, target);
            // The temporary name no longer exists, so undoing must now delete the final one.
            cleanup[i] = target;
        }
        // Runs inside the try while the originals still have their names. choose() writes the
        // location file here, so if that fails the copies go and the old folder stays in use.
        if (after_copy)
            after_copy();
    } catch (const std::exception& e) {
        bool move_error = dynamic_cast<const MoveError*>(&e) != nullptr;
        if (!move_error && !is_os_error(e))
            throw;
        // The copies go first, then the files set aside get their names back, so an old journal
        // never lies beside the copied database.
        remove_paths(cleanup);
        for (auto it = stale_set_aside.rbegin(); it != stale_set_aside.rend(); ++it)
            ::rename(it->second.c_str(), it->first.c_str());
        if (move_error)
            throw;
        throw MoveError("The data could not be copied to " + dest + " (" + os_reason(e) +
                        "). Nothing was moved; your data is still in " + src + ".");
    }

    // The move stands from here on. An original that can't be renamed is only reported, because
    // the data is already complete in the target.
    std::vector<std::string> kept;
    for (const auto& n : names) {
        std::string original = lexical_path::join(src, n);
        std::error_code ec;
        fs::rename(original, original + MOVED_SUFFIX, ec);
        if (ec)
            say_line(say, "Note: " + n + " in " + src + " could not be renamed (" + ec.message() +
                              "); it is no longer used.");
        else
            kept.push_back(n + MOVED_SUFFIX);
    }
    say_line(say, "Your payroll data was moved to " + dest +
                      " and checked (same size and SHA-256 checksum).");
    say_line(say, "The originals are kept in " + src + " as: " + join_names(kept, "(none)"));
    say_line(say, "Delete them once Tallyworth has started fine from the new folder.");
    return names;
}

// Turns the choice into a real folder. "me" falls back to AppData\Local under the home folder when
// LOCALAPPDATA isn't set. Another word throws invalid_argument, which isn't one of the errors
// meant for the user.
std::string target_dir(const std::string& choice, const paths::Environ* environ) {
    paths::Environ holder;
    // `holder` keeps the process's environment alive for the reference when the caller gave none;
    // the same pattern recurs below.
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    if (choice == "everyone")
        return paths::shared_data_dir(&env);
    if (choice == "me") {
        auto base = paths::env_get(env, "LOCALAPPDATA");
        std::string b =
            base ? *base
                 : lexical_path::join(lexical_path::join(lexical_path::home(), "AppData"), "Local");
        return lexical_path::join(b, FOLDER);
    }
    throw std::invalid_argument("choice must be 'everyone' or 'me'");
}

// Keeps the variable's name and not its value, so for "me" the one line in the location file can
// stand for a different folder for each Windows user. Words other than "everyone" get the personal
// form; choose() has them refused by target_dir() first.
std::string stored_text(const std::string& choice) {
    if (choice == "everyone")
        return std::string("%ProgramData%\\") + paths::COMPANY + "\\" + FOLDER;
    return std::string("%LOCALAPPDATA%\\") + FOLDER;
}

// Replaces the whole location file with a comment line and the given text, and returns its path.
// The shared mode lets every user of the computer read it.
std::string write_location(const std::string& prog_dir, const std::string& text) {
    std::string target = paths::location_file(prog_dir);
    atomic_file::write(target,
                       "# Where Tallyworth keeps its data (chosen in Setup.bat; run Setup.bat "
                       "/location to change).\n" +
                           text + "\n",
                       atomic_file::Sync::forced, SHARED_FILE, ".tmp");
    return target;
}

bool grant_users(const std::string&, const std::string& platform) {
    // The Users-group grant is a Windows folder right; other systems keep the folder as made.
    (void)platform;
    return false;
}

// Makes the choice take effect at once: finds where the data is now, makes the target, and then
// either only writes the location or moves the data and writes it on the way. Returns the target
// folder. Failures the user can act on come as MoveError or Running.
std::string choose(const std::string& choice, const std::string& prog_dir_arg,
                   const paths::Environ* environ, const Copy& copy, const IsRunning& is_running,
                   const std::function<bool(const std::string&)>& grant, const Say& say,
                   const std::string& platform_arg,
                   const std::function<bool(const std::string&, const std::string&)>& confirm) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    std::string prog_dir = prog_dir_arg.empty() ? paths::program_dir() : prog_dir_arg;
    std::string platform = platform_arg.empty() ? "linux" : platform_arg;
    // This variable overrides the location file, so a move would leave the program looking
    // elsewhere.
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty())
        throw MoveError(
            "The setting PAYROLL_DATA_DIR (" + *paths::env_get(env, "PAYROLL_DATA_DIR") +
            ") decides where the data is, so this choice would have no effect. Remove that "
            "setting first.");
    std::string dest = target_dir(choice, &env);
    std::string line = stored_text(choice);
    auto chosen = paths::chosen_dir(prog_dir, &env);
    // Without an earlier choice the data is taken to be in the program folder.
    std::string src = chosen ? *chosen : prog_dir;
    // Older folders are searched only when neither the current folder nor the target has data, so
    // a find can never compete with data in use.
    if (!paths::has_data(src) && !paths::has_data(dest)) {
        paths::Options o;
        o.environ = &env;
        o.prog_dir = prog_dir;
        o.platform = platform;
        auto found = paths::found_data_dirs(o, {dest});
        if (!found.empty()) {
            say_line(say, "Found Tallyworth data from an earlier version in " + found[0] + ".");
            // Without a `confirm` function the found data is taken unasked. After a refusal `src`
            // still has no data, so only the location gets written below.
            if (!confirm || confirm(found[0], dest))
                src = found[0];
            else
                say_line(say, "It was left where it is.");
        }
    }
    try {
        fs::create_directories(dest);
    } catch (const fs::filesystem_error& e) {
        throw MoveError("The folder " + dest + " could not be made (" + e.code().message() +
                        "). Nothing was moved.");
    }
    if (choice == "everyone") {
        // Failing to open the folder to other users is no reason to stop; the user gets a note and
        // the choice goes on.
        try {
            bool ok = grant ? grant(dest) : grant_users(dest, platform);
            if (!ok && platform.starts_with("win"))
                say_line(say, "Note: other Windows users may not be able to change the data in " +
                                  dest + " (Users could not be given permission to change it).");
        } catch (const std::exception& e) {
            say_line(say, "Note: other Windows users may not be able to change the data in " +
                              dest + " (" + e.what() + ").");
        }
    }
    // With the same folder on both sides, or nothing to take along, writing the location is the
    // whole job. Data already in the target is simply used from now on.
    if (same(src, dest) || !paths::has_data(src)) {
        write_location(prog_dir, line);
        if (same(src, dest))
            say_line(say, "Tallyworth keeps its data in " + dest + " (no change).");
        else if (paths::has_data(dest))
            say_line(say, "Tallyworth will use the data already in " + dest + ".");
        else
            say_line(say, "Tallyworth will keep its data in " + dest + ".");
        return dest;
    }
    // The location is written once the checked copies are in place and before the originals are
    // renamed, so it never names a folder whose copy is incomplete.
    move_data(src, dest, copy, is_running, say, [&] { write_location(prog_dir, line); });
    return dest;
}

std::string describe(const std::string& prog_dir_arg, const paths::Environ* environ) {
    std::string prog_dir = prog_dir_arg.empty() ? paths::program_dir() : prog_dir_arg;
    if (auto c = paths::chosen_dir(prog_dir, environ)) {
        std::string text = "Tallyworth keeps its data in " + *c + ".";
        if (auto w = paths::location_warning(prog_dir, environ))
            text += "\n" + *w;
        return text;
    }
    return "Tallyworth keeps its data in its program folder (" + prog_dir + ").";
}

std::string choice_file(const std::string& prog_dir) {
    return lexical_path::join(prog_dir.empty() ? paths::program_dir() : prog_dir, CHOICE_FILE);
}

// Reads the saved choice. A missing, unreadable or malformed file and an unknown action all count
// as no choice, so a damaged record can't keep the program from starting. "failed" is let through
// as well, so that the notice can still show what went wrong.
std::optional<json> pending_choice(const std::string& prog_dir) {
    try {
        std::ifstream in(choice_file(prog_dir), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        if (!text::valid_utf8(ss.str()))
            return std::nullopt;
        json record = stored_json::loads(ss.str());
        if (!record.is_object())
            return std::nullopt;
        std::string action = json_text(record, "action");
        if (std::find(ACTIONS.begin(), ACTIONS.end(), action) == ACTIONS.end() &&
            action != "failed")
            return std::nullopt;
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

// Without an action it deletes the record, and a record already gone is fine. Otherwise it stores
// both folders with the action, so that apply_choice() can tell whether they are still the ones
// the user saw.
void save_choice(const std::optional<std::string>& action, const std::string& literal,
                 const std::string& real, const std::string& prog_dir) {
    std::string target = choice_file(prog_dir);
    if (!action) {
        ::unlink(target.c_str());
        return;
    }
    json record;
    record["action"] = *action;
    record["literal"] = literal;
    record["real"] = real;
    // With its offset from UTC: it is written before any company's clock is set and read (and
    // shown) later on one.
    record["chosen_at"] = zoned_stamp::now();
    write_choice_record(target, record);
}

std::vector<std::string> files_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& name : paths::DATA_FILES) {
        if (is_regular(lexical_path::join(folder, name)))
            names.push_back(name);
        if (name == "payroll.db")
            for (const auto& s : paths::SIDE_SUFFIXES)
                if (is_regular(lexical_path::join(folder, name + s)))
                    names.push_back(name + s);
    }
    return names;
}

// Renames a folder's data files in place, all or none, and returns the new names. The names end in
// a time stamp, so sets kept at different times can stand side by side. The caller may give the
// stamp. A folder without data gives an empty list.
std::vector<std::string> keep_aside(const std::string& folder, const IsRunning& is_running,
                                    const Say& say, const std::string& stamp_arg) {
    if (default_running(is_running, folder))
        throw Running(
            "Tallyworth is running. Click Quit at the top of a page, then Quit Tallyworth (or "
            "close its window), then start it again. Nothing was changed.");
    std::string stamp = stamp_arg.empty() ? local_time::now("%Y%m%d-%H%M%S") : stamp_arg;
    std::vector<std::string> renamed;
    std::vector<std::string> done;
    for (const auto& n : files_of(folder)) {
        std::string from = lexical_path::join(folder, n);
        std::string to = from + KEPT_SUFFIX + stamp;
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            // Files renamed before the failing one get their names back, last one first, so the
            // database is never parted from its side files or vault.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                std::string back = lexical_path::join(folder, *it);
                ::rename((back + KEPT_SUFFIX + stamp).c_str(), back.c_str());
            }
            throw MoveError(n + " in " + folder + " could not be renamed (" + ec.message() +
                            "). Nothing was changed.");
        }
        done.push_back(n);
        renamed.push_back(n + KEPT_SUFFIX + stamp);
    }
    say_line(say, "The data in " + folder + " is kept, renamed: " + join_names(renamed, "(none)"));
    return renamed;
}

// Fresh means an age from zero up to the limit, both included. A stamp one second ahead of `now`
// gives -1 and is refused, as is one that can't be read.
bool choice_is_fresh(const json& record, std::optional<std::time_t> now) {
    // A record written before the stamp carried its offset reads on this computer's clock.
    auto t = local_time::local_moment(json_text(record, "chosen_at"));
    if (!t)
        return false;
    double age = std::difftime(now ? *now : tw::clock::seconds_now(), *t);
    return age >= 0 && age <= CHOICE_MAX_AGE_HOURS * 3600.0;
}

// Carries out the choice saved earlier and answers true only when it was done. An outdated record
// is deleted, one blocked by a running copy stays for the next start, and one that failed is
// marked so. Problems of the move are told through `say` and not thrown.
bool apply_choice(const std::string& prog_dir, const paths::Environ* environ,
                  const IsRunning& is_running, const Say& say, const Copy& copy,
                  std::optional<std::time_t> now) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    auto record = pending_choice(prog_dir);
    // A failed choice isn't tried again at each start; it waits until the user chooses anew.
    if (!record || json_text(*record, "action") == "failed")
        return false;
    auto check = paths::location_check(prog_dir, &env);
    // The record holds only for the two folders it was made for. If either has changed since, it
    // is dropped without a word.
    if (!check.literal || !same(*check.literal, json_text(*record, "literal")) ||
        !same(check.real.value_or(""), json_text(*record, "real"))) {
        save_choice(std::nullopt, "", "", prog_dir);
        return false;
    }
    // Deleted before the message, so the user hears of the expired choice once.
    if (!choice_is_fresh(*record, now)) {
        save_choice(std::nullopt, "", "", prog_dir);
        const std::string when = json_text(*record, "chosen_at");
        const std::string said =
            when.empty() ? std::string("an unknown date") : local_time::shown_local_stamp(when);
        say_line(say,
                 "A data folder choice made on " + said +
                     " was not carried out because it is more than " +
                     std::to_string(CHOICE_MAX_AGE_HOURS) +
                     " hours old. Nothing was changed. If Tallyworth still shows two data folders, "
                     "choose again on the Dashboard.");
        return false;
    }
    const std::string real = *check.real, literal = *check.literal;
    std::string action = json_text(*record, "action");
    try {
        if (action == "use_real") {
            say_line(say,
                     "Using your payroll data in " + real + " (your choice on the Dashboard).");
            // Moving nothing is enough here: the data in `real` stays, and the copy in `literal`
            // gives up its names.
            keep_aside(literal, is_running, say);
        } else if (action == "move") {
            say_line(say,
                     "Moving your payroll data to " + real + " (your choice on the Dashboard).");
            move_data(literal, real, copy, is_running, say);
        } else {
            say_line(
                say,
                "Moving your payroll data from " + literal + " to " + real +
                    "; the data that was there is kept, renamed (your choice on the Dashboard).");
            // Asked before anything is renamed, because keep_aside() asks only about `real`.
            if (default_running(is_running, literal))
                throw Running("Tallyworth is running. Nothing was changed.");
            std::string stamp = local_time::now("%Y%m%d-%H%M%S");
            // move_data() refuses a target that has data, so the data in `real` has to step aside
            // first.
            auto aside = keep_aside(real, is_running, say, stamp);
            try {
                move_data(literal, real, copy, is_running, say);
            } catch (const MoveError&) {
                // The move left `real` without its copies, so the data set aside takes its old
                // names back and both folders are as before.
                for (const auto& n : aside) {
                    std::string from = lexical_path::join(real, n);
                    // Cuts the suffix and stamp off. The search starts after the folder's own
                    // text, so a folder whose name contains the suffix isn't cut short.
                    std::string to = from.substr(0, from.find(KEPT_SUFFIX, real.size()));
                    ::rename(from.c_str(), to.c_str());
                }
                throw;
            }
        }
    } catch (const Running& e) {
        // Nothing was changed and the cause passes by itself, so the record stays as it is.
        say_line(say, std::string(e.what()) + " The choice is kept for the next start.");
        return false;
    } catch (const MoveError& e) {
        say_line(say, e.what());
        (*record)["action"] = "failed";
        (*record)["error"] = e.what();
        // Keeps the reason with the record, where folder_notice() picks it up as the pending
        // choice.
        write_choice_record(choice_file(prog_dir), *record);
        return false;
    }
    // Removed only after success; left in place, the choice would be acted on again at the next
    // start.
    save_choice(std::nullopt, "", "", prog_dir);
    return true;
}

std::string mdy_ts(double ts) {
    // Filters out values that a time_t or a calendar can't sensibly hold. The test comes before
    // the cast, which is undefined for numbers out of range.
    if (!std::isfinite(ts) || std::fabs(ts) > 1e14)
        return "";
    // On the company's clock, as every date and time the pages show.
    return local_time::at(static_cast<std::time_t>(ts), "%m/%d/%Y");
}

// Describes a folder's database without opening it: total size and latest change of payroll.db and
// its side files. The side files count because recent work may still be in them and not yet in the
// database file.
json file_facts(const std::string& folder) {
    long long size = 0;
    double mtime = 0;
    bool any = false;
    try {
        for (const auto& n : files_of(folder)) {
            // Leaves out the other data files, such as the vault, which say nothing about how much
            // payroll there is.
            if (!n.starts_with("payroll.db"))
                continue;
            struct stat st {};
            std::string p = lexical_path::join(folder, n);
            if (::stat(p.c_str(), &st) != 0)
                throw std::system_error(errno, std::generic_category(), p);
            size += st.st_size;
            double t = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
            mtime = any ? std::max(mtime, t) : t;
            any = true;
        }
    } catch (const std::system_error&) {
        any = false;
    }
    // Reached when there was no file to count or one vanished between the listing and the stat.
    // The partial sums are dropped and payroll.db alone is tried once more.
    if (!any) {
        size = 0;
        mtime = 0;
        struct stat st {};
        std::string db = lexical_path::join(folder, "payroll.db");
        if (::stat(db.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            size = st.st_size;
            mtime = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        }
    }
    char buf[64];
    // 104858 bytes is the first whole number above a tenth of a MiB, so sizes from there on read
    // "0.1 MB" or more. One byte less, 104857, reads "102 KB". Below that the figure is rounded
    // but never under 1, so an empty file reads "1 KB".
    if (size >= 104858)
        std::snprintf(buf, sizeof buf, "%.1f MB", double(size) / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%d KB",
                      std::max(1, int(std::nearbyint(double(size) / 1024.0))));
    json facts;
    facts["folder"] = folder;
    facts["size"] = size;
    facts["size_text"] = buf;
    facts["changed"] = mdy_ts(mtime);
    facts["mtime"] = mtime;
    return facts;
}

// Answers the pair (real, literal), in that order, when the open database lies in the folder whose
// name was taken literally from the location file; otherwise nothing. An empty path and an
// in-memory database lie in no folder.
std::optional<std::pair<std::string, std::string>>
in_literal(const std::string& db_path, const paths::Environ* environ, const std::string& prog_dir) {
    auto check = paths::location_check(prog_dir, environ);
    if (!check.literal || db_path.empty() || db_path == ":memory:")
        return std::nullopt;
    // Made absolute first, so a relative database path compares correctly.
    if (!same(lexical_path::dirname(lexical_path::abspath(db_path)), *check.literal))
        return std::nullopt;
    return std::make_pair(*check.real, *check.literal);
}

// Builds the Dashboard's notice about two data folders from figures alone, without opening a
// database. `case` is "move" when only the folder in use has data, "use_real" when that one looks
// almost empty and the other doesn't, and "choose" when the program can't tell. The caller gives
// the figures of the open database; those of the other folder come from the cache.
std::optional<json> folder_notice(const std::string& db_path, const json& cur_figures,
                                  const json* other_cache, const std::string& prog_dir,
                                  const paths::Environ* environ) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    // With either variable set, the location file doesn't decide where the data is, so there is
    // nothing to settle.
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty() || paths::env_get(env, "PAYROLL_DB"))
        return std::nullopt;
    auto folders = in_literal(db_path, &env, prog_dir);
    if (!folders)
        return std::nullopt;
    const auto& [real, literal] = *folders;
    json cur = file_facts(literal);
    // Figures read from the database are laid over the file facts and win where both have a key.
    for (const auto& [k, v] : cur_figures.items())
        cur[k] = v;
    json pending = nullptr;
    // A saved choice is shown only if it was made for these same two folders.
    if (auto pend = pending_choice(prog_dir);
        pend && same(json_text(*pend, "literal"), literal) && same(json_text(*pend, "real"), real))
        pending = *pend;
    json notice;
    notice["case"] = nullptr;
    notice["message"] = nullptr;
    notice["literal"] = literal;
    notice["real"] = real;
    notice["cur"] = cur;
    notice["other"] = nullptr;
    notice["pending"] = pending;
    if (!paths::has_data(real)) {
        notice["case"] = "move";
        notice["message"] =
            "Your payroll is in a folder named %ProgramData% inside the program folder (" +
            literal +
            "). An earlier copy of Tallyworth 1.10.2 read the name %ProgramData% "
            "in data_location.txt wrongly. It belongs in " +
            real + ".";
        return notice;
    }
    json other = file_facts(real);
    const json* kept = nullptr;
    if (other_cache && other_cache->is_object()) {
        // Filled by remember_other() at sign-in. Without an entry the other folder counts as not
        // opened and is judged by its files alone.
        auto it = other_cache->find(paths::folder_key(real));
        if (it != other_cache->end() && it->is_object() && !it->empty())
            kept = &*it;
    }
    if (kept)
        for (const auto& [k, v] : kept->items())
            other[k] = v;
    else
        other["opened"] = false;
    notice["other"] = other;
    // A missing, null or non-boolean value reads as false, so a folder that couldn't be read is
    // never taken for almost empty.
    auto flag = [](const json& j, const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_boolean() && it->get<bool>();
    };
    bool cur_empty = flag(cur, "almost_empty");
    bool other_opened = flag(other, "opened");
    // The surest case, as both databases were read: for example no company here and 12 final
    // payrolls there.
    if (cur_empty && other_opened && !flag(other, "almost_empty")) {
        long long payrolls = other.value("payrolls", 0LL);
        notice["case"] = "use_real";
        notice["message"] = "Tallyworth opened an almost empty copy in " + literal +
                            ". Your payroll is in " + real + " (" +
                            text::counted(payrolls, "payroll") + ", last changed " +
                            other.value("changed", std::string()) + ").";
    } else if (cur_empty && !other_opened && other.value("size", 0LL) > cur.value("size", 0LL)) {
        // The other database stayed closed, so size is the only hint. With 200 KB here and 3 MB
        // there it is suggested; with 150 KB there the user is asked to choose.
        notice["case"] = "use_real";
        notice["message"] =
            "Tallyworth opened an almost empty copy in " + literal +
            ". Your payroll is probably in " + real + " (a larger database, " +
            other.value("size_text", std::string()) + ", last changed " +
            other.value("changed", std::string()) +
            "). Tallyworth couldn't open that one with your password, so this is judged "
            "only by the file size and date.";
    } else {
        // Everything else lands here, also when the folder in use has real payrolls or both are
        // almost empty, so no folder is suggested without a reason.
        notice["case"] = "choose";
        notice["message"] =
            "There is Tallyworth data in two folders: " + literal +
            ", which Tallyworth is using, and " + real +
            ", the folder named in data_location.txt. Choose the one with your payroll; the "
            "other one is kept, renamed, never deleted." +
            (other_opened ? ""
                          : " Tallyworth couldn't open the second one with your "
                            "password, so only its file size and date are shown.");
    }
    return notice;
}

namespace {

// Sign-ins replace one folder's entry at a time; the map itself is replaced whole.
std::mutex other_mutex;

// Used as a subquery by the counts below. A company whose is_demo is NULL counts as real.
constexpr const char* kRealCompanies = "SELECT id FROM companies WHERE COALESCE(is_demo,0)=0";

// The query must name its count `n`. A failing query gives no value rather than 0, so "unknown"
// stays apart from "none".
std::optional<std::int64_t> count_or_none(db::Connection& conn, const std::string& sql) {
    try {
        auto row = conn.query_one(sql);
        return row ? row->integer("n") : 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Counts what a database holds, practice companies left out. The first two queries are essential:
// if either fails, the answer is just "not opened". The later counts may fail one by one and then
// become null, so a database that lacks one of those tables can still be judged.
json db_facts(db::Connection& conn) {
    json facts = {{"opened", true}, {"payrolls", 0}, {"last_pay", ""}, {"companies", 0}};
    try {
        auto companies =
            conn.query_one("SELECT COUNT(*) AS n FROM companies WHERE COALESCE(is_demo,0)=0");
        facts["companies"] = companies ? companies->integer("n") : 0;
        auto runs = conn.query_one(
            "SELECT COUNT(*) AS n, MAX(r.pay_date) AS last FROM payroll_runs r JOIN companies c ON "
            "c.id=r.company_id WHERE r.status='final' AND COALESCE(c.is_demo,0)=0");
        facts["payrolls"] = runs ? runs->integer("n") : 0;
        // MAX over no rows is NULL; without a final payroll `last_pay` therefore keeps its empty
        // text.
        std::string last = runs ? runs->text("last") : "";
        if (!last.empty())
            facts["last_pay"] = dates::us(last);
    } catch (const std::exception&) {
        return json{{"opened", false}};
    }
    auto count = [&](const char* field, const std::string& sql) {
        auto n = count_or_none(conn, sql);
        facts[field] = n ? json(*n) : json(nullptr);
    };
    count("employees", std::string("SELECT COUNT(*) AS n FROM employees WHERE company_id IN (") +
                           kRealCompanies + ")");
    count("old_checks",
          std::string(
              "SELECT COUNT(*) AS n FROM pay_lines l JOIN payroll_runs r ON r.id=l.run_id WHERE "
              "r.status='final' AND COALESCE(r.run_type,'regular')='imported' AND r.company_id IN "
              "(") +
              kRealCompanies + ")");
    count("prior_rows", std::string("SELECT COUNT(*) AS n FROM prior_wages WHERE company_id IN (") +
                            kRealCompanies + ")");
    // Employees, old checks and prior wages don't enter into it. A database with only the practice
    // company has 0 and 0 and so counts as almost empty.
    facts["almost_empty"] = facts["companies"] == 0 && facts["payrolls"] == 0;
    return facts;
}

// Same notice, with the figures read from the open database. The environment is handed on, so both
// functions decide on the same settings.
std::optional<json> folder_notice(const std::string& db_path, db::Connection& conn,
                                  const json* other_cache, const std::string& prog_dir,
                                  const paths::Environ* environ) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    // Reading the database is wasted work when no notice can follow.
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty() || paths::env_get(env, "PAYROLL_DB"))
        return std::nullopt;
    if (!in_literal(db_path, &env, prog_dir))
        return std::nullopt;
    return folder_notice(db_path, db_facts(conn), other_cache, prog_dir, &env);
}

// Tries the password of the current sign-in on another folder's database and counts what is in it.
// No data, no vault, a password that doesn't fit or a database that won't open all give the same
// "not opened".
json other_facts(const std::string& folder, const std::string& password) {
    const json closed = {{"opened", false}};
    std::string db_path = (fs::path(folder) / "payroll.db").string();
    if (!paths::has_data(folder) || !vault::exists(db_path))
        return closed;
    std::string key;
    try {
        key = vault::unwrap_with_password(vault::load(db_path), std::string_view(password));
    } catch (const std::exception&) {
        return closed;
    }
    json facts = closed;
    try {
        auto conn = db::connect(db_path, key);
        facts = db_facts(conn);
        conn.close();
    } catch (const std::exception&) {
        facts = closed;
    }
    // Wipes the data key from memory. The catch above keeps a failed connection from skipping this
    // line, so an early return must not be added between.
    OPENSSL_cleanse(key.data(), key.size());
    return facts;
}

// Meant for sign-in, the moment the password is at hand: it stores the other folder's figures,
// never the password, for later notices. Nothing is stored when no second folder with data is in
// play.
std::optional<json> remember_other(web::Application& app, const std::string& db_path,
                                   const std::string& password, const paths::Environ* environ,
                                   const std::string& prog_dir) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty() || paths::env_get(env, "PAYROLL_DB"))
        return std::nullopt;
    auto folders = in_literal(db_path, &env, prog_dir);
    if (!folders || !paths::has_data(folders->first))
        return std::nullopt;
    json facts = other_facts(folders->first, password);
    // Taken only after the slow part, opening the other database. It covers reading the map,
    // changing the copy and putting it back; without it, two sign-ins at once could each start
    // from the same map and one entry would be lost.
    std::lock_guard lock(other_mutex);
    json map = other_cache(app);
    map[paths::folder_key(folders->first)] = facts;
    // A new map is put in place of the old one, so a reader still holding the old one never sees
    // it change.
    app.extensions.other_folders.set(std::make_shared<const json>(std::move(map)));
    return facts;
}

// Returns a copy, or an empty object before the first sign-in stored something. It must not take
// `other_mutex`: remember_other() calls it while holding that lock, which can't be taken twice.
json other_cache(const web::Application& app) {
    auto held = app.extensions.other_folders.get();
    return held ? *held : json::object();
}

} // namespace tw::data_location
