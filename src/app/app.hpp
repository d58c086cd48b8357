// The application module: the one web application object of the process, made on first use
// (after the launcher settled the data folder) and the same object on every later use.
#pragma once

#include <memory>

#include "web/application.hpp"

namespace tw::app {

// The application object; the first call makes it with create_app and sets DAILY_BACKUP.
std::shared_ptr<web::Application> app();

} // namespace tw::app
