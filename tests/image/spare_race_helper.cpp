// A save into a folder whose file system has no unnamed files, with a second process acting on the new file at one
// moment of its making, for the save test:
//
//   spare_race_helper save FOLDER MOMENT
//
// writes "new contents" to FOLDER/photo.png in one step. The first time the save reaches MOMENT, it waits for a second
// process (this program started again) to act on the folder:
//   created  after a hidden file of the save is made in the folder: the second process cleans the folder of left-over
//            hidden files, as another instance does when it lists the folder or saves into it first;
//   locked   the same, after the save took the lock of a hidden file;
//   named    the same, after a hidden file was renamed to another hidden name;
//   held     after a hidden file is made: the second process locks that file and holds it until the save ends.
// Prints "saved" or "failed: <error>" and "cleanings <n> removed <m>", and exits 0 when the save succeeded.
// The other process's runs:
//
//   spare_race_helper clean FOLDER      prints "removed <n>" (the cleaning's lines go to standard error)
//   spare_race_helper hold FILE         locks FILE, prints "held" and keeps the lock until standard input ends
//
// The folder's lack of unnamed files and the moments are made by giving the save's system calls other definitions
// here, which call the C library's own.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <kv/core/atomic_file.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string folder;  // the saving run's folder, empty in the other runs
std::string moment;
bool acted = false;
int cleanings = 0;
int removed = 0;
pid_t holder = -1;
int holder_input = -1;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool hidden_in_folder(const char* path) {
    if (folder.empty() || !path) return false;
    const std::string p = path;
    return p.size() > folder.size() + 10 && p.compare(0, folder.size(), folder) == 0 &&
           p.compare(folder.size(), 10, "/.orvessa-") == 0;
}

// Starts this program again with args; its standard output is read into out. Waits for it when wait is set,
// otherwise until its first line and leaves it running (its pid and the write end of its input kept).
bool run_again(const std::vector<std::string>& args, bool wait, std::string& out) {
    int output[2], input[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        ::dup2(input[0], 0);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(const_cast<char*>(self.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(input[0]);
    if (pid < 0) return false;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
        if (!wait && out.find('\n') != std::string::npos) break;
    }
    ::close(output[0]);
    if (!wait) {
        holder = pid;
        holder_input = input[1];
        return out.rfind("held", 0) == 0;
    }
    ::close(input[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void act(const char* step, const char* path) {
    if (acted || moment.empty()) return;
    if (moment != step && !(moment == "held" && std::strcmp(step, "created") == 0)) return;
    acted = true;
    std::string out;
    if (moment == "held") {
        if (!run_again({"hold", path}, false, out)) std::fprintf(stderr, "the holder did not start\n");
        return;
    }
    if (!run_again({"clean", folder}, true, out)) std::fprintf(stderr, "the cleaning failed\n");
    ++cleanings;
    if (out.rfind("removed ", 0) == 0) removed += std::atoi(out.c_str() + 8);
}

int opened(const char* path, int flags, int fd) {
    // Made new, by this call: the moment after its naming.
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL) && hidden_in_folder(path)) act("created", path);
    return fd;
}

bool is_folder(const char* path) { return !folder.empty() && path && folder == path; }

// open and open64 alike: the mode is read only when the flags say one was given.
int open_shimmed(const char* name, const char* path, int flags, va_list list) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) mode = mode_t(va_arg(list, int));
    // A file system without unnamed files, as memory cards and network shares are.
    if ((flags & O_TMPFILE) == O_TMPFILE && is_folder(path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return opened(path, flags, real<int (*)(const char*, int, ...)>(name)(path, flags, mode));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const int fd = open_shimmed("open", path, flags, list);
    va_end(list);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const int fd = open_shimmed("open64", path, flags, list);
    va_end(list);
    return fd;
}

int flock(int fd, int operation) {
    const int result = real<int (*)(int, int)>("flock")(fd, operation);
    char self[64], path[4096] = {};
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (result == 0 && (operation & LOCK_EX) && ::readlink(self, path, sizeof path - 1) > 0 && hidden_in_folder(path))
        act("locked", path);
    return result;
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
    const int result = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        from_folder, from, to_folder, to, flags);
    if (result == 0 && hidden_in_folder(to)) act("named", to);
    return result;
}

int rename(const char* from, const char* to) {
    const int result = real<int (*)(const char*, const char*)>("rename")(from, to);
    if (result == 0 && hidden_in_folder(to)) act("named", to);
    return result;
}

}  // extern "C"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("clean")) {
        std::printf("removed %d\n", kv::remove_left_over_spare_files(args[2]));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("hold")) {
        const int fd = ::open(QFile::encodeName(args[2]).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    if (args.size() != 4 || args[1] != QLatin1String("save")) return 2;
    folder = QFile::encodeName(QDir(args[2]).absolutePath()).toStdString();
    moment = args[3].toStdString();
    QString error;
    const char contents[] = "new contents";
    const bool saved = kv::write_file_atomically(QDir(args[2]).filePath("photo.png"), {{contents, 12}}, &error);
    if (holder > 0) {
        ::close(holder_input);
        int status = 0;
        ::waitpid(holder, &status, 0);
    }
    if (saved)
        std::printf("saved\n");
    else
        std::printf("failed: %s\n", qPrintable(error));
    std::printf("cleanings %d removed %d\n", cleanings, removed);
    return saved ? 0 : 1;
}
