/*
 * Decides which folder holds the payroll data, and brings data over from folders of earlier
 * installations. An environment variable comes first, then the folder named in a location file
 * beside the program, then the program folder or a per-user or shared folder, depending on the
 * kind of build. The environment, platform, home and program folder can be passed in; empty or
 * null ones are filled from the running process. A folder counts as having data when it holds a
 * regular payroll.db, and that test drives the searches, the warnings and the import. The import
 * checks everything it can before it changes the destination, and writes its marker last.
 */
#include "platform/paths.hpp"
#include "core/local_time.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/lexical_path.hpp"
#include "core/text.hpp"
#include "platform/folder_rights.hpp"

extern char** environ;

namespace tw::paths {
namespace fs = std::filesystem;
namespace {

// Both are per thread, so a failure set up on one thread doesn't reach an import running on
// another. Zero means no failure is wanted.
thread_local int import_fail_at = 0;
thread_local int import_ops = 0;

// Counts one file operation of an import and fails it when a test asked for that.
void import_op() {
    // Called just before each rename or copy, so the chosen step itself doesn't run. A file whose
    // target exists takes three steps (set aside, copy, rename) and any other file takes two; with
    // 2 chosen and an existing first target, the failure comes after the old file was set aside
    // and before the copy.
    ++import_ops;
    if (import_fail_at > 0 && import_ops == import_fail_at)
        throw fs::filesystem_error("injected failure",
                                   std::error_code(EIO, std::generic_category()));
}

// The result may refer to `holder`, so the caller has to keep `holder` alive as long as it uses
// the reference. Callers pass the address of the result on to nested calls, which then see the
// same snapshot instead of reading the process again.
const Environ& env_or_process(const Environ* env, Environ& holder) {
    if (env)
        return *env;
    holder = process_environ();
    return holder;
}

// Empty means linux, so the Windows branches run only when a caller names that platform.
std::string platform_or_running(const std::string& platform) {
    return platform.empty() ? "linux" : platform;
}

// Tests the start of the name because "darwin" contains "win" as well.
bool is_windows(const std::string& platform) {
    return platform.starts_with("win");
}

std::string home_or_running(const std::string& home) {
    return home.empty() ? lexical_path::home() : home;
}

std::string prog_or_running(const std::string& prog_dir) {
    return prog_dir.empty() ? program_dir() : prog_dir;
}

// A value that is blank after stripping reads as unset, the same as a missing one.
std::string strip_env(const Environ& env, const std::string& name) {
    auto v = env_get(env, name);
    return v ? text::strip(*v) : std::string();
}

// The link names the running program itself, whatever the working directory is; the working
// directory is only the fallback when the link can't be read.
std::string exe_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return lexical_path::abspath(".");
    return exe.parent_path().string();
}

// Looks at the entry itself, so a dangling symbolic link counts as existing. The import relies on
// this to set such an entry aside, where is_regular, which follows links, would answer false.
bool exists_any(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Modification time of a file in nanoseconds, or nothing.
std::optional<long long> mtime_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Seconds are widened before the multiplication; 2 s and 5 ns give 2000000005.
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Sorts folders by the time of their payroll.db, latest first, keeping ties in order.
// A database that vanished meanwhile is an error when `strict`, else sorted last.
void sort_by_db_time(std::vector<std::string>& folders, bool strict) {
    // Each time is read once, before sorting, so a file that changes meanwhile can't make the
    // comparisons contradict each other.
    std::vector<std::pair<long long, std::string>> keyed;
    for (auto& f : folders) {
        std::string db = lexical_path::join(f, "payroll.db");
        auto t = mtime_ns(db);
        if (!t && strict)
            throw fs::filesystem_error("cannot read the time of", fs::path(db),
                                       std::error_code(errno, std::generic_category()));
        // The smallest possible value puts a folder without a readable time behind all dated ones
        // in the descending order.
        keyed.emplace_back(t ? *t : std::numeric_limits<long long>::min(), f);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    folders.clear();
    for (auto& k : keyed)
        folders.push_back(std::move(k.second));
}

// Python's str.splitlines boundaries, on UTF-8 bytes.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        // Length in bytes of the line break at i, or 0 for ordinary text. "\r\n" counts as one
        // break of 2, so it doesn't produce an empty line in between.
        std::size_t skip = 0;
        if (c == '\r')
            skip = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        else if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e))
            skip = 1;
        else if (c == 0xc2 && i + 1 < s.size() && (unsigned char)s[i + 1] == 0x85)
            skip = 2;
        else if (c == 0xe2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80 &&
                 ((unsigned char)s[i + 2] == 0xa8 || (unsigned char)s[i + 2] == 0xa9))
            skip = 3;
        if (skip) {
            lines.push_back(std::move(cur));
            cur.clear();
            // The loop's own ++i takes the last byte of the break.
            i += skip - 1;
        } else {
            cur += char(c);
        }
    }
    // Text after the last break is a line only if there is some: "a\n" gives one line, "a\n\nb"
    // gives "a", "" and "b".
    if (!cur.empty())
        lines.push_back(std::move(cur));
    return lines;
}

// Takes the bare system message where there is one, because what() would add paths and the
// internal wording to a text shown to the user.
std::string fs_error_text(const std::exception& e) {
    if (auto* fe = dynamic_cast<const fs::filesystem_error*>(&e))
        return fe->code().message();
    if (auto* se = dynamic_cast<const std::system_error*>(&e))
        return se->code().message();
    return e.what();
}

} // namespace

// Keeps the source's mode and times as well as its contents. The modification time matters here:
// describe and sort_by_db_time read it as the time the payroll last changed.
void copy2(const std::string& src, const std::string& dst) {
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), src);
    ::chmod(dst.c_str(), st.st_mode & 07777);
    // Set after the contents are written, since writing would move the modification time again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0)
        throw std::system_error(errno, std::generic_category(), dst);
}

Environ process_environ() {
    Environ env;
    for (char** e = ::environ; e && *e; ++e) {
        std::string_view kv(*e);
        // Only the first '=' separates, so "A=b=c" gives the name A and the value "b=c".
        auto eq = kv.find('=');
        if (eq == std::string_view::npos)
            continue;
        env.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return env;
}

// Names are compared exactly, case included, and the first match decides. An empty value is
// answered as unset, so callers fall back to their defaults for it.
std::optional<std::string> env_get(const Environ& env, const std::string& name) {
    for (const auto& [k, v] : env)
        if (k == name)
            return v.empty() ? std::nullopt : std::optional<std::string>(v);
    return std::nullopt;
}

std::string source_root() {
    return lexical_path::abspath(TW_SOURCE_DIR);
}

// The build counts as installed when the marker file lies beside the executable; resource_dir,
// program_dir and the default in mode all follow from this.
bool is_installed_build() {
    return is_regular(lexical_path::join(exe_dir(), INSTALLED_MARKER));
}

bool is_frozen() {
    return is_installed_build();
}

std::string resource_dir() {
    return is_installed_build() ? exe_dir() : source_root();
}

std::string program_dir() {
    return is_installed_build() ? exe_dir() : source_root();
}

// The order of the tests is the order of precedence: "custom", "chosen", "portable", "installed".
// A named folder therefore wins over portable.txt, and a build that isn't frozen doesn't look for
// that file at all.
std::string mode(const Options& o) {
    Environ holder;
    const Environ& env = env_or_process(o.environ, holder);
    bool frozen = o.frozen.has_value() ? *o.frozen : is_frozen();
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty())
        return "custom";
    if (chosen_dir(o.prog_dir, &env))
        return "chosen";
    if (!frozen)
        return "portable";
    if (exists_any(lexical_path::join(prog_or_running(o.prog_dir), "portable.txt")))
        return "portable";
    return "installed";
}

std::string data_dir(const Options& o) {
    Environ holder;
    const Environ& env = env_or_process(o.environ, holder);
    Options with_env = o;
    with_env.environ = &env;
    std::string m = mode(with_env);
    if (m == "custom")
        return lexical_path::expanduser(strip_env(env, "PAYROLL_DATA_DIR"));
    // The location file is read again here after mode read it. If it no longer names a folder by
    // then, the program folder is used.
    if (m == "chosen") {
        auto c = chosen_dir(o.prog_dir, &env);
        if (c)
            return *c;
    }
    if (m == "portable" || m == "chosen")
        return prog_or_running(o.prog_dir);
    return installed_data_dir(with_env);
}

// Off Windows this is just the per-user folder. On Windows the shared folder wins if it has data,
// then the first older folder that has some; with no data anywhere the shared folder is answered,
// so new data starts there.
std::string installed_data_dir(const Options& o) {
    Environ holder;
    const Environ& env = env_or_process(o.environ, holder);
    Options with_env = o;
    with_env.environ = &env;
    std::string platform = platform_or_running(o.platform);
    if (!is_windows(platform))
        return user_data_dir(with_env);
    std::string shared = shared_data_dir(&env);
    if (has_data(shared))
        return shared;
    auto older = legacy_data_dirs(with_env);
    // Drops the program folder, which legacy_data_dirs puts last on every platform. Changing that
    // order there would drop the wrong folder here.
    older.pop_back();
    for (const auto& d : older)
        if (has_data(d))
            return d;
    return shared;
}

// `isdir` replaces the disk test when given; an empty function means the real one.
std::string user_data_dir(const Options& o, const std::function<bool(const std::string&)>& isdir) {
    Environ holder;
    const Environ& env = env_or_process(o.environ, holder);
    std::string platform = platform_or_running(o.platform);
    std::string home = home_or_running(o.home);
    std::string base;
    if (is_windows(platform)) {
        auto v = env_get(env, "APPDATA");
        base = v ? *v : lexical_path::join(lexical_path::join(home, "AppData"), "Roaming");
    } else if (platform == "darwin") {
        base = lexical_path::join(lexical_path::join(home, "Library"), "Application Support");
    } else {
        auto v = env_get(env, "XDG_DATA_HOME");
        base = v ? *v : lexical_path::join(lexical_path::join(home, ".local"), "share");
    }
    std::string fresh = lexical_path::join(base, APP_NAME);
    std::string old = lexical_path::join(base, OLD_APP_NAME);
    // The folder under the current name wins even if both exist. The old name is used only when it
    // is the one present, so existing data is still found, and a first start gets the new name.
    auto test = isdir ? isdir : is_dir;
    if (test(fresh))
        return fresh;
    if (test(old))
        return old;
    return fresh;
}

std::string shared_data_dir(const Environ* environ) {
    Environ holder;
    const Environ& env = env_or_process(environ, holder);
    // Both spellings are tried because env_get tells upper from lower case.
    auto base = env_get(env, "ProgramData");
    if (!base)
        base = env_get(env, "PROGRAMDATA");
    return lexical_path::join(lexical_path::join(base ? *base : "C:\\ProgramData", COMPANY),
                              APP_NAME);
}

std::vector<std::string> legacy_data_dirs(const Options& o) {
    Environ holder;
    const Environ& env = env_or_process(o.environ, holder);
    std::vector<std::string> out;
    if (is_windows(platform_or_running(o.platform))) {
        auto pd = env_get(env, "ProgramData");
        if (!pd)
            pd = env_get(env, "PROGRAMDATA");
        out.push_back(lexical_path::join(pd ? *pd : "C:\\ProgramData", APP_NAME));
        auto ad = env_get(env, "APPDATA");
        std::string roaming =
            ad ? *ad
               : lexical_path::join(lexical_path::join(home_or_running(o.home), "AppData"),
                                    "Roaming");
        out.push_back(lexical_path::join(roaming, APP_NAME));
        out.push_back(lexical_path::join(roaming, OLD_APP_NAME));
    }
    // Must stay the last entry and be added on every platform: installed_data_dir removes it by
    // position.
    out.push_back(prog_or_running(o.prog_dir));
    return out;
}

// Answers the older folders that have data, latest database first, leaving out the excluded ones
// and repeated paths.
std::vector<std::string> found_data_dirs(const Options& o,
                                         const std::vector<std::string>& exclude) {
    std::set<std::string> skip, seen;
    for (const auto& e : exclude)
        if (!e.empty())
            skip.insert(folder_key(e));
    std::vector<std::string> kept;
    for (const auto& d : legacy_data_dirs(o)) {
        std::string key = folder_key(d);
        if (seen.count(key) || skip.count(key))
            continue;
        seen.insert(key);
        if (has_data(d))
            kept.push_back(d);
    }
    // Strict: a database that disappears after has_data saw it makes this throw instead of giving
    // a wrong order.
    sort_by_db_time(kept, true);
    return kept;
}

bool has_data(const std::string& folder) {
    return !folder.empty() && is_regular(lexical_path::join(folder, "payroll.db"));
}

std::string default_db_path(const Options& o) {
    return lexical_path::join(data_dir(o), "payroll.db");
}

// An empty path stands for the default data folder. Throws when the folder can't be made.
std::string ensure_data_dir(const std::string& path) {
    std::string folder = path.empty() ? data_dir() : path;
    folder_rights::make_private_dirs(folder);
    return folder;
}

// Folders are compared through this key throughout, so two spellings that give the same absolute
// path count as one folder. Use it for any new comparison as well.
std::string folder_key(const std::string& path) {
    return lexical_path::abspath(path);
}

std::string location_file(const std::string& prog_dir) {
    return lexical_path::join(prog_or_running(prog_dir), LOCATION_FILE);
}

// Answers the first line that is neither blank nor a '#' comment. A file that is missing,
// unreadable or made of comments only gives nothing, and the location file then has no say.
std::optional<std::string> location_line(const std::string& prog_dir) {
    std::ifstream in(location_file(prog_dir), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string content = ss.str();
    // A byte order mark left in place would become part of the first line, which would spoil a
    // folder name or hide a leading '#'.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.erase(0, 3);
    // Bytes that aren't UTF-8 can't name a folder: counted as no location file.
    if (!text::valid_utf8(content))
        return std::nullopt;
    for (const auto& raw : split_lines(content)) {
        std::string line = text::strip(raw);
        if (line.empty() || line.starts_with('#'))
            continue;
        return line;
    }
    return std::nullopt;
}

// Replaces %NAME% by its value, preferring an exact match over one that ignores case. Inserted
// values aren't scanned again, and an unknown name stays as written, percent signs included.
std::string expand_vars(const std::string& line, const Environ& env) {
    std::map<std::string, std::string> upper;
    for (const auto& [k, v] : env)
        upper[text::upper(k)] = v;
    std::string out;
    std::size_t i = 0, n = line.size();
    while (i < n) {
        if (line[i] == '%') {
            std::size_t j = i + 1;
            // A path separator ends the search for the closing '%', so in "100%/a%" neither sign
            // starts a name and the text is kept.
            while (j < n && line[j] != '%' && line[j] != '\\' && line[j] != '/')
                ++j;
            // A name needs at least one character. In "%%A%" the first '%' is copied as it is, and
            // "%A%" is then expanded.
            if (j < n && line[j] == '%' && j > i + 1) {
                std::string name = line.substr(i + 1, j - i - 1);
                const std::string* value = nullptr;
                for (const auto& [k, v] : env)
                    if (k == name) {
                        value = &v;
                        break;
                    }
                if (!value) {
                    auto it = upper.find(text::upper(name));
                    if (it != upper.end())
                        value = &it->second;
                }
                out += value ? *value : line.substr(i, j - i + 1);
                i = j + 1;
                continue;
            }
        }
        out += line[i++];
    }
    return out;
}

std::string as_folder(const std::string& line) {
    return lexical_path::abspath(lexical_path::expanduser(line));
}

// Works out where a stricter reading of the line would have led, one that knows a variable only by
// its exact or its all-capitals name. With only PROGRAMDATA set, "%ProgramData%/x" stays
// unexpanded here while expand_vars replaces it, so the folder with the literal text in its name
// is a candidate.
std::vector<std::string> literal_dirs(const std::string& line, const std::string& prog_dir,
                                      const Environ& env) {
    std::string old = line;
    for (const auto& [k, v] : env) {
        old = text::replace_all(old, "%" + k + "%", v);
        old = text::replace_all(old, "%" + text::upper(k) + "%", v);
    }
    // Both readings agree, so there is no second place to look in.
    if (old == expand_vars(line, env))
        return {};
    std::vector<std::string> places{as_folder(old)};
    std::string expanded = lexical_path::expanduser(old);
    // Text without a leading '/' is relative, and is tried under the program folder as well as
    // where as_folder puts it.
    if (!expanded.starts_with('/'))
        places.push_back(
            lexical_path::abspath(lexical_path::join(prog_or_running(prog_dir), expanded)));
    std::vector<std::string> out;
    std::set<std::string> keys;
    for (auto& p : places)
        if (keys.insert(folder_key(p)).second)
            out.push_back(p);
    return out;
}

// `real` is the folder the line means and `use` the one to work with. They differ only when a
// literally named folder has data; `literal` is then set too, and existing payroll isn't left
// behind.
LocationCheck location_check(const std::string& prog_dir, const Environ* environ) {
    Environ holder;
    const Environ& env = env_or_process(environ, holder);
    auto line = location_line(prog_dir);
    if (!line)
        return {};
    std::string real = as_folder(expand_vars(*line, env));
    for (const auto& d : literal_dirs(*line, prog_dir, env))
        if (has_data(d) && folder_key(d) != folder_key(real))
            return {real, d, d};
    return {real, real, std::nullopt};
}

std::optional<std::string> chosen_dir(const std::string& prog_dir, const Environ* environ) {
    return location_check(prog_dir, environ).use;
}

std::optional<std::string> location_warning(const std::string& prog_dir, const Environ* environ) {
    Environ holder;
    const Environ& env = env_or_process(environ, holder);
    // With either variable set, nothing is said about the location file.
    if (!strip_env(env, "PAYROLL_DATA_DIR").empty() || env_get(env, "PAYROLL_DB"))
        return std::nullopt;
    // `literal` is set only together with `real`, so `real` can be dereferenced below.
    auto c = location_check(prog_dir, &env);
    if (!c.literal)
        return std::nullopt;
    // With data in both folders the user has to choose; with data only in the literal one, the
    // second text explains how to move it.
    if (has_data(*c.real))
        return "There is Tallyworth data in two folders: " + describe(*c.literal) +
               ", which Tallyworth is using, and " + describe(*c.real) +
               ", the folder named in data_location.txt. (An earlier copy of Tallyworth 1.10.2 "
               "read "
               "the name %ProgramData% wrongly and made the first folder inside the program "
               "folder.) Nothing was moved or replaced. Find out which one has your latest "
               "payroll, "
               "then quit Tallyworth and rename payroll.db and payroll.vault in the other folder "
               "(for example to payroll.db.old). If you keep the first folder, run Setup.bat "
               "/location afterwards to move it to the second one.";
    return "Your payroll data is in " + *c.literal +
           ", a folder inside the program folder whose name has the text from data_location.txt "
           "in it (an earlier copy of Tallyworth 1.10.2 read the name %ProgramData% wrongly). "
           "Tallyworth keeps using it there. To move it to " +
           *c.real +
           ", quit Tallyworth, run Setup.bat /location and give the same answer: the data is "
           "copied and checked, and the old files are kept, renamed to *.moved.";
}

// A database alone isn't enough: one of the program's own files or folders must lie beside it,
// which tells an old program folder from a plain data folder.
bool is_legacy_folder(const std::string& folder) {
    if (folder.empty() || !is_dir(folder))
        return false;
    if (!has_data(folder))
        return false;
    for (const char* sign : {"run.bat", "run.sh", "app", "payroll_app"})
        if (exists_any(lexical_path::join(folder, sign)))
            return true;
    return false;
}

// Only builds names and doesn't check whether they exist. Without a OneDrive variable there are 6
// bases, and 7 names, each also with "payroll" inside, make at most 6 * 7 * 2 = 84 folders.
std::vector<std::string> candidate_folders(const std::string& home_arg, const Environ* environ) {
    Environ holder;
    const Environ& env = env_or_process(environ, holder);
    std::string home = home_or_running(home_arg);
    std::vector<std::string> bases{home};
    for (const char* sub : {"Documents", "Desktop", "Downloads", "My Documents"})
        bases.push_back(lexical_path::join(home, sub));
    for (const char* var : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
        if (auto v = env_get(env, var)) {
            bases.push_back(*v);
            bases.push_back(lexical_path::join(*v, "Documents"));
            bases.push_back(lexical_path::join(*v, "Desktop"));
            // The first variable that is set supplies the bases; the others aren't consulted.
            break;
        }
    }
    bases.push_back("C:\\");
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& base : bases)
        for (const char* name : {"payroll", "Payroll", "payroll-1.5.0", "Tallyworth", "Ledgerbay",
                                 "Ledger Bay", "ledger bay"}) {
            std::string c1 = lexical_path::join(base, name);
            for (const std::string& c : {c1, lexical_path::join(c1, "payroll")})
                if (seen.insert(folder_key(c)).second)
                    out.push_back(c);
        }
    return out;
}

std::vector<std::string> find_legacy_folders(const std::string& home, const Environ* environ,
                                             const std::vector<std::string>& extra) {
    // The caller's folders go first, so they stay ahead of a found folder with the same database
    // time.
    std::vector<std::string> all = extra;
    for (auto& c : candidate_folders(home, environ))
        all.push_back(std::move(c));
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (const auto& f : all) {
        std::error_code ec;
        // Resolving links makes a folder reached by two paths count once. If that fails, the plain
        // absolute path is the key.
        fs::path real = fs::weakly_canonical(fs::path(lexical_path::abspath(f)), ec);
        std::string key = folder_key(ec ? lexical_path::abspath(f) : real.string());
        if (!seen.insert(key).second)
            continue;
        if (is_legacy_folder(f))
            kept.push_back(lexical_path::abspath(f));
    }
    // Not strict: a database that vanished during the search only moves its folder to the end.
    sort_by_db_time(kept, false);
    return kept;
}

std::string describe(const std::string& folder) {
    struct stat st {};
    if (::stat(lexical_path::join(folder, "payroll.db").c_str(), &st) != 0)
        return folder;
    // Takes the leading zero off the day: "March 05, 2024" becomes "March 5, 2024".
    std::string date = text::replace_all(local_time::at(st.st_mtim.tv_sec, "%B %d, %Y"), " 0", " ");
    return folder + " (last changed " + date + ")";
}

std::vector<std::string> import_legacy(const std::string& src, const std::string& dest_arg,
                                       bool overwrite) {
    std::string dest = dest_arg.empty() ? data_dir() : dest_arg;
    if (src.empty() || !is_dir(src))
        throw ImportError_("That folder doesn't exist: " + src);
    if (!has_data(src))
        throw ImportError_("There is no payroll.db in " + src +
                           ". Choose the folder that has run.bat and payroll.db in it.");
    // Importing a folder into itself would rename each source file away just before it was to be
    // copied.
    if (folder_key(src) == folder_key(dest))
        throw ImportError_("That is already the folder Tallyworth uses.");
    folder_rights::make_private_dirs(dest);
    if (has_data(dest) && !overwrite)
        throw ImportError_("Tallyworth already has data in " + dest + ". It was not replaced.");

    // Puts the database's companion names straight after payroll.db. The same list serves the
    // copying and the setting aside, so a new data file has to be in DATA_FILES to take part in
    // either.
    std::vector<std::string> order;
    for (const auto& name : DATA_FILES) {
        order.push_back(name);
        if (name == "payroll.db")
            for (const auto& s : SIDE_SUFFIXES)
                order.push_back(name + s);
    }
    std::vector<std::string> to_copy;
    for (const auto& name : order)
        if (is_regular(lexical_path::join(src, name)))
            to_copy.push_back(name);

    // One stamp for the whole import, so the files it sets aside share an ending and can be
    // recognised as a group.
    std::string stamp = local_time::now("%Y%m%d-%H%M%S");
    std::vector<std::string> copied;
    std::string temp_in_flight;
    import_ops = 0;
    try {
        for (const auto& name : to_copy) {
            std::string target = lexical_path::join(dest, name);
            if (exists_any(target)) {
                import_op();
                fs::rename(target, target + ".before-import-" + stamp);
            }
            // Noted before the copy starts, so the handler can remove a partly written file. The
            // real name appears only with the rename, once the copy is complete.
            temp_in_flight = target + ".importing";
            import_op();
            copy2(lexical_path::join(src, name), temp_in_flight);
            import_op();
            fs::rename(temp_in_flight, target);
            temp_in_flight.clear();
            copied.push_back(name);
        }
        // Every data file the old folder doesn't bring is set aside, the database's companion
        // files too: a stale journal or log beside the copied database would be replayed into it.
        for (const auto& name : order) {
            if (std::find(to_copy.begin(), to_copy.end(), name) != to_copy.end())
                continue;
            std::string target = lexical_path::join(dest, name);
            if (exists_any(target)) {
                import_op();
                fs::rename(target, target + ".before-import-" + stamp);
            }
        }
    } catch (const std::exception& e) {
        // Only file and system errors are turned into the import's own message; others go on to
        // the caller unchanged.
        if (!dynamic_cast<const fs::filesystem_error*>(&e) &&
            !dynamic_cast<const std::system_error*>(&e))
            throw;
        std::error_code ec;
        // `copied` holds only names whose final rename succeeded, so this removes the import's own
        // files. The error code keeps a failing removal from hiding the first error.
        for (const auto& name : copied)
            fs::remove(lexical_path::join(dest, name), ec);
        if (!temp_in_flight.empty())
            fs::remove(temp_in_flight, ec);
        throw ImportError_("Could not copy the files (" + fs_error_text(e) +
                           "). Close the old Tallyworth window and try again.");
    }

    std::string files;
    for (const auto& n : copied)
        files += (files.empty() ? "" : ", ") + n;
    // Written after all files are in place, as import_already_decided takes the marker as a sign
    // that the question is settled. A failure here is reported but doesn't undo the copies.
    try {
        atomic_file::write(lexical_path::join(dest, IMPORT_MARKER),
                           "Imported " + local_time::now("%Y-%m-%dT%H:%M:%S") + " from " + src +
                               "\nFiles: " + files + "\n",
                           atomic_file::Sync::forced, 0644);
    } catch (const std::system_error& e) {
        throw fs::filesystem_error("cannot write the import marker", fs::path(dest) / IMPORT_MARKER,
                                   e.code());
    }
    std::error_code ec;
    // An import overrides an earlier refusal. A marker that isn't there is no error.
    fs::remove(lexical_path::join(dest, DECLINED_MARKER), ec);
    return copied;
}

// Existing data, a refusal or a finished import each settle the question, so a data folder emptied
// later still counts as decided while a marker remains.
bool import_already_decided(const std::string& dest_arg) {
    std::string dest = dest_arg.empty() ? data_dir() : dest_arg;
    return has_data(dest) || exists_any(lexical_path::join(dest, DECLINED_MARKER)) ||
           exists_any(lexical_path::join(dest, IMPORT_MARKER));
}

void decline_import(const std::string& dest) {
    // The folder is made first because the marker is written into it; an empty `dest` means the
    // default data folder.
    std::string folder = ensure_data_dir(dest);
    try {
        atomic_file::write(lexical_path::join(folder, DECLINED_MARKER),
                           "Started fresh on " + local_time::now("%Y-%m-%dT%H:%M:%S") +
                               " instead of importing an old Tallyworth folder.\n",
                           atomic_file::Sync::forced, 0644);
    } catch (const std::system_error& e) {
        throw fs::filesystem_error("cannot write the declined marker",
                                   fs::path(folder) / DECLINED_MARKER, e.code());
    }
}

namespace testing {
void fail_import_op(int n) {
    // Counting restarts with each import, so the setting applies to every later import on this
    // thread until it is set to 0.
    import_fail_at = n;
}
} // namespace testing

} // namespace tw::paths
