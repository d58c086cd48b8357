#include "views/main.hpp"

namespace tw::views::main {

// Nothing to show until the pay-before-this-program card is built.
nlohmann::ordered_json prior_steps(web::Request&) {
    return nullptr;
}

nlohmann::ordered_json prior_recon_notice(web::Request&) {
    return nullptr;
}

} // namespace tw::views::main
