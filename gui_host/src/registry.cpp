/*
 * Keeps the process-wide app registry and the deferred setting changes of a module. Registration
 * fills a map for lookup by name and a vector that remembers the order; both are used without a
 * lock, so registering must not overlap with reads on another thread. The module's setters store a
 * pending value and a flag under its lock, and apply_pending() later copies flagged values into
 * the live fields and calls the matching hook.
 */
#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "gui_host/module.h"

namespace {

// Created on first use, so that a registration during static initialisation finds them.
std::unordered_map<std::string, gui_app_registry_entry>& registry_map() {
    static std::unordered_map<std::string, gui_app_registry_entry> map;
    return map;
}

std::vector<std::string>& registry_names() {
    static std::vector<std::string> names;
    return names;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool less_ignoring_case(std::string_view a, std::string_view b) {
    return lower(a) < lower(b);  // byte comparison; a proper prefix sorts first
}

// A null or empty category counts as "common", so such apps share a group with those that name it
// themselves.
std::string category_of(const gui_app_define& d) {
    return (d.category && *d.category) ? std::string(d.category) : std::string("common");
}

}  // namespace

// Pending values start equal to the live ones with the flags clear, so apply_pending() does
// nothing until a setter has run.
qmdev_gui_host_lib_module::qmdev_gui_host_lib_module(std::string name_, std::string title_, void* user_data_,
                                                     float scale_, uint32_t width_, uint32_t height_,
                                                     qm_gui_language language_)
    : name(std::move(name_)),
      title(std::move(title_)),
      user_data(user_data_),
      scale(scale_),
      pending_scale(scale_),
      scale_changed(false),
      width(width_),
      pending_width(width_),
      height(height_),
      pending_height(height_),
      size_changed(false),
      language(language_),
      pending_language(language_),
      language_changed(false),
      closed(false) {}

qmdev_gui_host_lib_module::~qmdev_gui_host_lib_module() = default;

void qmdev_gui_host_lib_module::set_pending_scale(float s) {
    std::unique_lock lk(lock);
    pending_scale = s;
    scale_changed = true;
}

void qmdev_gui_host_lib_module::set_pending_size(uint32_t w, uint32_t h) {
    std::unique_lock lk(lock);
    pending_width = w;
    pending_height = h;
    size_changed = true;
}

void qmdev_gui_host_lib_module::set_pending_language(qm_gui_language l) {
    std::unique_lock lk(lock);
    pending_language = l;
    language_changed = true;
}

// Several set calls before this one collapse into the last value and a single hook call. Each hook
// runs with the lock still held, after its live value is set and its flag cleared. Scale goes
// first, so its hook still sees the old size and language when those are pending too.
void qmdev_gui_host_lib_module::apply_pending() {
    std::unique_lock lk(lock);
    if (scale_changed) {
        scale = pending_scale;
        scale_changed = false;
        on_scale_changed();
    }
    if (size_changed) {
        width = pending_width;
        height = pending_height;
        size_changed = false;
        on_size_changed();
    }
    if (language_changed) {
        language = pending_language;
        language_changed = false;
        on_language_changed();
    }
}

bool gui_app_register(const gui_app_define& define, gui_app_factory factory) {
    if (!define.name || !*define.name) return false;  // a nameless app could never be launched
    std::string key(define.name);
    auto& map = registry_map();
    // The first registration of a name wins; a repeat leaves both the map and the order list
    // untouched.
    if (map.count(key)) return false;
    // The map takes a copy of the key, because the next line moves it into the order list.
    map.emplace(key, gui_app_registry_entry{define, std::move(factory)});
    registry_names().push_back(std::move(key));
    return true;
}

size_t gui_app_define_count() { return registry_names().size(); }

// The pointer leads into the stored string and may dangle once a later registration grows the
// vector.
const char* gui_app_define_name_at(size_t index) {
    auto& names = registry_names();
    return index < names.size() ? names[index].c_str() : nullptr;
}

// The entry's address survives later registrations, since unordered_map does not move its elements
// when it rehashes.
const gui_app_registry_entry* gui_app_find(std::string_view name) {
    auto& map = registry_map();
    auto it = map.find(std::string(name));
    return it == map.end() ? nullptr : &it->second;
}

std::vector<gui_app_category> gui_app_build_categories() {
    const auto& map = registry_map();
    std::set<std::string> names;
    for (const auto& [key, e] : map) names.insert(category_of(e.define));
    std::vector<std::string> order(names.begin(), names.end());
    // The set is in byte order, so names that differ only in case stay separate categories in that
    // order: "Tools" comes before "tools".
    std::stable_sort(order.begin(), order.end(), less_ignoring_case);

    std::vector<gui_app_category> out;
    for (const auto& cat : order) {
        gui_app_category c{cat, {}};
        // Walk in registration order so equal names keep a stable order.
        for (const auto& key : registry_names()) {
            const auto& e = map.at(key);
            if (category_of(e.define) == cat) c.entries.push_back({key, e.define, e.factory});
        }
        std::stable_sort(c.entries.begin(), c.entries.end(),
                         [](const gui_app_category_entry& a, const gui_app_category_entry& b) {
                             return less_ignoring_case(a.define.name ? a.define.name : a.key,
                                                       b.define.name ? b.define.name : b.key);
                         });
        out.push_back(std::move(c));
    }
    return out;
}
