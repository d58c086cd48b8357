#include "views/runs_sig.hpp"

#include <stdexcept>

namespace tw::views::runs {

std::string preview_sig(db::Connection&, std::int64_t) {
    throw std::logic_error("preview_sig is not built yet");
}

std::string sig_key(std::int64_t run_id) {
    return "preview_sig_" + std::to_string(run_id);
}

void forget_sig(db::Connection&, std::int64_t) {
    throw std::logic_error("forget_sig is not built yet");
}

} // namespace tw::views::runs
