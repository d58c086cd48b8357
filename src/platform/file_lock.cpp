/*
 * Wraps fcntl's open-file-description locks: set_lock() does the work for both try_lock() and
 * unlock(). The caller owns the descriptor from open_lock_file() and must keep it open as long as
 * the lock is to hold.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tw::file_lock {
namespace {

bool set_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // The system requires a zero l_pid for this kind of lock.
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

} // namespace

int open_lock_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    return fd;
}

bool try_lock(int fd) {
    return set_lock(fd, F_WRLCK);
}

void unlock(int fd) {
    set_lock(fd, F_UNLCK);
}

bool held_elsewhere(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // There is no O_CREAT, so asking never leaves a new file behind.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool held = !try_lock(fd);
    if (!held)
        unlock(fd);
    ::close(fd);
    return held;
}

} // namespace tw::file_lock
