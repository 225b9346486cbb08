/*
 * Copies each argument into a heap block of its own, so the stored pointers stay valid while the
 * vectors grow.
 */
#include "qm_os/program_arguments.h"

#include <cstring>

namespace qm_os {

program_arguments::program_arguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const size_t n = std::strlen(argv[i]) + 1;
        strings_.push_back(std::make_unique<char[]>(n));
        std::memcpy(strings_.back().get(), argv[i], n);
        pointers_.push_back(strings_.back().get());
    }
}

void* program_instance() { return nullptr; }

}  // namespace qm_os
