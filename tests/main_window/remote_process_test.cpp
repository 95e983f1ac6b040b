// The built program as the companion shooting program meets it: `orvessa --enable-remote` started as a process
// under a virtual X server, with a temporary home and XDG folders, driven over 127.0.0.1:2429 by the independent
// protocol test client. Every test here holds the port's ctest resource lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include "ipc_test_client.h"
#include "program_session.h"
#include "remote_peer.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using kv_test::ipc_frame_record;
using kv_test::ipc_test_client;

// The port of the server name "kv.orvessa.ipc" under the channel's name-to-port rule.
constexpr quint16 station_port = 2429;

class remote_station : public ::testing::Test {
protected:
    // Starts the station and connects to it; every test begins with it. Without the virtual X server the station
    // draws off screen, which starts it sooner for the tests that start it many times. With an action, the station
    // is the program with a user's hand on it (driven_station.cpp), which does the action once `act()` is called.
    // address_space, when not 0, is the limit it starts under.
    void start(bool x_server = true, const QString& action = QString(), quint64 address_space = 0) {
        ASSERT_NO_FATAL_FAILURE(launch(x_server, action, {QStringLiteral("--enable-remote")}, address_space));
        const bool up = ipc_test_client::wait_until(
            [this] { return program.state() != QProcess::Running || client.connect_to(station_port, 200); }, 60000);
        ASSERT_TRUE(up && client.is_connected()) << "the station did not listen: " << output().toStdString();
        // The first reply comes once the window is complete.
        ASSERT_TRUE(query(QStringLiteral("Version")).isValid()) << output().toStdString();
    }
    // Starts the program (the driven station with an action) with command_line, as `start` does, without connecting
    // to it; under an address-space limit when address_space is not 0, and with the action done from its start on
    // when acting.
    void launch(bool x_server, const QString& action, const QStringList& command_line, quint64 address_space = 0,
                bool acting = false) {
        ASSERT_TRUE(home.isValid());
        out.clear();
        err.clear();
        // Another program on the port would answer in the station's place; a station of an earlier test may
        // still be winding down.
        ASSERT_TRUE(port_is_free(10000)) << "port " << station_port << " is taken by another program";
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), x_server ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        QFile::remove(trigger());
        if (acting) act();
        if (!action.isEmpty()) {
            env.insert(QStringLiteral("KV_STATION_ACTION"), action);
            env.insert(QStringLiteral("KV_STATION_TRIGGER"), trigger());
        }
        program.setProcessEnvironment(env);
        QStringList arguments =
            QStringList{action.isEmpty() ? QStringLiteral(KV_ORVESSA_EXECUTABLE) : QStringLiteral(KV_DRIVEN_STATION)} +
            command_line;
        if (address_space)
            arguments = QStringList{QStringLiteral("prlimit"), QStringLiteral("--as=%1").arg(address_space),
                                    QStringLiteral("--")} +
                        arguments;
        if (x_server)
            arguments = QStringList{QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                                    QStringLiteral("-screen 0 1920x1080x24")} +
                        arguments;
        // In a session of its own, so that the program, its virtual X server and its metadata tool end together,
        // also when this test process ends first.
        program.start(arguments.takeFirst(), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // The user's hand on a driven station does its action now.
    QString trigger() const { return home.path() + QStringLiteral("/act"); }
    void act() {
        QFile f(trigger());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The user's hand does the action named (see driven_station.cpp).
    void act(const QString& action) {
        const QString named = trigger() + QStringLiteral(".next");
        QFile f(named);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(action.toUtf8()) == action.toUtf8().size());
        f.close();
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return !QFileInfo::exists(trigger()); }, 10000));
        ASSERT_TRUE(QFile::rename(named, trigger()));
    }
    // The driven station holds its window at the at-th ImageSaved it announces from now on until the peer's next
    // `commands` commands have reached it: what the peer sends on seeing that announcement comes in right after it,
    // however loaded the machine. Returns once the station has taken the action.
    void hold_at_announcement(int at, int commands = 1) {
        const QString action = QStringLiteral("hold %1 %2").arg(at).arg(commands);
        const QString done = QStringLiteral("Station has done: ") + action + QLatin1Char('\n');
        const int before = int(output().count(done));
        ASSERT_NO_FATAL_FAILURE(act(action));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return output().count(done) > before; }, 20000))
            << output().toStdString();
        ++holds_asked_;
    }
    // Whether the station has held at each announcement asked for so far, and gone on once the commands came in.
    bool held_each_time() {
        const QString went_on = QStringLiteral("Station goes on: the commands came in");
        return ipc_test_client::wait_until([&] { return output().count(went_on) == holds_asked_; }, 5000);
    }
    // Ends the connection to a station that has ended, for the next start.
    void forget_station() {
        client.disconnect_from_server();
        client.wait_for_disconnect(5000);
    }

    void TearDown() override {
        // What the station printed is the only account of what it was doing when a test failed.
        if (HasFailure()) std::cerr << "The station's output:\n" << output().toStdString() << std::endl;
        client.disconnect_from_server();
        program.end_session();
        EXPECT_TRUE(port_is_free(10000)) << "the station's port stays taken after it ended";
    }

    static bool port_is_free(int timeout_ms) {
        return ipc_test_client::wait_until(
            [] {
                QTcpServer probe;
                return probe.listen(QHostAddress::LocalHost, station_port);
            },
            timeout_ms);
    }

    // Everything the program wrote so far on both streams.
    QString output() {
        out += QString::fromUtf8(program.readAllStandardOutput());
        err += QString::fromUtf8(program.readAllStandardError());
        return out + err;
    }
    bool wrote(const QString& text) {
        return ipc_test_client::wait_until([&] { return output().contains(text); }, 5000);
    }

    QVariant reply(const QString& command, const QVariantMap& arguments = {}) { return peer.reply(command, arguments); }
    QVariant query(const QString& value) { return peer.query(value); }
    void action(const QString& name, const QVariantMap& more = {}) { peer.action(name, more); }
    void set_export_location(const QString& folder) {
        EXPECT_FALSE(reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), QStringLiteral("ExportLocation")},
                                                       {QStringLiteral("Value"), folder}})
                         .isValid());
    }
    void load(const QString& photo) {
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}}).isValid());
    }
    // Waits until neither a save nor a newcomer pass runs.
    bool idle(int timeout_ms = 60000) {
        return ipc_test_client::wait_until([&] { return query(QStringLiteral("IsBusy")) == QVariant(false); },
                                           timeout_ms);
    }

    // Quit ends the whole program, virtual X server included, with exit code 0; no box is left waiting for an
    // answer.
    void quit_and_expect_success() {
        action(QStringLiteral("Quit"));
        ASSERT_TRUE(program.waitForFinished(30000)) << output().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
    }

    QString photo(const QString& folder, const QString& name) {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(path, "PNG"));
        return path;
    }
    // The ActionDone names received from frame index `from` on.
    QStringList actions_done(int from = 0) const {
        QStringList names;
        for (int i = from; i < client.frames().size(); ++i) {
            const ipc_frame_record& f = client.frames()[i];
            if (f.is_command() && f.command == QLatin1String("ActionDone"))
                names << f.arguments.value(QStringLiteral("Name")).toString();
        }
        return names;
    }
    QStringList results(const QString& folder) const {
        return QDir(folder).entryList({QStringLiteral("*_ov*")}, QDir::Files, QDir::Name);
    }
    // The photos IMG_0001 to IMG_<n> of a folder run in folder, by name. The first is the largest: the run's last turn
    // opens it again after its last announcements, and what the peer sends on seeing them is read by then.
    QStringList last_turn_photos(const QString& folder, int n) {
        QStringList names;
        for (int i = 1; i <= n; ++i) {
            names << QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
            photo(folder, names.back() + QStringLiteral(".png"));
        }
        EXPECT_TRUE(
            kv_test::make_green_screen_photo(1600, 1200).image.save(folder + QStringLiteral("/IMG_0001.png"), "PNG"));
        return names;
    }
    // Each photo named has one result in folder.
    void expect_one_result_each(const QString& folder, const QStringList& names) const {
        const QStringList written = results(folder);
        for (const QString& name : names) {
            const int of_photo = int(std::count_if(written.begin(), written.end(), [&](const QString& result) {
                return result.startsWith(name + QStringLiteral("_ov"));
            }));
            EXPECT_EQ(of_photo, 1) << name.toStdString() << ": " << written.join(' ').toStdString();
        }
    }
    // n ImageSaved, as `actions_done` joined by spaces lists them.
    static std::string image_saved(int n) {
        QStringList each;
        for (int i = 0; i < n; ++i) each << QStringLiteral("ImageSaved");
        return each.join(QLatin1Char(' ')).toStdString();
    }
    QSettings stored_settings() const {
        return QSettings(home.path() + QStringLiteral("/.config/Zentavo/Orvessa.conf"), QSettings::IniFormat);
    }

    QTemporaryDir home;
    QTemporaryDir work;
    kv_test::program_session program;
    ipc_test_client client;
    // The first replies wait for the program to finish starting.
    kv_test::remote_peer peer{client, 20000};
    QString out, err;
    int holds_asked_ = 0;
};

TEST_F(remote_station, answers_queries_and_quits_with_success) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(wrote(QStringLiteral("Enabling IPC remote mode")));
    EXPECT_EQ(query(QStringLiteral("Version")), QVariant(QStringLiteral("2.6.7")));
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("AutoModeAIActive")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("IsBusy")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false));
    EXPECT_FALSE(query(QStringLiteral("Colour")).isValid());
    EXPECT_TRUE(wrote(QStringLiteral("Unknow value 'Colour'.")));
    EXPECT_FALSE(reply(QStringLiteral("Unregistered")).isValid());
    EXPECT_FALSE(client.saw_garbage());
    quit_and_expect_success();
}

TEST_F(remote_station, auto_mode_load_files_and_set_path_leave_the_stored_settings_alone) {
    ASSERT_NO_FATAL_FAILURE(start());
    action(QStringLiteral("EnableAutoMode"));
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(true));
    // Auto Save is on, but there is nothing to save until a photo is loaded.
    EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false));
    load(photo(work.path() + QStringLiteral("/shoot"), QStringLiteral("IMG_0001.png")));
    EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(true));
    action(QStringLiteral("DisableAutoMode"));
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false));
    action(QStringLiteral("IgnoreOrientation"), {{QStringLiteral("Enabled"), true}});

    set_export_location(work.path() + QStringLiteral("/out"));
    set_export_location(QStringLiteral("relative/out"));
    EXPECT_TRUE(wrote(QStringLiteral("Refusing export location 'relative/out': not an absolute path")));
    EXPECT_FALSE(reply(QStringLiteral("LoadFiles")).isValid());
    EXPECT_TRUE(wrote(QStringLiteral("Does not contain \"Photo\" key")));
    action(QStringLiteral("RefreshNewcomer"));
    action(QStringLiteral("ActivateWindow"));
    quit_and_expect_success();

    // The program did write its settings on the way out; the remote toggles and folder are not among them.
    QSettings s = stored_settings();
    EXPECT_TRUE(QFileInfo::exists(s.fileName())) << s.fileName().toStdString();
    for (const char* key : {"auto_save", "ignore_orientation", "detect_newcomer", "path_save"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(s.contains(QString::fromLatin1(key)));
    }
}

TEST_F(remote_station, load_brush_names_the_brush_and_save_brush_keeps_to_the_allowed_folders) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    const QString elsewhere = work.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(out);
    QDir().mkpath(elsewhere);
    const QString photo_path = photo(shoot, QStringLiteral("IMG_0001.png"));
    load(photo_path);
    set_export_location(out);

    const QString studio = work.path() + QStringLiteral("/studio.brush");
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"),
                       {{QStringLiteral("Filename"), studio}, {QStringLiteral("ForceKeepBrush"), true}})
                     .isValid());
    EXPECT_TRUE(wrote(QStringLiteral(": Loading brush '%1', force keep: 1").arg(studio)));
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), QString()}}).isValid());
    EXPECT_TRUE(wrote(QStringLiteral(": Filename is empty or can't be converted to string")));

    // Outside both folders, or over the photo: refused, nothing written.
    for (const QString& target : {elsewhere + QStringLiteral("/a.brush"), photo_path}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(reply(QStringLiteral("SaveBrush"), {{QStringLiteral("FileName"), target}}).isValid());
        EXPECT_TRUE(wrote(QStringLiteral("Refusing to write the brush file '%1'").arg(target)));
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Beside the photo without a name; inside the output folder with one.
    EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
    const QString beside = shoot + QStringLiteral("/IMG_0001.brush");
    EXPECT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(beside); }, 10000));
    const QString named = out + QStringLiteral("/IMG_0001.brush");
    EXPECT_FALSE(reply(QStringLiteral("SaveBrush"), {{QStringLiteral("FileName"), named}}).isValid());
    EXPECT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(named); }, 10000));
    quit_and_expect_success();
}

TEST_F(remote_station, a_save_before_a_folder_change_lands_in_the_new_folder_and_is_announced) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString out = work.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    set_export_location(out);
    load(photo(work.path() + QStringLiteral("/shoot"), QStringLiteral("IMG_0042.png")));
    action(QStringLiteral("EnableAutoMode"));
    const int from = client.frames().size();
    EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true));
    ASSERT_TRUE(client.wait_for_command(QStringLiteral("ActionDone"), 30000, from).has_value());
    EXPECT_EQ(actions_done(from), QStringList{QStringLiteral("ImageSaved")});
    const QStringList written = results(out);
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    EXPECT_TRUE(written[0].startsWith(QLatin1String("IMG_0042_ov"))) << written[0].toStdString();
    EXPECT_TRUE(written[0].endsWith(QLatin1String(".png"))) << written[0].toStdString();
    quit_and_expect_success();
}

// ExportAllInFolder announces each photo once and writes its result, also when the photos' drive cannot take the
// start photo's brush file (read-only from before the program starts, then full) and nothing was changed on that
// photo: no box holds the run at the station, and the brush file is written only where the drive takes it.
TEST_F(remote_station, export_all_in_folder_announces_each_photo_once_whatever_the_photos_drive_takes) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    ASSERT_TRUE(QDir().mkpath(shoot));
    kv_test::small_disk disk(shoot, "2m");
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system (tmpfs) here";
    for (const char* name : {"IMG_0001.png", "IMG_0002.png", "IMG_0003.png"}) photo(shoot, QString::fromLatin1(name));
    ASSERT_TRUE(disk.set_read_only(true));
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char* drive : {"read-only", "full", "writable"}) {
        SCOPED_TRACE(drive);
        const QString state = QString::fromLatin1(drive);
        if (state == QLatin1String("full")) {
            ASSERT_TRUE(disk.set_read_only(false));
            ASSERT_TRUE(disk.fill(0));
        }
        if (state == QLatin1String("writable")) {
            ASSERT_TRUE(disk.remove_fillers());
        }
        const QString out = work.path() + QStringLiteral("/out_") + state;
        QDir().mkpath(out);
        set_export_location(out);
        load(shoot + QStringLiteral("/IMG_0001.png"));
        const int from = client.frames().size();
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= 3; }, 60000))
            << actions_done(from).join(' ').toStdString();
        // IsBusy is answered false only once the run has ended, after its last announcement in the same stream.
        ASSERT_TRUE(idle());
        EXPECT_EQ(actions_done(from), (QStringList{QStringLiteral("ImageSaved"), QStringLiteral("ImageSaved"),
                                                   QStringLiteral("ImageSaved")}));
        EXPECT_EQ(results(out).size(), 3) << results(out).join(' ').toStdString();
        EXPECT_EQ(QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.brush")), state == QLatin1String("writable"));
    }
    quit_and_expect_success();
}

// ExportAllInFolder asked again while its run is under way, at the first or the eighth announcement, alone or with a
// SetPath to another folder right after it in the same write: the second ask joins the run. Each photo gets one
// result and one ImageSaved, all in the folder in force at the first ask; the new folder gets nothing. The station
// holds its window at that announcement until the ask has come in, as a window slower than its peer.
TEST_F(remote_station, a_folder_run_asked_again_during_the_run_saves_each_photo_once_into_the_first_folder) {
    struct row {
        int photos;
        int asked_again_at;  ///< the announcement at which the second ExportAllInFolder is sent
        bool set_path;       ///< a SetPath to another folder right after it
    };
#ifdef KV_SANITIZED_PROGRAM
    // The instrumented program takes several times as long: the rows with a SetPath cover both moments.
    const row table[] = {{8, 1, true}, {16, 8, true}};
#else
    const row table[] = {{8, 1, false}, {8, 1, true}, {16, 8, false}, {16, 8, true}};
#endif
    const QString first = work.path() + QStringLiteral("/out");
    const QString later = work.path() + QStringLiteral("/later");
    for (const int photos : {8, 16})
        for (int i = 1; i <= photos; ++i)
            photo(work.path() + QStringLiteral("/shoot_%1").arg(photos),
                  QStringLiteral("IMG_%1.png").arg(i, 4, 10, QLatin1Char('0')));
    // One station for every row: each run begins once the one before has ended.
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("none")));
    int rows_done = 0;
    for (const row& r : table) {
        SCOPED_TRACE(QStringLiteral("%1 photos, asked again at announcement %2%3")
                         .arg(r.photos)
                         .arg(r.asked_again_at)
                         .arg(r.set_path ? QStringLiteral(" with a SetPath") : QString())
                         .toStdString());
        const QString shoot = work.path() + QStringLiteral("/shoot_%1").arg(r.photos);
        QStringList names;
        for (int i = 1; i <= r.photos; ++i) names << QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        for (const QString& f : {first, later}) {
            QDir(f).removeRecursively();
            QDir().mkpath(f);
        }
        set_export_location(first);
        load(shoot + QStringLiteral("/IMG_0001.png"));
        ASSERT_TRUE(idle());
        ASSERT_NO_FATAL_FAILURE(hold_at_announcement(r.asked_again_at, r.set_path ? 2 : 1));
        const int from = client.frames().size();
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= r.asked_again_at; }, 60000));
        const qint32 export_id = 9001 + 2 * rows_done, set_path_id = export_id + 1;
        QByteArray again = ipc_test_client::command_frame(
            export_id, QStringLiteral("DoAction"), {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}});
        if (r.set_path)
            again += ipc_test_client::command_frame(
                set_path_id, QStringLiteral("SetPath"),
                {{QStringLiteral("Name"), QStringLiteral("ExportLocation")}, {QStringLiteral("Value"), later}});
        ASSERT_EQ(client.send_raw(again), again.size());
        for (const qint32 id :
             r.set_path ? std::vector<qint32>{export_id, set_path_id} : std::vector<qint32>{export_id}) {
            const std::optional<ipc_frame_record> answer = client.wait_for_reply(id, 20000);
            ASSERT_TRUE(answer.has_value()) << id;
            EXPECT_FALSE(answer->value.isValid()) << id;
        }
        ASSERT_TRUE(idle());
        EXPECT_TRUE(held_each_time()) << output().toStdString();
        // The second ask came while the run was under way, and joined it.
        ++rows_done;
        const QString joins = QStringLiteral("ExportAllInFolder joins the folder run asked before");
        EXPECT_TRUE(ipc_test_client::wait_until([&] { return output().count(joins) >= rows_done; }, 20000));
        EXPECT_EQ(output().count(joins), rows_done) << output().toStdString();
        QStringList once_each;
        for (int i = 0; i < r.photos; ++i) once_each << QStringLiteral("ImageSaved");
        EXPECT_EQ(actions_done(from).join(QLatin1Char(' ')).toStdString(),
                  once_each.join(QLatin1Char(' ')).toStdString());
        const QStringList written = results(first);
        EXPECT_EQ(written.size(), r.photos) << written.join(' ').toStdString();
        expect_one_result_each(first, names);
        EXPECT_TRUE(results(later).isEmpty()) << results(later).join(' ').toStdString();
        if (HasFailure()) return;
    }
    quit_and_expect_success();
}

// A folder run asked again around its end. First the user's Save folder (no brush file in the folder: no question,
// the current settings for every photo), and the peer's ExportAllInFolder once IsBusy has said false: a run of its
// own, which saves every photo again. Then the peer asks again the moment an announcement of a run's last turn
// reaches it: the 7th of 8, or the 8th with an IsBusy in front of the ask. The station holds its window at that
// announcement until the ask has come in, as a window slower than its peer: the ask is read while the run is under
// way (IsBusy says so) and joins it: 8 ImageSaved and one result per photo. The station keeps its last photos in
// memory, and the current settings chosen at the start hold for the peer's runs: their last turn takes the first photo
// back from memory without reading its brush file, so that nothing in it waits with events after the last
// announcement.
TEST_F(remote_station, a_folder_run_asked_again_at_its_last_announcements_joins_it) {
    constexpr int photos = 8;
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    const QStringList names = last_turn_photos(shoot, photos);
    ASSERT_FALSE(HasFailure());
    const QString joins = QStringLiteral("ExportAllInFolder joins the folder run asked before");
    // Each photo has one result, whatever ran.
    const auto one_result_each = [&] { expect_one_result_each(out, names); };
    QDir().mkpath(out);
    stored_settings().setValue(QStringLiteral("settings_images_buffer"), 64);
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("save_folder")));
    set_export_location(out);
    load(shoot + QStringLiteral("/IMG_0001.png"));
    ASSERT_TRUE(idle());
    {
        SCOPED_TRACE("the user's run, then the peer's once IsBusy said false");
        const int from = client.frames().size();
        act();
        ASSERT_TRUE(wrote(QStringLiteral("Station acts: save_folder")));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= photos; }, 60000));
        ASSERT_TRUE(idle());
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= 2 * photos; }, 60000));
        ASSERT_TRUE(idle());
        EXPECT_EQ(actions_done(from).join(QLatin1Char(' ')).toStdString(), image_saved(2 * photos));
        one_result_each();
        EXPECT_FALSE(output().contains(joins)) << output().toStdString();
        EXPECT_FALSE(output().contains(QStringLiteral("Box open:"))) << output().toStdString();
    }
    struct row {
        const char* name;
        int at;             ///< the ImageSaved at which the peer asks again
        bool with_is_busy;  ///< an IsBusy in front of the ask, in the same write
    };
    const row table[] = {
        {"asked again at ImageSaved 7", 7, false},
        {"asked again at ImageSaved 8, behind an IsBusy", 8, true},
    };
#ifdef KV_SANITIZED_PROGRAM
    // The instrumented program takes several times as long: one round a row.
    constexpr int rounds = 1;
#else
    constexpr int rounds = 2;
#endif
    qint32 next_id = 9001;
    for (const row& r : table) {
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(QStringLiteral("%1, round %2").arg(QString::fromLatin1(r.name)).arg(round).toStdString());
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            load(shoot + QStringLiteral("/IMG_0001.png"));
            ASSERT_TRUE(idle());
            const int joined_before = int(output().count(joins));
            const qint32 busy_id = next_id++, export_id = next_id++;
            QByteArray again = ipc_test_client::command_frame(
                export_id, QStringLiteral("DoAction"), {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}});
            if (r.with_is_busy)
                again.prepend(ipc_test_client::command_frame(busy_id, QStringLiteral("Query"),
                                                             {{QStringLiteral("Value"), QStringLiteral("IsBusy")}}));
            int announced = 0;
            client.on_command([&](const ipc_frame_record& f) {
                if (f.command == QLatin1String("ActionDone") && ++announced == r.at) client.write_now(again);
            });
            ASSERT_NO_FATAL_FAILURE(hold_at_announcement(r.at, r.with_is_busy ? 2 : 1));
            const int from = client.frames().size();
            action(QStringLiteral("ExportAllInFolder"));
            const std::optional<ipc_frame_record> answer = client.wait_for_reply(export_id, 60000);
            client.on_command(nullptr);
            ASSERT_TRUE(answer.has_value());
            EXPECT_FALSE(answer->value.isValid());
            if (r.with_is_busy) {
                const std::optional<ipc_frame_record> busy = client.wait_for_reply(busy_id, 20000);
                ASSERT_TRUE(busy.has_value());
                EXPECT_EQ(busy->value, QVariant(true)) << "IsBusy said the run was under way when the ask was read";
            }
            ASSERT_TRUE(idle());
            EXPECT_TRUE(held_each_time()) << output().toStdString();
            EXPECT_EQ(actions_done(from).join(QLatin1Char(' ')).toStdString(), image_saved(photos));
            one_result_each();
            // The station's log reaches the test behind its replies.
            ipc_test_client::wait_until([&] { return output().count(joins) > joined_before; }, 5000);
            EXPECT_EQ(output().count(joins) - joined_before, 1);
            if (HasFailure()) return;
        }
    }
    quit_and_expect_success();
}

// What comes while a folder run of 8 photos is under way, each row on the same station with the peer acting the
// moment the run's n-th ImageSaved reaches it. The station holds its window at that announcement until what the peer
// sends has come in, as a window slower than its peer: it is read right after the announcement, however loaded the
// machine (the first photo is the largest: the run's last turn opens it again after its last announcements).
// - Automatic mode, results saved right after loading: a peer's LoadFiles of a photo of another folder in the middle
//   of the run, at ImageSaved 7 and at 8, and a newcomer renamed into the run's folder at 8: each gets its result and
//   one ImageSaved more. A LoadFiles of one of the run's own photos that the run has not announced yet, at ImageSaved
//   3 (the fourth, which the run is saving then, or the sixth): that photo is written by the run alone, 8 ImageSaved
//   in all.
// - 2000 IsBusy in one write at ImageSaved 7 (answered one at a time, 5 ms apart at least): the run ends (IsBusy says
//   false) before the last of them is answered, not after every one of them was answered.
// - LoadFiles of a photo of another folder, SetPath to `out2` and ExportAllInFolder in one write, at ImageSaved 8 and
//   in the middle of the run: read while the run is under way, a run of its own once this one has ended, every photo
//   of that folder in `out2`. An ExportAllInFolder alone at ImageSaved 8 asks for the same folder and output, and
//   joins.
// Every result lands once: the landings of each result file are counted, not the files.
TEST_F(remote_station, what_comes_during_a_folder_run_gets_its_result_and_another_folder_its_own_run) {
    constexpr int photos = 8;
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString other = work.path() + QStringLiteral("/other");
    const QString next = work.path() + QStringLiteral("/next");
    const QString out = work.path() + QStringLiteral("/out");
    const QString out2 = work.path() + QStringLiteral("/out2");
    const QStringList names = last_turn_photos(shoot, photos);
    ASSERT_FALSE(HasFailure());
    const QStringList next_names{QStringLiteral("NEXT_0001"), QStringLiteral("NEXT_0002"), QStringLiteral("NEXT_0003")};
    for (const QString& name : next_names) photo(next, name + QStringLiteral(".png"));
    // Written long before it is renamed in: a settled file, opened at once.
    const QString newcomer = photo(work.path(), QStringLiteral("NEW_0001.png"));
    const QString joins = QStringLiteral("ExportAllInFolder joins the folder run asked before");
    const QString own_run = QStringLiteral("ExportAllInFolder asks for another folder or output folder");
    stored_settings().setValue(QStringLiteral("settings_images_buffer"), 64);
    stored_settings().setValue(QStringLiteral("auto_save_only_when_loading"), true);
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("none")));

    enum class sends { peer_photo, run_photo, newcomer, is_busy, next_folder, same_folder };
    struct row {
        const char* name;
        int at;  ///< the ImageSaved at which the peer acts
        sends what;
        int run_photo = 0;  ///< the number of the run's photo the peer opens
    };
    const row table[] = {
        {"a peer's photo at ImageSaved 3", 3, sends::peer_photo},
        {"the run's next photo at ImageSaved 3", 3, sends::run_photo, 4},
#ifndef KV_SANITIZED_PROGRAM
        {"a run's photo further on at ImageSaved 3", 3, sends::run_photo, 6},
#endif
#ifndef KV_SANITIZED_PROGRAM
        // The instrumented program takes several times as long: the ImageSaved 8 rows cover the last turn.
        {"a peer's photo at ImageSaved 7", 7, sends::peer_photo},
#endif
        {"a peer's photo at ImageSaved 8", 8, sends::peer_photo},
        {"a newcomer at ImageSaved 8", 8, sends::newcomer},
        {"2000 IsBusy at ImageSaved 7", 7, sends::is_busy},
        {"the next folder at ImageSaved 8", 8, sends::next_folder},
#ifndef KV_SANITIZED_PROGRAM
        {"the next folder at ImageSaved 3", 3, sends::next_folder},
#endif
        {"the same folder again at ImageSaved 8", 8, sends::same_folder},
    };
    qint32 next_id = 9001;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const bool automatic = r.what == sends::peer_photo || r.what == sends::run_photo || r.what == sends::newcomer;
        action(automatic ? QStringLiteral("EnableAutoMode") : QStringLiteral("DisableAutoMode"));
        for (const QString& f : {out, out2}) {
            QDir(f).removeRecursively();
            QDir().mkpath(f);
        }
        set_export_location(out);
        load(shoot + QStringLiteral("/IMG_0001.png"));
        ASSERT_TRUE(idle());
        // From here on (in automatic mode the load above saved the start photo).
        kv_test::landed_files landed_in_out(out), landed_in_out2(out2);
        ASSERT_TRUE(landed_in_out.watching() && landed_in_out2.watching());
        const int joined_before = int(output().count(joins)), own_runs_before = int(output().count(own_run));

        // What the peer writes (`commands` frames), and the names of the photos that get a result beside the run's.
        QByteArray sent;
        int commands = 1;
        QStringList came_in;
        std::vector<qint32> busy_ids;
        const qint32 export_id = next_id++;
        if (r.what == sends::peer_photo) {
            const QString peer_photo = photo(other, QStringLiteral("PEER_%1.png").arg(export_id));
            sent = ipc_test_client::command_frame(export_id, QStringLiteral("LoadFiles"),
                                                  {{QStringLiteral("Photo"), peer_photo}});
            came_in << QFileInfo(peer_photo).completeBaseName();
        } else if (r.what == sends::run_photo) {
            sent = ipc_test_client::command_frame(
                export_id, QStringLiteral("LoadFiles"),
                {{QStringLiteral("Photo"),
                  shoot + QLatin1Char('/') + names[r.run_photo - 1] + QStringLiteral(".png")}});
        } else if (r.what == sends::newcomer) {
            came_in << QFileInfo(newcomer).completeBaseName();
        } else if (r.what == sends::is_busy) {
            commands = 2000;
            for (int i = 0; i < commands; ++i) {
                busy_ids.push_back(next_id++);
                sent += ipc_test_client::command_frame(busy_ids.back(), QStringLiteral("Query"),
                                                       {{QStringLiteral("Value"), QStringLiteral("IsBusy")}});
            }
        } else {
            if (r.what == sends::next_folder) {
                commands = 3;
                sent = ipc_test_client::command_frame(
                    next_id++, QStringLiteral("LoadFiles"),
                    {{QStringLiteral("Photo"), next + QStringLiteral("/NEXT_0001.png")}});
                sent += ipc_test_client::command_frame(
                    next_id++, QStringLiteral("SetPath"),
                    {{QStringLiteral("Name"), QStringLiteral("ExportLocation")}, {QStringLiteral("Value"), out2}});
            }
            sent += ipc_test_client::command_frame(export_id, QStringLiteral("DoAction"),
                                                   {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}});
        }
        int announced = 0;
        client.on_command([&](const ipc_frame_record& f) {
            if (f.command != QLatin1String("ActionDone") || ++announced != r.at) return;
            if (r.what == sends::newcomer)
                QFile::rename(newcomer, shoot + QStringLiteral("/NEW_0001.png"));
            else
                client.write_now(sent);
        });
        // A newcomer comes in wherever the run is when it lands; the peer's commands right after the announcement.
        if (r.what != sends::newcomer) {
            ASSERT_NO_FATAL_FAILURE(hold_at_announcement(r.at, commands));
        }
        const int from = client.frames().size();
        action(QStringLiteral("ExportAllInFolder"));
        const int expected = photos + int(came_in.size()) + (r.what == sends::next_folder ? int(next_names.size()) : 0);
        ipc_test_client::wait_until([&] { return actions_done(from).size() >= expected; }, 30000);
        client.on_command(nullptr);

        if (r.what == sends::is_busy) {
            // The run's end is the first IsBusy answered false; the peer then connects again, which drops the rest.
            const auto first_false = [&]() -> const ipc_frame_record* {
                for (int i = from; i < client.frames().size(); ++i) {
                    const ipc_frame_record& f = client.frames()[i];
                    if (f.is_reply() && f.id >= busy_ids.front() && f.id <= busy_ids.back() && f.value == false)
                        return &f;
                }
                return nullptr;
            };
            ASSERT_TRUE(ipc_test_client::wait_until([&] { return first_false() != nullptr; }, 30000))
                << "no IsBusy of the burst was answered false";
            EXPECT_LT(first_false()->id, busy_ids.back()) << "the run ended only once every IsBusy was answered";
            client.disconnect_from_server();
            client.wait_for_disconnect(5000);
            ASSERT_TRUE(client.connect_to(station_port, 5000));
            ASSERT_TRUE(query(QStringLiteral("Version")).isValid());
        } else if (r.what != sends::newcomer) {
            const std::optional<ipc_frame_record> answer = client.wait_for_reply(export_id, 30000);
            ASSERT_TRUE(answer.has_value());
        }
        ASSERT_TRUE(idle());
        EXPECT_TRUE(held_each_time()) << output().toStdString();
        EXPECT_EQ(actions_done(from).join(QLatin1Char(' ')).toStdString(), image_saved(expected));
        expect_one_result_each(out, names + came_in);
        EXPECT_EQ(results(out).size(), names.size() + came_in.size()) << results(out).join(' ').toStdString();
        for (kv_test::landed_files* landed : {&landed_in_out, &landed_in_out2})
            for (const auto& [name, times] : landed->counts()) EXPECT_EQ(times, 1) << name.toStdString();
        if (r.what == sends::next_folder) {
            expect_one_result_each(out2, next_names);
            EXPECT_EQ(results(out2).size(), next_names.size()) << results(out2).join(' ').toStdString();
        } else {
            EXPECT_TRUE(results(out2).isEmpty()) << results(out2).join(' ').toStdString();
        }
        // The station's log reaches the test behind its replies.
        ipc_test_client::wait_until([&] { return output().count(joins) > joined_before; },
                                    r.what == sends::same_folder ? 5000 : 200);
        EXPECT_EQ(output().count(joins) - joined_before, r.what == sends::same_folder ? 1 : 0);
        if (r.what == sends::next_folder) {
            // Its ask is logged before its reply. Read while the run is under way (also at its last announcement,
            // whose run ends only once that ask has run), it waits for the run's end and says so; its run is one of
            // its own, with its results in out2 (above).
            const QString replied = QStringLiteral("Sending reply for command 'DoAction' (%1).").arg(export_id);
            ASSERT_TRUE(ipc_test_client::wait_until([&] { return output().contains(replied); }, 5000));
            EXPECT_EQ(output().count(own_run), own_runs_before + 1);
        }
        if (r.what == sends::newcomer)
            for (const QString& left : QDir(shoot).entryList({QStringLiteral("NEW_0001.*")}, QDir::Files))
                QFile::remove(shoot + QLatin1Char('/') + left);
        if (HasFailure()) return;
    }
    quit_and_expect_success();
}

// Whether a decoder program of the station's session runs.
bool decoder_runs_in_session(qint64 session) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "orvessa_decoder") continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        // After the name in parentheses: state, parent, group, session.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[3].toLongLong() == session) return true;
    }
    return false;
}

// Quit while the station waits for a decoder: the window is closed once the photo's load has returned, never in
// the middle of it, and the program ends with success. With Auto Save on, the close asks nothing and no box is left
// open.
class remote_station_auto_save : public remote_station, public ::testing::WithParamInterface<bool> {};

TEST_P(remote_station_auto_save, quit_during_a_slow_decode_ends_the_program_cleanly) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString shoot = work.path() + QStringLiteral("/shoot");
    load(photo(shoot, QStringLiteral("IMG_0001.png")));
    if (GetParam()) action(QStringLiteral("EnableAutoMode"));
    ASSERT_TRUE(idle());
    // A PICT file of zeros keeps the library's decoder busy until the decoder's time limit; the newcomer
    // detector of the watched folder opens it.
    {
        QFile f(shoot + QStringLiteral("/IMG_0002.pct"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return decoder_runs_in_session(program.processId()); }, 30000))
        << output().toStdString();
    // The moment the peer quits is part of the case: 0.2 s into the decode.
    QTest::qWait(200);
    quit_and_expect_success();
    EXPECT_FALSE(output().contains(QStringLiteral("Segmentation fault"))) << output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(auto_save, remote_station_auto_save, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "on" : "off"; });

// Every file in `folder` is a whole image (a photo, a result or a brush file): a PNG file that ends in its end chunk
// or a JPEG file that ends in its end marker, and decodes. Nothing else is left there, such as the hidden name of a
// write cut short.
void expect_whole_images(const QString& folder, const QString& context) {
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        SCOPED_TRACE((context + QLatin1Char(' ') + f.fileName()).toStdString());
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString suffix = f.suffix();
        if (suffix == QLatin1String("png") || suffix == QLatin1String("brush")) {
            EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("0000000049454e44ae426082"))) << bytes.size() << " bytes";
        } else if (suffix == QLatin1String("jpg")) {
            EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("ffd9"))) << bytes.size() << " bytes";
        } else {
            ADD_FAILURE() << "not an image of the station's";
        }
        EXPECT_FALSE(QImage::fromData(bytes).isNull());
    }
}

// ExportAllInFolder with IsBusy asked in the same write: busy from the asking on, until the run has written every
// result, so a peer that quits once IsBusy says false keeps them all. A Quit sent in the same write as the
// ExportAllInFolder waits for the run, as a close waits for work under way: every result is written, and the program
// ends with success.
TEST_F(remote_station, a_folder_run_is_busy_from_its_asking_and_a_quit_keeps_every_result) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    constexpr int photos = 8;
    for (int i = 1; i <= photos; ++i) photo(shoot, QStringLiteral("IMG_%1.png").arg(i, 4, 10, QLatin1Char('0')));
    const QByteArray export_all = ipc_test_client::command_frame(
        9001, QStringLiteral("DoAction"), {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}});
    for (const bool quit_with_it : {false, true}) {
        SCOPED_TRACE(quit_with_it ? "Quit in the same write" : "IsBusy in the same write, Quit once it says false");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_NO_FATAL_FAILURE(start(false));
        set_export_location(out);
        load(shoot + QStringLiteral("/IMG_0001.png"));
        ASSERT_TRUE(idle());
        if (quit_with_it) {
            const QByteArray quit =
                ipc_test_client::command_frame(9002, QStringLiteral("DoAction"), {{QStringLiteral("Name"), "Quit"}});
            ASSERT_EQ(client.send_raw(export_all + quit), export_all.size() + quit.size());
            ASSERT_TRUE(program.waitForFinished(60000)) << output().toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
            // The run's photos and results are read and tagged by the metadata tool it began with: kept through the
            // quit until the run has ended, not stopped at the quit and started again.
            EXPECT_EQ(output().count(QStringLiteral("Worker started: Ok")), 1) << output().toStdString();
            EXPECT_TRUE(output().contains(QStringLiteral("kept through the quit"))) << output().toStdString();
        } else {
            const QByteArray busy = ipc_test_client::command_frame(
                9002, QStringLiteral("Query"), {{QStringLiteral("Value"), QStringLiteral("IsBusy")}});
            ASSERT_EQ(client.send_raw(export_all + busy), export_all.size() + busy.size());
            const std::optional<ipc_frame_record> answer = client.wait_for_reply(9002, 20000);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->value, QVariant(true));
            ASSERT_TRUE(idle());
            quit_and_expect_success();
        }
        forget_station();
        EXPECT_EQ(results(out).size(), photos) << results(out).join(' ').toStdString();
        expect_whole_images(out, QStringLiteral("after the quit"));
        if (HasFailure()) return;
    }
}

// Quit at moments spread over a whole folder run: the program ends with success each time, and every file written
// (results, brush files) is whole. The moments are taken from the run's own pace, a few steps after the start and
// after each photo's announcement, so that they fall into every part of a turn whatever the machine's speed.
TEST_F(remote_station, a_quit_during_a_folder_run_ends_the_program_cleanly_at_any_moment) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    constexpr int photos = 6;
    QDir().mkpath(shoot);
    for (int i = 1; i <= photos; ++i) {
        const QString path = shoot + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(kv_test::make_green_screen_photo(800, 600, false, unsigned(i)).image.save(path, "JPG"));
    }
    // A camera's tags, which the metadata tool reads from the photos and writes into the results and brush files.
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(shoot, {QStringLiteral("-Make=Quorvel Test")}));
#ifdef KV_SANITIZED_PROGRAM
    const std::vector<int> announcements{0, 2, 4};
    const std::vector<int> steps_ms{0, 60};
#else
    const std::vector<int> announcements{0, 1, 2, 3, 4};
    const std::vector<int> steps_ms{0, 25, 50, 75, 100, 125};
#endif
    for (const int announced : announcements) {
        for (const int step_ms : steps_ms) {
            const QString moment = QStringLiteral("quit %1 ms after announcement %2").arg(step_ms).arg(announced);
            SCOPED_TRACE(moment.toStdString());
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            ASSERT_NO_FATAL_FAILURE(start(false));
            set_export_location(out);
            load(shoot + QStringLiteral("/IMG_0001.jpg"));
            const int from = client.frames().size();
            action(QStringLiteral("ExportAllInFolder"));
            ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= announced; }, 60000));
            QTest::qWait(step_ms);
            quit_and_expect_success();
            forget_station();
            expect_whole_images(out, moment);
            expect_whole_images(shoot, moment);
            if (HasFailure()) return;
        }
    }
}

// Ctrl+S, then the peer's Quit up to 1 s later, while the save works or after it: the save is finished, its files
// are whole, and the program ends with success.
TEST_F(remote_station, a_quit_during_a_single_save_finishes_the_save_and_ends_the_program_cleanly) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    const QString photo_path = shoot + QStringLiteral("/IMG_0001.jpg");
    QDir().mkpath(shoot);
    ASSERT_TRUE(kv_test::make_green_screen_photo(1600, 1200).image.save(photo_path, "JPG"));
    // A camera's tags: the save has the metadata tool write them into the result, and waits for it with events.
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(
        photo_path, {QStringLiteral("-Make=Quorvel Test"), QStringLiteral("-Artist=Station")}));
    // Two formats, each tagged in its turn.
    stored_settings().setValue(QStringLiteral("settings_format_jpeg"), true);
    for (const int quit_after_ms : {0, 50, 100, 150, 200, 250, 300, 400, 600, 1000}) {
        SCOPED_TRACE(quit_after_ms);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("save")));
        set_export_location(out);
        load(photo_path);
        ASSERT_TRUE(idle());
        act();
        ASSERT_TRUE(wrote(QStringLiteral("Station acts: save")));
        QTest::qWait(quit_after_ms);
        quit_and_expect_success();
        forget_station();
        EXPECT_EQ(results(out).size(), 2) << results(out).join(' ').toStdString();
        expect_whole_images(out, QStringLiteral("quit after %1 ms").arg(quit_after_ms));
        if (HasFailure()) break;
    }
}

// The time of day, in milliseconds, of the station's first log line that the pattern matches (-1 when none): its lines
// begin with the time the window wrote them.
qint64 logged_at(const QString& output, const QString& pattern) {
    const QRegularExpression line(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) [^\n]*") + pattern);
    const QRegularExpressionMatch m = line.match(output);
    return m.hasMatch() ? QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay() : -1;
}

// A Quit and a LoadFiles behind it in one write: the window closes 50 ms after the Quit, and the LoadFiles, which comes
// to run before that, opens its photo and is answered; the program ends with success. Whether it comes to run within
// those 50 ms is the station's own pace: a station held up longer closes first and drops the LoadFiles, which its log
// shows by a drop 50 ms or more after the Quit. Such a try is made again; a drop any sooner, or no LoadFiles answered
// in five tries, fails.
TEST_F(remote_station, a_command_behind_a_quit_that_runs_before_the_window_closes_is_answered) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString first = photo(shoot, QStringLiteral("IMG_0001.png"));
    const QString behind = photo(shoot, QStringLiteral("IMG_0002.png"));
    const QByteArray quit_and_load =
        ipc_test_client::command_frame(9001, QStringLiteral("DoAction"), {{QStringLiteral("Name"), "Quit"}}) +
        ipc_test_client::command_frame(9002, QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), behind}});
    bool answered = false;
    for (int attempt = 1; attempt <= 5 && !answered; ++attempt) {
        SCOPED_TRACE(QStringLiteral("try %1").arg(attempt).toStdString());
        ASSERT_NO_FATAL_FAILURE(start(false));
        load(first);
        ASSERT_TRUE(idle());
        ASSERT_EQ(client.send_raw(quit_and_load), quit_and_load.size());
        ASSERT_TRUE(program.waitForFinished(60000)) << output().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
        // Replies sent before the end are read from the connection the station left.
        answered = client.wait_for_reply(9002, 5000).has_value();
        const QString log = output();
        const qint64 quit_at = logged_at(log, QStringLiteral("IPC: Quit called"));
        const QString dropped = QStringLiteral("Dropping [^\n]*'LoadFiles' \\(9002\\)");
        ASSERT_GE(quit_at, 0) << log.toStdString();
        if (answered) {
            EXPECT_EQ(logged_at(log, dropped), -1) << log.toStdString();
        } else {
            qint64 dropped_at = logged_at(log, dropped);
            ASSERT_GE(dropped_at, 0) << "neither answered nor dropped: " << log.toStdString();
            if (dropped_at < quit_at) dropped_at += 24 * 3600 * 1000;  // past midnight
            ASSERT_GE(dropped_at - quit_at, 50) << "dropped before the window's close was due: " << log.toStdString();
            std::cerr << "The station closed before the LoadFiles came to run (dropped " << dropped_at - quit_at
                      << " ms after the Quit); trying again." << std::endl;
        }
        forget_station();
    }
    EXPECT_TRUE(answered);
}

// The Save-folder button's question open, then the peer's Quit: the box goes unanswered, no run starts and the
// program ends with success. A LoadFiles sent right after the Quit, held behind the open question, is dropped at the
// quit with a log line that names it.
TEST_F(remote_station, a_quit_while_the_folder_question_is_open_ends_the_program_without_a_run) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    photo(shoot, QStringLiteral("IMG_0001.png"));
    photo(shoot, QStringLiteral("IMG_0002.png"));
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("save_folder")));
    set_export_location(out);
    load(shoot + QStringLiteral("/IMG_0001.png"));
    // A brush file in the folder makes the button ask which settings to use.
    EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
    ASSERT_TRUE(ipc_test_client::wait_until(
        [&] { return QFileInfo::exists(shoot + QStringLiteral("/IMG_0001.brush")); }, 10000));
    act();
    ASSERT_TRUE(wrote(QStringLiteral("Box open: Use current settings or settings from brush files?")))
        << output().toStdString();
    const QByteArray quit_and_load =
        ipc_test_client::command_frame(9001, QStringLiteral("DoAction"), {{QStringLiteral("Name"), "Quit"}}) +
        ipc_test_client::command_frame(9002, QStringLiteral("LoadFiles"),
                                       {{QStringLiteral("Photo"), shoot + QStringLiteral("/IMG_0002.png")}});
    ASSERT_EQ(client.send_raw(quit_and_load), quit_and_load.size());
    ASSERT_TRUE(program.waitForFinished(30000)) << output().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
    EXPECT_TRUE(output().contains(QStringLiteral("Holding command 'LoadFiles' (9002)"))) << output().toStdString();
    EXPECT_TRUE(output().contains(QStringLiteral("Dropping 1 command(s) at the quit: 'LoadFiles' (9002).")))
        << output().toStdString();
    EXPECT_TRUE(results(out).isEmpty()) << results(out).join(' ').toStdString();
    expect_whole_images(shoot, QStringLiteral("after the quit"));
}

// The user closes the window with Auto Save on and IMG_0001 not saved, and the peer's Quit comes while "Save current
// image?" is open: the box ends unanswered, as every box does at a Quit, the program ends with success and writes
// nothing, and its log names the photo it leaves unsaved.
TEST_F(remote_station, a_quit_while_the_close_asks_to_save_ends_the_program_and_names_the_photo_left_unsaved) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    const QString first = photo(shoot, QStringLiteral("IMG_0001.png"));
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("close")));
    set_export_location(out);
    load(first);
    action(QStringLiteral("EnableAutoMode"));
    ASSERT_TRUE(idle());
    act();
    ASSERT_TRUE(wrote(QStringLiteral("Box open: Save current image?"))) << output().toStdString();
    quit_and_expect_success();
    EXPECT_TRUE(results(out).isEmpty()) << results(out).join(' ').toStdString();
    EXPECT_EQ(output().count(QStringLiteral("closeEvent: \"Save current image?\" ended unanswered: '%1' is left "
                                            "unsaved.")
                                 .arg(first)),
              1)
        << output().toStdString();
}

// The window's close in local mode, with Auto Save and the newcomer detector on and a stroke on IMG_0001: while "Save
// current image?" is open, a newcomer lands in the folder. Yes: IMG_0001's brush file and result are each written
// once, the newcomer is never opened, and the program ends with success, its dropped pass named in the log; No: the
// same without the result. Abort: the window stays, the newcomer opens once the box is gone (IMG_0001's result is
// written as it is left), and a second close with another newcomer, answered No, writes nothing more.
TEST_F(remote_station, a_newcomer_during_the_close_question_waits_for_its_answer) {
    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
    const QString staging = work.path() + QStringLiteral("/staging");
    for (const QString& first_answer : {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Abort")}) {
        SCOPED_TRACE(first_answer.toStdString());
        for (const QString& dir : {shoot, out, staging}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        const QString first = photo(shoot, QStringLiteral("IMG_0001.png"));
        {
            QSettings s = stored_settings();
            s.clear();
            s.setValue(QStringLiteral("auto_save"), true);
            s.setValue(QStringLiteral("detect_newcomer"), true);
            s.setValue(QStringLiteral("path_save"), out + QLatin1Char('/'));
        }
        kv_test::landed_files results_landed(out), shoot_landed(shoot);
        ASSERT_TRUE(results_landed.watching() && shoot_landed.watching());
        ASSERT_NO_FATAL_FAILURE(launch(false, QStringLiteral("stroke"), {first}));
        act();
        // The stroke's events pass the event loop: the next action comes once it has ended.
        ASSERT_TRUE(ipc_test_client::wait_until(
            [&] { return output().contains(QStringLiteral("Station has done: stroke")); }, 30000))
            << output().toStdString();
        // The newcomer lands whole, as a camera's rename does, while the question is open; the answer comes once the
        // window's folder watch has reported it.
        const auto seen = [&](const QString& name) {
            for (const QString& line : output().split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("Station sees a change in ")) && line.contains(name)) return true;
            return false;
        };
        const auto close_with_newcomer = [&](const QString& name, const QString& answer) {
            const int boxes = output().count(QStringLiteral("Box open: Save current image?"));
            act(QStringLiteral("close"));
            ASSERT_TRUE(ipc_test_client::wait_until(
                [&] { return output().count(QStringLiteral("Box open: Save current image?")) > boxes; }, 20000))
                << output().toStdString();
            photo(staging, name);
            ASSERT_TRUE(QFile::rename(staging + QLatin1Char('/') + name, shoot + QLatin1Char('/') + name));
            ASSERT_TRUE(ipc_test_client::wait_until([&] { return seen(name); }, 20000)) << output().toStdString();
            act(QStringLiteral("answer ") + answer);
        };
        ASSERT_NO_FATAL_FAILURE(close_with_newcomer(QStringLiteral("IMG_0009.png"), first_answer));
        if (first_answer == QLatin1String("Abort")) {
            // The newcomer opens after the box, and IMG_0001's result is written as the pass leaves it.
            ASSERT_TRUE(ipc_test_client::wait_until(
                [&] { return results_landed.starting_with(QStringLiteral("IMG_0001_")) > 0; }, 30000))
                << output().toStdString();
            // A close that comes while the pass is at work waits for it.
            ASSERT_NO_FATAL_FAILURE(close_with_newcomer(QStringLiteral("IMG_0010.png"), QStringLiteral("No")));
        }
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program goes on without its window";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << output().toStdString();
        const bool abort = first_answer == QLatin1String("Abort");
        EXPECT_EQ(results_landed.starting_with(QStringLiteral("IMG_0001_")),
                  first_answer == QLatin1String("No") ? 0 : 1)
            << results(out).join(' ').toStdString();
        // The newcomer of the close that was taken is never opened, nor is anything written for it.
        const QString newcomer = abort ? QStringLiteral("IMG_0010") : QStringLiteral("IMG_0009");
        EXPECT_EQ(results_landed.starting_with(newcomer + QLatin1Char('_')), 0) << results(out).join(' ').toStdString();
        EXPECT_EQ(shoot_landed.starting_with(newcomer + QStringLiteral(".brush")), 0);
        EXPECT_EQ(results_landed.starting_with(QStringLiteral("IMG_0009_")), 0) << results(out).join(' ').toStdString();
        EXPECT_EQ(shoot_landed.starting_with(QStringLiteral("IMG_0001.brush")), 1);
        const QString dropped = QStringLiteral(
            "photo_change: the newcomer pass dropped: it was asked while the window "
            "was being closed, and the program quits.");
        EXPECT_EQ(output().count(dropped), 1) << output().toStdString();
        forget_station();
        if (HasFailure()) return;
    }
}

TEST_F(remote_station, a_save_that_cannot_be_written_is_not_announced) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A folder nothing can be written into; root ignores permission bits, so for root a file stands where the
    // folder's subfolder would be.
    QString unwritable = work.path() + QStringLiteral("/read_only");
    QDir().mkpath(unwritable);
    if (::geteuid() == 0) {
        QFile blocker(unwritable + QStringLiteral("/blocked"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        unwritable = blocker.fileName();
    } else {
        QFile::setPermissions(unwritable, QFile::ReadOwner | QFile::ExeOwner);
    }
    set_export_location(unwritable);
    load(photo(work.path() + QStringLiteral("/shoot"), QStringLiteral("IMG_0007.png")));
    action(QStringLiteral("EnableAutoMode"));
    const int from = client.frames().size();
    EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true));
    // The failure is shown to the user at the station; the peer hears of no saved image.
    QTest::qWait(4000);
    EXPECT_TRUE(actions_done(from).isEmpty()) << actions_done(from).join(' ').toStdString();
    QFile::setPermissions(work.path() + QStringLiteral("/read_only"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A raw fax page of rows white pixels, 1728 a row: each row a make-up code, a terminating code of 0 and an end of
// line; the page opens with an end of line and closes with five more. A few hundred bytes per thousand rows.
QByteArray blank_fax_page(int rows) {
    QByteArray bytes;
    unsigned char byte = 0;
    int used = 0;
    const auto put = [&](const char* bits) {
        for (const char* b = bits; *b; ++b) {
            byte = static_cast<unsigned char>(byte << 1 | (*b == '1'));
            if (++used == 8) {
                bytes.append(char(byte));
                byte = 0;
                used = 0;
            }
        }
    };
    put("000000000001");
    for (int r = 0; r < rows; ++r)
        put("010011011"
            "00110101"
            "000000000001");
    for (int k = 0; k < 5; ++k) put("000000000001");
    if (used) bytes.append(char(byte << (8 - used)));
    return bytes;
}

void put_be32(QByteArray& b, quint32 v) {
    for (int shift : {24, 16, 8, 0}) b.append(char((v >> shift) & 0xFF));
}

void put_png_chunk(QByteArray& png, const char* type, const QByteArray& body) {
    put_be32(png, quint32(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    png.append(typed);
    put_be32(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// An 8-bit PNG of width x height pixels of one colour (one value: grey, three: RGB), deflated a row at a time in runs:
// a few hundred kB, never a whole picture in memory.
QByteArray flat_png(quint32 width, quint32 height, const QByteArray& colour) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put_be32(header, width);
    put_be32(header, height);
    header.append(char(8)).append(char(colour.size() == 3 ? 2 : 0)).append(char(0)).append(char(0)).append(char(0));
    put_png_chunk(png, "IHDR", header);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
    const QByteArray row = QByteArray(1, char(0)) + colour.repeated(int(width));
    QByteArray data;
    std::vector<unsigned char> out(1 << 16);
    for (quint32 y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<const char*>(out.data()), int(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    put_png_chunk(png, "IDAT", data);
    put_png_chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray flat_grey_png(quint32 side) { return flat_png(side, side, QByteArray(1, char(0x80))); }

// A figure of a process's status in bytes ("VmSize:", what it has mapped; "VmPeak:", the most it ever had mapped);
// 0 when it cannot be read.
quint64 status_bytes(qint64 pid, const char* figure) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(figure))
            return line.mid(int(std::strlen(figure))).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// What a process has mapped once the figure has stood still for half a second (work that follows its reply, such as
// a picture composed after an update, has ended); the last figure read after 20 s otherwise.
quint64 settled_mapping(qint64 pid) {
    quint64 last = status_bytes(pid, "VmSize:");
    QElapsedTimer unchanged;
    unchanged.start();
    ipc_test_client::wait_until(
        [&] {
            const quint64 now = status_bytes(pid, "VmSize:");
            if (now != last) {
                last = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 500;
        },
        20000);
    return last;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The memory words of a refusal, with their two amounts.
const QRegularExpression memory_words(
    QStringLiteral("It needs (\\d+) MB of memory, but only (\\d+) MB are available\\."));

// Stations under an address-space limit, as on a machine with less memory. The sanitizer's shadow memory cannot live
// under such a limit.
class remote_station_limited : public remote_station {
protected:
    void SetUp() override {
#ifdef KV_SANITIZED_PROGRAM
        GTEST_SKIP() << "an instrumented program cannot run under an address-space limit";
#endif
        QDir().mkpath(shoot);
        QDir().mkpath(out);
    }
    // Starts the station with shown open and limits its address space to 1.5 GiB above what it has mapped then, so
    // that the limit does not depend on how much address space the station's threads take on this machine; from
    // then on it answers its boxes with Escape (Cancel), as a user would. The limit, in bytes.
    quint64 start_limited(const QString& shown) {
        start(false, QStringLiteral("cancel_boxes"));
        set_export_location(out);
        load(shown);
        EXPECT_TRUE(idle());
        const qint64 pid = program.processId();
        const quint64 mapped = status_bytes(pid, "VmSize:");
        EXPECT_GT(mapped, 0u);
        const quint64 most = mapped + (quint64(3) << 29);
        const rlimit limit{rlim_t(most), rlim_t(most)};
        EXPECT_EQ(::prlimit(pid_t(pid), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
        act();
        EXPECT_TRUE(wrote(QStringLiteral("Station acts: cancel_boxes")));
        return most;
    }

    // Runs ask (the peer's save, Ctrl+S or a folder run of the photo shown) into an emptied "out" and waits up to
    // wait_ms for its one announcement, the program still running, and for the station to be idle again; the names
    // of the files written.
    QStringList saved_once(const std::function<void()>& ask, int wait_ms) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const int from = client.frames().size();
        ask();
        EXPECT_TRUE(ipc_test_client::wait_until(
            [&] { return !actions_done(from).isEmpty() || program.state() != QProcess::Running; }, wait_ms))
            << output().toStdString();
        EXPECT_EQ(program.state(), QProcess::Running) << output().toStdString();
        EXPECT_EQ(actions_done(from), QStringList{QStringLiteral("ImageSaved")});
        EXPECT_TRUE(idle(wait_ms));
        return results(out);
    }

    const QString shoot = work.path() + QStringLiteral("/shoot");
    const QString out = work.path() + QStringLiteral("/out");
};

// Under an address-space limit (as on a machine with less memory), photos whose pictures cannot fit, each small on
// the drive: a raw fax page of blank rows (decoded by the decoder program, which counts its rows before its pixels),
// a flat grey PNG and a progressive JPEG whose header claims 20000 x 20000 pixels. The window weighs each from its
// file's header before any pixel is decoded: each is refused with its line, naming the file once with both amounts,
// and its box, while what the window has ever had mapped grows by far less than any of their pictures; the program
// goes on, and the photo shown before stays, keyed and saved as before. The photos' decoded pixels would fit under the
// limit, their pictures (13 bytes a pixel) would not.
TEST_F(remote_station_limited, a_photo_whose_pictures_do_not_fit_in_memory_is_refused_before_it_is_decoded) {
    // Large enough that its keying gives the image pool's threads the memory they keep.
    const QString shown = shoot + QStringLiteral("/IMG_0001.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(2400, 1800).image.save(shown, "PNG"));
    const QString large = work.path() + QStringLiteral("/large");
    QDir().mkpath(large);
    // 1728 x 115000 (199 Mpx), 14000 x 14000 (196 Mpx) and 20000 x 20000 (400 Mpx).
    const struct {
        QString path;
        QByteArray bytes;
    } photos[] = {{large + QStringLiteral("/page.g3"), blank_fax_page(115000)},
                  {large + QStringLiteral("/flat.png"), flat_grey_png(14000)},
                  {large + QStringLiteral("/claim.jpg"), kv_test::claiming_jpeg(true, 20000, 20000)}};
    for (const auto& p : photos) {
        ASSERT_TRUE(write_file(p.path, p.bytes));
        ASSERT_LT(p.bytes.size(), 1 << 20);
    }

    ASSERT_NO_FATAL_FAILURE(start_limited(shown));
    if (HasFailure()) return;
    const qint64 pid = program.processId();

    // Decoding and weighing a large photo takes its time on a busy machine.
    kv_test::remote_peer patient{client, 60000};
    for (const auto& p : photos) {
        SCOPED_TRACE(p.path.toStdString());
        const QString box = QStringLiteral("Box open: Error: Couldn't open %1").arg(QFileInfo(p.path).baseName());
        const int boxes_before = output().count(box);
        const quint64 peak_before = status_bytes(pid, "VmPeak:");
        // The reply comes once the load has returned, its box answered; a station that ended sends none.
        const qint32 id = client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), p.path}});
        const auto replied = [&] {
            for (const ipc_frame_record& f : client.frames())
                if (f.is_reply() && f.id == id) return true;
            return false;
        };
        ipc_test_client::wait_until([&] { return replied() || program.state() != QProcess::Running; }, 180000);
        ASSERT_EQ(program.state(), QProcess::Running) << output().toStdString();
        ASSERT_TRUE(replied());
        // Nothing of the picture's size was ever mapped.
        EXPECT_LT(status_bytes(pid, "VmPeak:"), peak_before + (quint64(128) << 20));
        const QString text = output();
        const QString line = QStringLiteral("Can't load %1. ").arg(p.path);
        EXPECT_EQ(text.count(line), 1) << text.toStdString();
        const int at = text.indexOf(line);
        const QRegularExpressionMatch m = memory_words.match(text.mid(at + line.size(), 200));
        ASSERT_TRUE(at >= 0 && m.hasMatch() && m.capturedStart() == 0) << text.toStdString();
        EXPECT_GT(m.captured(1).toULongLong(), m.captured(2).toULongLong());
        EXPECT_EQ(output().count(box), boxes_before + 1) << text.toStdString();
    }

    // The photo shown before is still the one keyed and saved.
    action(QStringLiteral("EnableAutoMode"));
    const int from = client.frames().size();
    EXPECT_EQ(patient.reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true));
    ASSERT_TRUE(client.wait_for_command(QStringLiteral("ActionDone"), 60000, from).has_value());
    const QStringList written = results(out);
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    EXPECT_TRUE(written[0].startsWith(QLatin1String("IMG_0001_ov"))) << written[0].toStdString();
    quit_and_expect_success();
}

// A 16-bit RGB TIFF of width x height pixels of one colour, its strips deflated.
bool write_16_bit_tiff(const QString& path, int width, int height) {
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGB16, width, height);
    if (!bitmap) return false;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(bitmap, y));
        for (int x = 0; x < width; ++x) row[x] = FIRGB16{5000, 46000, 10000};
    }
    const bool saved = FreeImage_Save(FIF_TIFF, bitmap, QFile::encodeName(path).constData(), TIFF_DEFLATE) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

// A key-colour JPEG of width x height pixels written a row at a time, as a camera's: a green backdrop with a grey
// subject block in its middle half; never a whole picture in memory.
bool write_key_colour_jpeg(const QString& path, int width, int height) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> backdrop(std::size_t(width) * 3), subject;
    for (int x = 0; x < width; ++x) {
        backdrop[std::size_t(x) * 3] = 20;
        backdrop[std::size_t(x) * 3 + 1] = 180;
        backdrop[std::size_t(x) * 3 + 2] = 40;
    }
    subject = backdrop;
    for (int x = width / 4; x < width * 3 / 4; ++x) {
        subject[std::size_t(x) * 3] = 128;
        subject[std::size_t(x) * 3 + 1] = 120;
        subject[std::size_t(x) * 3 + 2] = 110;
    }
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = y >= height / 4 && y < height * 3 / 4 ? subject.data() : backdrop.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// The weighing refuses no photo that fits: under an address-space limit of 3.5 GiB a 24-megapixel JPEG, a
// 50-megapixel PNG, a 16-bit TIFF and a 100-megapixel JPEG each open (the brush file the peer's SaveBrush writes
// beside each has its size) with no refusal; under 6 GiB the largest of them does as well.
TEST_F(remote_station_limited, photos_that_fit_open_under_address_space_limits_of_3_5_and_6_gib) {
    const QString jpeg = shoot + QStringLiteral("/camera.jpg");
    const QString png = shoot + QStringLiteral("/scan.png");
    const QString tiff = shoot + QStringLiteral("/print.tif");
    const QString large = shoot + QStringLiteral("/medium_format.jpg");
    ASSERT_TRUE(kv_test::make_key_colour_photo(6000, 4000).image.save(jpeg, "JPG", 90));
    ASSERT_TRUE(write_file(png, flat_png(8660, 5774, QByteArray("\x14\xB4\x28", 3))));
    ASSERT_TRUE(write_16_bit_tiff(tiff, 4000, 3000));
    ASSERT_TRUE(write_key_colour_jpeg(large, 12248, 8165));
    struct photo {
        QString path;
        QSize size;
    };
    const std::vector<photo> all = {
        {jpeg, QSize(6000, 4000)}, {png, QSize(8660, 5774)}, {tiff, QSize(4000, 3000)}, {large, QSize(12248, 8165)}};
    const struct {
        quint64 limit;
        std::vector<photo> photos;
    } limits[] = {{quint64(7) << 29, all}, {quint64(6) << 30, {all.back()}}};
    for (const auto& l : limits) {
        SCOPED_TRACE(std::to_string(l.limit >> 20) + " MiB");
        ASSERT_NO_FATAL_FAILURE(start(false, QString(), l.limit));
        kv_test::remote_peer patient{client, 120000};
        for (const photo& p : l.photos) {
            SCOPED_TRACE(p.path.toStdString());
            const QString brush = QFileInfo(p.path).path() + QLatin1Char('/') + QFileInfo(p.path).completeBaseName() +
                                  QStringLiteral(".brush");
            QFile::remove(brush);
            EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), p.path}}).isValid());
            EXPECT_FALSE(patient.reply(QStringLiteral("SaveBrush")).isValid());
            ASSERT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(brush); }, 60000));
            EXPECT_EQ(QImageReader(brush).size(), p.size);
            ASSERT_EQ(program.state(), QProcess::Running);
        }
        EXPECT_FALSE(output().contains(QStringLiteral("Can't load"))) << output().toStdString();
        quit_and_expect_success();
        forget_station();
    }
}

// Under a 3.5 GiB address-space limit, a 100-megapixel photo that the weighing lets in is saved: by Ctrl+S and by a
// folder run, each writing its result (or it is refused up front with the memory words, and nothing is asked of it).
// The window goes on, and a 24-megapixel photo opens after it: the large photo's pictures, and the blocks the
// allocator kept of them, do not stand in its way.
TEST_F(remote_station_limited, a_large_photo_that_opens_under_a_limit_is_saved_and_the_next_photo_opens_after_it) {
    const QString large = shoot + QStringLiteral("/IMG_0001.jpg");
    const QString elsewhere = work.path() + QStringLiteral("/elsewhere");
    const QString camera = elsewhere + QStringLiteral("/camera.jpg");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(write_key_colour_jpeg(large, 12248, 8165));
    ASSERT_TRUE(write_key_colour_jpeg(camera, 6000, 4000));

    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("save"), quint64(7) << 29));
    set_export_location(out);
    kv_test::remote_peer patient{client, 120000};
    EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), large}}).isValid());
    const QString refusal = QStringLiteral("Can't load %1. ").arg(large);
    if (output().contains(refusal)) {
        const QString text = output();
        const QRegularExpressionMatch m = memory_words.match(text.mid(text.indexOf(refusal) + refusal.size(), 200));
        EXPECT_TRUE(m.hasMatch() && m.capturedStart() == 0) << text.toStdString();
    } else {
        const auto saved = [&](const char* how, const std::function<void()>& ask) {
            SCOPED_TRACE(how);
            const QStringList written = saved_once(ask, 120000);
            ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
            EXPECT_EQ(QImageReader(out + QLatin1Char('/') + written[0]).size(), QSize(12248, 8165));
        };
        saved("Ctrl+S", [&] {
            act();
            EXPECT_TRUE(wrote(QStringLiteral("Station acts: save")));
        });
        saved("folder run", [&] { action(QStringLiteral("ExportAllInFolder")); });
        EXPECT_FALSE(output().contains(QStringLiteral("ran out of memory"))) << output().toStdString();
    }

    EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), camera}}).isValid());
    EXPECT_FALSE(patient.reply(QStringLiteral("SaveBrush")).isValid());
    const QString brush = elsewhere + QStringLiteral("/camera.brush");
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(brush); }, 60000));
    EXPECT_EQ(QImageReader(brush).size(), QSize(6000, 4000));
    EXPECT_FALSE(output().contains(QStringLiteral("Can't load %1").arg(camera))) << output().toStdString();
    quit_and_expect_success();
}

// Under a 3.5 GiB address-space limit: a 50-megapixel PNG, a 100-megapixel JPEG, the PNG again and the JPEG again.
// Opened after the JPEG, the PNG takes no more address space than it took before it: none of its pictures is held in
// a block of the JPEG's size with room to spare, which no weighing counts as free. The JPEG then opens again, as it
// does after a small photo.
TEST_F(remote_station_limited, a_large_photo_opens_again_after_a_smaller_one_that_holds_none_of_its_blocks) {
    const QString png = shoot + QStringLiteral("/scan.png");
    const QString large = shoot + QStringLiteral("/medium_format.jpg");
    ASSERT_TRUE(write_file(png, flat_png(8660, 5774, QByteArray("\x14\xB4\x28", 3))));
    ASSERT_TRUE(write_key_colour_jpeg(large, 12248, 8165));
    ASSERT_NO_FATAL_FAILURE(start(false, QString(), quint64(7) << 29));
    const qint64 pid = program.processId();
    kv_test::remote_peer patient{client, 120000};
    std::vector<quint64> png_mapped;
    for (const QString& p : {png, large, png, large}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), p}}).isValid());
        ASSERT_TRUE(idle());
        if (p == png) {
            // The output view's picture follows the update.
            png_mapped.push_back(settled_mapping(pid));
        }
    }
    EXPECT_LT(png_mapped[1], png_mapped[0] + (quint64(64) << 20))
        << (png_mapped[0] >> 20) << " MiB before the JPEG, " << (png_mapped[1] >> 20) << " MiB after it";
    EXPECT_FALSE(output().contains(QStringLiteral("Can't load"))) << output().toStdString();
    // The window shows the JPEG: the brush file written now is of its size.
    const QString brush = shoot + QStringLiteral("/medium_format.brush");
    QFile::remove(brush);
    EXPECT_FALSE(patient.reply(QStringLiteral("SaveBrush")).isValid());
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(brush); }, 60000));
    EXPECT_EQ(QImageReader(brush).size(), QSize(12248, 8165));
    quit_and_expect_success();
}

// A folder run under a tight address-space limit ends on the photo it began at, as it does without a limit: the last
// result is written, and its pictures let go, before that photo is opened again. The run begins at a 100-megapixel
// JPEG, followed by an 80-megapixel one; the limit is set once the first is shown, 1650 MiB above what the station
// has mapped then (its heaps fixed by the 8 GiB it started under). That leaves room for the run (the second photo
// opens beside the first one's write) and for opening the first photo again with the second shown, but not beside
// the second photo's write.
TEST_F(remote_station_limited, a_folder_run_under_a_tight_limit_ends_on_the_photo_it_began_at) {
    const QString first = shoot + QStringLiteral("/IMG_0001.jpg");
    const QString second = shoot + QStringLiteral("/IMG_0002.jpg");
    ASSERT_TRUE(write_key_colour_jpeg(first, 12248, 8165));
    ASSERT_TRUE(write_key_colour_jpeg(second, 10950, 7300));
    ASSERT_NO_FATAL_FAILURE(start(false, QStringLiteral("cancel_boxes"), quint64(8) << 30));
    act();
    ASSERT_TRUE(wrote(QStringLiteral("Station acts: cancel_boxes")));
    set_export_location(out);
    kv_test::remote_peer patient{client, 120000};
    EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), first}}).isValid());
    ASSERT_TRUE(idle());
    const qint64 pid = program.processId();
    const quint64 most = status_bytes(pid, "VmSize:") + (quint64(1650) << 20);
    const rlimit limit{rlim_t(most), rlim_t(most)};
    ASSERT_EQ(::prlimit(pid_t(pid), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);

    const int from = client.frames().size();
    action(QStringLiteral("ExportAllInFolder"));
    ASSERT_TRUE(ipc_test_client::wait_until(
        [&] { return actions_done(from).size() >= 2 || program.state() != QProcess::Running; }, 180000))
        << output().toStdString();
    ASSERT_TRUE(idle(120000));
    const QString text = output();
    EXPECT_FALSE(text.contains(QStringLiteral("Can't load"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ran out of memory"))) << text.toStdString();
    QStringList saved = results(out);
    ASSERT_EQ(saved.size(), 2) << saved.join(' ').toStdString();
    expect_whole_images(out, QStringLiteral("after the run"));
    EXPECT_EQ(QImageReader(out + QLatin1Char('/') + saved[0]).size(), QSize(12248, 8165));
    EXPECT_EQ(QImageReader(out + QLatin1Char('/') + saved[1]).size(), QSize(10950, 7300));
    // The window shows the photo the run began at: the brush file written now is of its size.
    const QString shown = out + QStringLiteral("/shown.brush");
    EXPECT_FALSE(patient.reply(QStringLiteral("SaveBrush"), {{QStringLiteral("FileName"), shown}}).isValid());
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return QFileInfo::exists(shown); }, 60000));
    EXPECT_EQ(QImageReader(shown).size(), QSize(12248, 8165));
    quit_and_expect_success();
}

// The program's own process in the station's session (under the virtual X server the process started is the
// server's wrapper); 0 when it cannot be found.
qint64 program_in_session(qint64 session, const QString& executable) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != executable) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // After the name in parentheses: state, parent, process group, session.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[3].toLongLong() == session) return pid;
    }
    return 0;
}

// The width and height a picture file's header gives (FreeImage reads TIFF, which Qt here does not); invalid when it
// cannot be read.
QSize header_size(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* header = FreeImage_Load(FreeImage_GetFileType(name.constData(), 0), name.constData(), FIF_LOAD_NOPIXELS);
    if (!header) return QSize();
    const QSize size(int(FreeImage_GetWidth(header)), int(FreeImage_GetHeight(header)));
    FreeImage_Unload(header);
    return size;
}

// A save writes what the weighing let in: with TIFF and JPEG as the output formats, a 100-megapixel JPEG opens under
// an address-space limit of 3.5 GiB and a 200-megapixel one under 6 GiB in the window on its X server, and each is
// saved whole, by the peer's save and by a folder run, without running short. A photo whose save cannot fit (the
// 200-megapixel one under 3.5 GiB) is still refused with the memory words before it is decoded.
TEST_F(remote_station_limited, photos_whose_save_fits_are_saved_as_tiff_and_jpeg_and_the_others_refused_up_front) {
    const QString large = shoot + QStringLiteral("/medium_format/IMG_0001.jpg");
    const QString larger = shoot + QStringLiteral("/panorama/IMG_0001.jpg");
    QDir().mkpath(QFileInfo(large).path());
    QDir().mkpath(QFileInfo(larger).path());
    ASSERT_TRUE(write_key_colour_jpeg(large, 12248, 8165));
    ASSERT_TRUE(write_key_colour_jpeg(larger, 16000, 12500));
    {
        QSettings s = stored_settings();
        s.setValue(QStringLiteral("settings_format_png"), false);
        s.setValue(QStringLiteral("settings_format_tiff"), true);
        s.setValue(QStringLiteral("settings_format_jpeg"), true);
    }
    // The JPEG's data end with its end-of-image marker, which a file cut short lacks.
    const auto whole_jpeg = [](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() < 2 || !f.seek(f.size() - 2)) return false;
        return f.read(2) == QByteArray("\xFF\xD9", 2);
    };
    const struct {
        quint64 limit;
        QString photo;
        QSize size;
    } rows[] = {{quint64(7) << 29, large, QSize(12248, 8165)}, {quint64(6) << 30, larger, QSize(16000, 12500)}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.limit >> 20) + " MiB, " + r.photo.toStdString());
        ASSERT_NO_FATAL_FAILURE(start(true, QStringLiteral("cancel_boxes"), r.limit));
        const qint64 station = program_in_session(program.processId(), QStringLiteral(KV_DRIVEN_STATION));
        ASSERT_GT(station, 0);
        act();
        EXPECT_TRUE(wrote(QStringLiteral("Station acts: cancel_boxes")));
        set_export_location(out);
        kv_test::remote_peer patient{client, 180000};
        EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), r.photo}}).isValid());
        ASSERT_FALSE(output().contains(QStringLiteral("Can't load"))) << output().toStdString();
        action(QStringLiteral("EnableAutoMode"));
        const auto saved = [&](const char* how, const std::function<void()>& ask) {
            SCOPED_TRACE(how);
            const QStringList written = saved_once(ask, 180000);
            ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString() << output().toStdString();
            for (const QString& file : written) {
                SCOPED_TRACE(file.toStdString());
                EXPECT_EQ(header_size(out + QLatin1Char('/') + file), r.size);
                if (file.endsWith(QLatin1String(".jpg"))) {
                    EXPECT_TRUE(whole_jpeg(out + QLatin1Char('/') + file));
                }
            }
            std::cout << how << ": the station reached " << (status_bytes(station, "VmPeak:") >> 20)
                      << " MiB of address space" << std::endl;
        };
        saved("the peer's save",
              [&] { EXPECT_EQ(patient.reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true)); });
        saved("folder run", [&] { action(QStringLiteral("ExportAllInFolder")); });
        EXPECT_FALSE(output().contains(QStringLiteral("ran out of memory"))) << output().toStdString();

        if (r.photo == large) {
            SCOPED_TRACE("a save that cannot fit");
            const quint64 peak_before = status_bytes(station, "VmPeak:");
            EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), larger}}).isValid());
            const QString text = output();
            const QString line = QStringLiteral("Can't load %1. ").arg(larger);
            const QRegularExpressionMatch m = memory_words.match(text.mid(text.indexOf(line) + line.size(), 200));
            EXPECT_TRUE(text.contains(line) && m.hasMatch() && m.capturedStart() == 0) << text.toStdString();
            // Nothing of its pictures was made.
            EXPECT_LT(status_bytes(station, "VmPeak:"), peak_before + (quint64(128) << 20));
        }
        quit_and_expect_success();
        forget_station();
    }
}

// A photo whose pictures cannot fit is named by the memory on every way in, once with both amounts, never as a file
// that is gone or that cannot be decoded: opened by the peer, by a click on its thumbnail, from the command line
// (each with its box), and read ahead and reached by a folder run, which shows no box, leaves it out with that one
// line and saves the others. A flat grey PNG of 19000 x 19000 pixels, whose decoded pixels would fit under the limit
// and whose 32-bit picture would not.
TEST_F(remote_station_limited, a_photo_too_large_for_memory_is_refused_by_the_memory_on_every_way_in) {
    const QString first = photo(shoot, QStringLiteral("IMG_0001.png"));
    const QString large = shoot + QStringLiteral("/IMG_0002.png");
    ASSERT_TRUE(write_file(large, flat_grey_png(19000)));
    photo(shoot, QStringLiteral("IMG_0003.png"));
    const QString line = QStringLiteral("Can't load %1. ").arg(large);
    const QString box = QStringLiteral("Box open: Error: Couldn't open IMG_0002");
    // Each way in names the photo once more, by the memory, and opens its box when it asks.
    const auto expect_named = [&](int lines, int boxes) {
        ASSERT_TRUE(ipc_test_client::wait_until(
            [&] { return output().count(line) >= lines && output().count(box) >= boxes; }, 60000))
            << output().toStdString();
        ASSERT_TRUE(idle());
        const QString text = output();
        EXPECT_EQ(text.count(line), lines) << text.toStdString();
        int at = -1;
        for (int n = 0; n < lines; ++n) {
            at = text.indexOf(line, at + 1);
            const QRegularExpressionMatch m = memory_words.match(text.mid(at + line.size(), 200));
            EXPECT_TRUE(m.hasMatch() && m.capturedStart() == 0) << text.mid(at, 300).toStdString();
        }
        EXPECT_EQ(text.count(box), boxes) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Does it still exist"))) << text.toStdString();
    };

    const quint64 most = start_limited(first);
    if (HasFailure()) return;
    kv_test::remote_peer patient{client, 120000};

    {
        SCOPED_TRACE("LoadFiles");
        EXPECT_FALSE(patient.reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), large}}).isValid());
        expect_named(1, 1);
    }
    {
        SCOPED_TRACE("thumbnail click");
        act(QStringLiteral("thumbnail ") + large);
        expect_named(2, 2);
    }
    {
        SCOPED_TRACE("folder run, read ahead");
        load(first);
        const int from = client.frames().size();
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return actions_done(from).size() >= 2; }, 120000))
            << output().toStdString();
        expect_named(3, 2);
        EXPECT_EQ(output().count(QStringLiteral("slot_save_folder: left out %1").arg(large)), 0)
            << output().toStdString();
        EXPECT_EQ(output().count(QStringLiteral("load_photo: skipped %1").arg(large)), 0) << output().toStdString();
        QStringList saved = results(out);
        saved.replaceInStrings(QRegularExpression(QStringLiteral("_ov.*$")), QString());
        EXPECT_EQ(saved, (QStringList{QStringLiteral("IMG_0001"), QStringLiteral("IMG_0003")}));
    }
    quit_and_expect_success();
    forget_station();

    {
        // The program started by hand, with the photo as its one argument (no remote channel to ask it anything).
        SCOPED_TRACE("command line");
        ASSERT_NO_FATAL_FAILURE(launch(false, QStringLiteral("cancel_boxes"), {large}, most, true));
        ASSERT_TRUE(ipc_test_client::wait_until([&] { return output().count(box) == 1; }, 60000))
            << output().toStdString();
        const QString text = output();
        EXPECT_EQ(text.count(line), 1) << text.toStdString();
        const QRegularExpressionMatch m = memory_words.match(text.mid(text.indexOf(line) + line.size(), 200));
        EXPECT_TRUE(m.hasMatch() && m.capturedStart() == 0) << text.toStdString();
    }
}

}  // namespace
