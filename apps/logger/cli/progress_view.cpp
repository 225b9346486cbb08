/*
 * Turns the export's file events into text on standard error and keeps the running totals. A file
 * goes through file_started, any number of file_progress calls, then file_ended, which adds it to
 * the totals and prints its line; summary reads those totals at the end. file_started sets the
 * start time that both the bar and the finished line compute their rate from, so it has to come
 * first. The bar is redrawn in place on one terminal line, and bar_shown_ tells file_ended whether
 * there is a bar to erase.
 */
#include "progress_view.h"

#include <algorithm>
#include <cstdio>

namespace qm_logger::cli {

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The result ends in a space or a unit prefix, so the caller appends "frames/s" directly: 1500
// gives "1.5 k" and then "1.5 kframes/s", 12 gives "12 frames/s".
std::string rate_text(double per_second) {
    char buf[32];
    if (per_second >= 1e6) {
        std::snprintf(buf, sizeof buf, "%.2f M", per_second / 1e6);
    } else if (per_second >= 1e3) {
        std::snprintf(buf, sizeof buf, "%.1f k", per_second / 1e3);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f ", per_second);
    }
    return buf;
}

const char* outcome_text(file_outcome o) {
    switch (o) {
    case file_outcome::complete: return "complete";
    case file_outcome::partial: return "partial";
    case file_outcome::failed: return "failed";
    }
    return "";
}

}  // namespace

// Units are powers of 1024, so 1536 bytes read "1.5 KB".
std::string size_text(uint64_t bytes) {
    char buf[32];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < (uint64_t{1} << 20)) {
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else if (bytes < (uint64_t{1} << 30)) {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
    }
    return buf;
}

progress_view::progress_view(bool quiet, bool terminal, int columns)
    : quiet_(quiet), terminal_(terminal), columns_(columns) {}

void progress_view::file_started(const std::string& name, uint64_t expected) {
    name_ = name;
    expected_ = expected;
    frames_ = 0;
    file_start_ = clock::now();
    draw_bar(true);
}

void progress_view::file_progress(uint64_t frames) {
    frames_ = frames;
    draw_bar(false);
}

void progress_view::draw_bar(bool force) {
    if (quiet_ || !terminal_) return;
    const auto now = clock::now();
    // Redraws are at least 100 ms apart, however often progress is reported; a new file forces its
    // first bar through.
    if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    // Capped at 1 because more frames than expected may arrive; otherwise bar - filled below would
    // go negative and wrap as a size_t. An expected count of 0 shows a full bar.
    const double f =
        expected_ ? std::min(1.0, static_cast<double>(frames_) / static_cast<double>(expected_)) : 1.0;
    const double secs = seconds_since(file_start_);
    char tail[128];
    std::snprintf(tail, sizeof tail, " %3d%% %llu/%llu frames %sframes/s", static_cast<int>(f * 100),
                  static_cast<unsigned long long>(frames_), static_cast<unsigned long long>(expected_),
                  rate_text(secs > 0 ? static_cast<double>(frames_) / secs : 0).c_str());
    // The bar keeps its width while the numbers after it grow.
    constexpr int tail_room = 56;
    const int width = columns_ > 0 ? columns_ : 100;
    // With 100 columns and a 10-character name this gives 100 - 10 - 56 - 4 = 30 cells; at 45 % 13
    // of them are filled. Long names still get 10 cells.
    const int bar = std::clamp(width - static_cast<int>(name_.size()) - tail_room - 4, 10, 40);
    const int filled = static_cast<int>(f * bar);
    std::string line = "\r\033[K" + name_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(bar - filled), ' ') + "]" + tail;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    bar_shown_ = true;
}

void progress_view::file_ended(const std::string& name, uint64_t frames, uint64_t bytes,
                               file_outcome outcome) {
    // Counted before the quiet check, so totals() is right even when nothing is printed.
    ++totals_.files;
    if (outcome == file_outcome::partial) ++totals_.partial;
    if (outcome == file_outcome::failed) ++totals_.failed;
    totals_.frames += frames;
    totals_.bytes += bytes;
    if (quiet_) return;
    const double secs = seconds_since(file_start_);
    char line[512];
    std::snprintf(
        line, sizeof line, "%s%s: %llu frames, %s, %.2f s, %sframes/s, %s\n", bar_shown_ ? "\r\033[K" : "",
        name.c_str(), static_cast<unsigned long long>(frames), size_text(bytes).c_str(), secs,
        rate_text(secs > 0 ? static_cast<double>(frames) / secs : 0).c_str(), outcome_text(outcome));
    std::fputs(line, stderr);
    bar_shown_ = false;
}

void progress_view::summary(const std::string& dir) {
    if (quiet_) return;
    std::string extra;
    if (totals_.partial) extra += ", " + std::to_string(totals_.partial) + " partial";
    if (totals_.failed) extra += ", " + std::to_string(totals_.failed) + " failed";
    // The time runs from the construction of the view, not from the first file.
    std::fprintf(stderr, "exported %llu file%s%s, %llu frames, %s in %.2f s to %s\n",
                 static_cast<unsigned long long>(totals_.files), totals_.files == 1 ? "" : "s", extra.c_str(),
                 static_cast<unsigned long long>(totals_.frames), size_text(totals_.bytes).c_str(),
                 seconds_since(run_start_), dir.c_str());
}

}  // namespace qm_logger::cli
