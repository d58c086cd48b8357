// Tallyworth's entry point.
#include <string>
#include <vector>

#include "app/payroll_launcher.hpp"
#include "core/process_setup.hpp"

int main(int argc, char** argv) {
    tw::process_setup::apply();
    return tw::payroll_launcher::main(std::vector<std::string>(argv + 1, argv + argc));
}
