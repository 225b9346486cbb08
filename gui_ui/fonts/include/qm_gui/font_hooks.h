#pragma once
// The host's font step: builds the atlas for the host's language.
void qm_gui_register_font_hooks();
