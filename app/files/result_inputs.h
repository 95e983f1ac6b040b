#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "files/output_composition.h"
#include "files/output_names.h"

/// What a save of the photo shown is made from, as the window has it before the save keys and composes it: the photo's
/// file, its markings, its settings (the packet a brush file holds: the keying, the background with its blur and
/// placement, the LUT, the polygons, the Shrink Mask; and the white-brush rule of the settings dialog), where and under
/// which names and formats the result is written, and the composition's choices. Two saves made from equal inputs write
/// the same files; what follows from these (the keyed masks, the subject found) is not part of it.
struct result_inputs {
    /// The photo's file and, below, the output folder by their real paths (`photo_listing::real_path`), as the folder
    /// run's record knows a photo: whatever path names them (a symbolic link to their folder), the inputs are the same.
    QString photo;
    QDateTime photo_modified;
    /// Checksums of the markings' two planes.
    std::uint64_t brush_sum = 0;
    std::uint64_t brush_extra_sum = 0;
    /// The settings packet's "Description" text, as the photo's brush file would hold it.
    std::string settings;
    /// The settings dialog's white-brush rule, which the keying follows and no brush file holds.
    bool settings_white_brush_disables_color_correction = false;
    /// The folder the result goes into, after the "output" subfolder rule, by its real path.
    QString output_folder;
    QString postfix;
    std::vector<output_names::format> formats;
    int png_compression = 0;
    int jpeg_quality = 0;
    /// The composition's choices (`output_choices`).
    QByteArray output;
};

bool operator==(const result_inputs& a, const result_inputs& b);
inline bool operator!=(const result_inputs& a, const result_inputs& b) { return !(a == b); }

/// The choices among p that a save's composition takes from the Save panel, the settings and the placement: the size
/// mode, the size, padding and margin texts with their percent switches, the scaling, the Shrink Mask rectangle and
/// whether it stands for the subject, the mask shift, the background type and name's suffix, the white fill and the
/// photo's scale and place over a background image, in bytes that are equal when the choices are. Leaves out what
/// follows from the photo, its keying and its background (sizes, the subject found, the background's pictures), and
/// the background blur, which the settings packet holds as the next update reads it.
QByteArray output_choices(const output_composition::output_parameters& p);
