#pragma once
// The process environment.
#include <string>

namespace qm_os {

// Sets (or replaces) a variable of this process's environment.
void set_environment(const std::string& name, const std::string& value);

}  // namespace qm_os
