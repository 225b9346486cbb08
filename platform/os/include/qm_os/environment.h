#pragma once
// The process environment.
#include <string>

namespace qm_os {

// Sets (or replaces) a variable of this process's environment.
void set_environment(const std::string& name, const std::string& value);

// Removes a variable from this process's environment.
void unset_environment(const std::string& name);

}  // namespace qm_os
