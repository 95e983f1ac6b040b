#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <kv/core/packet.h>

/// The settings a brush file carries beside a photo's markings, and their packet: the text stored in the brush
/// file's "Description" tag is the hexadecimal form of the packet's compact encoding.
///
/// The window fills a `brush_settings` from its controls and hands it to `brush_description`; on loading it
/// passes its current values to `read_brush_description`, which overwrites only what the packet holds, and
/// applies the groups the result names back to its controls.
namespace brush_packet {

/// One manual mask polygon: its colour and its points as fractions of the photo's width and height.
struct polygon {
    bool white = false;
    std::vector<QPointF> points;
    bool operator==(const polygon& o) const { return white == o.white && points == o.points; }
};

/// Every value of the packet, in the window's own units.
struct brush_settings {
    // The switches (uint8 slots 0 to 6).
    bool shrink_mask = false;          ///< "Shrink Mask" toggle
    bool auto_optimize = false;        ///< "Auto Optimize" check box
    std::uint8_t background_type = 0;  ///< 0 transparent, 1 white, 2 black, 3 image
    std::uint8_t chromakey_color = 2;  ///< 1 red, 2 green, 3 blue
    bool mask_blur_alt = false;        ///< alternate blur check box
    bool artificial_shadow = false;    ///< "Artificial Shadow" check box
    bool lut_on = true;                ///< LUT on/off button of the photo panel: its state, true when on

    // Whole-number values (int32 slots 0 to 12).
    int mask_shift_x = 0;
    int mask_shift_y = 0;
    /// The Shrink Mask rectangle; the packet keeps its edges truncated to whole pixels (x 10.7 and width 100.6
    /// are stored as left 10, right 111 and read back as x 10, width 101).
    QRectF shrink_rect;
    int offset_x = 0;  ///< foreground placement, background pixels
    int offset_y = 0;
    int background_blur = 0;        ///< background blur slider position
    int recover_colors = 0;         ///< "Recover Colors" dial
    int desaturate_key = 0;         ///< "Desaturate Key" dial
    int lut_intensity = 0;          ///< LUT intensity dial
    int rotation_millidegrees = 0;  ///< "Rotation:" dial in thousandths of a degree (2500 is 2.5 degrees)

    // Real values (float slots 0 to 10).
    float black_manual = 0.0f;            ///< optimizer's manual black point
    float white_manual = 1.0f;            ///< optimizer's manual white point
    float midrange = 0.5f;                ///< optimizer's midrange
    float scale = 1.0f;                   ///< foreground placement scale
    float stain_remover = 0.0f;           ///< "Dust remover:" fader value
    float hole_remover = 0.0f;            ///< "Hole remover:" fader value
    float mask_blur = 0.0f;               ///< "Mask blur:" fader value
    float mask_enlarge = 0.0f;            ///< "Mask enlarge:" fader value
    float shadow_blur = 0.0f;             ///< "Shadow Blur:" fader value
    float shadow_strength = 0.0f;         ///< "Shadow Intensity:" fader value
    float shadow_vertical_offset = 0.0f;  ///< "Mask Vertical Offset:" fader value

    // Strings 0 to 3.
    QString background_path;  ///< background image (empty unless the background type is 3)
    QString lut_path;         ///< LUT file, may be empty
    std::string preview_png;  ///< the preview as PNG file bytes, or empty
    std::vector<polygon> polygons;

    /// The decoded preview; filled by the reader only (null when the packet has none or it is refused).
    QImage preview;
};

/// The groups of a packet, in the order the window applies them. A group the packet lacks is not in the
/// result's set and its values in the settings are the caller's own.
enum group : std::uint32_t {
    g_mask_shift = 1u << 0,   ///< mask_shift_x, mask_shift_y
    g_optimizer = 1u << 1,    ///< black_manual, white_manual, midrange (0.5 when the packet has no midrange)
    g_scale = 1u << 2,        ///< scale
    g_faders = 1u << 3,       ///< the fader floats; `fader_count` says how many (0 to 7) the packet had
    g_switches = 1u << 4,     ///< the uint8 switches; `switch_count` says how many (1 to 7)
    g_shrink_rect = 1u << 5,  ///< shrink_rect
    g_paths = 1u << 6,        ///< background_path, lut_path
    g_preview = 1u << 7,      ///< preview_png and preview
    g_polygons = 1u << 8,     ///< polygons (replacing the caller's list)
    g_placement = 1u << 9,    ///< offset_x, offset_y, background_blur
    g_dials = 1u << 10,       ///< the dials; `dial_count` says how many (1 to 4)
};

/// What `read_brush_description` found.
struct read_result {
    bool found = false;        ///< a packet was found and read; false leaves every setting as it was
    std::uint32_t groups = 0;  ///< the `group` bits the packet had
    int fader_count = 0;       ///< fader floats present, in slot order from "Dust remover:"
    int switch_count = 0;      ///< uint8 switches present, in slot order from "Shrink Mask"
    int dial_count = 0;        ///< dials present, in slot order from "Recover Colors"
    int polygons_skipped = 0;  ///< polygons left out for coordinates that are not finite or far outside
    /// The packet comes from a writer that did not record the shadow settings (all three shadow faders 0): the
    /// shadow check box, the shadow faders and the background blur kept the caller's values.
    bool shadow_unrecorded = false;
    QStringList problems;  ///< why parts of the text were not used, one short cause each
    bool has(group g) const { return (groups & g) != 0; }
};

/// Largest preview the reader accepts, in pixels (the window renders at most 75 x 50).
constexpr int max_preview_width = 75;
constexpr int max_preview_height = 50;
/// Largest polygon coordinate the reader accepts, in photo widths or heights from the photo's corner.
constexpr double max_polygon_coordinate = 1000.0;

/// The packet of the settings, slots as the brush files hold them; its compact encoding is what
/// `brush_description` turns into text.
kv::packet make_packet(const brush_settings& settings);

/// The "Description" text of the settings: upper-case hexadecimal of the packet's compact encoding. Begins with
/// "0142" and ends with "656E64".
std::string brush_description(const brush_settings& settings);

/// The polygon list as the packet's JSON text (an array of {"white", "points": [[x, y], ...]} objects).
std::string polygons_to_json(const std::vector<polygon>& polygons);

/// Finds and reads the packet of a "Description" text (brush files are outside input: any text is safe). The
/// packet begins at the first "0142" and ends with the last end record "656E64" that lies an even number of
/// digits after it, so digits inside the preview or a number never cut it short. Values the packet holds
/// overwrite `settings` as `result.groups` says; the rest stays. `with_auto_optimize` false leaves
/// auto_optimize alone (the loaders that do not open a photo). Polygons whose coordinates are not
/// finite or lie more than `max_polygon_coordinate` away are skipped; the preview is decoded only when it is a
/// PNG of at most `max_preview_width` x `max_preview_height` pixels, else preview_png and preview are emptied.
/// Reads nothing outside `text`; never throws except `std::bad_alloc`.
read_result read_brush_description(const std::string& text, brush_settings& settings, bool with_auto_optimize = true);

/// The Shrink Mask rectangle fitted to a newly opened photo, before its packet is read.
struct shrink_fit {
    QRectF rect;
    bool whole_photo = false;  ///< the rectangle became the whole photo (the window then fits it to the subject
                               ///< when the Shrink Mask toggle is on)
};

/// With a previous photo size (both sides above 0) the last valid rectangle scaled by the ratio of the sizes
/// (x, y, right and bottom edges scaled); else the whole photo unless the rectangle was set by hand or by a
/// brush file (custom), which keeps current. Then cut so that it ends by the photo's last pixel column and row.
shrink_fit fit_shrink_rect(const QRectF& current, const QRectF& last_valid, QSize last_photo, QSize photo, bool custom);

/// A preview's PNG bytes as an image under the preview limits; null (and a cause) for anything else.
QImage decode_preview(const std::string& png, QString* cause = nullptr);

}  // namespace brush_packet
