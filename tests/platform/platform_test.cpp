/*
 * Runs the lock, process start and folder rights helpers against the real system, then checks the
 * outcome with direct calls such as stat and fcntl or through /proc. Each test works in a
 * temporary folder of its own and shares nothing with the others. Inside a test the steps build on
 * each other: a lock passes from one handle to the next, and a folder made by one call is what the
 * next call finds. The use of fork and /proc ties the tests to Linux.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/browser_start.hpp"
#include "platform/file_lock.hpp"
#include "platform/folder_rights.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace tw;
using namespace std::chrono_literals;

namespace {

TEST(FileLock, HeldAcrossHandlesAndProcessesAndDroppedWithTheHolder) {
    tw::testing::TempDir folder("tw-flock-");
    fs::path d = folder.path();
    std::string path = (d / "instance.lock").string();
    EXPECT_FALSE(file_lock::held_elsewhere(path));
    // Asking about a lock must not create its file.
    EXPECT_FALSE(fs::exists(path));
    int a = file_lock::open_lock_file(path);
    // Without close-on-exec, a program started later would inherit the handle and could keep the
    // lock alive after its holder is gone.
    EXPECT_TRUE(::fcntl(a, F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(file_lock::try_lock(a));
    // A second handle in the same process has to be refused. A lock owned by the process, as
    // classic fcntl record locks are, would let it through.
    int b = file_lock::open_lock_file(path);
    EXPECT_FALSE(file_lock::try_lock(b));
    EXPECT_TRUE(file_lock::held_elsewhere(path));
    ::close(a); // closing the holder's handle frees the lock
    // `b` is still open but its attempt failed, so an open handle alone doesn't count as holding.
    EXPECT_FALSE(file_lock::held_elsewhere(path));
    ASSERT_TRUE(file_lock::try_lock(b));
    // The child reports through its exit status, 0 for held. It leaves with _exit so that the test
    // program's exit handlers and buffered output don't run twice.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(file_lock::held_elsewhere(path) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(b);
}

TEST(BrowserStart, ChildGetsNullStreamsAndNoInheritedDescriptors) {
    tw::testing::TempDir folder("tw-spawn-");
    fs::path d = folder.path();
    int leaked = ::open((d / "leak").c_str(), O_WRONLY | O_CREAT, 0600); // not close-on-exec
    fs::path report = d / "fds";
    std::string n = std::to_string(leaked);
    // `$$` is the pid of the started shell itself, so the script looks into its own descriptor
    // table. The braces redirect its output to the report, which is why stream 0 is the one
    // examined for /dev/null.
    auto p = browser_start::spawn({"/bin/sh", "-c",
                                   "{ if [ -e /proc/$$/fd/" + n +
                                       " ]; then echo leaked; else echo clean; fi; "
                                       "readlink /proc/$$/fd/0; } > " +
                                       report.string()});
    // The report is complete only once the shell has ended, so this wait has to come before the
    // read.
    EXPECT_TRUE(p.wait_for(5s));
    std::ifstream in(report);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "clean\n/dev/null\n");
    ::close(leaked);
    // A program that can't be started must show up as an exception in the caller, not as a child
    // that quietly quits.
    EXPECT_THROW(browser_start::spawn({(d / "missing").string()}), std::system_error);
    auto sleeper = browser_start::spawn({"/bin/sleep", "30"});
    EXPECT_FALSE(sleeper.ended());
    sleeper.kill();
    // Asked with no wait in between: kill() has to return only when the process is really gone.
    EXPECT_TRUE(sleeper.ended());
}

TEST(FolderRights, NewDataFolderIsOwnerOnlyExistingOneUntouched) {
    tw::testing::TempDir folder("tw-rights-");
    fs::path d = folder.path();
    fs::path f = d / "a" / "b" / "Tallyworth";
    // Three levels are missing and the path ends in a slash; each level must come out as 0700, not
    // just the last.
    folder_rights::make_private_dirs(f.string() + "/");
    struct stat st {};
    for (const fs::path& made : {f, d / "a" / "b", d / "a"}) {
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    ::chmod(f.c_str(), 0750);
    // The folder exists now, so this call must leave the 0750 set just before.
    folder_rights::make_private_dirs(f.string());
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    std::ofstream(d / "file") << "x";
    EXPECT_THROW(folder_rights::make_private_dirs((d / "file").string()), fs::filesystem_error);
}

// An existing data folder others can open is made private with everything the user owns in it
// when it is the user's own; someone else's folder is left alone with a warning.
TEST(FolderRights, AnOpenDataFolderIsTightenedWhenItIsOurs) {
    tw::testing::TempDir folder("tw-private-");
    fs::path d = folder.path();
    fs::create_directories(d / "logs");
    std::ofstream(d / "payroll.db") << "x";
    std::ofstream(d / "logs" / "ledger-bay.log") << "x";
    std::ofstream(d / "kept.txt") << "x";
    std::ofstream(d / "outside") << "x";
    fs::create_symlink(d / "outside", d / "link");
    struct Entry {
        fs::path path;
        mode_t before, after;
    };
    // The wanted mode is the old one without the bits for group and others: 0664 becomes 0600.
    // Nothing is added for the owner, so 0400 stays 0400.
    const Entry entries[] = {{d, 0755, 0700},
                             {d / "logs", 0755, 0700},
                             {d / "payroll.db", 0644, 0600},
                             {d / "logs" / "ledger-bay.log", 0664, 0600},
                             {d / "kept.txt", 0400, 0400}};
    // Set explicitly, since the modes at creation depend on the umask.
    for (const auto& e : entries)
        ASSERT_EQ(::chmod(e.path.c_str(), e.before), 0);
    EXPECT_EQ(folder_rights::make_private(d.string()), std::nullopt);
    struct stat st {};
    for (const auto& e : entries) {
        ASSERT_EQ(::stat(e.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, e.after) << e.path;
    }

    // Someone else's folder: untouched, and said so (only root can give a folder away).
    if (::geteuid() != 0) {
        return;
    }
    fs::path other = d / "shared";
    fs::create_directories(other);
    ASSERT_EQ(::chmod(other.c_str(), 0755), 0);
    // Root could still change this folder's mode, so finding 0755 afterwards shows that ownership
    // decides, not whether the change would succeed.
    ASSERT_EQ(::chown(other.c_str(), ::geteuid() + 1, ::getegid()), 0);
    auto warning = folder_rights::make_private(other.string());
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("The data folder " + other.string() + " can be opened by other users"),
              std::string::npos);
    ::stat(other.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

} // namespace
