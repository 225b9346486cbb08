// Registry, categories and the exports that need no running GUI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_host/host.h"
#include "qmdev_gui.h"

namespace {

// Produces no module. These tests examine definitions and launch nothing.
gui_app_module_ptr make_none(std::string, std::string, void*, float, uint32_t, uint32_t, qm_gui_language) {
    return nullptr;
}

int g_second_factory_calls = 0;

// Registered at load time, like the apps; the order of these lines is the registration order.
const gui_app_define k_apps[] = {
    {"", "zeta", nullptr, false, nullptr, 0},        {nullptr, "Alpha", nullptr, false, nullptr, 0},
    {"Sim", "rt-x", nullptr, true, nullptr, 0},      {"Logger", "beta", nullptr, true, nullptr, 0},
    {"logger", "gamma", nullptr, false, nullptr, 0}, {"common", "alpha2", nullptr, false, nullptr, 0},
};
// The bools exist to make the calls run during static initialisation, before main. Within one
// source file that goes from top to bottom, so the indexes 0 to 5 follow k_apps; moving a line
// changes the indexes tested below.
const bool k_reg0 = gui_app_register(k_apps[0], make_none);
const bool k_reg1 = gui_app_register(k_apps[1], make_none);
const bool k_reg2 = gui_app_register(k_apps[2], make_none);
const bool k_reg3 = gui_app_register(k_apps[3], make_none);
const bool k_reg4 = gui_app_register(k_apps[4], make_none);
const bool k_reg5 = gui_app_register(k_apps[5], make_none);
// Shares its name with k_apps[0] but differs in category and single_instance, which lets the
// lookup test tell which of the two was kept.
const gui_app_define k_dup{"Other", "zeta", nullptr, true, nullptr, 0};
const bool k_reg_dup = gui_app_register(
    k_dup,
    [](std::string, std::string, void*, float, uint32_t, uint32_t, qm_gui_language) -> gui_app_module_ptr {
        ++g_second_factory_calls;
        return nullptr;
    });

TEST(registry, first_registration_of_a_name_wins) {
    // Seven registrations ran but the second "zeta" added nothing. This has to run before the test
    // that registers "app" and raises the count to 7.
    ASSERT_EQ(qmdev_gui_app_define_cnt(), 6);
    const gui_app_registry_entry* e = gui_app_find("zeta");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->define.single_instance);
    EXPECT_STREQ(e->define.category, "");
    EXPECT_EQ(gui_app_find("ZETA"), nullptr);  // lookup is exact
}

TEST(registry, names_by_index_and_bad_indexes) {
    const char* expect[] = {"zeta", "Alpha", "rt-x", "beta", "gamma", "alpha2"};
    for (int i = 0; i < 6; ++i) {
        const char* name = nullptr;
        EXPECT_EQ(qmdev_gui_app_define_name(i, &name), 0);
        EXPECT_STREQ(name, expect[i]);
    }
    // The output pointer is optional, but the index is checked regardless: null with index 0 gives
    // 0, null with index 6 gives -1.
    EXPECT_EQ(qmdev_gui_app_define_name(0, nullptr), 0);
    // A bad index must leave the caller's pointer as it was.
    const char* untouched = "sentinel";
    EXPECT_EQ(qmdev_gui_app_define_name(-1, &untouched), -1);
    EXPECT_EQ(qmdev_gui_app_define_name(6, &untouched), -1);
    EXPECT_EQ(qmdev_gui_app_define_name(6, nullptr), -1);
    EXPECT_STREQ(untouched, "sentinel");
}

TEST(registry, categories_sorted_ignoring_case_and_entries_by_name) {
    // Categories compare by exact bytes when entries are grouped and without case when sorted. Six
    // apps therefore fall into four groups.
    const auto& cats = qmdev_gui_host::instance().categories();
    std::vector<std::string> names;
    for (const auto& c : cats) names.push_back(c.name);
    // "Logger" and "logger" are distinct categories (exact bytes) that sort equal.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "common");
    EXPECT_TRUE((names[1] == "Logger" && names[2] == "logger") ||
                (names[1] == "logger" && names[2] == "Logger"));
    EXPECT_EQ(names[3], "Sim");
    std::vector<std::string> common;
    for (const auto& e : cats[0].entries) common.push_back(e.key);
    // null, empty and "common" all read as "common"; "Alpha" < "alpha2" < "zeta" ignoring case.
    EXPECT_EQ(common, (std::vector<std::string>{"Alpha", "alpha2", "zeta"}));
}

TEST(registry, manually_init_registers_app_once_after_the_host_exists) {
    qmdev_gui_host::instance();  // categories are built now, without "app"
    EXPECT_EQ(qmdev_gui_manually_init(), 0);
    // The second call also reports success but adds nothing, so the count goes from 6 to 7 and not
    // to 8.
    EXPECT_EQ(qmdev_gui_manually_init(), 0);
    EXPECT_EQ(qmdev_gui_app_define_cnt(), 7);
    const char* name = nullptr;
    EXPECT_EQ(qmdev_gui_app_define_name(6, &name), 0);
    EXPECT_STREQ(name, "app");
    // The new app can be found by index, yet the category list built earlier is not extended.
    for (const auto& c : qmdev_gui_host::instance().categories())
        for (const auto& e : c.entries) EXPECT_NE(e.key, "app");
}

TEST(exports, states_before_any_start) {
    // Starts at 7 so that the 0 checked below must have been written by the call.
    int closed = 7;
    EXPECT_EQ(qmdev_gui_is_closed(&closed), 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(qmdev_gui_is_closed(nullptr), 0);
    EXPECT_EQ(qmdev_gui_request_terminate(), 0);  // never started: no effect
    EXPECT_EQ(qmdev_gui_is_closed(&closed), 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(qmdev_gui_app_run_cnt(), 0);
    EXPECT_EQ(qmdev_gui_apps_stop(), 0);
    // Unlike the request above, a terminate marks the GUI as closed even though it was never
    // started.
    EXPECT_EQ(qmdev_gui_terminate(), 0);
    EXPECT_EQ(qmdev_gui_is_closed(&closed), 0);
    EXPECT_EQ(closed, 1);
}

// A null key is stored as the address 1, so both name the same client. The count goes 1 for &a,
// still 1 when &a repeats, 2 for null, and still 2 when address 1 is registered.
TEST(exports, clients_null_key_is_one_and_out_pointers_optional) {
    int existed = -1, count = -1;
    int a = 0;
    EXPECT_EQ(qmdev_gui_register_client(&a, &existed, &count), 0);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(qmdev_gui_register_client(&a, &existed, &count), 0);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(qmdev_gui_register_client(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qmdev_gui_register_client(reinterpret_cast<void*>(1), &existed, &count), 0);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(count, 2);
    // Removing an unknown key is not an error: it returns 0, reports existed as 0 and leaves the
    // count at 2.
    EXPECT_EQ(qmdev_gui_unregister_client(reinterpret_cast<void*>(0x1234), &existed, &count), 0);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(qmdev_gui_unregister_client(nullptr, &existed, &count), 0);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(count, 1);
    // Removes the last client without asking for results; the next call confirms that through
    // existed 0 and count 0.
    EXPECT_EQ(qmdev_gui_unregister_client(&a, nullptr, nullptr), 0);
    EXPECT_EQ(qmdev_gui_unregister_client(&a, &existed, &count), 0);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(count, 0);
}

TEST(exports, command_line_app_matching_ignores_case_and_skips_options) {
    auto& host = qmdev_gui_host::instance();
    // "GAMMA" comes before "zeta", so it is the one taken, and it is stored in its registered
    // spelling "gamma". The empty string and the option are passed over.
    std::vector<std::string> args = {"Mivor", "", "--qmdev-gui-fps=20", "GAMMA", "zeta"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Puts a null pointer in the middle of the list, right after the program name, which the
    // matching has to skip as well.
    argv.insert(argv.begin() + 1, nullptr);
    EXPECT_EQ(qmdev_gui_set_init_info(static_cast<int>(argv.size()), argv.data(), nullptr), 0);
    EXPECT_TRUE(host.state().cmdline_app_named);
    EXPECT_EQ(host.state().cmdline_app_name, "gamma");
    EXPECT_EQ(host.state().options.target_fps, 20);

    // One is a shortened registered name and the other a lengthened one, so neither may match: the
    // comparison covers the whole name.
    std::vector<std::string> none = {"Mivor", "gamm", "zeta2"};
    std::vector<char*> argv2;
    for (auto& a : none) argv2.push_back(a.data());
    qmdev_gui_set_init_info(static_cast<int>(argv2.size()), argv2.data(), nullptr);
    EXPECT_FALSE(host.state().cmdline_app_named);
    EXPECT_TRUE(host.state().cmdline_app_name.empty());
    EXPECT_EQ(host.state().options.target_fps, 15);  // a new parse starts from the defaults
    qmdev_gui_set_init_info(0, nullptr, nullptr);
    EXPECT_FALSE(host.state().cmdline_app_named);
}

TEST(exports, corvane_link_without_tables_is_a_no_op) {
    // Full link checks run against the shared library (corvane_link_test); here only nulls.
    EXPECT_EQ(qmdev_gui_manually_link_corvane(nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
