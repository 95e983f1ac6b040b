// Saves a brush file once as the window does when a photo is left, for the kill test:
//
//   brush_save_helper PATH settings|markings VALUE
//
// loads the brush file at PATH, sets the settings' recover_colors to VALUE (settings) or also inverts the markings
// (markings), saves, prints "saved in <n> ms" and exits 0; exits 1 with the messages on standard error when the save
// fails.
//
//   brush_save_helper PATH list
//
// lists the file's folder as the window does when it opens a photo folder, and exits 0.
//
// With KV_STOP_AT (flush, link, spare or replaced), KV_STOP_FOLDER (the brush file's folder) and KV_STOP_MARKER set,
// the save stops at that step of putting the new file in place (before the flush, before the first link, after the
// link to the hidden name, after the rename), writes the step's name into the marker file and waits there to be killed.
// The steps are caught by giving the system calls of the save other definitions here, which call the C library's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSize>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/brush_thumbnails.h"
#include "files/photo_listing.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool stops_at(const char* step) {
    const char* at = std::getenv("KV_STOP_AT");
    return at && std::strcmp(at, step) == 0;
}

// Whether path lies in the brush file's folder (the only writes the test stops).
bool in_folder(const char* path) {
    const char* folder = std::getenv("KV_STOP_FOLDER");
    if (!folder) return false;
    const std::size_t n = std::strlen(folder);
    return std::strncmp(path, folder, n) == 0 && path[n] == '/';
}

[[noreturn]] void stop(const char* step) {
    if (const char* marker = std::getenv("KV_STOP_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, step, std::strlen(step));
            ::close(fd);
        }
    }
    for (;;) ::pause();
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
    char self[64], path[4096] = {};
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (stops_at("flush") && ::readlink(self, path, sizeof path - 1) > 0 && in_folder(path)) stop("flush");
    return real<int (*)(int)>("fdatasync")(fd);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    if (stops_at("link") && in_folder(to)) stop("link");
    const int result =
        real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_folder, from, to_folder, to, flags);
    const char* base = std::strrchr(to, '/');
    if (result == 0 && stops_at("spare") && in_folder(to) && base && std::strncmp(base, "/.orvessa-", 10) == 0)
        stop("spare");
    return result;
}

int rename(const char* from, const char* to) {
    const int result = real<int (*)(const char*, const char*)>("rename")(from, to);
    if (result == 0 && stops_at("replaced") && in_folder(to)) stop("replaced");
    return result;
}

}  // extern "C"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[2] == QLatin1String("list")) {
        const QString folder = QFileInfo(args[1]).absolutePath();
        photo_listing::entries(folder);
        brush_thumbnails::list_photos(folder, false);
        return 0;
    }
    if (args.size() != 4) return 2;
    const QString path = args[1];
    const bool markings = args[2] == QLatin1String("markings");

    brush_file::plane brush, extra;
    brush_packet::brush_settings settings;
    const brush_file::load_result loaded = brush_file::load(path, QSize(), brush, extra, settings);
    if (!loaded.image_read || !loaded.tags_read) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(loaded.messages.join('\n')));
        return 1;
    }
    settings.recover_colors = args[3].toInt();
    if (markings) {
        auto* bytes = reinterpret_cast<unsigned char*>(brush.bits());
        for (std::size_t i = 0, n = std::size_t(brush.width()) * std::size_t(brush.height()); i < n; ++i)
            bytes[i] = static_cast<unsigned char>(255 - bytes[i]);
    }
    brush_file::save_request q;
    q.path = path;
    q.brush = &brush;
    q.extra = &extra;
    q.description = brush_packet::brush_description(settings);
    q.brush_changed = markings;
    q.settings_changed = true;
    q.loaded_path = path;
    q.loaded_description = loaded.description;
    QElapsedTimer clock;
    clock.start();
    const brush_file::save_result saved = brush_file::save(q);
    const qint64 took = clock.elapsed();
    if (!(markings ? saved.image_written : saved.description_written)) {
        std::fprintf(stderr, "not saved: %s\n", qPrintable(saved.messages.join('\n')));
        return 1;
    }
    std::printf("saved in %lld ms\n", static_cast<long long>(took));
    std::fflush(stdout);
    return 0;
}
