#pragma once
// The workbench's toolbar icons, PNG files compiled into the library.
#include <cstddef>

namespace qm_logger {

struct embedded_image {
    const unsigned char* bytes;
    size_t size;
};

embedded_image logger_icon_devices();  // 72 x 72
embedded_image logger_icon_can();      // 128 x 128
embedded_image logger_icon_lin();
embedded_image logger_icon_logger();
embedded_image logger_icon_gps();
embedded_image logger_icon_start_idle();  // 200 x 200
embedded_image logger_icon_start_busy();
embedded_image logger_icon_stop_active();
embedded_image logger_icon_stop_idle();

}  // namespace qm_logger
