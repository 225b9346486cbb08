#include "gui_host/host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "qm_os/sleep.h"

namespace {

std::atomic<qmdev_gui_host*> g_existing{nullptr};
thread_local int t_worker_kind = 0;  // 1 GUI thread, 2 tick thread

std::vector<gui_host_ui_hooks*>& hook_list() {
    static std::vector<gui_host_ui_hooks*> hooks;
    return hooks;
}

std::vector<gui_kit_context>& kit_list() {
    static std::vector<gui_kit_context> kits;
    return kits;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

void* client_key(void* key) { return key ? key : reinterpret_cast<void*>(uintptr_t{1}); }

}  // namespace

void gui_host_mark_worker_thread(int kind) { t_worker_kind = kind; }
bool gui_host_on_gui_thread() { return t_worker_kind == 1; }
bool gui_host_on_tick_thread() { return t_worker_kind == 2; }
bool gui_host_on_worker_thread() { return t_worker_kind != 0; }

void gui_host_register_ui_hooks(gui_host_ui_hooks* hooks) {
    if (!hooks) return;
    auto& list = hook_list();
    if (std::find(list.begin(), list.end(), hooks) == list.end()) list.push_back(hooks);
}

const std::vector<gui_host_ui_hooks*>& gui_host_ui_hook_list() { return hook_list(); }

void gui_host_register_kit_context(const gui_kit_context& kit) {
    if (!kit.name || !kit.create || !kit.destroy) return;
    auto& list = kit_list();
    for (const auto& k : list)
        if (std::string_view(k.name) == kit.name) return;
    list.push_back(kit);
}

const std::vector<gui_kit_context>& gui_host_kit_context_list() { return kit_list(); }

qmdev_gui_host& qmdev_gui_host::instance() {
    static qmdev_gui_host host;
    return host;
}

bool qmdev_gui_host::module_running(std::string_view name) {
    std::shared_lock lock(state_.modules_lock);
    for (const auto& m : state_.running_modules)
        if (m && m->name == name) return true;
    return false;
}

qmdev_gui_host* qmdev_gui_host::existing() { return g_existing.load(std::memory_order_acquire); }

qmdev_gui_host::qmdev_gui_host() {
    // Only the environment is known yet; the command line comes with set_init_info.
    parse_gui_options(state_.options, 0, nullptr);
    state_.categories = gui_app_build_categories();
    g_existing.store(this, std::memory_order_release);
}

namespace {
// Unloading the library runs this before any of its C++ objects are destroyed: the GUI must
// be gone before the caches and registries it draws from. (At process exit the host's own
// destructor does the same; this then finds no host any more.)
__attribute__((destructor)) void end_gui_at_unload() {
    if (qmdev_gui_host* host = qmdev_gui_host::existing()) host->terminate();
}
}  // namespace

qmdev_gui_host::~qmdev_gui_host() {
    terminate();
    // Left unjoined when the unload runs on one of the workers: join the other, let it go.
    std::unique_lock lk(state_.state_lock);
    join_threads_locked();
    g_existing.store(nullptr, std::memory_order_release);
}

int qmdev_gui_host::set_init_info(int argc, char** argv, void* inst) {
    std::unique_lock lk(state_.state_lock);
    state_.argc = argc;
    state_.argv = argv;
    state_.instance = inst;
    parse_gui_options(state_.options, argc, argv);
    state_.loop_frame_count = 0;
    state_.rendered_frame_count = 0;
    state_.screenshot_done = false;

    state_.cmdline_app_named = false;
    state_.cmdline_app_launched = false;
    state_.cmdline_app_name.clear();
    const size_t defined = gui_app_define_count();
    if (argv && argc > 1 && defined > 0) {
        for (int i = 1; i < argc && !state_.cmdline_app_named; ++i) {
            const char* a = argv[i];
            if (!a || !*a) continue;
            const std::string arg = lower(a);
            for (size_t d = 0; d < defined; ++d) {
                const char* name = gui_app_define_name_at(d);
                if (name && std::strlen(name) == arg.size() && lower(name) == arg) {
                    state_.cmdline_app_named = true;
                    state_.cmdline_app_name = name;
                    break;
                }
            }
        }
    }
    return 0;
}

int qmdev_gui_host::register_client(void* key, int* existed, int* count) {
    std::unique_lock lk(state_.clients_lock);
    const bool added = state_.clients.emplace(client_key(key), true).second;
    if (existed) *existed = added ? 0 : 1;
    if (count) *count = static_cast<int>(state_.clients.size());
    return 0;
}

int qmdev_gui_host::unregister_client(void* key, int* existed, int* count) {
    std::unique_lock lk(state_.clients_lock);
    const bool removed = state_.clients.erase(client_key(key)) > 0;
    if (existed) *existed = removed ? 1 : 0;
    if (count) *count = static_cast<int>(state_.clients.size());
    return 0;
}

// Joins finished worker threads before their slots are reused, or at destruction. Called with
// state_lock held (and join_mutex_ while callers may race), and only when the GUI loop is
// over: neither thread takes a lock of ours past that point.
void qmdev_gui_host::join_threads_locked() {
    for (std::thread* t : {&state_.gui_thread, &state_.tick_thread}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id()) t->detach();
        else t->join();
    }
}

int qmdev_gui_host::app_run(const char* name, void* user_data) {
    bool wait = false;
    bool need_start = false;
    {
        std::shared_lock lk(state_.state_lock);
        wait = !state_.ready.load();
        need_start = wait && !state_.gui_running.load();
    }
    if (need_start) {
        // Lock order: join_mutex_, then state_lock.
        std::lock_guard jl(join_mutex_);
        std::unique_lock lk(state_.state_lock);
        wait = !state_.ready.load();
        if (wait && !state_.gui_running.load()) {
            join_threads_locked();
            state_.terminate_requested.exchange(false);
            direct_module_seen_ = false;
            direct_launch_settled_ = false;
            // The GUI thread reads its start-up settings from here, never under state_lock.
            run_options_ = state_.options;
            run_instance_ = state_.instance;
            direct_launch_ = state_.cmdline_app_named;
            direct_name_ = state_.cmdline_app_name;
            // A thread that cannot be created propagates (std::system_error) to the caller. The
            // flags of a thread that does not exist are cleared again, or every later call
            // would wait for a GUI that never comes; a GUI thread already running is told to end.
            state_.gui_running.exchange(true);
            state_.gui_thread_live.exchange(true);
            try {
                state_.gui_thread = std::thread([this] { gui_thread_main(); });
            } catch (...) {
                state_.gui_running.exchange(false);
                state_.gui_thread_live.exchange(false);
                state_.terminate_requested.exchange(true);
                throw;
            }
            state_.tick_running.exchange(true);
            try {
                state_.tick_thread = std::thread([this] { tick_thread_main(); });
            } catch (...) {
                state_.tick_running.exchange(false);
                state_.terminate_requested.exchange(true);
                throw;
            }
        }
    }
    if (wait) {
        while (!state_.ready.load() && state_.gui_running.load()) qm_os::sleep_for_ms(5);
        if (!state_.ready.load()) return -3;
    }

    if (!name || !*name) {
        std::string cmd;
        {
            std::unique_lock lk(state_.state_lock);
            if (state_.cmdline_app_named && !state_.cmdline_app_name.empty() &&
                !state_.cmdline_app_launched) {
                state_.cmdline_app_launched = true;
                cmd = state_.cmdline_app_name;
            }
        }
        if (!cmd.empty()) {
            const int r = app_run(cmd.c_str(), user_data);
            if (r != 0) {
                std::unique_lock lk(state_.state_lock);
                state_.cmdline_app_launched = false;
            }
            direct_launch_settled_ = true;
            return r;
        }
        direct_launch_settled_ = true;
    }
    return launch_app(name, user_data);
}

int qmdev_gui_host::launch_app(const char* name, void* user_data) {
    if (!name || !*name) return 0;
    const gui_app_registry_entry* entry = gui_app_find(name);
    if (!entry) return 0;
    const std::string key(name);
    if (entry->define.single_instance) {
        std::shared_lock ml(state_.modules_lock);
        auto same = [&](const gui_app_module_ptr& m) { return m && m->name == key; };
        if (std::any_of(state_.running_modules.begin(), state_.running_modules.end(), same) ||
            std::any_of(state_.pending_modules.begin(), state_.pending_modules.end(), same))
            return 0;
    }

    std::unique_lock lk(state_.state_lock);
    int& counter = state_.instance_counters[key];
    const int launched = counter;
    counter = launched + 1;
    const std::string title =
        (launched == 0 || entry->define.single_instance) ? key : key + "_" + std::to_string(launched);
    gui_app_module_ptr module;
    if (entry->factory) {
        try {
            module = entry->factory(key, title, user_data, state_.module_scale, state_.client_width.load(),
                                    state_.client_height.load(), state_.language.load());
        } catch (...) {
            module.reset();  // failures inside the GUI never cross the exports
        }
    }
    if (!module) return -2;
    if (state_.cmdline_app_named && key == state_.cmdline_app_name) state_.cmdline_app_launched = true;
    {
        std::unique_lock ml(state_.modules_lock);
        state_.pending_modules.push_back(std::move(module));
    }
    request_frame();
    return 0;
}

int qmdev_gui_host::app_run_cnt() {
    std::shared_lock ml(state_.modules_lock);
    return static_cast<int>(state_.running_modules.size());
}

int qmdev_gui_host::apps_stop() {
    for (const auto& m : running_modules())
        if (m) request_module_close(m.get());
    return 0;
}

void qmdev_gui_host::request_module_close(qmdev_gui_host_lib_module* module) {
    {
        std::unique_lock ml(state_.modules_lock);
        state_.to_close.push_back(module);
    }
    request_frame();
}

std::vector<gui_app_module_ptr> qmdev_gui_host::running_modules() {
    std::shared_lock ml(state_.modules_lock);
    return state_.running_modules;
}

int qmdev_gui_host::request_terminate() {
    std::unique_lock lk(state_.state_lock);
    if (state_.ready.load() || state_.gui_running.load() || state_.tick_running.load())
        state_.terminate_requested.exchange(true);
    request_frame();
    wake_tick_thread();
    return 0;
}

int qmdev_gui_host::terminate() {
    {
        std::unique_lock lk(state_.state_lock);
        state_.terminate_requested.exchange(true);
    }
    request_frame();
    wake_tick_thread();
    const bool on_worker = gui_host_on_worker_thread();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A worker thread calling us cannot wait for its own loop to end.
        const bool gui = state_.gui_running.load() && !gui_host_on_gui_thread();
        const bool tick = state_.tick_running.load() && !gui_host_on_tick_thread();
        if (!gui && !tick) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::nanoseconds(999999999)) break;
        qm_os::sleep_for_ms(10);
    }

    std::vector<gui_app_module_ptr> dropped_running, dropped_pending;
    // Workers leave the joining to the next caller thread (terminate, app_run, unload): a join
    // in progress elsewhere may be waiting for this very thread.
    std::unique_lock<std::mutex> jl;
    if (!on_worker) {
        jl = std::unique_lock<std::mutex>(join_mutex_);
        std::thread gui, tick;
        {
            std::unique_lock lk(state_.state_lock);
            // A restart may have slipped in since the request: whatever we join is asked to
            // end, so the join cannot wait for a GUI that was never told to stop.
            state_.terminate_requested.exchange(true);
            request_frame();
            wake_tick_thread();
            gui = std::move(state_.gui_thread);
            tick = std::move(state_.tick_thread);
        }
        // Without state_lock: the GUI thread may still need it to finish its frame.
        if (gui.joinable()) gui.join();
        if (tick.joinable()) tick.join();
    }
    {
        std::unique_lock ml(state_.modules_lock);
        // Called from a module, the GUI thread's own shut-down is still to come and closes the
        // running modules properly; dropping them here would skip their on_close.
        if (!on_worker) dropped_running.swap(state_.running_modules);
        dropped_pending.swap(state_.pending_modules);
    }
    {
        std::unique_lock cl(state_.clients_lock);
        state_.clients.clear();
    }
    // Only a GUI that is really gone may be reported as such.
    if (!state_.gui_running.load()) state_.ready.exchange(false);
    if (jl.owns_lock()) jl.unlock();
    return 0;  // the dropped modules go here, outside every lock
}

int qmdev_gui_host::is_closed(int* closed) {
    if (closed)
        *closed = (state_.terminate_requested.load() && !state_.ready.load() && !state_.gui_running.load() &&
                   !state_.tick_running.load() && !state_.gui_thread_live.load())
                      ? 1
                      : 0;
    return 0;
}

void qmdev_gui_host::set_module_size(uint32_t width, uint32_t height) {
    state_.client_width = width;
    state_.client_height = height;
    for (const auto& m : running_modules())
        if (m) m->set_pending_size(width, height);
}

void qmdev_gui_host::set_module_language(qm_gui_language language) {
    state_.language = language;
    // The next frame reloads the fonts and only then hands the language to the modules.
    state_.font_reload_requested.store(true);
    request_frame();
}

void gui_host_request_frame() {
    if (qmdev_gui_host* h = qmdev_gui_host::existing()) h->request_frame();
}

void qmdev_gui_host::request_frame() {
    frame_requested_.store(true);
    if (gui_host_on_gui_thread()) return;
    std::lock_guard wl(wake_mutex_);
    if (wake_target_) wake_target_->wake();
}

void qmdev_gui_host::set_window_factory(std::function<std::unique_ptr<qm_window::window_layer>()> factory) {
    std::lock_guard fl(factory_mutex_);
    window_factory_ = std::move(factory);
}
