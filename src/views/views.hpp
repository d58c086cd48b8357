// The table of page modules: every page module's blueprint registered with the frame, with the
// page services' hooks (the photo ids, the date display).
#pragma once

#include "web/application.hpp"

namespace tw::views {

// Registers every page module (unless `page_modules` is false), the photo-id context and the
// date display hook.
void register_all(web::Application& app, bool page_modules = true);

} // namespace tw::views
