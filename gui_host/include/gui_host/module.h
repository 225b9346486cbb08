#pragma once
// App modules, their definitions and the registry the host launches them from.
//
// An app offers a register function that the library's one registration list calls at load:
//
//     void qm_demo_register_app() {
//         gui_app_register(gui_app_define{"", "demo", &k_title, false, nullptr, 0},
//             [](std::string name, std::string title, void* user_data, float scale,
//                uint32_t w, uint32_t h, qm_gui_language lang) -> gui_app_module_ptr {
//                 return std::make_shared<qm_gui_demo>(std::move(name), std::move(title),
//                                                       user_data, scale, w, h, lang);
//             });
//     }
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qm_os/shared_mutex.h"

#include "qm_gui/text.h"

struct qm_gui_text;  // translation entry (gui_ui/text)

// Base of every app module. The host owns modules through shared pointers; all notifications
// except on_tick arrive on the GUI thread, on_tick on the tick thread.
class qmdev_gui_host_lib_module {
public:
    qmdev_gui_host_lib_module(std::string name, std::string title, void* user_data, float scale,
                              uint32_t width, uint32_t height, qm_gui_language language);
    virtual ~qmdev_gui_host_lib_module();

    qmdev_gui_host_lib_module(const qmdev_gui_host_lib_module&) = delete;
    qmdev_gui_host_lib_module& operator=(const qmdev_gui_host_lib_module&) = delete;

    // Once, when the GUI thread adopts the module (modules_lock held: do not launch or close
    // modules from here).
    virtual void on_start() {}
    // About every 10 ms on the tick thread, concurrently with draw. A module whose on_tick
    // changes what it shows asks for a frame (gui_host_request_frame) when it does.
    virtual void on_tick() {}
    // When the module leaves the running list (modules_lock held).
    virtual void on_close() {}
    // After the current value took the pending one; called under `lock`.
    virtual void on_scale_changed() {}
    virtual void on_size_changed() {}
    virtual void on_language_changed() {}
    // Every frame while running. `window_flags` are extra ImGuiWindowFlags for the module's
    // top-level window: 0 beside the launcher root window, NoTitleBar|NoResize (3) when the
    // module was launched directly from the command line.
    virtual void draw(int window_flags) { (void)window_flags; }

    // Queue a change for the GUI thread; the matching on_*_changed runs before the next draw.
    void set_pending_scale(float scale);
    void set_pending_size(uint32_t width, uint32_t height);
    void set_pending_language(qm_gui_language language);

    // GUI thread: apply pending values (firing the notifications under `lock`).
    void apply_pending();

    std::string name;
    std::string title;
    void* user_data;
    float scale;
    float pending_scale;
    bool scale_changed;
    uint32_t width;
    uint32_t pending_width;
    uint32_t height;
    uint32_t pending_height;
    bool size_changed;
    qm_gui_language language;
    qm_gui_language pending_language;
    bool language_changed;
    // Set by the host once on_close ran; read by the tick thread too.
    std::atomic<bool> closed;
    // Set at construction by a module without an on_tick of its own: while no running module
    // wants ticks, the tick thread sleeps instead of waking every 10 ms.
    bool wants_tick = true;
    qm_os::shared_mutex lock;
};

using gui_app_module_ptr = std::shared_ptr<qmdev_gui_host_lib_module>;

// Creates one module: (name, instance title, user data, scale, width, height, language).
// A null result means no module was made.
using gui_app_factory =
    std::function<gui_app_module_ptr(std::string name, std::string title, void* user_data, float scale,
                                     uint32_t width, uint32_t height, qm_gui_language language)>;

// Static description of an app; copied by value into the registry.
struct gui_app_define {
    const char* category;      // launcher category; null or empty = "common"
    const char* name;          // registry key
    const qm_gui_text* title;  // display title, or null
    bool single_instance;
    const unsigned char* icon;  // PNG bytes, or null
    size_t icon_size;
};

struct gui_app_category_entry {
    std::string key;
    gui_app_define define;
    gui_app_factory factory;
};

// One launcher category with its entries, sorted for display.
struct gui_app_category {
    std::string name;
    std::vector<gui_app_category_entry> entries;
};

// Registry entry as stored.
struct gui_app_registry_entry {
    gui_app_define define;
    gui_app_factory factory;
};

// Registers an app; the first registration of a name wins (returns false for a later one).
// Not locked: registrations run while the library loads.
bool gui_app_register(const gui_app_define& define, gui_app_factory factory);

// Number of registered definitions, the name at an index in registration order (null when out
// of range; the pointer stays valid while the library is loaded), and lookup by exact name.
size_t gui_app_define_count();
const char* gui_app_define_name_at(size_t index);
const gui_app_registry_entry* gui_app_find(std::string_view name);

// Launcher category list over the current registry contents.
std::vector<gui_app_category> gui_app_build_categories();
