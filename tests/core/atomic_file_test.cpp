/*
 * Runs atomic_file's write and Writer against real files: each test works in a temporary folder,
 * then reads back the target's bytes, its permission bits or the number of names left beside it.
 * Failures come from two sources, a child process that exits before commit and a write budget set
 * with fail_after. That budget outlives the call that sets it, so a test turns it off with npos
 * once the failure has been seen, and TearDown does so again.
 */
#include "core/atomic_file.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tw;

namespace {

// A file that cannot be opened reads as "", the same as an empty one, so the comparisons here use
// text that is not empty.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folder_.path();
        fs::create_directories(dir);
    }
    // This runs even when an ASSERT ends a test early, so a write budget left behind cannot make
    // the next test's writes fail.
    void TearDown() override { atomic_file::testing::fail_after(std::string::npos); }
    // Counts every name in the folder, temporaries included: 1 means the target stands alone, 0
    // that nothing was left.
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }
    tw::testing::TempDir folder_{"tw-atomic-"};
    fs::path dir;
};

TEST_F(AtomicFileTest, WritesNewFileOwnerOnlyAndReplacesOldOne) {
    auto target = dir / "payroll.vault";
    atomic_file::write(target, "first");
    EXPECT_EQ(slurp(target), "first");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the nine permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    atomic_file::write(target, "second, longer text", atomic_file::Sync::normal);
    EXPECT_EQ(slurp(target), "second, longer text");
    EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

// A replacement keeps the rights of the file it replaces, narrowed to the writer's: an old file
// others could read becomes its owner's alone, a stricter one stays as strict.
TEST_F(AtomicFileTest, ReplacementKeepsTheRightsOfTheFileItReplacesWithinItsOwn) {
    struct Case {
        mode_t before, mode, after;
    };
    // The expected rights are the bits common to the old file and the mode asked for: 0644 with
    // 0600 gives 0600, while 0640 with 0644 stays 0640.
    for (const Case& c : {Case{0644, 0600, 0600}, Case{0400, 0600, 0400}, Case{0640, 0644, 0640},
                          Case{0666, 0644, 0644}}) {
        auto target = dir / "instance.json";
        atomic_file::write(target, "{}");
        // chmod sets the exact bits, whereas the rights of a newly created file also depend on the
        // umask.
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
        atomic_file::write(target, "{\"port\": 5000}", atomic_file::Sync::normal, c.mode);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before << " " << c.mode;
        fs::remove(target);
    }
}

TEST_F(AtomicFileTest, CrashBetweenWriteAndRenameLeavesOldFileWhole) {
    auto target = dir / "clock.json";
    atomic_file::write(target, "old contents");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        atomic_file::Writer w(target);
        w.write("new contents that never land");
        ::_exit(0); // dies before commit, as a crash would, without running destructors
    }
    int status = 0;
    // Waiting first makes sure the child is gone before the target is read. Only the target is
    // checked, as a process that dies this way cannot clear its own temporary.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(slurp(target), "old contents");
}

TEST_F(AtomicFileTest, FailedWriteLeavesOldFileAndNoTemporary) {
    auto target = dir / "punches.log";
    atomic_file::write(target, "kept");
    // Each budget is smaller than the 8192 characters written, so the failure must come before the
    // content is complete.
    for (size_t budget : {size_t(0), size_t(3), size_t(4095)}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(atomic_file::write(target, std::string(8192, 'x')), std::system_error)
            << "budget " << budget;
        atomic_file::testing::fail_after(std::string::npos);
        EXPECT_EQ(slurp(target), "kept");
        EXPECT_EQ(entries(), 1u);
    }
}

TEST_F(AtomicFileTest, AbandonedWriterChangesNothing) {
    auto target = dir / "network.json";
    {
        atomic_file::Writer w(target);
        w.write("draft");
        // Seeing the temporary here gives the later count of 0 its meaning: the file existed and
        // was removed when the writer went out of scope.
        EXPECT_TRUE(fs::exists(w.temp_path()));
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(entries(), 0u);
}

// Files whose temporary name others clean up by name: a stale leftover is emptied and reused, the
// name is gone after the write, and a failed write leaves the old file whole.
TEST_F(AtomicFileTest, NamedTemporaryIsReusedAndCleared) {
    auto target = dir / "payroll.vault";
    atomic_file::write(target, "old key file");
    // The unnamed stream closes at the end of this statement, so the 100 characters are in the
    // file before the Writer opens it. They outnumber the new text, so a leftover that was not
    // emptied would show as a tail of z.
    std::ofstream(dir / "payroll.vault.tmp") << std::string(100, 'z');
    {
        atomic_file::Writer w(target, 0600, atomic_file::Sync::forced, ".tmp");
        EXPECT_EQ(w.temp_path(), dir / "payroll.vault.tmp");
        EXPECT_EQ(fs::file_size(w.temp_path()), 0u);
        w.write("new key file");
        w.commit();
    }
    EXPECT_EQ(slurp(target), "new key file");
    EXPECT_EQ(entries(), 1u);

    atomic_file::testing::fail_after(5);
    EXPECT_THROW(
        atomic_file::write(target, "newer key file", atomic_file::Sync::forced, 0600, ".tmp"),
        std::system_error);
    atomic_file::testing::fail_after(std::string::npos);
    EXPECT_EQ(slurp(target), "new key file");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, MissingFolderIsAnError) {
    EXPECT_THROW(atomic_file::write(dir / "no-such-folder" / "f.txt", "x"), std::system_error);
}

} // namespace
