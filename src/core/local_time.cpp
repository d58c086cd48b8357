#include "core/local_time.hpp"

#include <ctime>

namespace tw::local_time {

std::string now(const char* format) {
    return at(std::time(nullptr), format);
}

std::string at(std::time_t moment, const char* format) {
    std::tm tm{};
    localtime_r(&moment, &tm);
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

} // namespace tw::local_time
