// A save killed at any moment leaves under the file's name the earlier file or the complete new one, never a
// damaged file, and nothing else in the folder. A child process saves with tags over and over in each format;
// it and the metadata tool it started are killed together (as a crash or power loss would end them) at random
// moments, many times.
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <kv/core/atomic_file.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/meta/exiftool.h>

#include "save_loop_pattern.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct child {
    pid_t pid = -1;
    int out = -1;
};

// Starts the save loop in a process group of its own, with its own temporary folder.
child start_loop(const QString& folder, const QString& name, int quality, int type, const QString& temporary) {
    const std::vector<std::string> args = {KV_SAVE_LOOP_HELPER, QFile::encodeName(folder).toStdString(),
                                           QFile::encodeName(name).toStdString(), std::to_string(quality),
                                           std::to_string(type)};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back("TMPDIR=" + QFile::encodeName(temporary).toStdString());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    if (pid > 0) ::setpgid(pid, pid);
    return {pid, pipe_fds[0]};
}

// Reads the child's "saved <n>" lines until at least one arrived; the last round number, 0 on a time-out.
int wait_for_first_save(const child& c, std::string& pending, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int last = 0;
    while (last == 0 && std::chrono::steady_clock::now() < end) {
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(c.out, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        std::size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            if (line.rfind("saved ", 0) == 0) last = std::stoi(line.substr(6));
        }
    }
    return last;
}

// The rounds the child reported after the kill (whatever was still in the pipe).
int last_round(const child& c, std::string& pending, int known) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(c.out, buffer, sizeof buffer)) > 0) pending.append(buffer, std::size_t(n));
    std::size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, at);
        pending.erase(0, at + 1);
        if (line.rfind("saved ", 0) == 0) known = std::max(known, std::stoi(line.substr(6)));
    }
    return known;
}

// The round whose complete save the file holds: every sampled pixel near one round's pattern, the tags there.
// 0 when the file is damaged or mixed.
int round_of_file(const QString& path, int rounds, int tolerance, std::string& why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        why = "cannot read";
        return 0;
    }
    QByteArray data = f.readAll();
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()));
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP* decoded = fif == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(fif, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!decoded) {
        why = "does not decode";
        return 0;
    }
    FIBITMAP* bgra = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    int round = -1;
    if (FreeImage_GetWidth(bgra) != unsigned(save_loop::width) ||
        FreeImage_GetHeight(bgra) != unsigned(save_loop::height)) {
        why = "wrong size";
        round = 0;
    }
    for (int y = 3; y < save_loop::height && round != 0; y += 41) {
        // FreeImage's rows run bottom-up.
        const auto* row =
            reinterpret_cast<const kv::pixel_argb*>(FreeImage_GetScanLine(bgra, save_loop::height - 1 - y));
        for (int x = 5; x < save_loop::width; x += 37) {
            int distance = 0;
            const int r = save_loop::closest_round(row[x], x, y, rounds, distance);
            if (distance > tolerance || (round > 0 && r != round)) {
                why = "pixels of no single round at " + std::to_string(x) + "," + std::to_string(y);
                round = 0;
                break;
            }
            round = r;
        }
    }
    FreeImage_Unload(bgra);
    if (round <= 0) return 0;
    const kv::exif_tag_map tags = kv::exiftool::read_tags(path, false, false);
    const auto width = tags.find("ExifImageWidth");
    if (width == tags.end() || width->second != QString::number(save_loop::width)) {
        why = "no tags";
        return 0;
    }
    return round;
}

TEST(save_kill, a_killed_save_leaves_the_earlier_or_the_whole_new_file_and_nothing_else) {
    kv::freeimage_init();
    struct format_case {
        const char* name;
        int quality;
        int type;
        int tolerance;
    };
    const format_case cases[] = {
        {"photo.png", 50, 2, 0}, {"photo.tif", -1, 1, 0}, {"photo.jpg", 90, 1, 8}, {"plain.png", 60, 1, 0}};
    constexpr int kills = 12;
    std::mt19937 random(20260101);
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder, temporary;
        ASSERT_TRUE(folder.isValid() && temporary.isValid());
        const QString path = folder.filePath(c.name);
        int rounds_seen = 0;
        for (int kill = 0; kill < kills; ++kill) {
            SCOPED_TRACE(kill);
            const child loop = start_loop(folder.path(), c.name, c.quality, c.type, temporary.path());
            ASSERT_GT(loop.pid, 0);
            std::string pending;
            const int first = wait_for_first_save(loop, pending, 60000);
            if (first == 0) {
                ::kill(-loop.pid, SIGKILL);
                ::waitpid(loop.pid, nullptr, 0);
                FAIL() << "the save loop did not save";
            }
            // Somewhere inside one of the next few saves.
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(random)));
            ::kill(-loop.pid, SIGKILL);
            int status = 0;
            ::waitpid(loop.pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the loop ended by itself: " << status;
            const int reported = last_round(loop, pending, first);
            ::close(loop.out);
            rounds_seen = reported;

            // A kill between the new file's hidden name and its rename leaves that name behind, unlocked; the
            // next run's first save or listing there removes it, which is what this stands for.
            kv::remove_left_over_spare_files(folder.path());
            EXPECT_EQ(QDir(folder.path())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .join(' ')
                          .toStdString(),
                      c.name);
            std::string why;
            // The reported round, or the one after it when the kill came between its naming and its report.
            const int round = round_of_file(path, rounds_seen + 1, c.tolerance, why);
            EXPECT_GE(round, 1) << why;
        }
    }
}

}  // namespace
