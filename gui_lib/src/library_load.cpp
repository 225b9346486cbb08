// Registration at library load, before any export can be called.
#include "gui_lib/components.h"

namespace {

const bool k_registered = (qmdev_gui_register_components(), true);

}  // namespace
