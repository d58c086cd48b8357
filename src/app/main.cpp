// Tallyworth's entry point.
#include <cstdio>

#include "core/process_setup.hpp"
#include "tw/version.hpp"

int main() {
    tw::process_setup::apply();
    std::printf("Tallyworth %s\n", tw::kVersion);
    return 0;
}
