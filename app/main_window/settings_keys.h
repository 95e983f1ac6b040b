#pragma once

/// Every settings key the main window reads or writes, with its default, declared once.
namespace settings_keys {

inline constexpr const char* organisation = "Zentavo";

inline constexpr const char* color_managed_external_view = "color_managed_external_view";  // bool, false
inline constexpr const char* photo_path = "photo_path";                                    // text, the pictures folder
inline constexpr const char* path_save = "path_save";                                      // text, "photo_path"
inline constexpr const char* path_photo = "path_photo";                                    // text, the pictures folder
inline constexpr const char* path_lut = "path_lut";                                        // text, empty
inline constexpr const char* settings_reopen = "settings_reopen";                          // bool, true
inline constexpr const char* chromakey_color = "chromakey_color";                          // int, 2
inline constexpr const char* settings_file_last_background = "settings_file_last_background";
inline constexpr const char* settings_file_last_photo = "settings_file_last_photo";
inline constexpr const char* settings_file_last_scale = "settings_file_last_scale";  // int, 1000000
inline constexpr int settings_file_last_scale_default = 1000000;
inline constexpr const char* settings_file_last_offset_x = "settings_file_last_offset_x";  // int, 0
inline constexpr const char* settings_file_last_offset_y = "settings_file_last_offset_y";  // int, 0
inline constexpr const char* view_zoom = "view_zoom";                                      // float, 1.0
inline constexpr const char* view_center = "view_center";                                  // QPointF, (0, 0)
inline constexpr const char* themes = "themes";                                            // text, "[]"
inline constexpr const char* window_geometry = "window_geometry";
inline constexpr const char* background_color = "background_color";                      // int, 0 (1000 x grey)
inline constexpr const char* background_type = "background_type";                        // int, 0
inline constexpr const char* settings_mouse_wheel_speed = "settings_mouse_wheel_speed";  // int, 100
inline constexpr int settings_mouse_wheel_speed_default = 100;
inline constexpr const char* detect_newcomer = "detect_newcomer";                          // bool, false
inline constexpr const char* auto_save = "auto_save";                                      // bool, false
inline constexpr const char* ignore_orientation = "ignore_orientation";                    // bool, false
inline constexpr const char* lut_disabled = "lut_disabled";                                // bool, false
inline constexpr const char* dial_lut = "dial_lut";                                        // float, 100
inline constexpr const char* auto_save_only_when_loading = "auto_save_only_when_loading";  // bool, false
inline constexpr const char* settings_custom_core_count = "settings_custom_core_count";    // int, hardware threads
inline constexpr const char* settings_custom_core_count_enabled = "settings_custom_core_count_enabled";  // false
inline constexpr const char* d50_fallback_profile = "d50_fallback_profile";                              // text, "srgb"

// Brush files.
inline constexpr const char* settings_keep_brush = "settings_keep_brush";          // bool, false
inline constexpr const char* settings_fallback_brush = "settings_fallback_brush";  // text, empty

}  // namespace settings_keys
