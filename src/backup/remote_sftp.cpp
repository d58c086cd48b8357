#include "backup/remote.hpp"

#include "backup/backup.hpp"

// Placeholder until this kind of server lands: every operation says so.
namespace tw::backup::sftp {

namespace {
[[noreturn]] void missing() {
    throw BackupError("This kind of backup server is not available yet.");
}
} // namespace

std::string test(const Remote&) {
    missing();
}
void store(const Remote&, const std::string&, const std::string&, std::string_view) {
    missing();
}
std::vector<std::string> names(const Remote&) {
    missing();
}
std::string get(const Remote&, const std::string&) {
    missing();
}
void remove(const Remote&, const std::string&) {
    missing();
}

} // namespace tw::backup::sftp
