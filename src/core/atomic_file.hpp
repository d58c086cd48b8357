// Files that must survive a crash: written under a temporary name in the same folder, flushed,
// and renamed over the old one, so a crash at any moment leaves either the old or the new file
// whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::atomic_file {

// Whether the new file and its folder entry are forced to disk before the call returns.
enum class Sync { forced, normal };

// A replacement in progress; nothing changes at the target until commit().
class Writer {
public:
    // Opens a temporary file beside `target`; a new file gets `mode`, a replaced one keeps its own
    // rights within `mode`. The temporary file is named `target` + `temp_suffix` when one is given
    // (made new or emptied, for files whose leftovers others know by name), else a hidden unique
    // name.
    explicit Writer(std::filesystem::path target, mode_t mode = 0600, Sync sync = Sync::forced,
                    std::string_view temp_suffix = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Appends bytes to the temporary file.
    void write(std::string_view data);
    // Flushes the temporary file and puts it in the target's place.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void abandon() noexcept;
    // The temporary file's path (for tests and diagnostics).
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    Sync sync_;
    int fd_ = -1;
};

// Replaces `target` with `data` in one crash-safe step.
void write(const std::filesystem::path& target, std::string_view data, Sync sync = Sync::forced,
           mode_t mode = 0600, std::string_view temp_suffix = {});

// Forces a folder's entries (a rename or a new file) to disk.
void sync_folder(const std::filesystem::path& folder);

namespace testing {
// Makes this thread's writers fail with an I/O error once `bytes` more bytes were written;
// std::string::npos turns the fault off.
void fail_after(std::size_t bytes);
} // namespace testing

} // namespace tw::atomic_file
