// Progress of an export on standard error: a bar per file with frames and rate on a terminal,
// a line per finished file otherwise, and the summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qm_logger::cli {

enum class file_outcome { complete, partial, failed };

struct export_totals {
    uint64_t files = 0;
    uint64_t partial = 0;
    uint64_t failed = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

class progress_view {
public:
    // Shows nothing when `quiet`; draws bars when `terminal`, `columns` wide (0 = unknown).
    progress_view(bool quiet, bool terminal, int columns);

    void file_started(const std::string& name, uint64_t expected);
    void file_progress(uint64_t frames);
    void file_ended(const std::string& name, uint64_t frames, uint64_t bytes, file_outcome outcome);
    // "exported 3 files, 9000 frames, 412.3 KB in 1.52 s to DIR"
    void summary(const std::string& dir);

    const export_totals& totals() const { return totals_; }

private:
    using clock = std::chrono::steady_clock;
    void draw_bar(bool force);

    bool quiet_;
    bool terminal_;
    int columns_;
    export_totals totals_;
    clock::time_point run_start_ = clock::now();
    clock::time_point file_start_{};
    clock::time_point last_draw_{};
    std::string name_;
    uint64_t expected_ = 0;
    uint64_t frames_ = 0;
    bool bar_shown_ = false;
};

// "412.3 KB" style sizes.
std::string size_text(uint64_t bytes);

}  // namespace qm_logger::cli
