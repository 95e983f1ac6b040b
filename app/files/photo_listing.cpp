/*
 * Lists the loadable photos of a folder and brings paths into a form in which they can be
 * compared. The centre is entries: it filters the cleaned folder through QDir, drops brush files,
 * then has unreadable names logged and left-over spare files removed; paths turns its result into
 * a sorted set. Names that are not valid UTF-8 do not survive as QString, so
 * report_unrepresentable reads the directory again as raw bytes. The set of names already logged
 * lasts between calls, under a mutex.
 */
#include "files/photo_listing.h"

#include <mutex>
#include <set>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <kv/core/atomic_file.h>
#include <kv/core/misc.h>
#include <kv/image/io/image_extensions.h>

#include <dirent.h>
#include <sys/stat.h>

namespace photo_listing {

void photo_folder_filter(QDir& dir) {
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name);
    // QDir matches name patterns without regard to case unless its filter asks otherwise, so
    // "A.JPG" passes "*.jpg".
    dir.setNameFilters(kv::loadable_image_extensions());
}

void remove_brush_files(QFileInfoList& entries) {
    QFileInfoList kept;
    kept.reserve(entries.size());
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("brush")) kept.append(entry);
    }
    entries.swap(kept);
}

namespace {

// The bytes of a name for the log: printable ASCII as it is, everything else as \x and two hex digits.
std::string escaped_name(const QByteArray& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a name really containing the characters \xE9
        // cannot be mistaken in the log for the byte 0xE9. That byte gives hex[14] and hex[9]; the
        // unsigned copy keeps these indexes from going negative where char is signed.
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Decoding replaces invalid bytes with U+FFFD, which encodes back to other bytes, so only valid
// input survives the round trip unchanged.
bool valid_utf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

}  // namespace

void report_unrepresentable(const QString& folder) {
    static std::mutex reported_lock;
    static std::set<QByteArray> reported;
    // The suffixes of the loadable patterns ("*.jpg" gives "jpg").
    static const std::set<QByteArray> suffixes = [] {
        std::set<QByteArray> out;
        for (const QString& pattern : kv::loadable_image_extensions())
            out.insert(pattern.mid(pattern.lastIndexOf(QLatin1Char('.')) + 1).toLower().toLatin1());
        return out;
    }();
    const QString clean = clean_folder(folder);
    const QByteArray native_folder = QFile::encodeName(clean);
    DIR* dir = ::opendir(native_folder.constData());
    if (!dir) return;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (valid_utf8(name)) continue;
        const int dot = name.lastIndexOf('.');
        // The dot is found in the raw bytes, since the name cannot pass through QString. A name
        // without a dot, or with a suffix outside the loadable ones, would not have been listed
        // anyway.
        if (dot < 0 || suffixes.count(name.mid(dot + 1).toLower()) == 0) continue;
        const QByteArray key = native_folder + '/' + name;
        struct stat st {};
        // lstat looks at the entry itself, so symbolic links are passed over here just as
        // NoSymLinks leaves them out of the listing.
        if (::lstat(key.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        {
            const std::lock_guard<std::mutex> lock(reported_lock);
            // The key is the full path, so the same name in two folders is logged twice, but
            // listing one folder repeatedly logs it once per run. The lock covers just this
            // insertion, not the logging.
            if (!reported.insert(key).second) continue;
        }
        qWarning("Skipped %s/%s: the name is not valid UTF-8 and cannot be represented, so the file is skipped.",
                 kv::printable_path(clean).c_str(), escaped_name(name).c_str());
    }
    ::closedir(dir);
}

QString clean_folder(const QString& folder) { return kv::absolute_path(folder); }

QString clean_path(const QString& path) { return kv::absolute_path(path); }

QString real_path(const QString& path) {
    const QString clean = clean_path(path);
    if (clean.isEmpty()) return QString();
    const QFileInfo info(clean);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // For a file that does not exist yet, the links in its folder are still resolved and the name
    // is added as given; if the folder is missing too, the cleaned path is returned.
    return folder.isEmpty() ? clean : path_in(folder, info.fileName());
}

QString path_in(const QString& folder, const QString& name) {
    // The root already ends in "/", so "a.jpg" in it becomes "/a.jpg" and not "//a.jpg". An empty
    // folder would also give "/a.jpg", so callers must rule it out first.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool same_folder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    // Canonical paths decide only when both folders exist; otherwise one side would be empty, and
    // the cleaned texts are compared without resolving links.
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return clean_folder(a) == clean_folder(b);
}

QFileInfoList entries(const QString& folder, bool include_dot_files) {
    // An empty path would make QDir list the current directory.
    if (folder.isEmpty()) return QFileInfoList();
    QDir dir(clean_folder(folder));
    photo_folder_filter(dir);
    if (include_dot_files) dir.setFilter(dir.filter() | QDir::Hidden);
    QFileInfoList list = dir.entryInfoList();
    remove_brush_files(list);
    report_unrepresentable(folder);
    // A save killed in an earlier run may have left a hidden copy here.
    kv::remove_left_over_spare_files_once(dir.absolutePath());
    return list;
}

std::set<QString> paths(const QString& folder, bool include_dot_files) {
    std::set<QString> result;
    const QString prefix = clean_folder(folder);
    if (prefix.isEmpty()) return result;
    // Paths are built from the cleaned folder, not from its canonical form, so a folder reached
    // through a link keeps the link's name in the set.
    for (const QFileInfo& entry : entries(folder, include_dot_files)) result.insert(path_in(prefix, entry.fileName()));
    return result;
}

}  // namespace photo_listing
