/*
 * Turns a map of control values into a bounded settings record. Each field is pulled through a
 * reader that notes the keys it is asked for; the finished record is then clamped, and keys nobody
 * asked for are reported to the caller. Input that fails to parse never stops the read: it falls
 * back to 0, unchecked or the field's default. The order matters, since clamping and the report of
 * unread keys both rely on all fields having been read.
 */
#include "keying_settings.h"

#include <algorithm>
#include <cmath>

#include <QSet>

#include <kv/image/filter/filter.h>

namespace {

// The header repeats the filter library's limit as its own constant; this stops the build if the
// two drift apart, which would also put the derived mask_blur_limit out of step.
static_assert(keying_settings::radius_limit == kv::filter_radius_limit);

// Reads the control values one key at a time and remembers which keys it read, so that a key no field
// reads shows up instead of counting silently as 0.
class control_reader {
public:
    explicit control_reader(const QVariantMap& c) : c_(c) {}

    // The value under key, null when there is none; either way the key counts as read.
    const QVariant* find(const char* key) {
        const QString name = QString::fromLatin1(key);
        read_.insert(name);
        const auto it = c_.find(name);
        // The pointer refers into the caller's map, which the reader holds by reference, so the
        // map must outlive the reader and stay unmodified while a result is in use.
        return it == c_.end() ? nullptr : &*it;
    }

    bool flag(const char* key) {
        const QVariant* v = find(key);
        return v && v->toBool();
    }

    // Sliders carry ints; a value that converts to none counts as 0.
    int slider(const char* key) {
        const QVariant* v = find(key);
        if (!v) return 0;
        bool ok = false;
        const int i = v->toInt(&ok);
        return ok ? i : 0;
    }

    // A number field: its integer, 0 when it is missing or no integer; is_number tells the two apart.
    int field(const char* key, bool* is_number = nullptr) {
        const QVariant* v = find(key);
        if (!v) {
            // A missing key still reports true, so absence differs from bad text: no key gives 0
            // and true, "abc" gives 0 and false, "12" gives 12 and true.
            if (is_number) *is_number = true;
            return keying_settings::integer_field(nullptr);
        }
        const QString text = v->toString();
        // This parse is wanted only for its success flag; integer_field parses the same text again
        // for the value.
        if (is_number) text.toInt(is_number);
        return keying_settings::integer_field(&text);
    }

    float float_of(const char* key) {
        const QVariant* v = find(key);
        if (!v) return 0.0f;
        const QString text = v->toString();
        return keying_settings::float_field(&text);
    }

    // The fallback covers a missing or unconvertible value only. A NaN or infinity that converts
    // successfully passes through here and is replaced later by clamp_to_limits.
    float optimiser(const char* key, float fallback) {
        const QVariant* v = find(key);
        if (!v) return fallback;
        bool ok = false;
        const float f = v->toFloat(&ok);
        return ok ? f : fallback;
    }

    QString text(const char* key) {
        const QVariant* v = find(key);
        return v ? v->toString() : QString();
    }

    QStringList unread() const {
        QStringList keys;
        // The map iterates in key order, so the list comes out sorted. It reflects the reads made
        // so far, so calling this early would list keys that are still to be read.
        for (auto it = c_.begin(); it != c_.end(); ++it)
            if (!read_.contains(it.key())) keys << it.key();
        return keys;
    }

private:
    const QVariantMap& c_;
    QSet<QString> read_;
};

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

int keying_settings::integer_field(const QString* text) {
    if (!text) return 0;
    bool ok = false;
    const int v = text->toInt(&ok);
    return ok ? v : 0;
}

// The finite check is needed because texts such as "inf" and "nan" parse successfully; they become
// 0 like any text that is no number.
float keying_settings::float_field(const QString* text) {
    if (!text) return 0.0f;
    bool ok = false;
    const float v = text->toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

keying_settings keying_settings::from_controls(const QVariantMap& controls, QStringList* unknown_keys) {
    control_reader c(controls);
    keying_settings s;
    // Passing the field's own current value as fallback keeps the header's initialisers the single
    // source of these defaults.
    s.value_black = c.optimiser("value_black", s.value_black);
    s.value_white = c.optimiser("value_white", s.value_white);
    s.value_midrange = c.optimiser("value_midrange", s.value_midrange);

    s.dial_lut = c.slider("dial_lut");
    s.lut_disabled = c.flag("lut_disabled");
    s.path_lut = c.text("path_lut");
    s.chroma_factor = c.slider("chroma_factor");
    s.desaturate_key = c.slider("desaturate_key");
    s.settings_white_brush_disables_color_correction = c.flag("settings_white_brush_disables_color_correction");

    s.b_highlight_markings = c.flag("b_highlight_markings");
    s.b_mask_border = c.flag("b_mask_border");
    // Presence is recorded apart from the value, because flag alone returns false both for a
    // missing button and for an unchecked one.
    s.has_stain_remover_button = c.find("b_show_stain_remover") != nullptr;
    s.b_show_stain_remover = c.flag("b_show_stain_remover");

    s.shrink_mask = c.flag("shrink_mask");
    s.cb_aspect_ratio = c.flag("cb_aspect_ratio");
    s.aspect_ratio_numerator = c.float_of("aspect_ratio_numerator");
    s.aspect_ratio_denominator = c.float_of("aspect_ratio_denominator");
    s.cb_rotation_correction = c.flag("cb_rotation_correction");
    s.dial_rotation = c.slider("dial_rotation");
    s.cb_rotation_bilinear = c.flag("cb_rotation_bilinear");
    s.mask_blur = c.field("mask_blur");
    s.mask_enlarge = c.field("mask_enlarge");
    s.mask_blur_alt = c.flag("mask_blur_alt");
    s.background_blur = c.slider("background_blur");

    s.artificial_shadow = c.flag("artificial_shadow");
    s.shadow_strength = c.field("shadow_strength");
    s.shadow_blur = c.field("shadow_blur");
    s.shadow_vertical_offset = c.field("shadow_vertical_offset");
    s.dust_remover = c.field("dust_remover");
    s.hole_remover = c.field("hole_remover", &s.hole_remover_is_number);
    s.clamp_to_limits();
    // Must stay after the last read: a field read below this point would have its key reported as
    // unknown.
    if (unknown_keys) *unknown_keys = c.unread();
    return s;
}

void keying_settings::clamp_to_limits() {
    // A default-constructed record supplies the optimiser's start values, so they are not repeated
    // here. Finite floats pass unchanged; only NaN and infinities are replaced.
    const keying_settings defaults;
    value_black = finite_or(value_black, defaults.value_black);
    value_white = finite_or(value_white, defaults.value_white);
    value_midrange = finite_or(value_midrange, defaults.value_midrange);
    aspect_ratio_numerator = finite_or(aspect_ratio_numerator, 0.0f);
    aspect_ratio_denominator = finite_or(aspect_ratio_denominator, 0.0f);

    // The limit works out as 32000 × 5 / 2 = 80000, so 100000 becomes 80000 and -5 becomes 0.
    mask_blur = std::clamp(mask_blur, 0, mask_blur_limit);
    mask_enlarge = std::clamp(mask_enlarge, 0, radius_limit);
    background_blur = std::clamp(background_blur, 0, radius_limit);
    shadow_strength = std::clamp(shadow_strength, 0, shadow_strength_limit);
    shadow_blur = std::clamp(shadow_blur, 0, shadow_blur_limit);
    // The offset is the one signed size, so its range is symmetric: -1500 becomes -1000 rather
    // than 0.
    shadow_vertical_offset = std::clamp(shadow_vertical_offset, -shadow_offset_limit, shadow_offset_limit);
    // The two removers get a lower bound only; large values stay as they are.
    dust_remover = std::max(dust_remover, 0);
    hole_remover = std::max(hole_remover, 0);
}
