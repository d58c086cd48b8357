// A large file's bytes kept out of memory: an unnamed file in a folder of the program's own,
// open to this program alone, that goes with its holder and leaves nothing behind a stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

class ScratchFile {
public:
    // Throws std::system_error when the folder takes no file.
    explicit ScratchFile(const std::string& folder);
    ~ScratchFile();
    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Appends the bytes; false when the disk took them not all.
    bool write(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // A name that opens the file again, with a reading place of its own, while it is held.
    std::string path() const;
    // Gives the file the name `target` (on the same file system, where nothing is) without
    // copying it, as it is now; false when the system can't, and nothing was named then.
    bool link_to(const std::string& target) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace tw
