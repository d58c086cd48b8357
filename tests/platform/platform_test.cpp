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

namespace fs = std::filesystem;
using namespace tw;
using namespace std::chrono_literals;

namespace {

fs::path temp_dir(const char* tag) {
    fs::path d = fs::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(FileLock, HeldAcrossHandlesAndProcessesAndDroppedWithTheHolder) {
    fs::path d = temp_dir("tw-flock-");
    std::string path = (d / "instance.lock").string();
    EXPECT_FALSE(file_lock::held_elsewhere(path));
    EXPECT_FALSE(fs::exists(path));
    int a = file_lock::open_lock_file(path);
    EXPECT_TRUE(::fcntl(a, F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(file_lock::try_lock(a));
    int b = file_lock::open_lock_file(path);
    EXPECT_FALSE(file_lock::try_lock(b));
    EXPECT_TRUE(file_lock::held_elsewhere(path));
    ::close(a);  // closing the holder's handle frees the lock
    EXPECT_FALSE(file_lock::held_elsewhere(path));
    ASSERT_TRUE(file_lock::try_lock(b));
    pid_t child = ::fork();
    if (child == 0) ::_exit(file_lock::held_elsewhere(path) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(b);
    fs::remove_all(d);
}

TEST(BrowserStart, ChildGetsNullStreamsAndNoInheritedDescriptors) {
    fs::path d = temp_dir("tw-spawn-");
    int leaked = ::open((d / "leak").c_str(), O_WRONLY | O_CREAT, 0600);  // not close-on-exec
    fs::path report = d / "fds";
    std::string n = std::to_string(leaked);
    auto p = browser_start::spawn({"/bin/sh", "-c",
                                   "{ if [ -e /proc/$$/fd/" + n + " ]; then echo leaked; else echo clean; fi; "
                                   "readlink /proc/$$/fd/0; } > " + report.string()});
    EXPECT_TRUE(p.wait_for(5s));
    std::ifstream in(report);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "clean\n/dev/null\n");
    ::close(leaked);
    EXPECT_THROW(browser_start::spawn({(d / "missing").string()}), std::system_error);
    auto sleeper = browser_start::spawn({"/bin/sleep", "30"});
    EXPECT_FALSE(sleeper.ended());
    sleeper.kill();
    EXPECT_TRUE(sleeper.ended());
    fs::remove_all(d);
}

TEST(FolderRights, NewDataFolderIsOwnerOnlyExistingOneUntouched) {
    fs::path d = temp_dir("tw-rights-");
    fs::path f = d / "a" / "b" / "Tallyworth";
    folder_rights::make_private_dirs(f.string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(f.c_str(), 0750);
    folder_rights::make_private_dirs(f.string());
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    std::ofstream(d / "file") << "x";
    EXPECT_THROW(folder_rights::make_private_dirs((d / "file").string()), fs::filesystem_error);
    fs::remove_all(d);
}

}  // namespace
