// The thirteen exports: C linkage, default visibility, no exception ever crosses them.
#include "qmdev_gui.h"

#include "gui_host/host.h"

// Declared by hand to match corvane_link.cpp; a change to the parameters there must be repeated
// here or linking fails.
int qmdev_gui_corvane_link(const void* a, const void* b, const void* reserved, const void* c);
int qmdev_gui_corvane_init();

extern "C" {

int qmdev_gui_set_init_info(int argc, char** argv, void* instance) {
    return qmdev_gui_host::instance().set_init_info(argc, argv, instance);
}

int qmdev_gui_register_client(void* key, int* existed, int* count) {
    return qmdev_gui_host::instance().register_client(key, existed, count);
}

int qmdev_gui_unregister_client(void* key, int* existed, int* count) {
    return qmdev_gui_host::instance().unregister_client(key, existed, count);
}

int qmdev_gui_app_run(const char* name, void* user_data) {
    // A thread that cannot be created is the one failure that propagates to the caller.
    return qmdev_gui_host::instance().app_run(name, user_data);
}

int qmdev_gui_app_run_cnt(void) { return qmdev_gui_host::instance().app_run_cnt(); }

int qmdev_gui_app_define_cnt(void) { return static_cast<int>(gui_app_define_count()); }

// With 3 definitions, index 2 is the last valid one; index 3 returns -1 and leaves *name
// untouched. The string belongs to the registry, so the caller must not free it.
int qmdev_gui_app_define_name(int index, const char** name) {
    if (index < 0 || static_cast<size_t>(index) >= gui_app_define_count()) return -1;
    if (name) *name = gui_app_define_name_at(static_cast<size_t>(index));
    return 0;
}

int qmdev_gui_apps_stop(void) { return qmdev_gui_host::instance().apps_stop(); }

int qmdev_gui_request_terminate(void) { return qmdev_gui_host::instance().request_terminate(); }

int qmdev_gui_terminate(void) { return qmdev_gui_host::instance().terminate(); }

int qmdev_gui_is_closed(int* closed) { return qmdev_gui_host::instance().is_closed(closed); }

// The result is 0 even when a null argument, reserved included, makes the link skip the copy. The
// announcement runs with the link mutex held, so that callback must not call back into this
// function.
int qmdev_gui_manually_link_corvane(const void* table_a, const void* table_b, const void* reserved,
                                    const void* table_c) {
    return qmdev_gui_corvane_link(table_a, table_b, reserved, table_c);
}

// Can run before "demo" is registered, since that name is looked up only when "app" is launched. A
// repeated call keeps the first registration and still returns 0.
int qmdev_gui_manually_init(void) { return qmdev_gui_corvane_init(); }

}  // extern "C"
