#pragma once
// A reader/writer lock for the host's locks: an SRW lock on Windows (the C++ runtime's
// shared_mutex there sits on a pthread emulation), std::shared_mutex elsewhere. Meets the
// SharedMutex requirements, so std::unique_lock and std::shared_lock work with it.
#if defined(_WIN32)

namespace qm_os {

class shared_mutex {
public:
    shared_mutex() = default;
    shared_mutex(const shared_mutex&) = delete;
    shared_mutex& operator=(const shared_mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    void* srw_ = nullptr;  // SRWLOCK_INIT
};

}  // namespace qm_os

#else
#include <shared_mutex>

namespace qm_os {
using shared_mutex = std::shared_mutex;
}  // namespace qm_os

#endif
