// Which reader a typed text reached: the test of every form types a mark into each box and asks
// which reader of a figure read it, so it knows a page's figure boxes by what the page's handler
// does with them and not by their markup. Off, as it always is outside that test, a reader pays
// one load of a flag.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::read_probe {

// What the test types: this, then the box's number.
inline constexpr std::string_view MARK = "zzprobe";

// The readers a page reads a box with, as the test names them.
inline constexpr char DOLLARS[] = "dollars";
inline constexpr char RATE[] = "rate";
inline constexpr char QUANTITY[] = "hours, days or miles";
inline constexpr char COUNT[] = "whole number";
inline constexpr char ROUTING[] = "routing number";
inline constexpr char ANY_NUMBER[] = "any number";
inline constexpr char DATE[] = "date";

// One text a reader was handed.
struct Read {
    std::string typed;
    std::string reader;
    bool sign = false; // the box takes a sign
};

// Called by each reader with what it was handed: kept while a probe runs and `typed` holds the
// mark, else nothing.
void note(std::string_view typed, const char* reader, bool sign = false);

// Starts keeping what readers are handed.
void start();

// Stops; what was kept, in the order read.
std::vector<Read> stop();

} // namespace tw::read_probe
