/*
 * Builds three lookup maps from FREQUENCIES, each filled on its first call and then shared by
 * reference.
 */
#include "engine/base/vocabulary.hpp"

namespace tw::engine {

const std::map<std::string, int>& FREQ_PERIODS() {
    static const auto m = [] {
        // Sorted by key: walking it gives biweekly, monthly, semimonthly, weekly, not the order
        // pages offer.
        std::map<std::string, int> out;
        for (const auto& f : FREQUENCIES)
            out[f.key] = f.periods;
        return out;
    }();
    return m;
}

const std::map<std::string, std::string>& FREQ_LABELS() {
    static const auto m = [] {
        std::map<std::string, std::string> out;
        for (const auto& f : FREQUENCIES)
            out[f.key] = f.label;
        return out;
    }();
    return m;
}

const std::map<std::string, std::string>& FREQ_LABEL() {
    static const auto m = [] {
        std::map<std::string, std::string> out;
        // A key listed twice would keep its last entry.
        for (const auto& f : FREQUENCIES)
            out[f.key] = f.short_label;
        return out;
    }();
    return m;
}

} // namespace tw::engine
