/*
 * Edits the process environment through the C library.
 */
#include "qm_os/environment.h"

#include <stdlib.h>

namespace qm_os {

// setenv copies both strings; 1 overwrites existing values.
void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace qm_os
