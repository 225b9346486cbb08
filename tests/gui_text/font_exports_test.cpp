// libQMDevGuiSrc exports its seven getters and nothing else (Linux: the dynamic symbol table).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include "qmdev_gui_src.h"

TEST(FontSource, LibraryExportsExactlyTheSevenGetters) {
    Dl_info info{};
    // dladdr turns a getter's address into the path of the loaded file that holds it, which nm
    // then lists; 0 means no file matched.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qmdev_gui_src_get_cn_font), &info), 0);
    const std::string cmd = std::string("nm -D --defined-only '") + info.dli_fname + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        // Keeps lines with an address, a type and a name. Each width is one below its buffer's
        // size, which leaves room for the terminator.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    const std::set<std::string> expected = {
        "qmdev_gui_src_get_cn_font",       "qmdev_gui_src_get_tw_font",
        "qmdev_gui_src_get_jp_font",       "qmdev_gui_src_get_kr_font",
        "qmdev_gui_src_get_fa_brands_400", "qmdev_gui_src_get_fa_regular_400",
        "qmdev_gui_src_get_fa_solid_900"};
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, expected);
}
