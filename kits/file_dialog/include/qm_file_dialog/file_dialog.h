#pragma once
// File dialog kit: one process-wide dialog addressed by a key, drawn as a modal popup that
// lists a folder (folders first, names sorted), filters by extension and returns the chosen
// file's full path. Open it by key, display it every frame with the same key, read the result
// when display reports it closed, then close it.
#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm_file_dialog {

// Flag values (bit positions kept stable for callers that pass them as numbers).
enum flags : int {
    flag_none = 0,
    flag_hide_column_type = 1 << 3,
    flag_modal = 1 << 9,
};

struct config {
    std::string path = ".";       // start folder, relative to the working directory or absolute
    int count_selection_max = 1;  // only single selection is offered
    int flags = flag_none;
    float side_pane_width = 250.0f;  // no side pane is drawn; kept for callers that set it
    void* user_data = nullptr;
};

struct entry {
    std::string name;  // UTF-8 file name
    bool is_dir = false;
    std::uintmax_t size = 0;
    std::string size_text;  // "" for folders
    std::string date_text;  // "YYYY-MM-DD HH:MM" (UTC), "" when unknown
};

struct listing {
    std::vector<entry> entries;
    std::string error;  // why the folder could not be read; entries are empty then
};

// ".cpp,.h,.md,.*" -> {".cpp", ".h", ".md", ".*"}; blanks around items are dropped.
std::vector<std::string> parse_filters(std::string_view list);
// Whether a file name passes a filter: ".*" or an empty filter pass everything, otherwise the
// name must end with the filter (ASCII case ignored) and be longer than it.
bool passes_filter(std::string_view name, std::string_view filter);
// Folders first, then files, each sorted by name (ASCII case ignored, then bytes); files that
// do not pass `filter` are left out. Never throws.
listing list_folder(const std::filesystem::path& folder, std::string_view filter);
// "512 B", "1.5 KiB", "12.0 MiB", ...
std::string size_text(std::uintmax_t bytes);

class dialog {
public:
    static dialog& instance();

    void open(std::string_view key, std::string_view title, std::string_view filters, const config& cfg);
    // Draws the dialog when it is open under `key`; true in the frame it was closed (OK or
    // Cancel). Call it every frame from one place; a second caller in the same frame is ignored.
    bool display(std::string_view key, ImVec2 min_size = ImVec2(0, 0),
                 ImVec2 max_size = ImVec2(FLT_MAX, FLT_MAX));
    bool is_open(std::string_view key) const { return open_ && key_ == key; }
    bool is_ok() const { return ok_; }
    // Full path of the confirmed file (folder + file name), empty when none.
    std::string file_path_name() const;
    std::string current_path() const { return folder_.string(); }
    void close();

    // The steps the popup's controls take, callable without drawing.
    void go_to(const std::filesystem::path& folder);
    void go_to_parent();
    void set_filter_index(int index);
    const listing& current_listing() const { return listing_; }

private:
    void refresh();
    void draw_contents();
    void draw_table();
    void confirm();
    void cancel();

    std::string key_;
    std::string title_;
    std::string popup_name_;
    config cfg_;
    std::vector<std::string> filters_;
    int filter_index_ = 0;
    std::filesystem::path folder_;
    listing listing_;
    int selected_ = -1;
    char path_field_[1024] = {};
    char name_field_[512] = {};
    bool open_ = false;
    bool popup_opened_ = false;
    bool closed_now_ = false;
    bool ok_ = false;
    ImGuiID owner_ = 0;
    int owner_frame_ = -1;
    std::string result_;
};

}  // namespace qm_file_dialog
