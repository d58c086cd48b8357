// The build step of the manual: makes every file of the docs folder from the two hand-written
// guides (the run script calls it when a source is newer than the manual PDF).
#include <cstdio>
#include <exception>

#include "app/guide_build.hpp"
#include "core/process_setup.hpp"

int main() {
    tw::process_setup::apply();
    try {
        for (const auto& path : tw::guide_build::build_docs())
            std::printf("wrote %s\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::printf("The guides were not built: %s\n", e.what());
        return 1;
    }
}
