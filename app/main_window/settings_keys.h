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

// ---- Settings dialog: the keys only the settings dialog edits (its other keys are declared above) ----
inline constexpr const char* settings_format_png = "settings_format_png";                          // bool, true
inline constexpr const char* settings_format_tiff = "settings_format_tiff";                        // bool, false
inline constexpr const char* settings_format_jpeg = "settings_format_jpeg";                        // bool, false
inline constexpr const char* settings_format_bmp = "settings_format_bmp";                          // bool, false
inline constexpr const char* settings_format_png_compression = "settings_format_png_compression";  // int, 1
inline constexpr int settings_format_png_compression_default = 1;
inline constexpr const char* settings_format_jpeg_quality = "settings_format_jpeg_quality";  // int, 100
inline constexpr int settings_format_jpeg_quality_default = 100;
inline constexpr const char* settings_file_postfix = "settings_file_postfix";  // text, "_ov"
inline constexpr const char* settings_file_postfix_default = "_ov";
inline constexpr const char* settings_append_background_name = "settings_append_background_name";  // bool, true
inline constexpr const char* settings_keep_brush = "settings_keep_brush";                          // bool, false
inline constexpr const char* settings_white_brush_disables_color_correction =
    "settings_white_brush_disables_color_correction";                              // bool, false
inline constexpr const char* lang = "lang";                                        // text, current language
inline constexpr const char* settings_fallback_brush = "settings_fallback_brush";  // text, empty
inline constexpr const char* settings_grid_color_1 = "settings_grid_color_1";      // ARGB, 0xff808080
inline constexpr unsigned settings_grid_color_1_default = 0xff808080u;
inline constexpr const char* settings_grid_color_2 = "settings_grid_color_2";  // ARGB, 0xffffffff
inline constexpr unsigned settings_grid_color_2_default = 0xffffffffu;
inline constexpr const char* settings_grid_size = "settings_grid_size";  // float, 20
inline constexpr float settings_grid_size_default = 20;
inline constexpr const char* fill_transparent_with_white = "fill_transparent_with_white";  // bool, false
inline constexpr const char* pick_qv_color_metadata = "pick_qv_color_metadata";            // bool, false
inline constexpr const char* qv_color_metadata = "qv_color_metadata";                      // code, none
inline constexpr const char* settings_images_buffer = "settings_images_buffer";            // int (MB), 0
// Save panel: Output Size controls (workspace); the composition's switches are the settings dialog's.
inline constexpr const char* rb_output_keep_motive = "rb_output_keep_motive";                  // bool, true
inline constexpr const char* rb_output_keep_motive_percent = "rb_output_keep_motive_percent";  // bool, false
inline constexpr const char* rb_output_keep_motive_px = "rb_output_keep_motive_px";            // bool, true
inline constexpr const char* rb_output_keep_size = "rb_output_keep_size";                      // bool, false
inline constexpr const char* rb_output_only_center = "rb_output_only_center";                  // bool, false
inline constexpr const char* rb_output_size = "rb_output_size";                                // bool, false
inline constexpr const char* rb_output_size_percent = "rb_output_size_percent";                // bool, false
inline constexpr const char* rb_output_size_px = "rb_output_size_px";                          // bool, true
inline constexpr const char* le_output_keep_motive_border = "le_output_keep_motive_border";    // text, empty
inline constexpr const char* le_output_size_border = "le_output_size_border";                  // text, empty
inline constexpr const char* le_output_size_x = "le_output_size_x";                            // text, empty
inline constexpr const char* le_output_size_y = "le_output_size_y";                            // text, empty
inline constexpr const char* b_border_padding = "b_border_padding";                            // bool, false
inline constexpr const char* cb_output_shrink_rect_as_subject_size = "cb_output_shrink_rect_as_subject_size";  // false
inline constexpr const char* fold_save = "fold_save";  // bool, false
// Photo loading.
inline constexpr const char* path_background = "path_background";  // text, empty
// Workspace keys of the built panels, written whole by `MainWindow::save_settings` (main_window_settings.cpp).
inline constexpr const char* brush_smoothness = "brush_smoothness";  // int, 750
inline constexpr int brush_smoothness_default = 750;
inline constexpr const char* stain_remover = "stain_remover";                    // float, 0
inline constexpr const char* hole_remover = "hole_remover";                      // float, 0
inline constexpr const char* mask_blur = "mask_blur";                            // float, 0 (the panel writes int)
inline constexpr const char* mask_blur_alt = "mask_blur_alt";                    // bool, false
inline constexpr const char* mask_enlarge = "mask_enlarge";                      // float, 0
inline constexpr const char* b_show_stain_remover = "b_show_stain_remover";      // bool, false
inline constexpr const char* b_mask_border = "b_mask_border";                    // bool, false
inline constexpr const char* fold_navigator = "fold_navigator";                  // bool, false
inline constexpr const char* fold_photo = "fold_photo";                          // bool, false
inline constexpr const char* fold_mask = "fold_mask";                            // bool, false
inline constexpr const char* cb_rotation_correction = "cb_rotation_correction";  // bool, false
inline constexpr const char* dial_rotation = "dial_rotation";                    // float, 0
inline constexpr const char* chroma_factor = "chroma_factor";                    // int, 0 (slider value)
inline constexpr const char* desaturate_key = "desaturate_key";                  // int, 0 (slider value)
inline constexpr const char* value_black = "value_black";                        // float, 0
inline constexpr const char* value_white = "value_white";                        // float, 1
inline constexpr const char* value_black_manual = "value_black_manual";          // float, 0
inline constexpr const char* value_white_manual = "value_white_manual";          // float, 1
inline constexpr const char* value_midrange = "value_midrange";                  // float, 0.5
// ---- Side panels at work: Background, Image Manipulations, Mask and Photo panel keys ----
inline constexpr const char* fold_background = "fold_background";                    // bool, false (open)
inline constexpr const char* fold_shadow = "fold_shadow";                            // bool, false (open)
inline constexpr const char* fold_theme = "fold_theme";                              // bool, false (open)
inline constexpr const char* artificial_shadow = "artificial_shadow";                // bool, false
inline constexpr const char* shadow_strength = "shadow_strength";                    // float, 100
inline constexpr const char* shadow_blur = "shadow_blur";                            // float, 150
inline constexpr const char* shadow_vertical_offset = "shadow_vertical_offset";      // float, 50
inline constexpr const char* auto_optimize = "auto_optimize";                        // bool, false
inline constexpr const char* shrink_mask = "shrink_mask";                            // bool, false
inline constexpr const char* cb_aspect_ratio = "cb_aspect_ratio";                    // bool, false
inline constexpr const char* aspect_ratio_numerator = "aspect_ratio_numerator";      // double, 4
inline constexpr const char* aspect_ratio_denominator = "aspect_ratio_denominator";  // double, 3
/// Start folder of Open Photo when "path_photo" is unset: a name of no folder, so the Pictures folder is used.
inline constexpr const char* path_photo_unset = "qwertzuiopasdfghjklyxcvbnmqwertz";

// Saving one result.
inline constexpr const char* dir_save_image = "dir_save_image";  // text, the Pictures folder + "/"

}  // namespace settings_keys
