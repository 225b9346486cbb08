#pragma once
// Combos of the channel panels. Unlike qm_gui_combo they report every pick, also of the entry
// already shown: a stored value that is not in the list shows the first entry, and picking
// that entry must still store it.
#include <cstdint>
#include <string>
#include <vector>

namespace qm_logger {

// Index of the picked item, or -1. `shown` outside 0..count-1 shows item 0.
int pick_combo(const char* label, int shown, const char* const items[], int count, float width);
int pick_combo(const char* label, int shown, const std::vector<std::string>& items, float width);

// Combo over the decimal numbers first..last (empty when first > last), previewing `current`
// whether or not it is in the range; long lists are clipped to what is visible. `texts`, when
// given, holds the texts of 1, 2, ... for the numbers it covers. The picked number, or -1.
int64_t number_combo(const char* label, int64_t current, int64_t first, int64_t last, float width,
                     const std::vector<std::string>* texts = nullptr);

// Decimal text of v, from `texts` (the texts of 1, 2, ...) when it covers v.
std::string number_text(int64_t v, const std::vector<std::string>* texts = nullptr);

}  // namespace qm_logger
