// What the report tests read back of a built report: a labelled figure and the notes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "output/figures/record.hpp"

namespace tw::reports::report_values {

// The figure of the row labelled `label` in the section headed `section`.
inline double section_value(const Report& r, const std::string& section, const std::string& label) {
    for (const auto& s : r.sections)
        if (s.heading == section)
            for (const auto& row : s.rows)
                if (std::get<std::string>(row[0]) == label)
                    return std::get<double>(row[1]);
    ADD_FAILURE() << "no row " << label;
    return -1;
}

// Every note, one a line.
inline std::string all_notes(const Report& r) {
    std::string out;
    for (const auto& n : r.notes)
        out += n + "\n";
    return out;
}

} // namespace tw::reports::report_values
