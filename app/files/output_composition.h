// The output image: the keyed photo cut, scaled, centred and framed over a plain background, or placed over a
// loaded background image. Widget-free: the window copies its control states into `output_parameters`, so the
// same rules serve the saved file (FreeImage-backed) and the preview (QImage-backed), pixel for pixel.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/store/pixel.h>

namespace output_composition {

using image_argb = kv::image_unified<kv::image_crossbreed>;
using image_photo = kv::image_unified<kv::image_freeimage>;

/// The four Output Size modes; exactly one is selected.
enum class size_mode { keep_size, given_size, keep_subject, only_center };

/// Background types of the main view.
enum background_type : int { transparent = 0, white = 1, black = 2, image = 3 };

/// Everything the composition reads, copied from the window's controls and members at the call.
struct output_parameters {
    size_mode mode = size_mode::keep_size;
    /// Texts of the width, height, padding and margin fields, read as Qt reads them (what does not convert is 0).
    QString size_x, size_y, padding, margin;
    bool padding_percent = false;
    bool margin_percent = false;
    /// The scaling mode "Fill" (else "Fit").
    bool fill_canvas = true;

    /// The subject bounding box (inclusive photo pixels; null when no subject was found).
    QRect subject_box;
    /// The Shrink Mask rectangle stands for the subject; it is held shifted by the mask shift.
    bool shrink_rect_as_subject = false;
    QRectF shrink_rect;
    QPoint mask_shift;

    int type = transparent;
    bool append_background_name = true;
    bool fill_transparent_with_white = false;

    // Over a background image.
    QString background_path;
    /// The background as loaded (own profile); null or empty when none is loaded.
    const image_photo* background = nullptr;
    /// Size of the working background (the output's size over a background); empty: the background's own.
    QSize background_work_size;
    int background_blur = 0;
    /// The background as `prepared_background` makes it from these parameters, when the caller keeps it; null:
    /// the composition makes it.
    const image_photo* background_ready = nullptr;
    /// Width of the photo as loaded: relates photo pixels to background pixels.
    int photo_width = 0;
    /// Size of the working photo, the foreground's: a subject rectangle of no width or height stands for it.
    QSize photo_size;
    float scale = 1.0f;
    /// The placement the composition uses (the previous offset of the scene items).
    int offset_x = 0;
    int offset_y = 0;

    /// The working photo: its ICC profile is the working profile, attached to saved outputs.
    const image_photo* working_photo = nullptr;
};

/// Where a save's composition puts the picture it writes, as the parameters tell before the photo is keyed
/// (`planned_composition`).
struct composed_picture {
    enum class kind {
        /// The output's own rows: Keep Size, and Keep Subject without a margin (its subject lies inside the photo).
        in_rows,
        /// A picture of its own of the photo's pixel count at most, and `frame_pixels` more: Keep Subject with a
        /// margin, Only Center, a given size whose fields are not both above 0, a background image not loaded.
        photo_sized,
        /// A picture of a size of its own, `pixels` at most: the given size (width × height, which the Fill canvas
        /// is and the Fit picture with its padding stays within), and over a loaded background image the
        /// background's size, or the given size where that is larger. It is made from a picture of the photo's
        /// size at most (the subject's crop, the placed photo).
        own_size
    };
    kind where = kind::in_rows;
    std::uint64_t pixels = 0;
    /// What the frame of a margin, or of a padding around the subject's crop, adds to the subject's rectangle:
    /// the framed picture has the subject's pixels and these. Saturates at UINT64_MAX.
    std::uint64_t frame_pixels = 0;
};
/// Where the saving composition (`compose_plain_for_saving`, `compose_over_background`) will put the picture with
/// these parameters: never the output's rows where it makes a picture of its own, never fewer pixels than it makes.
composed_picture planned_composition(const output_parameters& p);

/// p as a photo of size photo is weighed before its subject is known: the subject, and the Shrink Mask rectangle
/// standing for it, taken as the whole photo, the largest it can be (a frame in percent grows with it). An empty
/// size gives a subject of no size: only what a frame adds whatever the photo.
output_parameters with_whole_photo_as_subject(output_parameters p, QSize photo);

/// The widest frame `border_size` gives: half the longest side of a picture of a gigapixel, the most the loader
/// opens. No picture with a wider one could be composed, and the framed sides stay within an int.
inline constexpr int widest_frame = 500000000;

/// Canvas colour of a background type: transparent black, opaque white or opaque black.
kv::pixel_argb canvas_colour(int type);
/// Border colour: the canvas colour, but transparent white for type 0 when transparent pixels are filled white.
kv::pixel_argb border_colour(int type, bool fill_transparent_with_white);

/// The subject rectangle R: the bounding box, or the Shrink Mask rectangle with x, y, width and height each
/// rounded to the nearest integer.
QRect subject_rect(const output_parameters& p);

/// Width of the frame for subject (inclusive) under the padding or margin rules; never below 0, never above
/// `widest_frame`.
int border_size(const output_parameters& p, const QRect& subject);

/// The aspect ratio a:b of a w x h image in lowest terms: 0:1 for width 0, 1:0 for height 0.
QSize aspect_ratio(int w, int h);

/// Fitted size of the given-size mode: a rectangle of ratio q (width / height) fitted into x by y.
QSize fitted_size(double q, double x, double y);

/// A new image of image's size whose pixel (x + dx, y + dy) is image's (x, y), the rest fill. A zero move is a copy.
template <class Img>
Img center_image(const Img& image, int dx, int dy, kv::pixel_argb fill);

/// image framed by b pixels of the border colour; types 1 and 2 blend the image's pixels over that colour.
/// b of 0 or less gives a copy.
template <class Img>
Img add_border(const Img& image, int b, int type, bool fill_transparent_with_white);

/// The output over a plain background (types 0 to 2): Output Size mode, background step, border, and for the
/// FreeImage-backed instance the working profile. name may get the background suffix.
template <class Img>
void compose_plain(Img& out, QString& name, const image_argb& foreground, const output_parameters& p);

/// The saving instance of `compose_plain` over a keyed output that the caller gives up: the same pixels, name and
/// profile, without further full-size images. Keep Size works in the output's own rows; Keep Subject crops, treats
/// and frames in one pass, within the output's own memory when the framed subject lies inside the photo, else into
/// one new image that foreground then holds. out borrows foreground's memory, so foreground must outlive out and
/// stay as it is while out is in use; its pixels are out's alone afterwards. The other modes, and an output or
/// canvas that cannot be had, take `compose_plain`'s route.
void compose_plain_for_saving(image_photo& out, QString& name, image_argb& foreground, const output_parameters& p);

/// The view's instance of `compose_plain`: the same pixels and name. Keep Size and Keep Subject make their
/// picture in one striped pass, into out's own memory when it has the size and is not shared; the other modes
/// take `compose_plain`'s route.
void compose_plain_for_view(image_argb& out, QString& name, const image_argb& foreground, const output_parameters& p);

/// Where a quick picture of the output finds its pixels: a picture of size whose pixel (x, y) shows foreground
/// pixel (origin.x + x × scale.x, origin.y + y × scale.y), each coordinate rounded down.
struct preview_mapping {
    QSize size;
    QPointF origin;
    QPointF scale{1, 1};
};
/// Whether a drag's quick picture can be made from samples of a foreground of fw x fh: Keep Size and Keep Subject
/// over a plain background (where the mapping is exact), and any mode but the given size over a background image
/// (nearest to the placement's scaling). Fills m when it can.
bool preview_frame(const output_parameters& p, int fw, int fh, preview_mapping& m);
/// The quick picture of a drag: out(i, j) is the picture's pixel at origin + step × (i, j), made from samples(i, j),
/// the foreground where `preview_frame` maps that pixel (transparent off the foreground). Over a plain background it
/// is the pixel of `compose_plain_for_view` there; over a background image the samples are blended over
/// background_ready (`prepared_background`, which must be given) as `compose_over_background` blends. Out has
/// samples' size; its memory serves again when it has it; empty when no quick picture can be made.
void compose_preview(image_argb& out, const image_argb& samples, QPoint origin, int step, const output_parameters& p,
                     int fw, int fh, const image_photo* background_ready);
/// The output over the background image (type 3): the background converted into the working profile and blurred,
/// the foreground placed at its scale and offset and blended over it, optionally scaled into the given size.
/// Without a loaded background the foreground comes back unchanged.
template <class Img>
void compose_over_background(Img& out, QString& name, const image_argb& foreground, const output_parameters& p);

/// The background the photo is laid over: `background` in 4 bytes a pixel, converted into the working photo's
/// profile when both have one, blurred five times by background_blur. Empty without a loaded background.
image_photo prepared_background(const output_parameters& p);
/// The placed foreground: a width x height image with the foreground at total scale (width / photo width) × scale,
/// its top-left corner at (offset_x, offset_y), transparent elsewhere.
image_photo place_foreground(const image_argb& foreground, QSize size, const output_parameters& p);

}  // namespace output_composition
