#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

/// The control values one image update reads, taken once on the GUI thread before the update starts; the
/// worker threads of the update read only this copy. Fields carry the names of their settings keys or, where
/// a control has none, of the control. Slider and dial values are the raw `QAbstractSlider` values, 1000 times
/// what a dial shows. Default-constructed, every field holds what a missing control counts as (0, unchecked),
/// except the black/white point optimiser, which always exists and starts at black 0, white 1, midrange 0.5.
struct keying_settings {
    // Black/white point optimiser, fractions 0 ... 1 (midrange of the way from black to white).
    float value_black = 0.0f;
    float value_white = 1.0f;
    float value_midrange = 0.5f;

    // User LUT and spill correction.
    int dial_lut = 0;           ///< LUT intensity, 0 ... 100000
    bool lut_disabled = false;  ///< negation of the LUT check box
    QString path_lut;           ///< path of the loaded LUT; empty for none
    int chroma_factor = 0;      ///< "Recover Colors", 0 ... 10000
    int desaturate_key = 0;     ///< "Desaturate Key", 0 ... 100000
    bool settings_white_brush_disables_color_correction = false;

    // Highlight buttons.
    bool b_highlight_markings = false;  ///< checked means the markings highlight is off
    bool b_mask_border = false;         ///< checked means the border highlight is on
    bool has_stain_remover_button = false;
    bool b_show_stain_remover = false;  ///< checked means the stain highlight is off

    // Shrink Mask rectangle, rotation and the mask filters.
    bool shrink_mask = false;
    bool cb_aspect_ratio = false;
    float aspect_ratio_numerator = 0.0f;
    float aspect_ratio_denominator = 0.0f;
    bool cb_rotation_correction = false;
    int dial_rotation = 0;  ///< thousandths of a degree
    bool cb_rotation_bilinear = false;
    int mask_blur = 0;
    int mask_enlarge = 0;
    bool mask_blur_alt = false;  ///< "In"
    int background_blur = 0;     ///< background "Blur: " fader

    // Artificial shadow and stain removal.
    bool artificial_shadow = false;
    int shadow_strength = 0;
    int shadow_blur = 0;
    int shadow_vertical_offset = 0;
    int dust_remover = 0;
    int hole_remover = 0;
    bool hole_remover_is_number = false;  ///< the hole field holds an integer (stain removal is off otherwise)

    /// Reads the record from control values keyed as the fields are named, each key on its own. Number fields
    /// ("mask_blur", "mask_enlarge", the shadow and stain fields) are texts: a missing one, or one that is no
    /// integer, counts as 0; only a "hole_remover" text that is present and no integer marks the hole field as
    /// no number. The aspect ratio fields are read as floats (no number: 0). Sliders and dials are ints, check
    /// boxes bools (missing: unchecked); the optimiser values floats (missing: their defaults above). The stain
    /// remover button is present when its key is. The record is then clamped (`clamp_to_limits`). Keys that
    /// name no field are left out of the record and listed in unknown_keys when it is given.
    static keying_settings from_controls(const QVariantMap& controls, QStringList* unknown_keys = nullptr);

    /// Bounds every value into what the filters take without overflowing their integers, so that a stored
    /// value, however absurd, reaches no filter as a huge, negative or non-finite number: sizes and radii below
    /// 0 become 0, those above their limits become the limit, non-finite floats their start values (the
    /// aspect ratio 0). Values within the controls' own ranges are unchanged.
    void clamp_to_limits();

    /// Largest "mask_enlarge" and background blur: the filters' radius limit.
    static constexpr int radius_limit = 32000;
    /// Largest "mask_blur": its three passes of 0.4 times it reach the filters' radius limit.
    static constexpr int mask_blur_limit = radius_limit * 5 / 2;
    /// Largest "shadow_strength": 255 × 100, at which every shadow value that is not 0 is already saturated.
    static constexpr int shadow_strength_limit = 25500;
    /// Largest "shadow_blur" (a blur as wide as the image's larger side) and largest "shadow_vertical_offset"
    /// either way (a shift by the larger side): the shadow's radii, up to 3.5 times the larger side of an
    /// ARGB32 image, then stay within int.
    static constexpr int shadow_blur_limit = 10000;
    static constexpr int shadow_offset_limit = 1000;

    /// Integer text of a number field: the value, or 0 for a missing field (null) or a text that is no integer.
    static int integer_field(const QString* text);
    /// Text of a field read as a float: the value, or 0 for a missing field or a text that is no number.
    static float float_field(const QString* text);
};
