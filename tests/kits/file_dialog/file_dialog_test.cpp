// File dialog: filters, folder listing order and errors, and the popup's keys.
#include <gtest/gtest.h>

#include <fstream>

#include "../kit_frame.h"
#include "qm_file_dialog/file_dialog.h"
#include "qm_test/files.h"

namespace {

namespace fd = qm_file_dialog;

// Flattens a listing into names, with a slash added to folders, so that one comparison checks
// order, filtering and kind together.
std::vector<std::string> names(const fd::listing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries) out.push_back(e.is_dir ? e.name + "/" : e.name);
    return out;
}

// The stream is a temporary, closed at the end of the statement, so the full size is on disk
// before the folder is listed.
void touch(const std::filesystem::path& p, size_t bytes = 0) { std::ofstream(p) << std::string(bytes, 'x'); }

TEST(file_dialog_filters, parse_and_match) {
    // Blanks around an entry are dropped and the trailing comma adds no empty filter.
    EXPECT_EQ(fd::parse_filters(".cpp,.h, .md ,.*,"), (std::vector<std::string>{".cpp", ".h", ".md", ".*"}));
    // The last extension is compared as a whole and without regard to case: "A.CPP" passes,
    // "a.cppx" doesn't, and "archive.tar.gz" counts as .gz. A name that is just ".cpp" has no
    // extension, and an empty filter lets everything through.
    struct row {
        const char* name;
        const char* filter;
        bool passes;
    } rows[] = {
        {"a.cpp", ".cpp", true}, {"A.CPP", ".cpp", true},         {"a.cppx", ".cpp", false},
        {".cpp", ".cpp", false}, {"a.h", ".cpp", false},          {"anything", ".*", true},
        {"x", "", true},         {"archive.tar.gz", ".gz", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fd::passes_filter(r.name, r.filter), r.passes) << r.name << " " << r.filter;
}

TEST(file_dialog_listing, folders_first_names_sorted_filtered_with_sizes) {
    qm_test::temp_dir dir("qm_fd");
    std::filesystem::create_directory(dir / "zdir");
    std::filesystem::create_directory(dir / "Adir");
    touch(dir / "b.cpp", 2048);
    touch(dir / "A.h");
    touch(dir / "c.md");
    touch(dir / "notes.txt");
    touch(dir / "données.cpp", 10);

    const fd::listing all = fd::list_folder(dir.path(), ".*");
    EXPECT_TRUE(all.error.empty());
    EXPECT_EQ(names(all), (std::vector<std::string>{"Adir/", "zdir/", "A.h", "b.cpp", "c.md", "données.cpp",
                                                    "notes.txt"}));
    const fd::listing cpp = fd::list_folder(dir.path(), ".cpp");
    // Folders stay in the list whatever the filter, so the files start at index 2 below.
    EXPECT_EQ(names(cpp), (std::vector<std::string>{"Adir/", "zdir/", "b.cpp", "données.cpp"}));
    // 2048 / 1024 = 2.0; sizes under 1024 are shown in bytes without a decimal.
    EXPECT_EQ(cpp.entries[2].size_text, "2.0 KiB");
    EXPECT_EQ(cpp.entries[3].size_text, "10 B");
    EXPECT_EQ(cpp.entries[0].size_text, "") << "folders show no size";
    // The date depends on when the test runs, so its length is checked and not its text.
    EXPECT_EQ(cpp.entries[3].date_text.size(), 16u) << cpp.entries[3].date_text;
}

TEST(file_dialog_listing, missing_folder_reports_and_dialog_stays_usable) {
    qm_test::temp_dir dir("qm_fd");
    const fd::listing l = fd::list_folder(dir / "gone", ".*");
    EXPECT_FALSE(l.error.empty());
    EXPECT_TRUE(l.entries.empty());

    touch(dir / "kept.md");
    fd::dialog& d = fd::dialog::instance();
    d.open("k", "Open", ".md,.*", fd::config{(dir / "gone").string()});
    EXPECT_FALSE(d.current_listing().error.empty());
    // The parent of the missing folder does exist, so going up must clear the error and list it.
    d.go_to_parent();
    EXPECT_TRUE(d.current_listing().error.empty());
    EXPECT_EQ(names(d.current_listing()), std::vector<std::string>{"kept.md"});
    // The dialog is a single shared instance, so it has to be closed before another test opens it.
    d.close();
}

// Escape cancels: display reports the close once, not confirmed, with no path.
TEST(file_dialog_popup, escape_closes_unconfirmed) {
    kit_frame f;
    ImGuiIO& io = ImGui::GetIO();
    // Tells ImGui which slot of KeysDown stands for Escape; without it the key set below would
    // have no meaning.
    io.KeyMap[ImGuiKey_Escape] = 27;
    fd::dialog& d = fd::dialog::instance();
    fd::config cfg;
    cfg.flags = fd::flag_modal | fd::flag_hide_column_type;
    d.open("k", "Open a file", ".cpp,.*", cfg);
    bool closed = false;
    // display stands before the || so that it runs in every frame; the other way round it would be
    // skipped once closed is true. The flag keeps a close reported in an earlier frame.
    const auto body = [&] { closed = d.display("k", ImVec2(720, 420)) || closed; };
    f.frame(body);
    f.frame(body);
    EXPECT_FALSE(closed);
    // ImGui takes the id from the part after ###, so the key identifies the window whatever its
    // title.
    EXPECT_NE(ImGui::FindWindowByName("Open a file###k"), nullptr);
    io.KeysDown[27] = true;
    f.frame(body);
    io.KeysDown[27] = false;
    EXPECT_TRUE(closed);
    EXPECT_FALSE(d.is_ok());
    EXPECT_EQ(d.file_path_name(), "");
    d.close();
    // Reset because the flag would otherwise still hold the earlier close.
    closed = false;
    f.frame(body);
    EXPECT_FALSE(closed) << "a closed dialog draws nothing";
}

}  // namespace
