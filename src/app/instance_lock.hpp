// One running copy per data folder: the lock on "instance.lock", the instance record
// "instance.json", the data hash that names a database, and the probe that asks a running copy
// which database it serves.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace tw::instance_lock {

inline constexpr const char* LOCK_FILE = "instance.lock";
inline constexpr const char* INSTANCE_FILE = "instance.json";
inline constexpr const char* APP_ID = "ledger-bay";
inline constexpr const char* PROBE_PATH = "/_ledgerbay/instance";

// The single-instance lock on one lock file; held until release() or the end of the process.
class InstanceLock {
public:
    explicit InstanceLock(std::string path) : path_(std::move(path)) {}
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock, false when another handle has it; throws when
    // the lock file can't be opened or created.
    bool acquire();
    // Gives the lock up and closes the file; safe when nothing is held.
    void release();
    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// The first 16 hexadecimal digits of the SHA-256 of the absolute, normalised database path.
std::string data_hash(const std::string& db_path);

// The answer of whatever serves 127.0.0.1:port when it is a copy of this program, else nothing.
std::optional<nlohmann::ordered_json>
probe(int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// The port of a copy that serves this very database, read from the data folder's instance record.
std::optional<int> running_instance(const std::string& data_dir, const std::string& db_path);

// Writes the instance record {port, pid, version} in the data folder, replacing an earlier one.
void write_instance_file(const std::string& data_dir, int port, long pid,
                         const std::string& version);

// A JSON value read as a whole number the way Python's int() reads it, or nothing.
std::optional<long long> as_whole_number(const nlohmann::ordered_json& value);

} // namespace tw::instance_lock
