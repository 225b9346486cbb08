// The measurement application's add-on link: it hands over three tables of its programming
// interface; we keep copies and announce ourselves through one slot of the first.
#include <cstring>
#include <mutex>

#include "gui_host/module.h"

namespace {

constexpr size_t k_table_a_size = 8432;
constexpr size_t k_table_b_size = 8256;
constexpr size_t k_table_c_size = 6408;
constexpr size_t k_announce_offset = 120;

unsigned char corvane_table_a[k_table_a_size];
unsigned char corvane_table_b[k_table_b_size];
unsigned char corvane_table_c[k_table_c_size];
std::mutex corvane_link_mutex;

using announce_fn = void (*)(const char*, int);

}  // namespace

int qmdev_gui_corvane_link(const void* a, const void* b, const void* reserved, const void* c) {
    if (!a || !b || !reserved || !c) return 0;
    std::lock_guard lk(corvane_link_mutex);
    std::memcpy(corvane_table_a, a, k_table_a_size);
    std::memcpy(corvane_table_b, b, k_table_b_size);
    std::memcpy(corvane_table_c, c, k_table_c_size);
    announce_fn announce;
    std::memcpy(&announce, corvane_table_a + k_announce_offset, sizeof announce);
    if (announce) announce("qmdev gui link to corvane", 5);
    return 0;
}

int qmdev_gui_corvane_init() {
    // "app" makes the same module as "demo": borrow its factory when it is called, so this
    // component needs nothing from the app folders.
    static const gui_app_define define{"", "app", nullptr, false, nullptr, 0};
    gui_app_register(define,
                     [](std::string name, std::string title, void* user_data, float scale, uint32_t width,
                        uint32_t height, qm_gui_language language) -> gui_app_module_ptr {
                         const gui_app_registry_entry* demo = gui_app_find("demo");
                         if (!demo || !demo->factory) return nullptr;
                         return demo->factory(std::move(name), std::move(title), user_data, scale, width,
                                              height, language);
                     });
    return 0;
}
