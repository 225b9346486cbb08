// Screenshots of the real window's display for the end-to-end runs: one grab, and numbered
// steps in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qm_os/process.h"

namespace qm_test {

// The headless window layer runs the same frames without a display (no screenshots then).
inline bool headless_layer() {
    const char* p = std::getenv("QMDEV_GUI_PLATFORM");
    return p && std::string(p) == "headless";
}

// Grabs the whole display into a PNG file (ImageMagick's import, run without a shell). A grab
// now and then fails while windows change under it; that is the tool's, so it tries again.
inline bool screenshot(const std::filesystem::path& file) {
    const std::string out = file.string();
    for (int attempt = 0; attempt < 3; ++attempt) {
        qm_os::child_process import;
        if (!import.start({"/usr/bin/import", "-window", "root", out})) return false;
        const qm_os::exit_status status = import.wait();
        if (status.success() && std::filesystem::exists(file)) return true;
        std::fprintf(stderr, "screenshot %s: import ended with %s %d\n", out.c_str(),
                     status.exited ? "status" : "signal", status.code);
    }
    return false;
}

// Numbered screenshots "NN_<step>.png" in a fresh folder of the working directory; none on the
// headless layer.
class step_shots {
public:
    explicit step_shots(const std::string& folder, bool enabled = !headless_layer())
        : dir_(std::filesystem::current_path() / folder), enabled_(enabled) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_, ec);
    }
    void operator()(const char* step) {
        if (!enabled_) return;
        char name[96];
        std::snprintf(name, sizeof name, "%02d_%s.png", ++count_, step);
        EXPECT_TRUE(screenshot(dir_ / name)) << name;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    bool enabled_;
    int count_ = 0;
};

}  // namespace qm_test
