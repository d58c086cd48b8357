#include "output/accountant/journal.hpp"

#include <stdexcept>

namespace tw::accountant {

std::map<std::string, double> sums(db::Connection&, std::int64_t) {
    throw std::logic_error("not built yet");
}

JournalEntry journal_entry(db::Connection&, const db::Row&) {
    throw std::logic_error("not built yet");
}

std::vector<JournalEntry> journal(db::Connection&, const db::Row&, const std::vector<db::Row>&) {
    throw std::logic_error("not built yet");
}

std::string us_date(std::string_view iso) {
    if (iso.size() < 10)
        return std::string(iso);
    return std::string(iso.substr(5, 2)) + "/" + std::string(iso.substr(8, 2)) + "/" +
           std::string(iso.substr(0, 4));
}

} // namespace tw::accountant
