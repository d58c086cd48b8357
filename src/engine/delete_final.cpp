/*
 * Answers every call by throwing std::logic_error before the connection or any argument is used,
 * so no payroll is read or changed and callers receive no result.
 */
#include "engine/delete_final.hpp"

#include <stdexcept>

namespace tw::engine {

std::pair<std::string, std::string> delete_final_why(db::Connection&, const db::Row&) {
    throw std::logic_error("delete_final_why is not built yet");
}

std::string delete_final_block(db::Connection&, const db::Row&) {
    throw std::logic_error("delete_final_block is not built yet");
}

DeleteResult delete_final_run(db::Connection&, std::int64_t, const std::string&, bool,
                              const std::string&) {
    throw std::logic_error("delete_final_run is not built yet");
}

} // namespace tw::engine
