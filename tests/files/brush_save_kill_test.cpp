// A brush save killed at any moment leaves the earlier brush file or the whole new one under its name, and no
// hidden file of the save survives the next run's first save into the folder. A child process saves the brush
// file as the window does; it is stopped at a known step (in the metadata tool's copy of the tagged file, or at
// a step of putting the new file in place) and killed there with the tool it started.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "brush_test_support.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using brush_file::plane;
using brush_test::bytes;
using brush_test::ramp;
using brush_test::same_pixels;

// Starts the helper in a process group of its own with extra environment entries; its pid, or -1.
pid_t start_helper(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra_env)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> all = {KV_BRUSH_SAVE_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid > 0) ::setpgid(pid, pid);
    return pid;
}

// Waits until the marker file names a step or the child ends; the step, or "" when the child ended first.
std::string wait_for_stop(pid_t pid, const QString& marker, int& status, bool& ended) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ended = false;
    while (std::chrono::steady_clock::now() < end) {
        QFile f(marker);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray step = f.readAll().trimmed();
            if (!step.isEmpty()) return step.toStdString();
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            return std::string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::string();
}

// Whether data is a PNG whose every chunk is complete with a correct checksum, ending with IEND at its last byte.
bool png_whole(const QByteArray& data) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (data.size() < 8 || std::memcmp(data.constData(), signature, 8) != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    std::size_t at = 8;
    const std::size_t size = std::size_t(data.size());
    while (at + 12 <= size) {
        const std::size_t length = (std::size_t(p[at]) << 24) | (std::size_t(p[at + 1]) << 16) |
                                   (std::size_t(p[at + 2]) << 8) | std::size_t(p[at + 3]);
        if (length > size - at - 12) return false;
        const uLong crc = crc32(0L, p + at + 4, uInt(length + 4));
        const std::size_t c = at + 8 + length;
        const uLong stored = (uLong(p[c]) << 24) | (uLong(p[c + 1]) << 16) | (uLong(p[c + 2]) << 8) | uLong(p[c + 3]);
        if (crc != stored) return false;
        const bool last = std::memcmp(p + at + 4, "IEND", 4) == 0;
        at = c + 4;
        if (last) return at == size;
    }
    return false;
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The brush file is whole, its markings those given and its settings carry recover_colors.
void expect_whole(const QString& path, const plane& markings, int recover_colors) {
    EXPECT_TRUE(png_whole(bytes_of(path))) << "the brush file is not a whole PNG";
    plane b, e;
    brush_packet::brush_settings read;
    const brush_file::load_result r = brush_file::load(path, markings.size(), b, e, read);
    EXPECT_TRUE(r.image_read && r.tags_read && !r.damaged()) << r.messages.join('\n').toStdString();
    EXPECT_TRUE(same_pixels(b, markings)) << "the markings changed";
    EXPECT_EQ(read.recover_colors, recover_colors);
}

TEST(brush_save_kill, a_save_killed_at_any_step_leaves_the_old_or_the_new_file_whole_and_no_hidden_file) {
    struct step_case {
        const char* mode;  // what changed: the settings alone or the markings too
        const char* step;  // where the save is stopped and killed
        bool new_file;     // whether the new file is in place at that step
    };
    const step_case cases[] = {
        {"settings", "tool", false},  {"settings", "flush", false},   {"settings", "link", false},
        {"settings", "spare", false}, {"settings", "replaced", true}, {"markings", "flush", false},
        {"markings", "spare", false}, {"markings", "replaced", true},
    };
    const plane brush = ramp(96, 64, 3);
    plane inverted(brush.width(), brush.height());
    for (int i = 0; i < brush.width() * brush.height(); ++i) bytes(inverted)[i] = 255 - bytes(brush)[i];

    for (const step_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " killed at " + c.step);
        QTemporaryDir folder_dir, temporary;
        ASSERT_TRUE(folder_dir.isValid() && temporary.isValid());
        const QString folder = QFileInfo(folder_dir.path()).canonicalFilePath();
        const QString path = folder + QStringLiteral("/photo.brush");
        brush_packet::brush_settings settings = brush_test::every_value();
        settings.recover_colors = 17;
        brush_file::save_request q;
        q.path = path;
        q.brush = &brush;
        q.description = brush_packet::brush_description(settings);
        ASSERT_TRUE(brush_file::save(q).image_written);
        const QByteArray old_bytes = bytes_of(path);

        const QString marker = temporary.filePath(QStringLiteral("stopped"));
        std::vector<std::string> env = {"TMPDIR=" + temporary.path().toStdString(),
                                        "KV_STOP_MARKER=" + marker.toStdString(),
                                        "KV_STOP_FOLDER=" + folder.toStdString()};
        if (std::strcmp(c.step, "tool") == 0)
            env.push_back(std::string("EXIFTOOL_HOME=") + KV_TOOL_STOP_HOME);
        else
            env.push_back(std::string("KV_STOP_AT=") + c.step);
        const pid_t pid = start_helper({path.toStdString(), c.mode, "99"}, env);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        const std::string stopped = wait_for_stop(pid, marker, status, ended);
        if (!ended) {
            // The helper and the metadata tool it started, together, as a crash would end them.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_EQ(stopped, c.step) << "the save did not stop there (status " << status << ")";

        const plane& markings = std::strcmp(c.mode, "markings") == 0 && c.new_file ? inverted : brush;
        if (c.new_file) {
            expect_whole(path, markings, 99);
        } else {
            EXPECT_TRUE(bytes_of(path) == old_bytes) << "the earlier brush file was changed";
            expect_whole(path, brush, 17);
        }
        // Only the hidden name that a kill between its link and the rename leaves, until a later run cleans it.
        QStringList left = entries(folder);
        left.removeAll(QStringLiteral("photo.brush"));
        if (std::strcmp(c.step, "spare") != 0) {
            EXPECT_EQ(left.join(' ').toStdString(), "");
        }

        // A later run that opens the folder removes the hidden file of the killed one; one that saves into the
        // folder finds the brush file as the kill left it.
        const pid_t lister = start_helper({path.toStdString(), "list"}, {});
        ASSERT_GT(lister, 0);
        int lister_status = 0;
        ::waitpid(lister, &lister_status, 0);
        EXPECT_TRUE(WIFEXITED(lister_status) && WEXITSTATUS(lister_status) == 0) << "status " << lister_status;
        EXPECT_EQ(entries(folder).join(' ').toStdString(), "photo.brush");
        const pid_t later =
            start_helper({path.toStdString(), "settings", "55"}, {"TMPDIR=" + temporary.path().toStdString()});
        ASSERT_GT(later, 0);
        int later_status = 0;
        ::waitpid(later, &later_status, 0);
        EXPECT_TRUE(WIFEXITED(later_status) && WEXITSTATUS(later_status) == 0) << "status " << later_status;
        EXPECT_EQ(entries(folder).join(' ').toStdString(), "photo.brush");
        expect_whole(path, markings, 55);
    }
}

}  // namespace
