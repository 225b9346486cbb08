// The file dialog's popup: path row, folder table, file name row, filter, OK and Cancel.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "qm_file_dialog/file_dialog.h"

namespace qm_file_dialog {

namespace fs = std::filesystem;

namespace {

// Copies at most cap - 1 bytes and then writes the terminator, so longer text is cut to fit and
// dst is a valid C string even for an empty src. cap must be at least 1, or cap - 1 wraps around.
void copy_field(char* dst, size_t cap, const std::string& src) {
    const size_t n = std::min(cap - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Passes false for key repeat, so a key held down counts once and cannot act again in later
// frames.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace

// Built on the first call and shared by the whole process, so opening under a new key replaces
// whatever dialog was open before.
dialog& dialog::instance() {
    static dialog d;
    return d;
}

// Resets the state of any earlier dialog, then loads the start folder through go_to. The filters
// and filter_index_ must be set before that, because go_to ends in refresh, which indexes
// filters_.
void dialog::open(std::string_view key, std::string_view title, std::string_view filters, const config& cfg) {
    key_ = key;
    title_ = title;
    // ImGui hashes only the part from "###" on, so the window's identity depends on the key and
    // the title can change freely.
    popup_name_ = title_ + "###" + key_;
    cfg_ = cfg;
    filters_ = parse_filters(filters);
    filter_index_ = 0;
    open_ = true;
    popup_opened_ = false;
    closed_now_ = false;
    ok_ = false;
    owner_ = 0;
    owner_frame_ = -1;
    result_.clear();
    name_field_[0] = '\0';
    // go_to resolves relative paths against folder_, so folder_ first becomes the working
    // directory; otherwise a relative cfg.path would be taken from the previously shown folder.
    std::error_code ec;
    folder_ = fs::current_path(ec);
    go_to(cfg.path.empty() ? fs::path(".") : fs::path(cfg.path));
}

void dialog::close() {
    open_ = false;
    popup_opened_ = false;
    closed_now_ = false;
    ok_ = false;
    owner_ = 0;
    result_.clear();
}

std::string dialog::file_path_name() const { return result_; }

// A relative path is taken from the folder now shown: with /a/b open, "c" leads to /a/b/c and ".."
// to /a. If resolving fails, the path is only tidied as text, and refresh then reports what went
// wrong when listing it.
void dialog::go_to(const fs::path& folder) {
    fs::path p = folder.is_absolute() ? folder : folder_ / folder;
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(p, ec);
    folder_ = ec ? p.lexically_normal() : canon;
    copy_field(path_field_, sizeof path_field_, folder_.string());
    refresh();
}

// At a filesystem root parent_path returns the root itself, so this just lists it again.
void dialog::go_to_parent() { go_to(folder_.parent_path()); }

// An index outside the list is ignored, which keeps filter_index_ valid for refresh and for the
// combo's preview text.
void dialog::set_filter_index(int index) {
    if (index < 0 || index >= static_cast<int>(filters_.size())) return;
    filter_index_ = index;
    refresh();
}

void dialog::refresh() {
    const std::string filter = filters_.empty() ? std::string() : filters_[filter_index_];
    listing_ = list_folder(folder_, filter);
    // selected_ is an index into the old entries and would point at an unrelated row in the new
    // listing.
    selected_ = -1;
}

// Takes the name field as the choice. An empty name does nothing, a folder is entered instead of
// returned, and everything else becomes the result, whether or not the file exists. An absolute
// name replaces folder_ under the path operator's rules.
void dialog::confirm() {
    const std::string name = name_field_;
    if (name.empty()) return;
    std::error_code ec;
    const fs::path target = folder_ / fs::path(name);
    if (fs::is_directory(target, ec)) {
        // Cleared so that the next OK or Enter does not look for the same name inside the folder
        // just entered.
        name_field_[0] = '\0';
        go_to(target);
        return;
    }
    result_ = target.lexically_normal().string();
    ok_ = true;
    closed_now_ = true;
}

void dialog::cancel() {
    ok_ = false;
    result_.clear();
    closed_now_ = true;
}

// Returns true only in the frame the user confirms or cancels. open_ stays true after that until
// the caller calls close, so the result can still be read.
bool dialog::display(std::string_view key, ImVec2 min_size, ImVec2 max_size) {
    if (!open_ || key != key_) return false;
    const int frame = ImGui::GetFrameCount();
    // The ID depends on the calling window's ID stack, so the same key displayed from two places
    // gives two different values and tells the callers apart.
    const ImGuiID who = ImGui::GetID(popup_name_.c_str());
    if (owner_frame_ == frame) return false;  // already drawn this frame
    // If the owner last drew in frame 10, another caller is refused in frame 11 (10 >= 10) but
    // takes over in frame 12 (10 < 11). popup_opened_ is cleared then because the popup has to be
    // opened again under the new ID.
    if (who != owner_) {
        // Another place drew it last frame: it stays there; one that stopped drawing hands over.
        if (owner_ != 0 && owner_frame_ >= frame - 1) return false;
        owner_ = who;
        popup_opened_ = false;
    }
    owner_frame_ = frame;
    closed_now_ = false;
    const bool modal = (cfg_.flags & flag_modal) != 0;
    // OpenPopup is called once per owner, not every frame; repeating it would bring the popup back
    // after it had closed.
    if (modal && !popup_opened_) ImGui::OpenPopup(popup_name_.c_str());
    popup_opened_ = true;

    ImGui::SetNextWindowSizeConstraints(min_size, max_size);
    ImGui::SetNextWindowSize(min_size, ImGuiCond_Appearing);
    bool keep = true;
    const bool shown =
        modal ? ImGui::BeginPopupModal(popup_name_.c_str(), &keep, ImGuiWindowFlags_NoSavedSettings)
              : ImGui::Begin(popup_name_.c_str(), &keep, ImGuiWindowFlags_NoSavedSettings);
    if (shown) {
        draw_contents();
        // Must run between BeginPopupModal and EndPopup, since it acts on the popup currently
        // being built.
        if (modal && closed_now_) ImGui::CloseCurrentPopup();
        if (modal) ImGui::EndPopup();
    }
    // ImGui wants End after every Begin, even one that returned false, while EndPopup belongs only
    // to a BeginPopupModal that returned true.
    if (!modal) ImGui::End();
    // keep turns false when the title bar's close button is used. That counts as cancel unless the
    // contents already closed the dialog in this frame, so a confirmed result is not wiped.
    if (!keep && !closed_now_) cancel();
    return closed_now_;
}

void dialog::draw_contents() {
    if (key_pressed(ImGuiKey_Escape)) {
        cancel();
        return;
    }
    if (ImGui::Button("Parent folder")) go_to_parent();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##qm_fd_path", path_field_, sizeof path_field_,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        go_to(fs::path(path_field_));
    const bool path_active = ImGui::IsItemActive();

    if (!listing_.error.empty()) ImGui::TextWrapped("Cannot read this folder: %s", listing_.error.c_str());

    // Room for the name row and the button row. Given as a negative height, it makes the table
    // fill everything above them.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("##qm_fd_table_area", ImVec2(0, -footer));
    draw_table();
    ImGui::EndChild();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    bool enter = ImGui::InputText("##qm_fd_name", name_field_, sizeof name_field_,
                                  ImGuiInputTextFlags_EnterReturnsTrue);

    if (!filters_.empty()) {
        ImGui::SetNextItemWidth(160.0f);
        const ImGuiID combo = ImGui::GetID("##qm_fd_filter");
        const bool open = ImGui::BeginCombo("##qm_fd_filter", filters_[filter_index_].c_str());
        {
            // Combos name themselves to no tool in this UI version: the filter does.
            ImGuiContext& g = *GImGui;
            IMGUI_TEST_ENGINE_ITEM_INFO(combo, "##qm_fd_filter", 0);
            (void)g;
        }
        if (open) {
            for (int i = 0; i < static_cast<int>(filters_.size()); ++i) {
                if (ImGui::Selectable(filters_[i].c_str(), i == filter_index_)) set_filter_index(i);
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
    }
    const bool ok = ImGui::Button("OK");
    ImGui::SameLine();
    const bool cancelled = ImGui::Button("Cancel");
    // Enter also confirms when no widget is active and the dialog or its table has the focus, for
    // instance after clicking a row.
    if (!enter && !path_active && !ImGui::IsAnyItemActive() &&
        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
        enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
    // Cancel is tested first, so it wins if both are triggered in one frame.
    if (cancelled) cancel();
    else if (ok || enter) confirm();
}

void dialog::draw_table() {
    const bool type_column = (cfg_.flags & flag_hide_column_type) == 0;
    const int columns = type_column ? 4 : 3;
    const ImGuiTableFlags tf = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                               ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable |
                               ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("##qm_fd_files", columns, tf)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 4.0f);
    if (type_column) ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Modified (UTC)", ImGuiTableColumnFlags_WidthStretch, 1.8f);
    ImGui::TableHeadersRow();

    int open_index = -1;
    std::string label;
    ImGuiListClipper clipper;
    // The clipper steps through only the visible rows, so a large folder costs little per frame.
    // It relies on all rows having the same height.
    clipper.Begin(static_cast<int>(listing_.entries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const entry& e = listing_.entries[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label = e.is_dir ? e.name + "/" : e.name;
            // The row index goes into the ID, so rows stay distinct even if their labels hash
            // alike.
            ImGui::PushID(i);
            if (ImGui::Selectable(
                    label.c_str(), selected_ == i,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                selected_ = i;
                // A single click on a folder only highlights it; a file name already typed is
                // kept.
                if (!e.is_dir) copy_field(name_field_, sizeof name_field_, e.name);
                if (ImGui::IsMouseDoubleClicked(0)) open_index = i;
            }
            ImGui::PopID();
            if (type_column) {
                ImGui::TableNextColumn();
                if (e.is_dir) {
                    ImGui::TextUnformatted("folder");
                } else {
                    // Shows the last extension only: "a.tar.gz" gives ".gz". A leading dot does
                    // not count, so ".gitignore" shows nothing.
                    const size_t dot = e.name.rfind('.');
                    ImGui::TextUnformatted(dot == std::string::npos || dot == 0 ? "" : e.name.c_str() + dot);
                }
            }
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(e.size_text.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(e.date_text.c_str());
        }
    }
    ImGui::EndTable();

    // Acted on after the table: opening a folder replaces the entries being drawn.
    if (open_index >= 0) {
        // A copy, because go_to refreshes listing_ and would leave a reference dangling.
        const entry e = listing_.entries[open_index];
        if (e.is_dir) {
            go_to(folder_ / fs::path(e.name));
        } else {
            copy_field(name_field_, sizeof name_field_, e.name);
            confirm();
        }
    }
}

}  // namespace qm_file_dialog
