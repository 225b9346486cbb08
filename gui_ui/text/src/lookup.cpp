/*
 * Picks the string of a translation entry that matches a language and puts numbers into the chosen
 * text. The lookups return the entry's own pointers without allocating, while the fill functions
 * work on a fresh copy. Pointer overloads check for null, then forward to the reference ones.
 */
#include "qm_gui/text.h"

#include <charconv>

const char* qm_gui_tr(const qm_gui_text& e, qm_gui_language language) noexcept {
    switch (language) {
    case qm_gui_lang_en: return e.en;
    case qm_gui_lang_vi: return e.vi;
    case qm_gui_lang_de: return e.de;
    case qm_gui_lang_ru: return e.ru;
    case qm_gui_lang_fr: return e.fr;
    case qm_gui_lang_zh_cn: return e.zh_cn;
    case qm_gui_lang_zh_tw: return e.zh_tw;
    case qm_gui_lang_ko: return e.ko;
    case qm_gui_lang_ja: return e.ja;
    }
    return e.en;
}

const char* qm_gui_tr(const qm_gui_text* e, qm_gui_language language) noexcept {
    return e ? qm_gui_tr(*e, language) : "";
}

const char* qm_gui_tr_lower(const qm_gui_text& e, qm_gui_language language) noexcept {
    switch (language) {
    case qm_gui_lang_en: return e.en_lower;
    case qm_gui_lang_vi: return e.vi_lower;
    case qm_gui_lang_de: return e.de_lower;
    case qm_gui_lang_fr: return e.fr_lower;
    // These languages have a single field in the entry, so the display form also serves
    // mid-sentence.
    case qm_gui_lang_ru:
    case qm_gui_lang_zh_cn:
    case qm_gui_lang_zh_tw:
    case qm_gui_lang_ko:
    case qm_gui_lang_ja: return qm_gui_tr(e, language);
    }
    // Unknown languages show the display form, like qm_gui_tr.
    return e.en;
}

const char* qm_gui_tr_lower(const qm_gui_text* e, qm_gui_language language) noexcept {
    return e ? qm_gui_tr_lower(*e, language) : "";
}

namespace {

void replace_first(std::string& s, std::string_view placeholder, long long v) {
    const auto at = s.find(placeholder);
    if (at == std::string::npos) return;
    // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars adds no
    // terminator, so the length comes from r.ptr.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    s.replace(at, placeholder.size(), digits, static_cast<size_t>(r.ptr - digits));
}

}  // namespace

std::string qm_gui_tr_fill(std::string_view text, long long v1) {
    std::string s(text);
    replace_first(s, "%1", v1);
    return s;
}

std::string qm_gui_tr_fill(std::string_view text, long long v1, long long v2) {
    std::string s(text);
    replace_first(s, "%1", v1);
    // Placeholders are found by number, not position, so a translation may reorder them: "%2 / %1"
    // with 7 and 3 gives "3 / 7".
    replace_first(s, "%2", v2);
    return s;
}

const char* qm_gui_language_name(qm_gui_language language) noexcept {
    // Indexed by enum value, so the order must match qm_gui_language: 2 gives "Deutsch".
    static constexpr const char* names[qm_gui_language_count] = {
        "English", "Tiếng Việt", "Deutsch", "Русский", "Français", "简体中文", "繁体中文", "한국어", "日本語",
    };
    const auto i = static_cast<int32_t>(language);
    return i >= 0 && i < qm_gui_language_count ? names[i] : "";
}
