#pragma once
// The process-wide host object behind the qmdev_gui_* exports, its state record, and the hook
// interface through which the UI layer (splash, fonts, launcher root window, kits) takes its
// place in the GUI thread's start-up, frame and shut-down sequences.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "qm_os/shared_mutex.h"
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gui_host/module.h"
#include "gui_host/options.h"
#include "qm_window/window_layer.h"

class qmdev_gui_host;

// Places the UI layer fills in. Registered once at library load (gui_host_register_ui_hooks);
// every registered object is called, in registration order, on the GUI thread. With none
// registered the host draws nothing of its own.
class gui_host_ui_hooks {
public:
    virtual ~gui_host_ui_hooks() = default;
    // Start-up, after the UI context exists and the layout file has set the language, before
    // the window is made: may begin building the atlas for host.state().language elsewhere,
    // for the first load_fonts to take.
    virtual void prepare_fonts(qmdev_gui_host& host) { (void)host; }
    // Start-up failed after prepare_fonts (no window, no ready): drop what it began.
    virtual void on_start_failed(qmdev_gui_host& host) { (void)host; }
    // Start-up, after the UI context and the back ends exist: apply the theme.
    virtual void on_context_created(qmdev_gui_host& host) { (void)host; }
    // Start-up, after `ready` (modules may already be adopted); skipped in automation mode.
    // May run frames of its own through host.pump_messages / new_frame / render_frame.
    virtual void show_startup_splash(qmdev_gui_host& host) { (void)host; }
    // Build the font atlas for host.state().language. Runs once after the splash and again at
    // the start of a frame after set_module_language, between the back end's new frame and
    // ImGui::NewFrame. The host re-uploads the atlas texture afterwards.
    virtual void load_fonts(qmdev_gui_host& host) { (void)host; }
    // Contents of the launcher root window "da_radi root window" (between its Begin and End,
    // window padding 0); not called in direct-launch mode.
    virtual void draw_root_window(qmdev_gui_host& host) { (void)host; }
    // Shut-down, after every module was closed and the font atlas cleared, before the UI
    // context is destroyed.
    virtual void on_context_destroying(qmdev_gui_host& host) { (void)host; }
};

void gui_host_register_ui_hooks(gui_host_ui_hooks* hooks);

// A UI kit's own context beside the UI context, e.g. a plot or node-graph context. `create`
// runs on the GUI thread at start-up after the on_context_created hooks, `destroy` at
// shut-down after the on_context_destroying hooks, kits in reverse registration order.
struct gui_kit_context {
    const char* name;
    void (*create)();
    void (*destroy)();
};

// Registers a kit context once at library load; a second registration of a name is ignored.
void gui_host_register_kit_context(const gui_kit_context& kit);

// Which of the host's threads the caller is on.
bool gui_host_on_gui_thread();
bool gui_host_on_tick_thread();
bool gui_host_on_worker_thread();

// Any thread: request_frame on the host when one exists; nothing otherwise.
void gui_host_request_frame();

struct gui_host_state {
    std::atomic<bool> ready{false};
    float ui_scale = 1.0f;
    int font_pixel_size = 22;
    qm_os::shared_mutex state_lock;
    float module_scale = 1.0f;
    std::atomic<uint32_t> client_width{200};
    std::atomic<uint32_t> client_height{100};
    std::atomic<qm_gui_language> language{qm_gui_lang_zh_cn};
    int argc = 0;
    char** argv = nullptr;
    void* instance = nullptr;
    gui_host_options options;  // state_lock; the GUI thread takes a copy when it starts
    std::atomic<int> loop_frame_count{0};
    std::atomic<int> rendered_frame_count{0};
    std::atomic<bool> screenshot_done{false};
    std::unordered_map<void*, bool> clients;
    qm_os::shared_mutex clients_lock;
    std::vector<gui_app_module_ptr> pending_modules;
    std::vector<gui_app_module_ptr> running_modules;
    std::vector<qmdev_gui_host_lib_module*> to_close;
    qm_os::shared_mutex modules_lock;
    std::atomic<bool> terminate_requested{false};
    std::atomic<bool> gui_running{false};
    std::atomic<bool> tick_running{false};
    // Until the GUI thread has destroyed its window and saved the layout file.
    std::atomic<bool> gui_thread_live{false};
    std::thread gui_thread;   // state_lock
    std::thread tick_thread;  // state_lock
    std::vector<gui_app_category> categories;
    std::unordered_map<std::string, int> instance_counters;  // state_lock
    bool cmdline_app_named = false;                          // state_lock
    bool cmdline_app_launched = false;                       // state_lock
    std::string cmdline_app_name;                            // state_lock
    std::atomic<bool> font_reload_requested{false};
};

class qmdev_gui_host {
public:
    static qmdev_gui_host& instance();
    // The host if it was constructed already, else null (does not construct it).
    static qmdev_gui_host* existing();

    gui_host_state& state() { return state_; }

    // --- the exports ----------------------------------------------------------------------
    int set_init_info(int argc, char** argv, void* instance);
    int register_client(void* key, int* existed, int* count);
    int unregister_client(void* key, int* existed, int* count);
    int app_run(const char* name, void* user_data);
    int app_run_cnt();
    int apps_stop();
    int request_terminate();
    int terminate();
    int is_closed(int* closed);

    // --- for the UI layer and the modules -------------------------------------------------
    // The launch procedure alone (no GUI start): 0, or -2 when the factory made nothing.
    int launch_app(const char* name, void* user_data);
    // Queue a module for closing; call from its own draw, never with modules_lock held.
    void request_module_close(qmdev_gui_host_lib_module* module);
    std::vector<gui_app_module_ptr> running_modules();

    // --- what the launcher chrome reads (the rest of the state is the host's own) ------------
    const std::vector<gui_app_category>& categories() const { return state_.categories; }
    qm_gui_language language() const { return state_.language.load(); }
    bool terminate_requested() const { return state_.terminate_requested.load(); }
    // Whether a running module has this instance name.
    bool module_running(std::string_view name);
    // Any thread: what the UI shows changed or is about to (a device answer, a worker's
    // progress). An idle frame loop renders a frame now; called from a draw, it keeps the
    // target rate for the next frame (a module that animates or polls calls it every frame).
    void request_frame();
    // GUI thread: current client size to the host and every running module.
    void set_module_size(uint32_t width, uint32_t height);
    // Language popup: host language and a font reload at the next frame, where every running
    // module then receives the language (never before its glyphs are loaded).
    void set_module_language(qm_gui_language language);

    // --- GUI thread only, while it runs -----------------------------------------------------
    qm_window::window_layer* window() { return window_.get(); }
    // Options the running GUI was started with.
    const gui_host_options& run_options() const { return run_options_; }
    // True when the command line named an app (direct-launch mode) for this GUI run.
    bool direct_launch() const { return direct_launch_; }
    const std::string& direct_launch_name() const { return direct_name_; }
    // 0 = render a frame (the back end's new frame has started), -1 = termination requested,
    // -2 = window hidden or minimised.
    int pump_messages();
    // Test-driver notification and ImGui::NewFrame; call after pump_messages returned 0.
    void new_frame();
    // ImGui::Render, draw, automation screenshot, present (an idle frame loop's frame that
    // looks exactly like the last presented one is neither drawn nor presented).
    void render_frame();
    // Back-buffer read-back to a 24-bit BMP.
    bool capture_window_bmp(const char* path);

    // Replaces how the GUI thread makes its window layer (tests, benchmarks); null restores
    // the default chosen by QMDEV_GUI_PLATFORM. Takes effect at the next GUI start.
    void set_window_factory(std::function<std::unique_ptr<qm_window::window_layer>()> factory);

    ~qmdev_gui_host();

private:
    qmdev_gui_host();
    void gui_thread_main();
    void tick_thread_main();
    void create_ui_context();
    bool create_host_window();
    void destroy_host_window();
    void center_window(int width, int height);
    // The start-up's client size (automation's forced one, or the work area's), centred.
    void take_working_size();
    void adopt_pending();
    void process_close_queue();
    void draw_modules(const std::vector<gui_app_module_ptr>& modules, int window_flags);
    void shutdown_modules();
    void load_fonts();
    void apply_language();
    void screenshot_step();
    void frame_loop();
    void join_threads_locked();

    gui_host_state state_;

    // Serialises the joining of the worker threads (terminate against a restart).
    std::mutex join_mutex_;
    std::mutex factory_mutex_;
    std::function<std::unique_ptr<qm_window::window_layer>()> window_factory_;

    // Per GUI run; touched by the GUI thread only (set up before `ready`).
    std::unique_ptr<qm_window::window_layer> window_;
    gui_host_options run_options_;
    void* run_instance_ = nullptr;  // the launcher's instance handle, for the window class
    bool direct_launch_ = false;
    std::string direct_name_;
    void* imgui_context_ = nullptr;
    // Why the last start could not create the window (for standard error).
    std::string start_error_;
    // Direct-launch mode ends the GUI only once it had a module, or once the empty-name
    // launch that would have queued the command-line app has finished.
    std::atomic<bool> direct_module_seen_{false};
    std::atomic<bool> direct_launch_settled_{false};

    // The tick thread sleeps here while no running module wants ticks.
    std::mutex tick_mutex_;
    std::condition_variable tick_cv_;
    bool tick_wake_ = false;  // tick_mutex_
    void wake_tick_thread();

    // Set by request_frame, cleared as each frame begins.
    std::atomic<bool> frame_requested_{false};
    // GUI thread: an event was pumped since the last rendered frame began.
    bool events_since_frame_ = false;
    // GUI thread: render_frame leaves out a picture identical to the one last presented.
    bool skip_unchanged_present_ = false;
    bool presented_digest_valid_ = false;
    uint64_t presented_digest_ = 0;
    // The window that request_frame wakes: set while the GUI thread's window exists.
    std::mutex wake_mutex_;
    qm_window::window_layer* wake_target_ = nullptr;
};
