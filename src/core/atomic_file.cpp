/*
 * Replaces a file by writing a temporary one beside it and renaming it into place. A Writer holds
 * the open descriptor and the temporary path; write appends, commit flushes, closes and renames,
 * and abandon undoes whatever is still pending. The destructor calls abandon, so leaving early by
 * an exception removes the temporary file.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace tw::atomic_file {
namespace {

// Kept per thread, so a fault set in one thread doesn't touch writers in others; npos means no
// fault.
thread_local std::size_t fault_budget = std::string::npos;

// The error number is passed in because later calls, such as a close, may change errno.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw std::system_error(err, std::generic_category(), what + " " + p.string());
}

} // namespace

namespace testing {
void fail_after(std::size_t bytes) {
    fault_budget = bytes;
}
} // namespace testing

void sync_folder(const std::filesystem::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        fail("cannot open folder", folder, errno);
    int rc = ::fsync(dfd);
    int err = errno;
    ::close(dfd);
    // Some file systems refuse fsync on a folder; the rename itself has still happened.
    if (rc != 0 && err != EINVAL && err != EROFS)
        fail("cannot flush folder", folder, err);
}

Writer::Writer(std::filesystem::path target, mode_t mode, Sync sync, std::string_view temp_suffix)
    : target_(std::move(target)), sync_(sync) {
    if (!temp_suffix.empty()) {
        std::filesystem::path temp = target_.string() + std::string(temp_suffix);
        // A leftover of an interrupted write is emptied, never followed elsewhere.
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0)
            fail("cannot create a temporary file for", target_, errno);
        temp_ = std::move(temp);
    } else {
        auto folder = target_.parent_path();
        // The same folder as the target keeps both on one file system in the usual case, which
        // rename needs. mkostemp writes the final name over the X's, hence the writable,
        // null-ended buffer.
        std::string pattern =
            (folder / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
        if (fd_ < 0)
            fail("cannot create a temporary file for", target_, errno);
        temp_ = buf.data();
    }
    struct stat st {};
    // A replaced file keeps its own rights but never more than asked for: an old file others
    // could read is narrowed, one its owner made stricter stays so.
    mode_t wanted = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & mode & 07777) : mode;
    // Set explicitly because the umask may narrow the mode given to open, and an emptied leftover
    // keeps its old rights. With mode 0600, an old 0644 file gives 0600 and an old 0400 file stays
    // 0400.
    if (::fchmod(fd_, wanted) != 0) {
        int err = errno;
        // A constructor that throws gets no destructor call, so the temporary file is removed by
        // hand.
        abandon();
        fail("cannot set the rights of", temp_, err);
    }
}

Writer::~Writer() {
    abandon();
}

void Writer::write(std::string_view data) {
    if (fd_ < 0)
        throw std::logic_error("atomic_file::Writer used after commit");
    while (!data.empty()) {
        std::size_t chunk = data.size();
        if (fault_budget != std::string::npos) {
            if (fault_budget == 0)
                fail("cannot write", temp_, EIO);
            // With a budget of 10, a write of 25 bytes puts 10 in the file and fails on the next
            // turn, like a disk error midway.
            chunk = std::min(chunk, fault_budget);
        }
        ssize_t n = ::write(fd_, data.data(), chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", temp_, errno);
        }
        if (fault_budget != std::string::npos)
            fault_budget -= static_cast<std::size_t>(n);
        // The system may take fewer bytes than offered; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Writer::commit() {
    if (fd_ < 0)
        throw std::logic_error("atomic_file::Writer committed twice");
    // Flushed before the rename, or a crash could leave the new name on content that never reached
    // the disk.
    if (sync_ == Sync::forced && ::fsync(fd_) != 0)
        fail("cannot flush", temp_, errno);
    if (::close(fd_) != 0) {
        // Marked closed even on failure, so abandon doesn't close the same number again, which may
        // belong to another file by then.
        fd_ = -1;
        fail("cannot close", temp_, errno);
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temp_.c_str());
        fail("cannot replace", target_, err);
    }
    // With no path left, abandon has nothing to delete. An error from the folder flush below comes
    // after the target was already replaced.
    temp_.clear();
    if (sync_ == Sync::forced)
        sync_folder(target_.parent_path());
}

void Writer::abandon() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void write(const std::filesystem::path& target, std::string_view data, Sync sync, mode_t mode,
           std::string_view temp_suffix) {
    Writer w(target, mode, sync, temp_suffix);
    w.write(data);
    w.commit();
}

} // namespace tw::atomic_file
