#include "core/process_setup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

TEST(ProcessSetup, KeepsCLocaleIgnoresSigpipeAndClosesInheritedDescriptorsOnExec) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // opened without close-on-exec, as an inherited descriptor would be
    ASSERT_EQ(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    // A user locale with a decimal comma, if the machine has one, must not reach number formatting.
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);

    tw::process_setup::apply();

    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 1234.5);
    EXPECT_STREQ(buf, "1234.50");
    struct sigaction sa {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    ::unsetenv("LC_ALL");
}

// Whatever the program makes afterwards (the database, its journals, logs, copies, folders) is
// its owner's alone.
TEST(ProcessSetup, FilesAndFoldersMadeAfterwardsAreTheOwnersAlone) {
    tw::process_setup::apply();
    const mode_t now = ::umask(0);
    ::umask(now);
    EXPECT_EQ(now, 077u);
}
