/*
 * Implements a reader-writer mutex on a Windows slim lock, which is not recursive; exclusive and
 * shared holds each need their own matching release.
 */
#include "qm_os/shared_mutex.h"

#include <windows.h>

// srw() views the pointer member itself as the lock, which works only while both have the same
// size.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

namespace qm_os {
namespace {
PSRWLOCK srw(void*& p) { return reinterpret_cast<PSRWLOCK>(&p); }
}  // namespace

void shared_mutex::lock() { AcquireSRWLockExclusive(srw(srw_)); }
bool shared_mutex::try_lock() { return TryAcquireSRWLockExclusive(srw(srw_)) != 0; }
void shared_mutex::unlock() { ReleaseSRWLockExclusive(srw(srw_)); }
void shared_mutex::lock_shared() { AcquireSRWLockShared(srw(srw_)); }
bool shared_mutex::try_lock_shared() { return TryAcquireSRWLockShared(srw(srw_)) != 0; }
void shared_mutex::unlock_shared() { ReleaseSRWLockShared(srw(srw_)); }

}  // namespace qm_os
