#pragma once
// Runtime options from the environment and the command line.
#include <string>

struct gui_host_options {
    double target_fps = 15.0;
    bool multi_viewports = true;
    int present_sync_interval = 1;
    // Wait for events instead of rendering while nothing changes (never in automation mode).
    bool idle_mode = true;
    bool agent_mode = false;
    std::string agent_screenshot_path;
    int agent_exit_after_frames = 0;
    int agent_screenshot_frame = 0;
    int agent_window_width = 0;
    int agent_window_height = 0;
    bool test_engine_runtime = false;
};

inline constexpr const char* k_default_screenshot_name = "qmdev_gui_agent_capture.bmp";

// Rebuilds `out` from the defaults, then the QMDEV_GUI_* environment variables, then argv[1..]
// (argv may be null), and completes the automation settings. Malformed values change nothing.
void parse_gui_options(gui_host_options& out, int argc, char** argv);

// Value syntaxes, exposed for tests. Each returns false (leaving `out` alone) when refused.
bool parse_option_bool(const char* text, bool& out);
bool parse_option_fps(const char* text, double& out);
bool parse_option_int(const char* text, long& out);
// "WxH": each side from 320 (width) or 240 (height) up to max_window_side.
inline constexpr long max_window_side = 16384;
bool parse_option_size(const char* text, int& width, int& height);
