/*
 * Answers which build is running from a record that is read on first use and then kept in `values`
 * under a mutex. built() chooses what the label says: the record's time when it parses, else the
 * newest program file of a copy that isn't installed, else the bare base date. label() turns that
 * choice into text, and testing::reload() swaps the kept record.
 */
#include "platform/build_info.hpp"
#include "core/local_time.hpp"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/lexical_path.hpp"
#include "core/stored_json.hpp"
#include "platform/paths.hpp"
#include "tw/version.hpp"

namespace tw::build_info {
namespace fs = std::filesystem;
namespace {

// The defaults are the answer whenever no usable record is found.
struct Values {
    std::string kind = "source";
    std::string built_at;
};

std::mutex values_mutex;
std::optional<Values> values;

// A missing, unreadable, non-object or other-version record gives the defaults. Past the version
// check each field stands alone: a record with a number as BUILT_AT keeps its kind and has an
// empty time.
Values read_record(const std::string& path, const std::string& version, bool installed) {
    Values v;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return v;
    stored_json::json record;
    try {
        std::stringstream ss;
        ss << in.rdbuf();
        record = stored_json::loads(ss.str());
    } catch (...) {
        return v; // an unreadable record counts as none
    }
    if (!record.is_object())
        return v;
    // The type is checked first because get<std::string>() throws on another type, and this runs
    // outside the try above.
    auto text = [&](const char* key) {
        auto it = record.find(key);
        return (it != record.end() && it->is_string())
                   ? std::optional<std::string>(it->get<std::string>())
                   : std::nullopt;
    };
    auto for_version = text("FOR_VERSION");
    if (!for_version || *for_version != version) {
        // A record left by an older copy must not label this one.
        if (!installed) {
            // The error code keeps a failed removal from throwing; the defaults are returned
            // either way.
            std::error_code ec;
            fs::remove(path, ec);
        }
        return v;
    }
    if (auto kind = text("BUILD_KIND"))
        v.kind = *kind;
    if (auto at = text("BUILT_AT"))
        v.built_at = *at;
    return v;
}

const Values& loaded() {
    // The lock covers both the test and the filling, so threads arriving together read the file
    // once.
    std::lock_guard lock(values_mutex);
    if (!values)
        values = read_record(record_path(), kVersion, paths::is_installed_build());
    return *values;
}

// The comparison is case-sensitive: "a.cpp" counts, "a.CPP" does not.
bool program_file(const std::string& name) {
    for (const char* end : {".cpp", ".hpp", ".html", ".js", ".css"})
        if (name.ends_with(end))
            return true;
    return false;
}

} // namespace

std::string record_path() {
    return lexical_path::join(lexical_path::join(paths::resource_dir(), "payroll_app"),
                              "_build_info.json");
}

std::string BUILD_KIND() {
    return loaded().kind;
}

std::string BUILT_AT() {
    return loaded().built_at;
}

bool is_test() {
    return BUILD_KIND() == "test";
}

std::optional<std::time_t> files_updated(const std::string& folder_arg) {
    std::string folder =
        folder_arg.empty() ? lexical_path::join(paths::program_dir(), "payroll_app") : folder_arg;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    std::optional<std::time_t> newest;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
        end;
    // An error while stepping ends the walk, and the newest time found so far is still returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_directory(ec) && (name == "__pycache__" || name == ".cache")) {
            // Without this the walk would go down into the cache folder after the `continue`.
            it.disable_recursion_pending();
            continue;
        }
        if (!program_file(name))
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            continue;
        if (!newest || st.st_mtime > *newest)
            newest = st.st_mtime;
    }
    return newest;
}

Built built(const std::string& base_date, const std::optional<std::string>& built_at_arg,
            std::optional<bool> installed_arg, const std::string& folder) {
    std::string built_at = built_at_arg ? *built_at_arg : BUILT_AT();
    // The build tooling writes the record on Michigan's clock, to the minute.
    if (built_at.size() == 16 && built_at[10] == ' ' && dates::read_date(built_at.substr(0, 10))) {
        // The object has a name so that it lives to the end of this block, and the conversion
        // below runs while it exists.
        const local_time::ZoneScope michigan("America/Detroit");
        if (const auto at = local_time::local_moment(built_at))
            return {built_at.substr(0, 10), "built", at};
    }
    bool installed = false;
    if (installed_arg)
        installed = *installed_arg;
    else {
        // Failing to find out counts as not installed, so a label can still be made.
        try {
            installed = paths::is_installed_build();
        } catch (...) {
            installed = false;
        }
    }
    // File times speak only for a copy that isn't installed. The date stays `base_date` even then;
    // only the word and the moment change.
    if (!installed)
        if (const auto at = files_updated(folder))
            return {base_date, "updated", at};
    return {base_date, "built", std::nullopt};
}

std::string label(const Built& b) {
    return b.word + " " + (b.at ? local_time::shown(*b.at) : b.date);
}

std::pair<std::string, std::string> label(const std::string& base_date,
                                          const std::optional<std::string>& built_at,
                                          std::optional<bool> installed,
                                          const std::string& folder) {
    const Built b = built(base_date, built_at, installed, folder);
    return {b.date, label(b)};
}

namespace testing {
// Takes the same mutex as loaded(), so later questions are answered from this record. With
// `installed` false, a record for another version is removed from `path`.
void reload(const std::string& path, const std::string& version, bool installed) {
    std::lock_guard lock(values_mutex);
    values = read_record(path, version, installed);
}
} // namespace testing

} // namespace tw::build_info
