// The markings of the window and of brush files, as bytes that window tests compare.
#pragma once

#include <vector>

#include <QImage>
#include <QString>

#include "files/brush_file.h"

namespace {

// The bytes of a markings plane, row by row.
inline std::vector<unsigned char> plane_bytes(const brush_file::plane& plane) {
    std::vector<unsigned char> bytes;
    for (int y = 0; y < plane.height(); ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(plane.scanline(y));
        bytes.insert(bytes.end(), row, row + plane.width());
    }
    return bytes;
}

// The brush plane of a brush file as stored, row by row: grey, or red beside a second plane.
inline std::vector<unsigned char> stored_plane(const QString& path) {
    const QImage image(path);
    std::vector<unsigned char> bytes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) bytes.push_back(static_cast<unsigned char>(qRed(image.pixel(x, y))));
    return bytes;
}

}  // namespace
