#include "web/restore_gate.hpp"

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::web {
namespace restore_gate {

Shared::Shared(std::chrono::milliseconds) {}
Shared::~Shared() = default;

void exclusive(const std::function<void()>& work) {
    work();
}

Response running_answer(Request&) {
    Response r;
    r.status = 503;
    r.body = RUNNING;
    return r;
}

namespace testing {
void waits(std::chrono::milliseconds, std::chrono::milliseconds) {}
int shared_holders() {
    return 0;
}
bool held_alone() {
    return false;
}
} // namespace testing

} // namespace restore_gate

backup::Restored run_restore(Application& app, std::string_view zip_bytes,
                             std::optional<std::string> passphrase,
                             std::optional<std::string> password,
                             std::optional<std::string> recovery) {
    return backup::restore(app.db_path(), zip_bytes, std::move(passphrase), std::move(password),
                           std::move(recovery), restore_gate::exclusive);
}

} // namespace tw::web
