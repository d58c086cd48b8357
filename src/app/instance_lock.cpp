#include "app/instance_lock.hpp"

#include <httplib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/lexical_path.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "platform/file_lock.hpp"

namespace tw::instance_lock {
namespace {

std::optional<long long> parse_int_text(std::string_view s) {
    std::string t = text::strip(s);
    if (t.empty())
        return std::nullopt;
    std::size_t i = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        i = 1;
    }
    if (i >= t.size())
        return std::nullopt;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        if (v > 1000000000000LL)
            return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    return neg ? -v : v;
}

} // namespace

bool InstanceLock::acquire() {
    if (fd_ >= 0)
        return true;
    int fd = file_lock::open_lock_file(path_);
    if (!file_lock::try_lock(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release() {
    if (fd_ < 0)
        return;
    file_lock::unlock(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::string data_hash(const std::string& db_path) {
    return digest::sha256_hex(lexical_path::abspath(db_path)).substr(0, 16);
}

std::optional<nlohmann::ordered_json> probe(int port, std::chrono::milliseconds timeout) {
    if (port < 1 || port > 65535)
        return std::nullopt;
    try {
        httplib::Client cli("127.0.0.1", port);
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(timeout);
        auto sec = static_cast<time_t>(whole.count());
        auto usec = static_cast<time_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(timeout - whole).count());
        cli.set_connection_timeout(sec, usec);
        cli.set_read_timeout(sec, usec);
        cli.set_write_timeout(sec, usec);
        cli.set_keep_alive(false);
        auto res = cli.Get(PROBE_PATH);
        if (!res || res->status < 200 || res->status >= 300)
            return std::nullopt;
        if (!text::valid_utf8(res->body))
            return std::nullopt;
        auto answer = stored_json::loads(res->body);
        if (!answer.is_object())
            return std::nullopt;
        auto app = answer.find("app");
        if (app == answer.end() || !app->is_string() || app->get<std::string>() != APP_ID)
            return std::nullopt;
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<long long> as_whole_number(const nlohmann::ordered_json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e15)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string())
        return parse_int_text(v.get<std::string>());
    return std::nullopt;
}

std::optional<int> running_instance(const std::string& data_dir, const std::string& db_path) {
    std::optional<long long> port;
    try {
        std::ifstream in(lexical_path::join(data_dir, INSTANCE_FILE), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        if (!text::valid_utf8(ss.str()))
            return std::nullopt;
        auto record = stored_json::loads(ss.str());
        if (!record.is_object() || !record.contains("port"))
            return std::nullopt;
        port = as_whole_number(record["port"]);
    } catch (...) {
        return std::nullopt;
    }
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    auto answer = probe(int(*port));
    if (!answer)
        return std::nullopt;
    auto data = answer->find("data");
    if (data == answer->end() || !data->is_string() ||
        data->get<std::string>() != data_hash(db_path))
        return std::nullopt;
    return int(*port);
}

void write_instance_file(const std::string& data_dir, int port, long pid,
                         const std::string& version) {
    nlohmann::ordered_json record;
    record["port"] = port;
    record["pid"] = pid;
    record["version"] = version;
    atomic_file::write(lexical_path::join(data_dir, INSTANCE_FILE), stored_json::dumps(record),
                       atomic_file::Sync::normal);
}

} // namespace tw::instance_lock
