// An exclusive lock on byte 0 of a file, taken without waiting: an open-file-description lock, so
// the system drops it when the holder dies and a second handle in the same process can't take it.
#pragma once

#include <string>

namespace tw::file_lock {

// Opens (creating when missing, never truncating) a lock file close-on-exec; throws
// std::system_error when it can't be opened or created.
int open_lock_file(const std::string& path);

// Tries once to lock byte 0 of the open file; true when taken, false when another handle holds it.
bool try_lock(int fd);

// Gives byte 0 up; errors are ignored.
void unlock(int fd);

// Whether another handle holds the lock of the file at `path`: false when nothing is there or the
// lock is free (the test takes it and gives it back at once), true when held or unopenable.
bool held_elsewhere(const std::string& path);

} // namespace tw::file_lock
