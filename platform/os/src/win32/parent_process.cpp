#include "qm_os/parent_process.h"

#include <windows.h>
#include <tlhelp32.h>

namespace qm_os {

// The parent's id from the process list, then a handle that stays valid however long it has
// been gone (its id may be reused, the handle is not).
parent_watch::parent_watch() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent_id = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) parent_id = entry.th32ParentProcessID;
    CloseHandle(snapshot);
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
