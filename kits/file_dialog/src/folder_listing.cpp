// Folder listing and extension filters of the file dialog (no drawing).
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "qm_file_dialog/file_dialog.h"

namespace qm_file_dialog {

namespace fs = std::filesystem;

namespace {

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 characters are never altered.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The result is a view into the caller's characters and lives only as long as they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Compares without case in both directions; if neither name is smaller they differ at most in
// case, and the bytes decide. "README" and "Readme" tie at first, then 'E' (69) sorts before 'e'
// (101). This gives std::sort one fixed order for different names.
bool name_less(const std::string& a, const std::string& b) {
    const auto cmp = [](char x, char y) { return lower_ascii(x) < lower_ascii(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), cmp)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), cmp)) return false;
    return a < b;
}

std::string date_text(fs::file_time_type t) {
    using namespace std::chrono;
    // Seconds are dropped, then the time is split at midnight. 1500 minutes after the epoch gives
    // day 1, 1970-01-02, with 60 minutes left, shown as 01:00. floor rounds down for times before
    // 1970 too, so the remainder is never negative.
    const auto sys = time_point_cast<minutes>(file_clock::to_sys(t));
    const auto day = floor<days>(sys);
    const year_month_day ymd{day};
    const hh_mm_ss hms{sys - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
    return buf;
}

}  // namespace

// Cuts at each comma and skips items that are blank after trimming: ".cpp, .h,," gives ".cpp" and
// ".h".
std::vector<std::string> parse_filters(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = trim(list.substr(0, comma));
        if (!item.empty()) out.emplace_back(item);
        // The last item has no comma after it. Without this break, npos + 1 would wrap to 0 and
        // the loop would never end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

bool passes_filter(std::string_view name, std::string_view filter) {
    if (filter.empty() || filter == ".*") return true;
    // A name must have something before the extension, so a file called just ".cpp" fails the
    // filter ".cpp". The check also keeps the subtraction below from wrapping.
    if (name.size() <= filter.size()) return false;
    const std::string_view tail = name.substr(name.size() - filter.size());
    return std::equal(tail.begin(), tail.end(), filter.begin(),
                      [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
}

std::string size_text(std::uintmax_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    char buf[32];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%ju B", bytes);
        return buf;
    }
    double v = static_cast<double>(bytes);
    int u = 0;
    // 12582912 bytes is divided twice, to 12288 and then 12, and prints "12.0 MiB". The bound of 4
    // keeps u inside units, so huge sizes stay in TiB.
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

listing list_folder(const fs::path& folder, std::string_view filter) {
    listing out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        out.error = ec.message();
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            out.entries.clear();
            out.error = ec.message();
            return out;
        }
        const fs::directory_entry& de = *it;
        entry e;
        e.name = de.path().filename().string();
        // Kept apart from ec so that trouble with one entry leaves its texts blank instead of
        // failing the whole folder.
        std::error_code fec;
        e.is_dir = de.is_directory(fec);  // follows links: a link to a folder opens like one
        // Folders skip the filter, or the user could not browse into them. Rejected files are
        // dropped before their size and date are read.
        if (!e.is_dir && !passes_filter(e.name, filter)) continue;
        if (!e.is_dir) {
            const std::uintmax_t size = de.file_size(fec);
            if (!fec) {
                e.size = size;
                e.size_text = size_text(size);
            }
        }
        // The call clears fec on success, so a file whose size could not be read can still show
        // its date.
        const fs::file_time_type t = de.last_write_time(fec);
        if (!fec) e.date_text = date_text(t);
        out.entries.push_back(std::move(e));
    }
    std::sort(out.entries.begin(), out.entries.end(), [](const entry& a, const entry& b) {
        // For a mixed pair the folder is the smaller one, whichever side it is on; names matter
        // only within the same kind.
        if (a.is_dir != b.is_dir) return a.is_dir;
        return name_less(a.name, b.name);
    });
    return out;
}

}  // namespace qm_file_dialog
