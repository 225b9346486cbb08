#pragma once
// Tells whether the process that started this one has ended (a test harness that crashed
// leaves its helpers running otherwise).
namespace qm_os {

class parent_watch {
public:
    parent_watch();  // takes note of the parent now
    ~parent_watch();
    parent_watch(const parent_watch&) = delete;
    parent_watch& operator=(const parent_watch&) = delete;

    bool parent_gone() const;

private:
    long long parent_ = 0;  // POSIX: the parent's id; Windows: a handle to it (0: unknown)
};

}  // namespace qm_os
