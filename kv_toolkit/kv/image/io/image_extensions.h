#pragma once

#include <QString>
#include <QStringList>

namespace kv {

/// Name patterns ("*.cr2", ...) of camera RAW files, 42 entries; built on first use (any thread), never
/// changed. A file counts as RAW when its lower-case suffix equals an entry without its leading "*.".
const QStringList& raw_image_extensions();

/// Name patterns of the image files that can be opened, 40 entries (camera RAW endings not included;
/// PICT, XBM, MNG, JNG, OpenEXR and Photoshop left out, their decoders can hang or corrupt memory);
/// for the open dialogs' "All Supported Image Files" filter and the folder scans. Built on first use.
const QStringList& loadable_image_extensions();

/// True when the lower-case suffix of path (after its last ".") is a camera RAW ending.
bool is_raw_image_file(const QString& path);

/// Filter string of the "Save Image" dialog: "JPEG(*.jpg *.jpeg);;PNG(*.png);;TIFF(*.tif *.tiff);;
/// Bitmap(*.bmp);;Tagra(*.tga *.tagra)", without the PNG entry unless include_png.
QString save_file_filter(bool include_png);

/// FreeImage format number (FREE_IMAGE_FORMAT) of the file at path: from its content when FreeImage
/// recognises it, else from its ending (a line naming the ending goes to standard output); -1 when
/// neither tells.
int freeimage_format_of_file(const QString& path);

}  // namespace kv
