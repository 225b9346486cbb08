#pragma once
// The CAN/CAN FD and LIN channel panels and the live GPS view, with the arithmetic and texts
// they show (kept apart from the drawing so that it can be checked on its own).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/logger_session.h"
#include "qm_gui/text.h"
#include "workbench_widgets.h"

namespace qm_logger {

enum class can_phase { arbitration, data };

can_bit_timing& can_phase_timing(can_channel_config& c, can_phase phase);
uint32_t& can_phase_bitrate(can_channel_config& c, can_phase phase);

// Stores `rate` in the phase's bit-rate field and recomputes its seg1, seg2 and sjw for an
// 80 % sample point at the phase's prescaler; the prescaler itself is kept.
void timing_from_rate(can_channel_config& c, can_phase phase, uint32_t rate);

// Time quanta of one bit at `rate` before the prescaler: 40 MHz / max(rate, 1).
uint32_t can_quanta_at_rate(uint32_t rate);
// Prescalers that divide the bit into a whole number of at least 4 quanta, ascending; only
// values a prescaler byte can hold.
std::vector<uint32_t> can_prescaler_candidates(uint32_t rate);

// SEG1 values the editor offers at `tq` quanta per bit: those for which seg1 and the
// resulting seg2 = tq - seg1 - 1 both fit their bytes and seg2 is not negative. Empty
// (first > last) when no split fits.
struct can_seg1_range {
    uint32_t first = 1;
    uint32_t last = 0;
    bool empty() const { return first > last; }
};
can_seg1_range can_seg1_choices(uint32_t tq);
// Stores seg1 = v and seg2 = tq - v - 1. A value outside can_seg1_choices(tq) is refused:
// false, and the timing is left as it was.
bool can_pick_seg1(can_bit_timing& t, uint32_t tq, uint32_t v);

// A prescaler pick at the phase's bit rate: the segments are chosen again so that the timing
// still gives `rate` (1 + seg1 + seg2 = quanta at the prescaler), with the sample point as near
// the previous one as the quanta allow; SJW is kept within seg2. False, and the timing is left
// as it was, when the prescaler does not divide the bit or no split fits the segment bytes.
bool can_pick_prescaler(can_bit_timing& t, uint32_t rate, uint32_t prescaler);

// The editor's sample point: (seg1 + 1) * 100 / max(seg1 + seg2 + 1, 1), in single precision.
float can_sample_point_percent(const can_bit_timing& t);
// (seg1 + 1) * 100 / (seg1 + seg2 + 1) with one decimal, e.g. "80.0".
std::string can_sample_point_text(const can_bit_timing& t);
// Text of the "Sampling Point" button of a channel.
std::string can_sampling_button_text(const can_channel_config& c, qm_gui_language lang);
// Text of the "CAN Recording Filter" button: "Disable", or "Enable  ID=7E0  MASK=7FF".
std::string can_filter_button_text(const can_channel_config& c, qm_gui_language lang);

inline constexpr uint32_t can_full_mask_standard = 0x7FF;
inline constexpr uint32_t can_full_mask_extended = 0x1FFFFFFF;
// New filter frame type; a mask that still is the old type's full mask becomes the new
// type's full mask, any other mask is kept.
void can_set_filter_frame_type(can_channel_config& c, uint8_t type);

// Entry of the "Protocol" combo for an options byte: bits 0-3 when 0 to 3, else LIN 2.1.
int lin_shown_protocol(uint8_t options);
// Sets or clears `bit` of the options byte, leaving the other bits.
uint8_t lin_options_with_bit(uint8_t options, uint8_t bit, bool on);

// Degrees-and-minutes value as degrees, minutes and seconds with the hemisphere, e.g.
// 4807.5 with 'N' gives 48° 7' 30.00" N; "--" without a hemisphere.
std::string format_coordinate(float value, uint8_t hemisphere);

// Label and value of every row of the GPS table, in order.
std::vector<std::pair<std::string, std::string>> gps_trace_rows(const gps_record& g, qm_gui_language lang);
// "Fix: Valid" or "Fix: Invalid" (low nibble of the channel-and-validity byte is 1).
std::string gps_fix_text(const gps_record& g, qm_gui_language lang);

class ui_can_config {
public:
    explicit ui_can_config(std::shared_ptr<logger_session> api);
    void draw(qm_gui_language language);
    void draw_config_view(qm_gui_language language);

    std::shared_ptr<logger_session> api;
    std::vector<nav_item> nav;
    int nav_selected = 0;
    // Copy of one channel's timing taken when its sampling-point dialog opens.
    can_bit_timing scratch_arbitration{};
    can_bit_timing scratch_data{};
    uint32_t scratch_arbitration_bitrate = 0;
    uint32_t scratch_data_bitrate = 0;
    // The last prescaler pick of the open dialog left no split for the phase's rate.
    bool prescaler_refused[2] = {false, false};
    std::vector<std::string> number_texts;  // "1" ... "1000"
    std::vector<uint32_t> arbitration_rates;
    std::vector<std::string> arbitration_labels;
    std::vector<uint32_t> data_rates;
    std::vector<std::string> data_labels;
    int expand_request = 0;  // 1 expand all, -1 collapse all, for one frame

private:
    void draw_channel(can_channel_config& c, int index, float page_width, qm_gui_language lang);
    void draw_sampling_popup(can_channel_config& c, qm_gui_language lang);
    void draw_filter_popup(can_channel_config& c, qm_gui_language lang);
    void draw_timing_editor(const char* id, can_channel_config& c, can_phase phase, qm_gui_language lang);
};

class ui_lin_config {
public:
    explicit ui_lin_config(std::shared_ptr<logger_session> api);
    void draw();
    void draw_config_view(qm_gui_language language);

    std::shared_ptr<logger_session> api;
    std::vector<nav_item> nav;
    int nav_selected = 0;
    std::vector<uint32_t> rates;
    std::vector<std::string> rate_labels;
    int expand_request = 0;

private:
    void draw_channel(lin_channel_config& c, int index, float page_width, qm_gui_language lang);
};

class ui_gps_trace {
public:
    explicit ui_gps_trace(std::shared_ptr<logger_session> api);
    void draw(qm_gui_language language);
    void draw_trace(qm_gui_language language);

    std::shared_ptr<logger_session> api;
    std::vector<nav_item> nav;
    int nav_selected = 0;
};

}  // namespace qm_logger
