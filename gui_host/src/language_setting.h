#pragma once
// The chosen UI language, kept in the layout file "imgui.ini" as a section of its own, so a
// restart shows the language the user last picked; without the file the host's default stays.
struct gui_host_state;

// Registers the section's handler with the current UI context; call before the file is read.
void add_language_setting_handler(gui_host_state& state);
