#include "store/schema_gate.hpp"

namespace tw::db::schema_gate {

namespace {

std::shared_mutex& gate() {
    static auto* g = new std::shared_mutex; // outlives every background thread at exit
    return *g;
}

} // namespace

Making::Making() {
    gate().lock();
}
Making::~Making() {
    gate().unlock();
}

Reading::Reading() {
    gate().lock_shared();
}
Reading::~Reading() {
    gate().unlock_shared();
}

} // namespace tw::db::schema_gate
