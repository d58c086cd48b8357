#include "engine/checks.hpp"

#include <stdexcept>

namespace tw::engine {

std::int64_t issue_check(db::Connection&, std::int64_t, std::int64_t, const db::Row&,
                         const std::string&, std::optional<std::int64_t>,
                         std::optional<std::string>) {
    throw std::logic_error("issue_check is not built yet");
}

std::int64_t record_handwritten_check(db::Connection&, std::int64_t, std::int64_t,
                                      const std::string&, const std::string&, const std::string&,
                                      const std::string&, bool) {
    throw std::logic_error("record_handwritten_check is not built yet");
}

std::vector<db::Row> handwritten_pending(db::Connection&, std::int64_t,
                                         std::optional<std::int64_t>) {
    throw std::logic_error("handwritten_pending is not built yet");
}

std::optional<std::int64_t> last_handwritten_check(db::Connection&, std::int64_t) {
    throw std::logic_error("last_handwritten_check is not built yet");
}

void void_check(db::Connection&, std::int64_t, const std::string&) {
    throw std::logic_error("void_check is not built yet");
}

std::int64_t reprint_check(db::Connection&, std::int64_t, const std::string&) {
    throw std::logic_error("reprint_check is not built yet");
}

} // namespace tw::engine
