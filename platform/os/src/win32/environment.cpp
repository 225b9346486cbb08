#include "qm_os/environment.h"

#include <stdlib.h>

namespace qm_os {

// The C runtime's copy is what getenv reads (and what children inherit through it).
void set_environment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable from the C runtime's environment.
void unset_environment(const std::string& name) { _putenv_s(name.c_str(), ""); }

}  // namespace qm_os
