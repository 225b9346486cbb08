// UI languages and translation entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stored as a 32-bit integer; values outside 0-8 may arrive from callers and read as English.
enum qm_gui_language : int32_t {
    qm_gui_lang_en = 0,
    qm_gui_lang_vi = 1,
    qm_gui_lang_de = 2,
    qm_gui_lang_ru = 3,
    qm_gui_lang_fr = 4,
    qm_gui_lang_zh_cn = 5,
    qm_gui_lang_zh_tw = 6,
    qm_gui_lang_ko = 7,
    qm_gui_lang_ja = 8,
};

inline constexpr int qm_gui_language_count = 9;

// One translation entry: thirteen NUL-terminated UTF-8 strings, never null. Entries have static
// lifetime, so an entry's address identifies it.
struct qm_gui_text {
    const char* en_lower;
    const char* en;
    const char* vi_lower;
    const char* vi;
    const char* de_lower;
    const char* de;
    const char* ru;
    const char* fr_lower;
    const char* fr;
    const char* zh_cn;
    const char* zh_tw;
    const char* ko;
    const char* ja;
};

// Display form of the entry in the language (English for values outside 0-8). A null entry
// yields "".
const char* qm_gui_tr(const qm_gui_text& entry, qm_gui_language language) noexcept;
const char* qm_gui_tr(const qm_gui_text* entry, qm_gui_language language) noexcept;

// In-sentence form: continues a sentence after another text.
const char* qm_gui_tr_lower(const qm_gui_text& entry, qm_gui_language language) noexcept;
const char* qm_gui_tr_lower(const qm_gui_text* entry, qm_gui_language language) noexcept;

// Replaces the first "%1" (then the first "%2") with the decimal value; text without the
// placeholder is returned unchanged.
std::string qm_gui_tr_fill(std::string_view text, long long v1);
std::string qm_gui_tr_fill(std::string_view text, long long v1, long long v2);

// The language's own name as the language popup lists it ("English", "Tiếng Việt", ...);
// "" for values outside 0-8.
const char* qm_gui_language_name(qm_gui_language language) noexcept;
