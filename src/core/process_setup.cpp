#include "core/process_setup.hpp"

#include "core/memory_return.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <locale>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/syscall.h>

namespace tw::process_setup {
namespace {

mode_t starting_umask = 022;

// Descriptors inherited from whoever started us must not pass on to our own children.
void mark_inherited_cloexec() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return;
    std::vector<int> fds;
    int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (*end == '\0' && e->d_name[0] != '\0' && fd > 2 && fd != own)
            fds.push_back(int(fd));
    }
    ::closedir(d);
    for (int fd : fds)
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

void apply() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        // GTK would otherwise switch the whole process to the user's locale at gtk_init.
        gtk_disable_setlocale();
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
        mark_inherited_cloexec();
        // Everything the program makes holds payroll data or leads to it: its owner's alone.
        starting_umask = ::umask(077);
        // A payroll page builds and frees buffers of several megabytes on every request; with
        // glibc's defaults they go back to the kernel and are faulted in again each time.
        ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
        // A payroll frees and makes again hundreds of thousands of small records (rows' values,
        // parsed details); with what the process keeps between requests spread through the heap,
        // each one sorted back into it is searched for again. Kept on the fast lists up to the
        // largest size glibc allows, they are taken again at once.
        ::mallopt(M_MXFAST, 160);
        // The frame hands back what a large request freed (memory_return::soon); each arena
        // keeps its own, so they are few.
        memory_return::bound_arenas();
    });
}

mode_t user_umask() {
    return starting_umask;
}

void set_cloexec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot mark descriptor close-on-exec");
}

void close_inherited_fds() noexcept {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd)
        ::close(int(fd));
}

} // namespace tw::process_setup
