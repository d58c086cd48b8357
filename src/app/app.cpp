#include "app/app.hpp"

#include "app/app_factory.hpp"

#include <cstdlib>
#include <mutex>

#include "store/db.hpp"

namespace tw::app {

std::shared_ptr<web::Application> app() {
    static std::shared_ptr<web::Application> instance;
    static std::once_flag once;
    std::call_once(once, [] {
        (void)db::data_dir(); // the database layer's folders settle before the object is made
        auto made = app_factory::create_app();
        const char* no_backup = std::getenv("NO_AUTO_BACKUP");
        made->config.daily_backup = !(no_backup && *no_backup);
        instance = std::move(made);
    });
    return instance;
}

} // namespace tw::app
