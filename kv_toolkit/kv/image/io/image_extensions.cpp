/*
 * Answers questions about image files from their names or content: whether one is camera RAW, what
 * a save dialog offers, and which FreeImage format a file has. The lists and the ending table are
 * function-local statics, built on first call and only read afterwards. The RAW test searches the
 * same list that callers receive, while format detection has its own table and turns to it only
 * when the content tells nothing.
 */
#include "kv/image/io/image_extensions.h"

#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include <FreeImage.h>

#include <QFile>
#include <QFileInfo>

#include <kv/core/misc.h>
#include <kv/image/io/image_freeimage.h>

namespace kv {

const QStringList& raw_image_extensions() {
    static const QStringList list = {"*.3fr", "*.arw", "*.bay", "*.bmq", "*.cap", "*.cine", "*.cr2", "*.crw", "*.cs1",
                                     "*.dc2", "*.dcr", "*.dng", "*.drf", "*.dsc", "*.erf",  "*.fff", "*.hdr", "*.ia",
                                     "*.iiq", "*.k25", "*.kc2", "*.kdc", "*.mdc", "*.mef",  "*.mos", "*.mrw", "*.nef",
                                     "*.nrw", "*.orf", "*.pef", "*.ptx", "*.pxn", "*.qtk",  "*.raf", "*.raw", "*.rdc",
                                     "*.rw2", "*.rwz", "*.sr2", "*.srf", "*.sti", "*.x3f"};
    return list;
}

const QStringList& loadable_image_extensions() {
    // "*.hdr" stands in the RAW list too, so is_raw_image_file is true for such a file although it
    // is listed here.
    static const QStringList list = {"*.png", "*.jpg", "*.jpeg", "*.jif",  "*.jfif", "*.jfi",   "*.jpe", "*.gif",
                                     "*.bmp", "*.tif", "*.tiff", "*.psd",  "*.tga",  "*.targa", "*.jp2", "*.j2k",
                                     "*.j2c", "*.ico", "*.hdr",  "*.cut",  "*.dds",  "*.exr",   "*.g3",  "*.iff",
                                     "*.lbm", "*.jng", "*.jxr",  "*.wdp",  "*.hdp",  "*.koa",   "*.mng", "*.pbm",
                                     "*.pcd", "*.pcx", "*.pfm",  "*.pgm",  "*.pct",  "*.pict",  "*.pic", "*.ppm",
                                     "*.ras", "*.sgi", "*.wap",  "*.wbmp", "*.wbm",  "*.webp",  "*.xbm", "*.xpm"};
    return list;
}

bool is_raw_image_file(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) return false;
    for (const QString& pattern : raw_image_extensions()) {
        // Skips the leading "*.", so "*.cr2" is compared as "cr2". Entries must be lower case with
        // exactly that prefix, or they can never match.
        if (pattern.mid(2) == suffix) return true;
    }
    return false;
}

QString save_file_filter(bool include_png) {
    // A vector, not a map, because the order here is the order of the entries in the filter.
    static const std::vector<std::pair<QString, QStringList>> formats = {
        {"JPEG", {"*.jpg", "*.jpeg"}},   {"PNG", {"*.png"}}, {"TIFF", {"*.tif", "*.tiff"}}, {"Bitmap", {"*.bmp"}},
        {"Tagra", {"*.tga", "*.tagra"}},
    };
    QString filter;
    for (const auto& format : formats) {
        if (format.first == "PNG" && !include_png) continue;
        filter += format.first + "(" + format.second.join(' ') + ");;";
    }
    // Drops the ";;" after the last entry. Only PNG can be skipped, so the text is never empty
    // here.
    filter.chop(2);
    return filter;
}

int freeimage_format_of_file(const QString& path) {
    // Asked with the path as it is: on a case-sensitive file system a lower-cased path names another file.
    const int from_content = FreeImage_GetFileType(QFile::encodeName(path).constData(), 0);
    // FIF_UNKNOWN is -1 and FIF_BMP is 0, so zero is a valid answer and only negatives go on to
    // the ending.
    if (from_content >= 0) return from_content;

    const QString lower = path.toLower();
    // Without a dot lastIndexOf gives -1, so mid(0) takes the whole path; "/a.b/page" gives
    // "b/page". Neither is a key below.
    const QString ending = lower.mid(lower.lastIndexOf('.') + 1);
    std::cout << "ending"
              << ": " << printable_path(ending) << " "
              << "(int)ret"
              << ": " << from_content << " " << std::endl;

    // Keys are lower case and carry no dot, to match the ending as cut above.
    static const std::map<QString, int> by_ending = {
        {"bmp", FIF_BMP},   {"ico", FIF_ICO},       {"jpg", FIF_JPEG},      {"jpeg", FIF_JPEG},
        {"jpe", FIF_JPEG},  {"jfif", FIF_JPEG},     {"jng", FIF_JNG},       {"koala", FIF_KOALA},
        {"koa", FIF_KOALA}, {"lbm", FIF_LBM},       {"iff", FIF_LBM},       {"mng", FIF_MNG},
        {"pbm", FIF_PBM},   {"pnm", FIF_PBM},       {"pbmraw", FIF_PBMRAW}, {"pcd", FIF_PCD},
        {"pcx", FIF_PCX},   {"pgm", FIF_PGM},       {"pgmraw", FIF_PGMRAW}, {"png", FIF_PNG},
        {"ppm", FIF_PPM},   {"ppmraw", FIF_PPMRAW}, {"ras", FIF_RAS},       {"tga", FIF_TARGA},
        {"icb", FIF_TARGA}, {"vda", FIF_TARGA},     {"vst", FIF_TARGA},     {"tiff", FIF_TIFF},
        {"tif", FIF_TIFF},  {"wbmp", FIF_WBMP},     {"psd", FIF_PSD},       {"cut", FIF_CUT},
        {"xbm", FIF_XBM},   {"bm", FIF_XBM},        {"xpm", FIF_XPM},       {"pm", FIF_XPM},
        {"dds", FIF_DDS},   {"gif", FIF_GIF},       {"hdr", FIF_HDR},       {"faxg3", FIF_FAXG3},
        {"g3", FIF_FAXG3},  {"sgi", FIF_SGI},       {"bw", FIF_SGI},        {"rgb", FIF_SGI},
        {"rgba", FIF_SGI},  {"exr", FIF_EXR},       {"j2k", FIF_J2K},       {"j2c", FIF_J2K},
        {"jp2", FIF_JP2},   {"jpf", FIF_JP2},       {"jpm", FIF_JP2},       {"jpg2", FIF_JP2},
        {"jpx", FIF_JP2},   {"jpc", FIF_JP2},       {"mj2", FIF_JP2},       {"pfm", FIF_PFM},
        {"pict", FIF_PICT}, {"pic", FIF_PICT},      {"pct", FIF_PICT},      {"raw", FIF_RAW},
        {"webp", FIF_WEBP}, {"jxr", FIF_JXR},       {"hdp", FIF_JXR},       {"wdp", FIF_JXR},
    };
    const auto it = by_ending.find(ending);
    // An ending not in the table returns the negative content result, which callers must check
    // for.
    return it == by_ending.end() ? from_content : it->second;
}

}  // namespace kv
