// Tallyworth's entry point.
#include <string>
#include <vector>

#include "app/payroll_launcher.hpp"
#include "app/test_seams.hpp"
#include "core/process_setup.hpp"

int main(int argc, char** argv) {
    // The launcher starts threads and stamps its log with the time, so both calls come first.
    tw::process_setup::apply();
    tw::test_seams::apply_clock();
    return tw::payroll_launcher::main(std::vector<std::string>(argv + 1, argv + argc));
}
