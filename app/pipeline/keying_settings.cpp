#include "keying_settings.h"

#include <cmath>

namespace {

bool flag(const QVariantMap& c, const char* key) { return c.value(QString::fromLatin1(key)).toBool(); }

// Sliders carry ints; a value that converts to none counts as 0.
int slider(const QVariantMap& c, const char* key) {
    bool ok = false;
    const int v = c.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? v : 0;
}

int field(const QVariantMap& c, const char* key) {
    const auto it = c.find(QString::fromLatin1(key));
    if (it == c.end()) return keying_settings::integer_field(nullptr);
    const QString text = it->toString();
    return keying_settings::integer_field(&text);
}

float float_of(const QVariantMap& c, const char* key) {
    const auto it = c.find(QString::fromLatin1(key));
    if (it == c.end()) return 0.0f;
    const QString text = it->toString();
    return keying_settings::float_field(&text);
}

float optimiser(const QVariantMap& c, const char* key, float fallback) {
    const auto it = c.find(QString::fromLatin1(key));
    if (it == c.end()) return fallback;
    bool ok = false;
    const float v = it->toFloat(&ok);
    return ok ? v : fallback;
}

}  // namespace

int keying_settings::integer_field(const QString* text) {
    if (!text) return 0;
    bool ok = false;
    const int v = text->toInt(&ok);
    return ok ? v : 0;
}

float keying_settings::float_field(const QString* text) {
    if (!text) return 0.0f;
    bool ok = false;
    const float v = text->toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

keying_settings keying_settings::from_controls(const QVariantMap& c) {
    keying_settings s;
    s.value_black = optimiser(c, "value_black", s.value_black);
    s.value_white = optimiser(c, "value_white", s.value_white);
    s.value_midrange = optimiser(c, "value_midrange", s.value_midrange);

    s.dial_lut = slider(c, "dial_lut");
    s.lut_disabled = flag(c, "lut_disabled");
    s.path_lut = c.value(QStringLiteral("path_lut")).toString();
    s.chroma_factor = slider(c, "chroma_factor");
    s.desaturate_key = slider(c, "desaturate_key");
    s.settings_white_brush_disables_color_correction = flag(c, "settings_white_brush_disables_color_correction");

    s.b_highlight_markings = flag(c, "b_highlight_markings");
    s.b_mask_border = flag(c, "b_mask_border");
    s.has_stain_remover_button = c.contains(QStringLiteral("b_show_stain_remover"));
    s.b_show_stain_remover = flag(c, "b_show_stain_remover");

    s.shrink_mask = flag(c, "shrink_mask");
    s.cb_aspect_ratio = flag(c, "cb_aspect_ratio");
    s.aspect_ratio_numerator = float_of(c, "aspect_ratio_numerator");
    s.aspect_ratio_denominator = float_of(c, "aspect_ratio_denominator");
    s.cb_rotation_correction = flag(c, "cb_rotation_correction");
    s.dial_rotation = slider(c, "dial_rotation");
    s.cb_rotation_bilinear = flag(c, "cb_rotation_bilinear");
    s.mask_blur = field(c, "mask_blur");
    s.mask_enlarge = field(c, "mask_enlarge");
    s.mask_blur_alt = flag(c, "mask_blur_alt");
    s.background_blur = slider(c, "background_blur");

    s.artificial_shadow = flag(c, "artificial_shadow");
    s.shadow_strength = field(c, "shadow_strength");
    s.shadow_blur = field(c, "shadow_blur");
    s.shadow_vertical_offset = field(c, "shadow_vertical_offset");
    s.dust_remover = field(c, "dust_remover");
    s.hole_remover = field(c, "hole_remover");
    bool hole_ok = false;
    c.value(QStringLiteral("hole_remover")).toString().toInt(&hole_ok);
    s.hole_remover_is_number = hole_ok;
    return s;
}
