#include "qm_os/parent_process.h"

#include <unistd.h>

namespace qm_os {

parent_watch::parent_watch() : parent_(getppid()) {}
parent_watch::~parent_watch() = default;

// An orphan is handed to another parent.
bool parent_watch::parent_gone() const { return getppid() != parent_; }

}  // namespace qm_os
