/*
 * Builds the host's settings in layers: defaults, then environment variables, then command-line
 * arguments, then whatever agent mode still needs. The order of the steps in parse_gui_options is
 * therefore the precedence. The apply functions pass most values through the parse_option
 * functions, which write their output only on success, so a value that cannot be read leaves the
 * earlier setting in place. Several options turn agent mode on as a side effect, and none turns it
 * off.
 */
#include "gui_host/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Sets rate and sync together; a later fps or vsync option can still change either one alone.
void low_refresh(gui_host_options& o) {
    o.target_fps = 15.0;
    o.present_sync_interval = 1;
}

void normal_refresh(gui_host_options& o) {
    o.target_fps = 30.0;
    o.present_sync_interval = 0;
}

// Frame counts below 2 mean one frame.
int frame_count(long v) {
    if (v < 2) return 1;
    // Matters where long has 64 bits: 3000000000 becomes 2147483647 instead of being cut down by
    // the cast.
    if (v > 0x7fffffffL) return 0x7fffffff;
    return static_cast<int>(v);
}

// A false value is not a no-op: it selects the normal preset, replacing a rate or sync set
// earlier.
void apply_refresh_bool(gui_host_options& o, const char* v) {
    bool b;
    if (parse_option_bool(v, b)) b ? low_refresh(o) : normal_refresh(o);
}

void apply_vsync(gui_host_options& o, const char* v) {
    bool b;
    if (parse_option_bool(v, b)) o.present_sync_interval = b ? 1 : 0;
}

void apply_exit_frames(gui_host_options& o, const char* v) {
    long n;
    // Any readable number enables agent mode, even 0 or -5, which both end up as one frame.
    if (parse_option_int(v, n)) {
        o.agent_mode = true;
        o.agent_exit_after_frames = frame_count(n);
    }
}

void apply_screenshot_frame(gui_host_options& o, const char* v) {
    long n;
    if (parse_option_int(v, n)) {
        o.agent_mode = true;
        o.agent_screenshot_frame = frame_count(n);
    }
}

void apply_size(gui_host_options& o, const char* v) {
    int w, h;
    if (parse_option_size(v, w, h)) {
        o.agent_mode = true;
        o.agent_window_width = w;
        o.agent_window_height = h;
    }
}

void apply_environment(gui_host_options& o) {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        // An unset variable never comes back as null, so callers may dereference the result
        // directly.
        return v ? v : "";
    };
    // Runs before the fps and vsync variables so that they can refine the preset: low refresh with
    // an fps of 24 gives 24 frames and sync interval 1.
    apply_refresh_bool(o, env("QMDEV_GUI_LOW_REFRESH"));
    {
        double fps;
        if (parse_option_fps(env("QMDEV_GUI_FPS"), fps)) o.target_fps = fps;
    }
    {
        bool b;
        if (parse_option_bool(env("QMDEV_GUI_MULTI_VIEWPORTS"), b)) o.multi_viewports = b;
    }
    apply_vsync(o, env("QMDEV_GUI_VSYNC"));
    {
        bool b;
        if (parse_option_bool(env("QMDEV_GUI_IDLE"), b)) o.idle_mode = b;
    }
    {
        bool b;
        // Only a true value acts here; false does not cancel agent mode.
        if (parse_option_bool(env("QMDEV_GUI_AGENT_UI_CHECK"), b) && b) o.agent_mode = true;
    }
    {
        const char* p = env("QMDEV_GUI_AGENT_SCREENSHOT");
        if (*p) {
            o.agent_mode = true;
            o.agent_screenshot_path = p;
        }
    }
    apply_exit_frames(o, env("QMDEV_GUI_AGENT_EXIT_AFTER_FRAMES"));
    apply_screenshot_frame(o, env("QMDEV_GUI_AGENT_SCREENSHOT_FRAME"));
    apply_size(o, env("QMDEV_GUI_AGENT_WINDOW_SIZE"));
    {
        bool b;
        if (parse_option_bool(env("QMDEV_GUI_TEST_ENGINE_RUNTIME"), b)) o.test_engine_runtime = b;
    }
}

// Returns the value after `prefix` when `arg` starts with it.
const char* after_prefix(const char* arg, std::string_view prefix) {
    // The result points into arg itself, so it lives only as long as the argument does.
    return std::strncmp(arg, prefix.data(), prefix.size()) == 0 ? arg + prefix.size() : nullptr;
}

// Names match case-sensitively, and an unknown argument is ignored, since the same command line
// may also name an app to launch.
void apply_argument(gui_host_options& o, const char* a) {
    const char* v;
    if (std::strcmp(a, "--qmdev-gui-low-refresh") == 0) {
        low_refresh(o);
    } else if (std::strcmp(a, "--qmdev-gui-normal-refresh") == 0) {
        normal_refresh(o);
    } else if ((v = after_prefix(a, "--qmdev-gui-low-refresh="))) {
        apply_refresh_bool(o, v);
    } else if ((v = after_prefix(a, "--qmdev-gui-fps="))) {
        double fps;
        if (parse_option_fps(v, fps)) o.target_fps = fps;
    } else if ((v = after_prefix(a, "--qmdev-gui-multi-viewports="))) {
        bool b;
        if (parse_option_bool(v, b)) o.multi_viewports = b;
    } else if ((v = after_prefix(a, "--qmdev-gui-vsync="))) {
        apply_vsync(o, v);
    } else if ((v = after_prefix(a, "--qmdev-gui-idle="))) {
        bool b;
        if (parse_option_bool(v, b)) o.idle_mode = b;
    } else if ((v = after_prefix(a, "--qmdev-gui-win-present-sync="))) {
        long n;
        // Takes an interval rather than a switch, clamped to 0-4: 9 gives 4 and -1 gives 0.
        if (parse_option_int(v, n)) o.present_sync_interval = n < 0 ? 0 : (n > 4 ? 4 : static_cast<int>(n));
    } else if (std::strcmp(a, "--qmdev-gui-agent-ui-check") == 0) {
        o.agent_mode = true;
    } else if (std::strcmp(a, "--qmdev-gui-test-engine") == 0) {
        o.test_engine_runtime = true;
    } else if ((v = after_prefix(a, "--qmdev-gui-test-engine="))) {
        bool b;
        if (parse_option_bool(v, b)) o.test_engine_runtime = b;
    } else if ((v = after_prefix(a, "--qmdev-gui-agent-screenshot="))) {
        o.agent_mode = true;
        o.agent_screenshot_path = v;
    } else if ((v = after_prefix(a, "--qmdev-gui-agent-exit-after-frames="))) {
        apply_exit_frames(o, v);
    } else if ((v = after_prefix(a, "--qmdev-gui-agent-screenshot-frame="))) {
        apply_screenshot_frame(o, v);
    } else if ((v = after_prefix(a, "--qmdev-gui-agent-window-size="))) {
        apply_size(o, v);
    }
}

}  // namespace

// Case does not matter, but surrounding spaces do: "ON" is true, "on " is not recognised. On a
// false return `out` stays unwritten, so callers must not read it.
bool parse_option_bool(const char* text, bool& out) {
    if (!text) return false;
    const std::string v = lower(text);
    if (v == "1" || v == "true" || v == "on" || v == "yes" || v == "rdp") {
        out = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "off" || v == "no") {
        out = false;
        return true;
    }
    return false;
}

bool parse_option_fps(const char* text, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text has to be a number: "30" passes, "30fps" does not.
    if (end == text || *end != '\0') return false;
    if (v != v) return false;  // NaN clamps to nothing sensible
    // Out-of-range rates are clamped, not refused: 2 gives 5 and 144 gives 60. A number too large
    // for a double arrives as infinity and also gives 60.
    out = v < 5.0 ? 5.0 : (v > 60.0 ? 60.0 : v);
    return true;
}

bool parse_option_int(const char* text, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not reset it on success, so a stale ERANGE
    // would reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    out = v;
    return true;
}

bool parse_option_size(const char* text, int& width, int& height) {
    if (!text) return false;
    const std::string_view s(text);
    size_t sep = s.find('x');
    if (sep == std::string_view::npos) sep = s.find('X');
    // Both sides need text, so "x800" and "1280x" fail. The split is at the first separator; in
    // "1280x800x2" the rest, "800x2", then fails as a number.
    if (sep == std::string_view::npos || sep == 0 || sep + 1 >= s.size()) return false;
    const std::string w(s.substr(0, sep)), h(s.substr(sep + 1));
    long wv, hv;
    if (!parse_option_int(w.c_str(), wv) || !parse_option_int(h.c_str(), hv)) return false;
    // Above the largest window and texture the window layer can create, a size is malformed.
    if (wv < 320 || hv < 240 || wv > max_window_side || hv > max_window_side) return false;
    // Written only after both sides have passed, so a bad height cannot leave a new width behind.
    width = static_cast<int>(wv);
    height = static_cast<int>(hv);
    return true;
}

void parse_gui_options(gui_host_options& o, int argc, char** argv) {
    // Starting afresh lets the host parse once for the environment alone and again with the
    // command line, without leftovers from the first pass.
    o = gui_host_options{};
    apply_environment(o);
    if (argv) {
        // Starts at 1 because argv[0] is the program name. When an option is repeated, the last
        // usable value wins.
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            if (a && *a) apply_argument(o, a);
        }
    }
    // Done after both sources, because either may enable agent mode or supply only some of its
    // values.
    if (o.agent_mode) {
        if (o.agent_screenshot_path.empty()) o.agent_screenshot_path = k_default_screenshot_name;
        if (o.agent_screenshot_frame <= 0) o.agent_screenshot_frame = 20;
        if (o.agent_exit_after_frames <= 0) {
            // Leaves five frames after the screenshot, with a minimum of 30: frame 20 gives 25,
            // raised to 30, while frame 100 gives 105. An exit count given explicitly is not
            // adjusted.
            const long n = static_cast<long>(o.agent_screenshot_frame) + 5;
            o.agent_exit_after_frames = n < 30 ? 30 : (n > 0x7fffffffL ? 0x7fffffff : static_cast<int>(n));
        }
        if (o.agent_window_width == 0 || o.agent_window_height == 0) {
            o.agent_window_width = 1280;
            o.agent_window_height = 800;
        }
        // Comes last, so agent mode overrides even an explicit multi-viewports option.
        o.multi_viewports = false;
    }
}
