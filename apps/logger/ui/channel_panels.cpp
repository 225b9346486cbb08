// Bit-timing arithmetic, button texts, LIN option bits and the GPS texts of the channel
// panels and the GPS view.
#include "channel_panels.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "qm_gui/text_logger.h"

namespace qm_logger {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Text beyond 255 characters is cut; vsnprintf still terminates the buffer.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// double -> u64 without undefined behaviour: values below 2^63 through the signed range (so a
// negative value wraps as the two's complement of its integer part), larger ones through the
// unsigned range; NaN gives 0, values past the range saturate.
uint64_t to_u64(double v) {
    constexpr double two63 = 9223372036854775808.0;
    if (std::isnan(v)) return 0;
    if (v <= -two63) return static_cast<uint64_t>(INT64_MIN);
    if (v < two63) return static_cast<uint64_t>(static_cast<int64_t>(v));
    // Moves the value into the signed range for the cast, then adds 2^63 back. Doubles of this
    // size are whole numbers, so nothing is lost.
    if (v < 2.0 * two63) return static_cast<uint64_t>(static_cast<int64_t>(v - two63)) + (uint64_t{1} << 63);
    return UINT64_MAX;
}

}  // namespace

// Returns a reference into `c`, so writing through it edits the configuration itself.
can_bit_timing& can_phase_timing(can_channel_config& c, can_phase phase) {
    return phase == can_phase::arbitration ? c.arbitration : c.data;
}

uint32_t& can_phase_bitrate(can_channel_config& c, can_phase phase) {
    return phase == can_phase::arbitration ? c.arbitration_bitrate : c.data_bitrate;
}

void timing_from_rate(can_channel_config& c, can_phase phase, uint32_t rate) {
    can_phase_bitrate(c, phase) = rate;
    can_bit_timing& t = can_phase_timing(c, phase);
    // A stored prescaler of 0 counts as 1 here to avoid a division by zero; the field is not
    // changed.
    const uint32_t prescaler = std::max<uint32_t>(t.prescaler, 1);
    // At 40 MHz, rate 500000 and prescaler 1 give 80 quanta. Then seg1 = 640 / 10 - 1 = 63, seg2 =
    // 80 - 63 - 1 = 16 and sjw = 15, which samples at 64 / 80 = 80 %.
    const uint32_t tq = can_controller_clock_hz / std::max<uint32_t>(rate, 1) / prescaler;
    // Below 2 quanta (a large prescaler at a high rate) the split would wrap round its byte;
    // it stops at zero instead.
    const int seg1 = std::max(8 * static_cast<int>(static_cast<uint16_t>(tq)) / 10 - 1, 0);
    t.seg1 = static_cast<uint8_t>(seg1);
    t.seg2 = static_cast<uint8_t>(std::max(static_cast<int>(tq) - seg1 - 1, 0));
    t.sjw = t.seg2 >= 3 ? static_cast<uint8_t>(t.seg2 - 1) : uint8_t{1};
}

uint32_t can_quanta_at_rate(uint32_t rate) { return can_controller_clock_hz / std::max<uint32_t>(rate, 1); }

std::vector<uint32_t> can_prescaler_candidates(uint32_t rate) {
    const uint32_t tq0 = can_quanta_at_rate(rate);
    std::vector<uint32_t> out;
    // The last candidate stays at or below 255, the most a prescaler byte holds. A rate above the
    // clock gives 0 quanta and so an empty list.
    const uint32_t last = std::min<uint32_t>(tq0 > 0 ? tq0 - 1 : 0, 255);
    for (uint32_t i = 1; i <= last; ++i) {
        // For 80 quanta the result is 1, 2, 4, 5, 8, 10, 16 and 20; 40 divides evenly too but
        // would leave only 2 quanta.
        if (tq0 % i == 0 && tq0 / i >= 4) out.push_back(i);
    }
    return out;
}

can_seg1_range can_seg1_choices(uint32_t tq) {
    can_seg1_range r;
    if (tq < 2) return r;               // no room for seg1 >= 1 and seg2 >= 0
    // At 300 quanta the range is 44 to 255, with seg2 running from 255 down to 44. From 512 quanta
    // on, first exceeds last and the range is empty.
    r.first = tq > 256 ? tq - 256 : 1;  // seg2 = tq - seg1 - 1 <= 255
    r.last = std::min<uint32_t>(tq - 1, 255);
    return r;
}

bool can_pick_seg1(can_bit_timing& t, uint32_t tq, uint32_t v) {
    const can_seg1_range r = can_seg1_choices(tq);
    if (r.empty() || v < r.first || v > r.last) return false;
    t.seg1 = static_cast<uint8_t>(v);
    // Keeps 1 + seg1 + seg2 equal to `tq`; the range check above ensures that this neither goes
    // negative nor overflows the byte.
    t.seg2 = static_cast<uint8_t>(tq - v - 1);
    return true;
}

bool can_pick_prescaler(can_bit_timing& t, uint32_t rate, uint32_t prescaler) {
    const uint32_t tq0 = can_quanta_at_rate(rate);
    // A rate above the clock gives tq0 = 0, which passes the remainder test; the empty range below
    // refuses it.
    if (prescaler == 0 || prescaler > 255 || tq0 % prescaler != 0) return false;
    const uint32_t tq = tq0 / prescaler;
    const can_seg1_range range = can_seg1_choices(tq);
    if (range.empty()) return false;
    // Previous sample point as (seg1 + 1) / bit; an empty timing aims at 80 %.
    uint32_t num = t.seg1 + 1u, den = t.seg1 + t.seg2 + 1u;
    // With both segments 0 the ratio would be 1 / 1, a sample point of 100 %, so 4 / 5 replaces
    // it.
    if (t.seg1 + t.seg2 == 0) {
        num = 4;
        den = 5;
    }
    uint32_t best = range.first;
    uint64_t best_error = UINT64_MAX;
    for (uint32_t v = range.first; v <= range.last; ++v) {
        // Compares (v + 1) / tq with num / den by cross-multiplying, which avoids rounding. From
        // 64 / 80 to 40 quanta, v = 31 gives 32 * 80 - 64 * 40 = 0, so seg1 is 31 and seg2 is 8.
        const int64_t diff = static_cast<int64_t>(v + 1) * den - static_cast<int64_t>(num) * tq;
        const uint64_t error = static_cast<uint64_t>(diff < 0 ? -diff : diff);
        // The strict comparison keeps the smaller seg1 when two values are equally near.
        if (error < best_error) {
            best_error = error;
            best = v;
        }
    }
    // Nothing is written before this point, so each refusal above leaves the timing untouched.
    // `best` comes from the permitted range, so can_pick_seg1 accepts it.
    t.prescaler = static_cast<uint8_t>(prescaler);
    can_pick_seg1(t, tq, best);
    // The upper bound is at least 1 because clamp needs low <= high, and seg2 may be 0.
    t.sjw = static_cast<uint8_t>(std::clamp<uint32_t>(t.sjw, 1, std::max<uint32_t>(t.seg2, 1)));
    return true;
}

float can_sample_point_percent(const can_bit_timing& t) {
    return static_cast<float>((t.seg1 + 1) * 100.0 / std::max(t.seg1 + t.seg2 + 1, 1));
}

std::string can_sample_point_text(const can_bit_timing& t) {
    return format("%.1f", (t.seg1 + 1) * 100.0 / (t.seg1 + t.seg2 + 1));
}

std::string can_sampling_button_text(const can_channel_config& c, qm_gui_language lang) {
    std::string s = qm_gui_tr(qm_gui_txt::arbitration_field, lang);
    s += ": " + can_sample_point_text(c.arbitration) + "%";
    // Controller type 0 shows the arbitration phase alone; other types add the data phase.
    if (c.controller_type != 0) {
        s += "  ";
        s += qm_gui_tr(qm_gui_txt::data_field, lang);
        s += ": " + can_sample_point_text(c.data) + "%";
    }
    return s;
}

std::string can_filter_button_text(const can_channel_config& c, qm_gui_language lang) {
    if (!c.filter_enable) return qm_gui_tr(qm_gui_txt::disable, lang);
    return std::string(qm_gui_tr(qm_gui_txt::enable, lang)) +
           format("  ID=%X  MASK=%X", c.filter_id, c.filter_mask);
}

void can_set_filter_frame_type(can_channel_config& c, uint8_t type) {
    if (type == c.filter_frame_type) return;
    // Must be worked out before the new type is stored. Going from type 0 to 1 turns mask 7FF into
    // 1FFFFFFF, while 700 stays as it is. Any nonzero type counts as extended.
    const uint32_t old_full = c.filter_frame_type == 0 ? can_full_mask_standard : can_full_mask_extended;
    if (c.filter_mask == old_full)
        c.filter_mask = type == 0 ? can_full_mask_standard : can_full_mask_extended;
    c.filter_frame_type = type;
}

// Changes only what is shown; the options byte keeps its stored protocol bits.
int lin_shown_protocol(uint8_t options) {
    const uint8_t p = lin_options_protocol(options);
    return p <= lin_protocol_j2602 ? int{p} : int{lin_protocol_21};
}

uint8_t lin_options_with_bit(uint8_t options, uint8_t bit, bool on) {
    return static_cast<uint8_t>(on ? options | bit : options & ~bit);
}

std::string format_coordinate(float value, uint8_t hemisphere) {
    if (hemisphere == 0) return "--";
    const double v = value;
    const double degrees = static_cast<double>(to_u64(v / 100.0));
    // Rounds the whole angle to hundredths of a second before splitting it, so seconds that round
    // up to 60 carry into the minutes. For 4807.5 the total is (7.5 * 60 + 48 * 3600) * 100 =
    // 17325000, which splits into 48 degrees, 7 minutes and 3000 hundredths, or 30.00 seconds.
    const uint64_t total = to_u64(((v - degrees * 100.0) * 60.0 + degrees * 3600.0) * 100.0 + 0.5);
    return format("%" PRIu64 "\xC2\xB0 %" PRIu64 "' %.2f\" %c", total / 360000, (total / 6000) % 60,
                  static_cast<double>(total % 6000) / 100.0, static_cast<char>(hemisphere));
}

std::string gps_fix_text(const gps_record& g, qm_gui_language lang) {
    return format(
        "%s: %s", qm_gui_tr(qm_gui_txt::fix, lang),
        qm_gui_tr((g.channel_validity & 0x0F) == 1 ? qm_gui_txt::valid : qm_gui_txt::invalid, lang));
}

std::vector<std::pair<std::string, std::string>> gps_trace_rows(const gps_record& g, qm_gui_language lang) {
    const auto hemisphere_row = [](uint8_t c) {
        // A zero byte printed with %c would end the text at that spot, so a dash takes its place.
        return c == 0 ? format("- (0x%02X)", c) : format("%c (0x%02X)", static_cast<char>(c), c);
    };
    const uint32_t t = g.utc_time;
    const uint32_t d = g.utc_date;
    const double course = g.course;
    const double altitude = g.altitude;
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(qm_gui_tr(qm_gui_txt::ftimestamp_us, lang),
                      format("%llu", static_cast<unsigned long long>(g.timestamp)));
    // The digits are read in pairs: 123519 shows as 12:35:19. Padding to six digits keeps the
    // leading zero of hours before 10.
    rows.emplace_back(qm_gui_tr(qm_gui_txt::utctime_hhmmss, lang),
                      format("%06u (%02u:%02u:%02u UTC)", t, t / 10000, (t / 100) % 100, t % 100));
    // The day comes first and the year last: 150624 shows as 2024-06-15. Years are always placed
    // in the 2000s, and a date of 0 gets a placeholder.
    rows.emplace_back(qm_gui_tr(qm_gui_txt::utcdate_ddmmyy, lang),
                      d != 0 ? format("%06u (%04u-%02u-%02u)", d, 2000 + d % 100, (d / 100) % 100, d / 10000)
                             : std::string("000000 (--)"));
    // Nine significant digits are enough to tell any two float values apart. The temporary string
    // behind c_str() lives until the full expression ends, after format has copied it.
    rows.emplace_back(
        qm_gui_tr(qm_gui_txt::latitude_ddmm_mmmm, lang),
        format("%.9g (%s)", static_cast<double>(g.latitude), format_coordinate(g.latitude, g.ns).c_str()));
    rows.emplace_back(
        qm_gui_tr(qm_gui_txt::longitude_dddmm_mmmm, lang),
        format("%.9g (%s)", static_cast<double>(g.longitude), format_coordinate(g.longitude, g.ew).c_str()));
    // One knot is 1.852 km/h, so 10 knots show as 18.52 km/h.
    rows.emplace_back(qm_gui_tr(qm_gui_txt::speed_knots, lang),
                      format("%.9g (%.2f km/h)", static_cast<double>(g.speed_knots),
                             static_cast<double>(g.speed_knots) * 1.852));
    rows.emplace_back(qm_gui_tr(qm_gui_txt::direct_deg, lang),
                      format("%.9g (%.2f %s)", course, course,
                             qm_gui_tr_lower(qm_gui_txt::deg_clockwise_from_north, lang)));
    rows.emplace_back(
        qm_gui_tr(qm_gui_txt::altitude_m, lang),
        format("%.9g (%.2f %s)", altitude, altitude, qm_gui_tr_lower(qm_gui_txt::m_above_sea_level, lang)));
    rows.emplace_back(qm_gui_tr(qm_gui_txt::n_s, lang), hemisphere_row(g.ns));
    rows.emplace_back(qm_gui_tr(qm_gui_txt::e_w, lang), hemisphere_row(g.ew));
    rows.emplace_back(qm_gui_tr(qm_gui_txt::satellite, lang), format("%u", unsigned{g.satellites}));
    rows.emplace_back(qm_gui_tr(qm_gui_txt::fchnandvalid, lang),
                      format("0x%02X", unsigned{g.channel_validity}));
    // The high nibble holds the channel and the low one the validity: 0x21 shows channel 2, and
    // gps_fix_text reads the 1 as valid.
    rows.emplace_back(qm_gui_tr(qm_gui_txt::channel_zero_based, lang),
                      format("%u", unsigned{g.channel_validity} >> 4));
    return rows;
}

}  // namespace qm_logger
