#include "web/agreement.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/stored_json.hpp"
#include "core/zoned_stamp.hpp"

namespace tw::agreement {

namespace fs = std::filesystem;

namespace {

std::mutex accept_mutex;

std::string login_name() {
    try {
        for (const char* var : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
            const char* v = std::getenv(var);
            if (v && *v)
                return v;
        }
        if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
            return pw->pw_name;
    } catch (...) {
        tw::log_ignored("Reading the computer user's name");
    }
    return "";
}

} // namespace

std::string text(const std::string& static_folder) {
    std::ifstream in(fs::path(static_folder) / TEXT_NAME, std::ios::binary);
    if (!in)
        throw std::runtime_error("The agreement text could not be read.");
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string raw = buf.str(), out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    std::istringstream lines(text);
    std::string line;
    const auto close = [&] {
        if (!current.empty())
            out.push_back(std::move(current));
        current.clear();
    };
    while (std::getline(lines, line)) {
        const std::size_t end = line.find_last_not_of(" \t");
        if (end == std::string::npos) {
            close();
            continue;
        }
        const std::size_t start = line.find_first_not_of(" \t");
        current += (current.empty() ? "" : " ") + line.substr(start, end + 1 - start);
    }
    close();
    return out;
}

std::string file(const std::string& db_path) {
    return (fs::absolute(db_path).lexically_normal().parent_path() / FILE_NAME).string();
}

std::optional<nlohmann::ordered_json> acceptance(const std::string& db_path) {
    if (db_path.empty() || db_path == ":memory:")
        return std::nullopt;
    try {
        std::ifstream in(file(db_path), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream buf;
        buf << in.rdbuf();
        auto rec = stored_json::loads(buf.str());
        if (!rec.is_object())
            return std::nullopt;
        return rec;
    } catch (...) {
        return std::nullopt;
    }
}

bool accepted(const std::string& db_path) {
    auto rec = acceptance(db_path);
    if (!rec || rec->empty() || !rec->contains("version"))
        return false;
    const auto& v = (*rec)["version"];
    if (v.is_string())
        return v.get<std::string>() == VERSION;
    if (v.is_number_integer())
        return std::to_string(v.get<std::int64_t>()) == VERSION;
    return false;
}

nlohmann::ordered_json accept(const std::string& db_path) {
    std::lock_guard lock(accept_mutex);
    // Accepted before any company's clock is set: the stamp carries its offset from UTC, so it
    // is shown as the same moment on whichever clock reads it later.
    const std::string stamp = zoned_stamp::now();
    nlohmann::ordered_json rec = {
        {"version", VERSION}, {"accepted_at", stamp}, {"windows_user", login_name()}};
    const fs::path path = file(db_path);
    fs::create_directories(path.parent_path());
    std::string body = "{\n";
    std::size_t i = 0;
    for (auto& [k, v] : rec.items()) {
        body += ' ';
        body += stored_json::dumps(k) + ": " + stored_json::dumps(v);
        body += (++i < rec.size()) ? ",\n" : "\n";
    }
    body += "}";
    try {
        atomic_file::write(path, body, atomic_file::Sync::normal);
    } catch (const std::system_error&) {
        throw std::runtime_error("The agreement could not be saved in " +
                                 path.parent_path().string() + ".");
    }
    return rec;
}

} // namespace tw::agreement
