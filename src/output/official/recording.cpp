/*
 * Keeps a per-thread chain of recordings, each restoring the outer one when it ends, and collects
 * page maps under the kind cut from a token.
 */
#include "output/official/recording.hpp"

namespace tw::official_forms {

namespace {

constexpr std::string_view PREFIX = "%TW-RECORDING ";

thread_local Recording* active = nullptr;

} // namespace

Recording::Recording() : outer_(active) {
    active = this;
}

Recording::~Recording() {
    // Recordings must end in reverse order, or one already destroyed could become active.
    active = outer_;
}

Recording* Recording::current() {
    return active;
}

std::string Recording::token(const std::string& kind) {
    return std::string(PREFIX) + kind;
}

bool Recording::is_token(const std::string& bytes) {
    return bytes.rfind(PREFIX, 0) == 0;
}

bool Recording::record(const std::string& bytes, const RecordedPages& pages) {
    if (!is_token(bytes))
        return false;
    written_[bytes.substr(PREFIX.size())].push_back(pages);
    return true;
}

} // namespace tw::official_forms
