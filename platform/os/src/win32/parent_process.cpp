#include "qm_os/parent_process.h"

#include <windows.h>

#include "qm_os/process.h"

namespace qm_os {

// The parent's id, then a handle that stays valid however long it has
// been gone (its id may be reused, the handle is not).
parent_watch::parent_watch() {
    const DWORD parent_id = static_cast<DWORD>(parent_process_id());
    if (HANDLE h = parent_id ? OpenProcess(SYNCHRONIZE, FALSE, parent_id) : nullptr)
        parent_ = reinterpret_cast<long long>(h);
}

parent_watch::~parent_watch() {
    if (parent_) CloseHandle(reinterpret_cast<HANDLE>(parent_));
}

bool parent_watch::parent_gone() const {
    return parent_ && WaitForSingleObject(reinterpret_cast<HANDLE>(parent_), 0) == WAIT_OBJECT_0;
}

}  // namespace qm_os
