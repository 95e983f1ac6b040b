// The main window in remote-control mode, its server on a port of the test's choosing, driven over real loopback
// TCP by the independent protocol test client: every command's reply and effect, the notifications, the picked
// colour's replies and a start on a taken port. Runs under its own main, started with "--enable-remote".
#define KV_FIXTURE_APP_NAME "remote_commands_test"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/hex.h>
#include <kv/core/misc.h>
#include <kv/image/io/decoder_process.h>
#include <kv/ipc/ipc_v2_response.h>
#include <kv/widgets/application.h>
#include <kv/widgets/input_moment.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "app_frame_support.h"
#include "brush_planes.h"
#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
#include "files/foreground_fit.h"
#include "ipc_test_client.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/widget_thumbnail.h"
#include "remote_peer.h"
#include "test_support.h"
#include "view_pictures.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"
#include "window_fixture.h"

namespace {

// ---- Every Qt message of the process, for the log lines the commands promise ----

QMutex log_mutex;
QStringList log_lines;
// Called with each line the GUI thread logs, as it logs it: a test that acts at a moment only a log line marks sets it,
// and resets it before its locals go.
std::function<void(const QString&)> on_gui_line;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const QString line = QString::fromLatin1(levels[type]) + QStringLiteral(": ") + message;
    {
        QMutexLocker lock(&log_mutex);
        log_lines << line;
    }
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !on_gui_line) return;
    // A copy: the hook may reset itself.
    const std::function<void(const QString&)> hook = on_gui_line;
    hook(line);
}

bool logged(const QString& line) {
    QMutexLocker lock(&log_mutex);
    return log_lines.contains(line);
}

bool logged_containing(const QString& part) {
    QMutexLocker lock(&log_mutex);
    for (const QString& line : log_lines)
        if (line.contains(part)) return true;
    return false;
}

int logged_times(const QString& line) {
    QMutexLocker lock(&log_mutex);
    return int(log_lines.count(line));
}

void clear_log() {
    QMutexLocker lock(&log_mutex);
    log_lines.clear();
}

// Records the saves the remote commands schedule instead of running them.
class recording_window : public MainWindow {
public:
    int single_saves = 0;
    int folder_saves = 0;
    /// Runs as each save begins.
    std::function<void()> at_save;
    void slot_save_single() override {
        ++single_saves;
        if (at_save) at_save();
    }
    void slot_save_folder() override {
        ++folder_saves;
        if (at_save) at_save();
    }
};

using kv_test::ipc_frame_record;
using kv_test::ipc_test_client;

class remote_commands : public window_fixture {
protected:
    void SetUp() override {
        window_fixture::SetUp();
        port = ipc_test_client::free_port();
        MainWindow::remote_server_name = ipc_test_client::name_for_port(port);
        MainWindow::end_process = [this](int code) { exit_codes.push_back(code); };
        kv::global_flags::erase("remote_auto_mode");
        clear_log();
    }
    void TearDown() override {
        client.disconnect_from_server();
        window_fixture::TearDown();
    }

    recording_window& open_remote() {
        auto* w = new recording_window;
        window.reset(w);
        w->resize(1280, 880);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(client.connect_to(port));
        return *w;
    }
    recording_window& recorder() { return static_cast<recording_window&>(*window); }
    // The window itself, whose saves run.
    MainWindow& open_station() {
        window = std::make_unique<MainWindow>();
        window->resize(1280, 880);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(client.connect_to(port));
        return *window;
    }

    // A green-screen photo in the fixture's folder.
    QString photo_file(const QString& name = QStringLiteral("IMG_0001.png")) {
        const QString path = folder.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(path, "PNG"));
        return path;
    }

    // The main view driven by the window system's mouse events, as a hand drives it, at scene points.
    QPoint at(QPointF scene) {
        return window->view->viewport()->mapTo(window.get(), window->view->mapFromScene(scene));
    }
    void press(QPointF scene, Qt::MouseButton button = Qt::LeftButton) {
        stamp_next_mouse_event_now();
        QTest::mousePress(window->windowHandle(), button, Qt::NoModifier, at(scene));
    }
    void move(QPointF scene) {
        stamp_next_mouse_event_now();
        QTest::mouseEvent(QTest::MouseMove, window->windowHandle(), Qt::NoButton, Qt::NoModifier, at(scene));
    }
    void release(QPointF scene, Qt::MouseButton button = Qt::LeftButton) {
        stamp_next_mouse_event_now();
        QTest::mouseRelease(window->windowHandle(), button, Qt::NoModifier, at(scene));
    }
    void click(QPointF scene) {
        press(scene);
        release(scene);
    }

    QVariant reply(const QString& command, const QVariantMap& arguments = {}) { return peer.reply(command, arguments); }
    QVariant query(const QString& value) { return peer.query(value); }
    void action(const QString& name, const QVariantMap& more = {}) { peer.action(name, more); }
    int count_commands(const QString& name) const {
        int n = 0;
        for (const ipc_frame_record& f : client.frames()) n += f.is_command() && f.command == name ? 1 : 0;
        return n;
    }

    quint16 port = 0;
    ipc_test_client client;
    // A reply comes at once or once the work under way has returned: the peer waits for it until the window seems to
    // hang, as a loaded machine may take its time.
    kv_test::remote_peer peer{client, hang_ms};
    std::vector<int> exit_codes;
};

TEST_F(remote_commands, the_window_serves_every_command_once_with_its_reply) {
    recording_window& w = open_remote();
    EXPECT_TRUE(w.ipc_server.is_listening());
    EXPECT_TRUE(exit_codes.empty());
    EXPECT_TRUE(kv::global_flags::get("in_remote_mode", false));
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().endsWith(QLatin1String(" [Remote Mode]")));
    EXPECT_TRUE(logged(QStringLiteral("debug: Enabling IPC remote mode")));
    EXPECT_TRUE(logged(QStringLiteral("debug: Staring IPC queue processing.")));
    // Remote mode starts the photo panel watching for newcomers, without saving automatically.
    EXPECT_TRUE(w.cb_detect_newcomer->isChecked());
    EXPECT_FALSE(w.cb_auto_save->isChecked());

    // Sent together: each is answered once under its own id, in order; only Query and SaveBeforeFolderChange
    // have a value, and an unknown name gets the invalid reply.
    struct row {
        const char* command;
        QVariantMap arguments;
        QVariant expected;
    };
    const row rows[] = {
        {"DoAction", {{"Name", "ActivateWindow"}}, QVariant()},
        {"SetPath", {{"Name", "ExportLocation"}, {"Value", folder.path()}}, QVariant()},
        {"LoadFiles", {}, QVariant()},
        {"LoadBrush", {}, QVariant()},
        {"SaveBrush", {}, QVariant()},
        {"Query", {{"Value", "Version"}}, QStringLiteral("2.6.7")},
        {"SaveBeforeFolderChange", {}, false},
        {"NoSuchCommand", {}, QVariant()},
        {"query", {{"Value", "Version"}}, QVariant()},  // names are case-sensitive
    };
    std::vector<qint32> ids;
    for (const row& r : rows) ids.push_back(client.send_command(QString::fromLatin1(r.command), r.arguments));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].command);
        const std::optional<ipc_frame_record> answer = client.wait_for_reply(ids[i]);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->value, rows[i].expected);
    }
    QTest::qWait(50);
    int replies = 0;
    qint32 previous = 0;
    for (const ipc_frame_record& f : client.frames()) {
        if (!f.is_reply()) continue;
        ++replies;
        EXPECT_GT(f.id, previous);
        previous = f.id;
    }
    EXPECT_EQ(replies, int(std::size(rows)));
    EXPECT_FALSE(client.saw_garbage());
}

// Answers the first prompt of the window's construction after a peer has sent a command meanwhile.
class prompt_during_construction : public kv::prompt_provider {
public:
    prompt_during_construction(ipc_test_client& c, quint16 p) : client(c), port(p) {
        previous = kv::prompt_provider::install(this);
    }
    ~prompt_during_construction() override { kv::prompt_provider::install(previous); }
    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>&) override {
        titles << request.title;
        if (titles.size() == 1 && client.connect_to(port)) {
            id = client.send_command(QStringLiteral("Query"), {{QStringLiteral("Value"), QStringLiteral("Version")}});
            answered_meanwhile = client.wait_for_reply(id, 300).has_value();
        }
        return kv::prompt_answer{};  // Cancel
    }

    ipc_test_client& client;
    quint16 port;
    kv::prompt_provider* previous;
    QStringList titles;
    qint32 id = 0;
    bool answered_meanwhile = false;
};

TEST_F(remote_commands, commands_wait_until_the_window_is_complete) {
    // The last photo is gone: the construction asks whether to retry, and runs the event loop while it asks.
    {
        QSettings s = store();
        s.setValue(settings_keys::settings_file_last_photo, folder.path() + QStringLiteral("/gone.png"));
    }
    prompt_during_construction prompt(client, port);
    recording_window* w = new recording_window;
    window.reset(w);
    ASSERT_FALSE(prompt.titles.isEmpty());
    EXPECT_EQ(prompt.titles[0], QStringLiteral("Error: Couldn't open gone"));
    ASSERT_NE(prompt.id, 0) << "the peer could not connect while the window was being built";
    EXPECT_FALSE(prompt.answered_meanwhile);
    const std::optional<ipc_frame_record> answer = client.wait_for_reply(prompt.id);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, QVariant(QStringLiteral("2.6.7")));
}

TEST_F(remote_commands, queries_report_the_window_state) {
    recording_window& w = open_remote();
    EXPECT_EQ(query(QStringLiteral("AutoModeAIActive")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(false));
    EXPECT_EQ(query(QStringLiteral("Version")), QVariant(QStringLiteral("2.6.7")));

    struct busy_row {
        bool saving, newcomers, busy;
    };
    for (const busy_row& r : {busy_row{false, false, false}, busy_row{true, false, true}, busy_row{false, true, true},
                              busy_row{true, true, true}}) {
        w.is_busy_saving = r.saving;
        w.is_busy_newcomer_queue = r.newcomers;
        EXPECT_EQ(query(QStringLiteral("IsBusy")), QVariant(r.busy));
        EXPECT_TRUE(logged(QStringLiteral("debug: ipc_query IsBusy=%1 (is_busy_saving=%2, is_busy_newcomer_queue=%3).")
                               .arg(int(r.busy))
                               .arg(int(r.saving))
                               .arg(int(r.newcomers))));
    }
    w.is_busy_saving = w.is_busy_newcomer_queue = false;

    // A save is needed before a folder switch only with a photo, Auto Save on, and saving not tied to loading.
    const QString needs = QStringLiteral("NeedsSaveBeforeFolderSwitch");
    EXPECT_EQ(query(needs), QVariant(false));
    w.cb_auto_save->setChecked(true);
    EXPECT_EQ(query(needs), QVariant(false));  // no photo yet
    w.load_photo(photo_file(), true, false, false, false);
    EXPECT_EQ(query(needs), QVariant(true));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, true);
    EXPECT_EQ(query(needs), QVariant(false));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, false);
    w.cb_auto_save->setChecked(false);
    EXPECT_EQ(query(needs), QVariant(false));

    // Unknown values, and no value at all, get the invalid reply and the critical line.
    EXPECT_FALSE(query(QStringLiteral("isbusy")).isValid());
    EXPECT_TRUE(logged(
        QStringLiteral("critical: QVariant MainWindow::ipc_query(const QVariantMap&) const: Unknow value 'isbusy'.")));
    EXPECT_FALSE(reply(QStringLiteral("Query")).isValid());
    EXPECT_TRUE(
        logged(QStringLiteral("critical: QVariant MainWindow::ipc_query(const QVariantMap&) const: Unknow value ''.")));
}

TEST_F(remote_commands, actions_switch_the_boxes_and_the_toggles_write_no_settings) {
    recording_window& w = open_remote();
    kv_test::std_streams_to_file streams;

    action(QStringLiteral("EnableAutoMode"));
    EXPECT_TRUE(w.cb_auto_save->isChecked());
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(true));
    action(QStringLiteral("DisableAutoMode"));
    EXPECT_FALSE(w.cb_auto_save->isChecked());
    EXPECT_EQ(query(QStringLiteral("AutoModeActive")), QVariant(false));
    action(QStringLiteral("EnableAutoMode"));

    // The AI mode has no action here.
    action(QStringLiteral("EnableAutoAIMode"));
    EXPECT_EQ(query(QStringLiteral("AutoModeAIActive")), QVariant(false));
    EXPECT_TRUE(w.cb_auto_save->isChecked());

    action(QStringLiteral("IgnoreOrientation"), {{QStringLiteral("Enabled"), true}});
    EXPECT_TRUE(w.cb_ignore_orientation->isChecked());
    EXPECT_TRUE(logged(QStringLiteral("debug: IPC: IgnoreOrientation(1) called")));
    action(QStringLiteral("IgnoreOrientation"));  // without "Enabled": off
    EXPECT_FALSE(w.cb_ignore_orientation->isChecked());
    w.cb_detect_newcomer->setChecked(false);

    // A remote station leaves the user's own choices in the store as they were.
    for (const char* key :
         {settings_keys::auto_save, settings_keys::ignore_orientation, settings_keys::detect_newcomer}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(stored(key).isValid());
    }

    // No "Name": the critical line and nothing else; an unknown name: the line on standard error.
    EXPECT_FALSE(reply(QStringLiteral("DoAction"), {{QStringLiteral("Enabled"), true}}).isValid());
    EXPECT_TRUE(
        logged(QStringLiteral("critical: void MainWindow::ipc_do_action(const IPCFunctionArgsType&): Invalid "
                              "IPC message format. Does not contain \"Name\" key")));
    action(QStringLiteral("quit"));
    EXPECT_TRUE(w.isVisible());
    const std::string out = streams.text();
    EXPECT_NE(out.find("Unknown action for DoAction IPC Call: \"EnableAutoAIMode\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown action for DoAction IPC Call: \"quit\"\n"), std::string::npos) << out;
    EXPECT_TRUE(w.cb_auto_save->isChecked());
}

// ExportAllInFolder and SaveBeforeFolderChange are answered at once; the save each asks for begins after the reply has
// gone out, from a later turn of the event loop, and only once no work under way waits with events.
TEST_F(remote_commands, export_all_and_save_before_folder_change_schedule_their_saves_after_the_reply) {
    recording_window& w = open_remote();
    const QString save_before = QStringLiteral("SaveBeforeFolderChange");
    const QString signature =
        QStringLiteral("QVariant MainWindow::ipc_save_before_folder_switch(const QVariantMap&) const");
    EXPECT_EQ(reply(save_before), QVariant(false));  // Auto Save off
    EXPECT_TRUE(logged(QStringLiteral("debug: ") + signature +
                       QStringLiteral(": Not necessary: Automatically saving right after image is loaded.")));
    w.cb_auto_save->setChecked(true);
    EXPECT_EQ(reply(save_before), QVariant(false));  // no photo
    EXPECT_TRUE(logged(QStringLiteral("debug: ") + signature + QStringLiteral(": Not necessary: No input image.")));
    w.load_photo(photo_file(), true, false, false, false);
    w.settings.setValue(settings_keys::auto_save_only_when_loading, true);
    EXPECT_EQ(reply(save_before), QVariant(false));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, false);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.single_saves, 0);
    EXPECT_EQ(w.folder_saves, 0);

    struct row {
        const char* asked;
        QString command;
        QVariantMap arguments;
        QVariant answer;
        int recording_window::*saves;
        QString logged;
    };
    const row rows[] = {
        {"ExportAllInFolder",
         QStringLiteral("DoAction"),
         {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}},
         QVariant(),
         &recording_window::folder_saves,
         QStringLiteral("debug: IPC: ExportAllInFolder called")},
        {"SaveBeforeFolderChange",
         save_before,
         {},
         QVariant(true),
         &recording_window::single_saves,
         QStringLiteral("debug: ") + signature + QStringLiteral(": Saving result.")},
    };
    for (const row& r : rows) {
        for (const bool inside_a_wait : {false, true}) {
            SCOPED_TRACE(std::string(r.asked) + (inside_a_wait ? ", while work under way waits" : ""));
            clear_log();
            const int before = w.*r.saves;
            qint32 id = 0;
            bool replied_first = false;
            int waits_at_the_save = -1;
            w.at_save = [&] {
                replied_first =
                    logged_containing(QStringLiteral("Sending reply for command '%1' (%2).").arg(r.command).arg(id));
                waits_at_the_save = kv::event_wait::depth();
            };
            const auto reset = qScopeGuard([&] { w.at_save = nullptr; });
            const auto ask = [&] {
                id = client.send_command(r.command, r.arguments);
                const std::optional<ipc_frame_record> answer = client.wait_for_reply(id);
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(answer->value, r.answer);
            };
            if (inside_a_wait) {
                // Marked as every wait of the window's work is.
                const kv::event_wait waiting;
                ASSERT_NO_FATAL_FAILURE(ask());
                ASSERT_TRUE(settle_window(w));
                EXPECT_EQ(w.*r.saves, before) << "the save began while work under way waited";
            } else {
                ASSERT_NO_FATAL_FAILURE(ask());
            }
            EXPECT_TRUE(logged(r.logged));
            ASSERT_TRUE(settle_until([&] { return w.*r.saves > before; }));
            EXPECT_TRUE(replied_first) << "the save began before the reply went out";
            EXPECT_EQ(waits_at_the_save, 0);
            ASSERT_TRUE(settle_window(w));
            EXPECT_EQ(w.*r.saves, before + 1);
        }
    }
    EXPECT_EQ(w.single_saves, 2);
    EXPECT_EQ(w.folder_saves, 2);
}

// How the peer sends three LoadFiles of another folder's photos into a folder run.
enum class peer_pace { one_write, each_after_the_reply, ten_in_one_write };

// A folder run with a peer: the results the run announced, and the peer's LoadFiles.
class folder_run_with_peer : public remote_commands {
protected:
    QString shoot, other, out;  ///< the run's folder, the peer's photos' folder, the results' folder
    void SetUp() override {
        remote_commands::SetUp();
        shoot = folder.path() + QStringLiteral("/shoot");
        other = folder.path() + QStringLiteral("/other");
        out = folder.path() + QStringLiteral("/out");
        for (const QString& f : {shoot, other, out}) ASSERT_TRUE(QDir().mkpath(f));
    }
    /// n small green-screen photos IMG_0001.png … in the run's folder.
    QStringList shoot_photos(unsigned n) {
        QStringList listed;
        for (unsigned i = 1; i <= n; ++i) {
            listed << shoot + QStringLiteral("/IMG_%1.png").arg(i, 4, 10, QLatin1Char('0'));
            EXPECT_TRUE(kv_test::make_green_screen_photo(160, 120, false, i).image.save(listed.back(), "PNG"));
        }
        return listed;
    }
    /// The peer sets the output folder to out and opens first; the results are recorded from then on.
    void export_from(MainWindow& w, const QString& first) {
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), first}}).isValid());
        ASSERT_TRUE(settle_window(w));
        record_saved(w);
    }
    QStringList saved;  ///< the results announced, in order
    void record_saved(MainWindow& w) {
        const auto announce = w.on_image_saved;
        w.on_image_saved = [this, announce](const QString& path) {
            saved << path;
            announce(path);
        };
    }
    /// The result announced for the photo (its name with a suffix), or empty.
    QString result_of(const QString& photo) const {
        const QString base = QFileInfo(photo).completeBaseName();
        for (const QString& path : saved)
            if (QFileInfo(path).fileName().startsWith(base + QLatin1Char('_'))) return path;
        return QString();
    }
    /// How many of the results announced are the photo's, in out.
    long results_in_out(const QString& photo) const {
        const QString base = QFileInfo(photo).completeBaseName() + QLatin1Char('_');
        return long(std::count_if(saved.begin(), saved.end(), [&](const QString& result) {
            return QFileInfo(result).fileName().startsWith(base) &&
                   QFileInfo(result).absolutePath() == QFileInfo(out).absoluteFilePath();
        }));
    }
    /// The peer sets the output folder to out and opens first, which gets a brush file: the Save-folder button asks
    /// which settings to use, and the answer "Current settings" waits for it. Nothing is recorded yet.
    void begin_with_a_brush_file(MainWindow& w, const QString& first) {
        ASSERT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), first}}).isValid());
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
        saved.clear();
        prompts.asked.clear();
        prompts.answers.clear();
        clear_log();
        prompts.button(QMessageBox::Yes);
    }
    /// A brush file with markings for the peer's LoadBrush (a black block on the left of a 160×120 photo).
    QString markings_file() {
        const QString path = folder.path() + QStringLiteral("/studio.brush");
        MainWindow::image8 marks(160, 120);
        marks.fill(127);
        for (int y = 40; y < 80; ++y) std::memset(marks.scanline(y), 0, 60);
        brush_file::save_request q;
        q.path = path;
        q.brush = &marks;
        q.description = brush_packet::brush_description(brush_packet::brush_settings());
        EXPECT_TRUE(brush_file::save(q).image_written);
        return path;
    }
    /// A LoadFiles for each photo, all in one write; their ids from first on.
    std::vector<qint32> load_in_one_write(const QStringList& photos, qint32 first) {
        QByteArray frames;
        std::vector<qint32> ids;
        for (const QString& p : photos) {
            ids.push_back(first + qint32(ids.size()));
            frames +=
                ipc_test_client::command_frame(ids.back(), QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), p}});
        }
        EXPECT_EQ(client.send_raw(frames), frames.size());
        return ids;
    }
};

class remote_folder_run : public folder_run_with_peer, public ::testing::WithParamInterface<peer_pace> {};

// A folder run over eight photos (and one cut short) while the peer opens three photos of another folder: the run
// saves the photos of its own list from its own place. Every listed photo it can read gets its result, of its own
// size, and its brush file; no photo of the other folder is saved or gets a brush file; each announcement is a
// listed photo's; the photo it cannot read is named in the log; and the window ends on the peer's last photo. The
// peer sends its commands once the run has announced its first photo, so that they land in the run's turns whatever
// the machine's pace; their replies come before the run's last announcement.
TEST_P(remote_folder_run, saves_its_own_photos_while_the_peer_opens_others) {
    MainWindow& w = open_station();
    QStringList listed;
    for (unsigned i = 1; i <= 8; ++i) {
        listed << shoot + QStringLiteral("/IMG_%1.png").arg(i + (i >= 5 ? 1 : 0), 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(kv_test::make_green_screen_photo(800, 600, false, i).image.save(listed.back(), "PNG"));
    }
    const QString cut = shoot + QStringLiteral("/IMG_0005.jpg");
    {
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        ASSERT_TRUE(kv_test::make_green_screen_photo(800, 600).image.save(&whole, "JPG"));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.data().left(int(whole.data().size() / 2)));
    }
    QStringList others;
    for (unsigned i = 1; i <= 3; ++i) {
        others << other + QStringLiteral("/OTHER_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(kv_test::make_green_screen_photo(400, 300, false, 10 + i).image.save(others.back(), "PNG"));
    }
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
    ASSERT_TRUE(settle_window(w));
    record_saved(w);
    clear_log();

    const int from = client.frames().size();
    action(QStringLiteral("ExportAllInFolder"));
    ASSERT_TRUE(client.wait_for_command(QStringLiteral("ActionDone"), 60000, from).has_value());
    std::vector<qint32> ids;
    if (GetParam() == peer_pace::one_write) {
        ids = load_in_one_write(others, 9000);
        for (const qint32 id : ids) ASSERT_TRUE(client.wait_for_reply(id, 60000).has_value());
    } else if (GetParam() == peer_pace::ten_in_one_write) {
        // A burst: the other folder's photos over and over, the last of them last.
        QStringList burst;
        for (int i = 0; i < 10; ++i) burst << others[(i + 2) % 3];
        ids = load_in_one_write(burst, 9000);
        for (const qint32 id : ids) ASSERT_TRUE(client.wait_for_reply(id, 60000).has_value());
    } else {
        // Each one once the one before has its reply and the run has announced one more photo.
        for (const QString& p : others) {
            if (!ids.empty()) {
                const int seen = client.frames().size();
                ASSERT_TRUE(client.wait_for_reply(ids.back(), 60000).has_value());
                ASSERT_TRUE(client.wait_for_command(QStringLiteral("ActionDone"), 60000, seen).has_value());
            }
            ids.push_back(client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), p}}));
        }
        ASSERT_TRUE(client.wait_for_reply(ids.back(), 60000).has_value());
    }
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return !w.is_busy_saving && !w.folder_save.running(); }, 120000));
    ASSERT_TRUE(settle_window(w));

    // The peer's photos were opened while the run went on: each reply came before the run's last announcement.
    int announced = 0, replies_during_run = 0;
    for (int i = from; i < client.frames().size(); ++i) {
        const ipc_frame_record& f = client.frames()[i];
        if (f.is_command() && f.command == QLatin1String("ActionDone")) {
            EXPECT_EQ(f.arguments.value(QStringLiteral("Name")).toString(), QStringLiteral("ImageSaved"));
            ++announced;
        } else if (f.is_reply() && std::find(ids.begin(), ids.end(), f.id) != ids.end() && announced < 8) {
            ++replies_during_run;
        }
    }
    EXPECT_EQ(announced, 8);
    // Commands that would replace the photo wait while a listed photo is opened and saved: they run between the
    // run's photos, and a burst may outlast the run.
    if (GetParam() != peer_pace::ten_in_one_write) {
        EXPECT_EQ(replies_during_run, 3);
    }

    // One result for each listed photo that could be read, of that photo's size, and its brush file.
    ASSERT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
    for (const QString& photo : listed) {
        SCOPED_TRACE(photo.toStdString());
        const QString result = result_of(photo);
        ASSERT_FALSE(result.isEmpty()) << saved.join('\n').toStdString();
        EXPECT_EQ(QImage(result).size(), QSize(800, 600));
        EXPECT_TRUE(QFileInfo::exists(file_names::brush_path(photo)));
    }
    for (const QString& path : QDir(out).entryList(QDir::Files))
        EXPECT_FALSE(path.startsWith(QLatin1String("OTHER"))) << path.toStdString();
    EXPECT_EQ(QDir(other).entryList(QDir::Files).size(), 3) << QDir(other).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(file_names::brush_path(cut)));
    EXPECT_TRUE(logged(QStringLiteral("warning: slot_save_folder: left out ") + cut +
                       QStringLiteral(" - it could not be opened")));
    EXPECT_EQ(w.image_input_path.toStdString(), others.back().toStdString());
    EXPECT_EQ(w.le_open_file_input->text().toStdString(), others.back().toStdString());
    EXPECT_EQ(w.image_input.width(), 400);
}

INSTANTIATE_TEST_SUITE_P(pace, remote_folder_run,
                         ::testing::Values(peer_pace::one_write, peer_pace::each_after_the_reply,
                                           peer_pace::ten_in_one_write),
                         [](const ::testing::TestParamInfo<peer_pace>& p) {
                             return p.param == peer_pace::one_write          ? "in_one_write"
                                    : p.param == peer_pace::ten_in_one_write ? "ten_in_one_write"
                                                                             : "each_after_the_reply";
                         });

// A "Current settings" run (Save folder clicked on a folder without brush files) keys every photo of its list with the
// settings and the polygons it began with, also after the peer opened photos whose brush files hold others: here a
// black background and a white polygon over the backdrop against the run's white background and the black polygon
// drawn on its first photo. Only the photo the run began at gets a brush file.
TEST_F(folder_run_with_peer, a_current_settings_run_keeps_its_settings_and_polygons_while_the_peer_opens_others) {
    MainWindow& w = open_station();
    QStringList listed, others;
    for (unsigned i = 1; i <= 6; ++i) {
        listed << shoot + QStringLiteral("/IMG_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(kv_test::make_green_screen_photo(800, 600, false, i).image.save(listed.back(), "PNG"));
    }
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    // A polygon of the photo's corners given in fractions of the photo, drawn with clicks in the main view.
    const auto draw_polygon = [&](QAbstractButton* tool, std::initializer_list<QPointF> corners) {
        tool->click();
        for (const QPointF& c : corners)
            click(QPointF(c.x() * w.image_input_rotated.width(), c.y() * w.image_input_rotated.height()));
        tool->click();
        ASSERT_TRUE(settle_window(w));
    };
    // The other folder's photos carry a black background and a white polygon over the backdrop's top left in their
    // brush files.
    const QRectF peer_polygon(0.05, 0.05, 0.25, 0.2);
    for (unsigned i = 1; i <= 2; ++i) {
        others << other + QStringLiteral("/OTHER_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(kv_test::make_green_screen_photo(400, 300, false, 10 + i).image.save(others.back(), "PNG"));
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), others.back()}}).isValid());
        ASSERT_TRUE(settle_window(w));
        QTest::mouseClick(w.b_background_black, Qt::LeftButton);
        ASSERT_TRUE(settle_window(w));
        draw_polygon(w.b_polygon_white, {peer_polygon.topLeft(), peer_polygon.topRight(), peer_polygon.bottomLeft()});
        ASSERT_EQ(w.polygons.size(), 1u);
        ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
        ASSERT_TRUE(QFileInfo::exists(file_names::brush_path(others.back())));
    }
    ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
    ASSERT_TRUE(settle_window(w));
    QTest::mouseClick(w.b_background_white, Qt::LeftButton);
    ASSERT_TRUE(settle_window(w));
    // The run's polygon cuts a square out of the subject's middle.
    ASSERT_TRUE(w.polygons.empty());
    const QRectF cut(0.45, 0.55, 0.1, 0.15);
    draw_polygon(w.b_polygon_black, {cut.topLeft(), cut.topRight(), cut.bottomRight(), cut.bottomLeft()});
    ASSERT_EQ(w.polygons.size(), 1u);
    ASSERT_EQ(w.polygons[0].points.size(), 8u);
    record_saved(w);

    const int from = client.frames().size();
    user_click(w.b_save_folder);
    ASSERT_TRUE(client.wait_for_command(QStringLiteral("ActionDone"), 60000, from).has_value());
    for (const qint32 id : load_in_one_write(others, 9100)) ASSERT_TRUE(client.wait_for_reply(id, 60000).has_value());
    ASSERT_TRUE(ipc_test_client::wait_until([&] { return !w.is_busy_saving && !w.folder_save.running(); }, 120000));
    ASSERT_TRUE(settle_window(w));
    EXPECT_TRUE(w.save_folder_use_current_settings);

    ASSERT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
    const auto light = [](QColor c) { return c.red() > 225 && c.green() > 225 && c.blue() > 225; };
    for (int i = 0; i < listed.size(); ++i) {
        const QString& photo = listed[i];
        SCOPED_TRACE(photo.toStdString());
        const QImage image(result_of(photo));
        ASSERT_EQ(image.size(), QSize(800, 600));
        // The backdrop's corner, keyed out, shows the run's white background through: light, never the black
        // one's dark.
        const QColor corner = image.pixelColor(2, 2);
        EXPECT_GT(corner.red(), 100) << corner.name().toStdString();
        // The run's polygon cuts its square out of the subject (a margin of 3 pixels left to the mask's edge): the
        // white background shows there, while the subject beside it keeps its colour.
        const QRect square(int(cut.x() * 800) + 3, int(cut.y() * 600) + 3, int(cut.width() * 800) - 6,
                           int(cut.height() * 600) - 6);
        int uncut = 0;
        for (int y = square.top(); y <= square.bottom(); y += 3)
            for (int x = square.left(); x <= square.right(); x += 3) uncut += light(image.pixelColor(x, y)) ? 0 : 1;
        EXPECT_EQ(uncut, 0) << "pixels of the polygon's square not cut";
        const kv_test::green_screen_photo made = kv_test::make_green_screen_photo(800, 600, false, unsigned(i + 1));
        QPoint beside;
        for (const QPoint by : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, 1)}) {
            beside = made.subject_centre + QPoint(by.x() * made.subject_radius_x, by.y() * made.subject_radius_y) / 2;
            if (std::none_of(made.holes.begin(), made.holes.end(),
                             [&](const QRect& hole) { return hole.adjusted(-4, -4, 4, 4).contains(beside); }))
                break;
        }
        EXPECT_FALSE(light(image.pixelColor(beside))) << image.pixelColor(beside).name().toStdString();
        // The peer photos' polygon keeps none of the backdrop there.
        const QPointF inside = peer_polygon.topLeft() + QPointF(0.05, 0.05);
        const QColor backdrop = image.pixelColor(int(inside.x() * 800), int(inside.y() * 600));
        EXPECT_GT(backdrop.red(), 100) << backdrop.name().toStdString();
        EXPECT_EQ(QFileInfo::exists(file_names::brush_path(photo)), photo == listed[0]);
    }
}

// ---- Work under way while the peer opens another photo ----

// Prompts answered from the script, after `during` has run inside the prompt's own wait.
class prompts_with_a_moment : public kv_test::scripted_prompts {
public:
    std::function<void()> during;
    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>& show) override {
        if (during) std::exchange(during, nullptr)();
        return scripted_prompts::ask(request, show);
    }
};

// Photo A with two more photos of its folder (one that the decoder program reads), and photo B of another folder,
// of another size, whose brush file holds a Shrink Mask rectangle of its own.
class work_under_way : public folder_run_with_peer {
protected:
    QString a, a2, c, b, b2;
    QRectF b_rect;
    void make_photos(MainWindow& w) {
        a = shoot + QStringLiteral("/IMG_0001.png");
        a2 = shoot + QStringLiteral("/IMG_0002.png");
        c = shoot + QStringLiteral("/IMG_0003.bmp");
        b = other + QStringLiteral("/OTHER_0001.png");
        b2 = other + QStringLiteral("/OTHER_0002.png");
        ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240, false, 1).image.save(a, "PNG"));
        ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240, false, 2).image.save(a2, "PNG"));
        ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240, false, 3).image.save(c, "BMP"));
        ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150, false, 4).image.save(b, "PNG"));
        ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150, false, 5).image.save(b2, "PNG"));
        open(w, b);
        w.cb_shrink_mask->setChecked(true);
        w.shrink_rect = QRectF(20, 10, 120, 100);
        w.settings_changed = true;
        ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
        open(w, a);
        open(w, b);
        b_rect = w.shrink_rect;
        ASSERT_EQ(b_rect, QRectF(20, 10, 120, 100));
        open(w, a);
        ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
    }
    void open(MainWindow& w, const QString& photo) {
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}}).isValid());
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.image_input_path, photo);
    }
    /// The peer's LoadFiles of B, taken in by the window and due at its next event pass, or (sent from inside a
    /// wait) handled or held there; its id.
    qint32 load_b_now(MainWindow& w, bool inside_a_wait) {
        if (inside_a_wait) {
            const qint32 id = client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}});
            EXPECT_TRUE(ipc_test_client::wait_until(
                [&] { return logged_containing(QStringLiteral("Holding command 'LoadFiles'")) || w.photo_path == b; },
                10000));
            return id;
        }
        w.ipc_server.pause();
        const qint32 id = client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}});
        EXPECT_TRUE(ipc_test_client::wait_until([&] { return w.ipc_server.queued_commands() == 1; }, 10000));
        w.ipc_server.resume();
        return id;
    }
    /// A command's frame under an id of its own (the peer's numbering goes on from there), for several in one write.
    QByteArray raw_command(const QString& command, const QVariantMap& arguments, qint32& id) {
        id = next_raw_id++;
        return ipc_test_client::command_frame(id, command, arguments);
    }
    qint32 next_raw_id = 9001;
    /// The peer's LoadFiles of photo, sent from inside work that waits, and held there; its id.
    qint32 hold_load_of(const QString& photo) {
        const qint32 id = client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}});
        EXPECT_TRUE(ipc_test_client::wait_until(
            [&] { return logged_containing(QStringLiteral("Holding command 'LoadFiles' (%1)").arg(id)); }, 10000));
        return id;
    }
    /// Runs inside from the first event pass of an update of the output view that asks between its steps: work under
    /// way that waits with events and leaves the photo as it is. The output view is shown.
    void inside_an_update(MainWindow& w, const std::function<void()>& inside) {
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            ran = true;
            EXPECT_GT(kv::event_wait::depth(), 0);
            inside();
        });
        w.fader_mask_blur->set_value(w.fader_mask_blur->value() + 2.0f, true);
        EXPECT_TRUE(ran) << "the update asked nothing between its steps";
    }
    static QStringList brush_files(const QString& dir) {
        return QDir(dir).entryList({QStringLiteral("*.brush")}, QDir::Files | QDir::Hidden);
    }
    widget_thumbnail* thumbnail_of(MainWindow& w, const QString& photo) {
        for (widget_thumbnail* t : w.findChildren<widget_thumbnail*>())
            if (t->photo_path == photo) return t;
        ADD_FAILURE() << "no thumbnail for " << photo.toStdString();
        return nullptr;
    }
    static int background_type_in(const QString& brush) {
        brush_file::plane planes[2];
        brush_packet::brush_settings settings;
        brush_file::load(brush, QSize(), planes[0], planes[1], settings);
        return settings.background_type;
    }
};

// Work that waits with events (Reset's question, a save's passes, an automatic save, the read of a photo the
// decoder program decodes, an update's asks, the metadata tool writing a brush file's settings) while the peer's
// LoadFiles of a photo of another folder comes in: the work ends on the photo it began with, and the LoadFiles is
// held, runs after it, and is answered then.
TEST_F(work_under_way, ends_on_its_own_photo_and_a_load_files_that_came_meanwhile_runs_after_it) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    record_saved(w);
    // A's result as a save of A alone writes it.
    ASSERT_NO_FATAL_FAILURE(open(w, a));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(saved.size(), 1);
    const QString a_result = saved[0];
    const QImage a_pixels(a_result);
    ASSERT_FALSE(a_pixels.isNull());
    ASSERT_TRUE(QFile::remove(a_result));
    // The one result of the work is A's, in name and pixels.
    const auto a_saved_alone = [&] {
        ASSERT_EQ(saved.size(), 1) << saved.join('\n').toStdString();
        EXPECT_EQ(QFileInfo(saved[0]).fileName(), QFileInfo(a_result).fileName());
        EXPECT_EQ(QImage(saved[0]), a_pixels);
    };
    struct row {
        const char* work;
        bool asks;                      ///< the LoadFiles comes while the work's question is open
        std::function<void()> prepare;  ///< with A shown
        std::function<void()> start;    ///< the user's action, at the event loop's own level
        QString ends_on;                ///< the photo the work leaves shown
        std::function<void()> check;    ///< what the work did, on its own photo
    };
    const std::vector<row> rows = {
        {"a single save (Ctrl+S)", false, [] {}, [&] { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); }, a,
         a_saved_alone},
        {"an automatic save as the next photo is opened", false, [&] { w.cb_auto_save->setChecked(true); },
         [&] { QTest::mouseClick(w.b_photo_next, Qt::LeftButton); }, a2,
         [&] {
             w.cb_auto_save->setChecked(false);
             a_saved_alone();
         }},
        {"the read of a photo the decoder program decodes", false, [] {},
         [&] {
             if (widget_thumbnail* t = thumbnail_of(w, c)) QTest::mouseClick(t, Qt::LeftButton);
         },
         c, [&] { EXPECT_EQ(w.image_input.width(), 320); }},
        {"an update, asking between its steps", false, [&] { w.switch_view_mode(4); },
         [&] { w.fader_mask_blur->set_value(w.fader_mask_blur->value() + 2.0f, true); }, a,
         [&] {
             // The picture shown is the whole one of A's update.
             const QImage shown = static_cast<const QImage&>(w.image_output_composed).copy();
             w.update_images();
             EXPECT_EQ(static_cast<const QImage&>(w.image_output_composed), shown);
             EXPECT_EQ(w.working_photo().width(), 320);
         }},
        {"the metadata tool writing the settings of the photo left", false,
         [&] {
             QTest::mouseClick(w.b_background_white, Qt::LeftButton);
             ASSERT_TRUE(settle_window(w));
         },
         [&] {
             if (widget_thumbnail* t = thumbnail_of(w, a2)) QTest::mouseClick(t, Qt::LeftButton);
         },
         a2, [&] { EXPECT_EQ(background_type_in(file_names::brush_path(a)), 1); }},
        {"Reset's question, answered No", true, [&] { prompts.button(QMessageBox::No); },
         [&] { QTest::mouseClick(w.b_reset, Qt::LeftButton); }, QString(),
         [&] {
             EXPECT_EQ(brush_files(shoot).size(), 1);
             EXPECT_EQ(brush_files(other).size(), 1);
         }},
        {"Reset's question, answered Yes", true, [&] { prompts.button(QMessageBox::Yes); },
         [&] { QTest::mouseClick(w.b_reset, Qt::LeftButton); }, QString(),
         [&] {
             // The brush files of the folder the question named go, those of the peer's folder stay.
             EXPECT_TRUE(brush_files(shoot).isEmpty()) << brush_files(shoot).join(' ').toStdString();
             EXPECT_EQ(brush_files(other), QStringList{QStringLiteral("OTHER_0001.brush")});
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.work);
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        r.prepare();
        ASSERT_TRUE(settle_window(w));
        saved.clear();
        clear_log();
        prompts_with_a_moment moment;
        qint32 id = 0;
        if (r.asks) {
            moment.answers = std::move(prompts.answers);
            moment.during = [&] { id = load_b_now(w, true); };
        } else {
            id = load_b_now(w, false);
        }
        r.start();
        const qint64 returned_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // The command came in while the work waited, and waited for it.
        EXPECT_TRUE(logged_containing(QStringLiteral("Holding command 'LoadFiles'")));
        EXPECT_EQ(w.photo_path, r.ends_on);
        r.check();

        // Then the LoadFiles runs, and is answered.
        const std::optional<ipc_frame_record> answer = client.wait_for_reply(id, 20000);
        ASSERT_TRUE(answer.has_value());
        EXPECT_GE(answer->arrival_ns, returned_ns);
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_input_path, b);
        EXPECT_EQ(w.image_input.width(), 200);
        EXPECT_EQ(w.shrink_rect, b_rect);
        for (const QString& result : saved)
            EXPECT_FALSE(QFileInfo(result).fileName().startsWith("OTHER")) << result.toStdString();
    }
}

// Opens the settings dialog with the Settings button and runs inside from the dialog's own wait, then closes it
// unapplied.
void inside_the_settings_dialog(MainWindow& w, const std::function<void()>& inside) {
    bool ran = false;
    auto* timer = new QTimer(&w);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &w, [&, timer] {
        for (dz_dialog_settings* d : w.findChildren<dz_dialog_settings*>()) {
            if (!d->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            ran = true;
            inside();
            d->reject();
            return;
        }
    });
    timer->start();
    QTest::mouseClick(w.b_settings, Qt::LeftButton);
    EXPECT_TRUE(ran) << "the settings dialog did not show";
}

// Files as they are when kept, put back so on request: a row that acted on them wrongly leaves the next one its files.
class kept_files {
public:
    explicit kept_files(const QStringList& files) {
        for (const QString& file : files) {
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            bytes_[file] = f.readAll();
        }
    }
    void put_back() const {
        for (const auto& [file, bytes] : bytes_) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes) continue;
            f.close();
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << file.toStdString();
        }
    }

private:
    std::map<QString, QByteArray> bytes_;
};

// A click made on A while work under way waits (an update of A's output view, asking between its steps), with the
// peer's LoadFiles of B held by that work: whichever of the two was asked first, the click acts on A, the photo it was
// made on, or not at all. B, its brush file and its result are never deleted, reset, stepped from or replaced by a
// photo of A's folder; a click that finds B in A's place is named in the log with both photos and asks nothing.
TEST_F(work_under_way, a_held_click_acts_on_the_photo_it_was_made_on_or_not_at_all) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    record_saved(w);
    // A result of B's and of A's, as single saves write them.
    for (const QString& photo : {b, a}) {
        ASSERT_NO_FATAL_FAILURE(open(w, photo));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(settle_window(w));
    }
    ASSERT_EQ(saved.size(), 2);
    const QString b_result = saved[0], a_result = saved[1];
    const QStringList b_files{b, file_names::brush_path(b), b_result};
    const QStringList a_files{a, file_names::brush_path(a), a_result};
    // Each row starts from these files as they are now.
    const kept_files kept(a_files + b_files);
    ASSERT_FALSE(HasFailure());
    struct row {
        const char* click;
        bool load_files_first;  ///< the LoadFiles was held before the click came
        std::function<void()> click_it;
        bool acts_on_a;  ///< the click was held first: it runs on A, and deletes it
    };
    const std::vector<row> rows = {
        {"Delete, answered Yes", true, [&] { QTest::mouseClick(w.b_delete, Qt::LeftButton); }, false},
        {"Reset, answered Yes", true, [&] { QTest::mouseClick(w.b_reset, Qt::LeftButton); }, false},
        {"the step to the next photo (Ctrl+Right)", true,
         [&] { QTest::keyClick(&w, Qt::Key_Right, Qt::ControlModifier); }, false},
        {"the click on A2's thumbnail", true,
         [&] {
             if (widget_thumbnail* t = thumbnail_of(w, a2)) QTest::mouseClick(t, Qt::LeftButton);
         },
         false},
        {"Delete, answered Yes, clicked before the LoadFiles came", false,
         [&] { QTest::mouseClick(w.b_delete, Qt::LeftButton); }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.click);
        ASSERT_NO_FATAL_FAILURE(kept.put_back());
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        w.switch_view_mode(4);
        ASSERT_TRUE(settle_window(w));
        clear_log();
        prompts.asked.clear();
        prompts.answers.clear();
        prompts.button(QMessageBox::Yes);
        qint32 id = 0;
        inside_an_update(w, [&] {
            if (r.load_files_first) id = hold_load_of(b);
            r.click_it();
            if (!r.load_files_first) id = hold_load_of(b);
        });
        ASSERT_TRUE(client.wait_for_reply(id, 20000).has_value());
        ASSERT_TRUE(settle_window(w));

        EXPECT_EQ(w.image_input_path, b);
        for (const QString& file : b_files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_EQ(brush_files(other), QStringList{QStringLiteral("OTHER_0001.brush")});
        if (r.acts_on_a) {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Delete image?"));
            for (const QString& file : a_files) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
        } else {
            EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
            for (const QString& file : a_files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
            EXPECT_TRUE(logged_containing(
                QStringLiteral(" dropped: it was asked on '%1', and '%2' was opened since.").arg(a, b)))
                << log_lines.join('\n').toStdString();
        }
    }
}

// The window's own input as the window system hands it over, each click and key with the time the user made it on the
// steady clock, as `user_click` stamps it: the input of every test the process runs is on that one clock (the window
// keeps the offset it learnt from earlier input, so a clock begun anew would make its input seem made earlier), and
// the window gets it as promptly as a hand's.
class input_made_then {
public:
    explicit input_made_then(MainWindow& w) : w_(w) {
        // A move of the pointer, handled as it is made.
        const QPoint over_view = w.view->mapTo(&w, w.view->rect().center());
        qt_handleMouseEvent(w.windowHandle(), over_view, w.windowHandle()->mapToGlobal(over_view), Qt::NoButton,
                            Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, now());
    }
    /// The clock's time now, in milliseconds, as the window system's stamps wrap.
    int now() const { return int(std::uint32_t(kv::input_moment::now_ms())); }
    /// How many milliseconds later than its stamp the window takes input stamped from now on to be made: the difference
    /// of the clocks it has learnt (0 when some input came in the millisecond it was stamped; less after input stamped
    /// ahead of the clock, as a stroke's last events are). Input to come, stamped no later than it is handed over, can
    /// only bring it down to 0, when it is above. Read off a move of the pointer, stamped now and handled as made.
    std::int64_t carried_over_late() const {
        struct made_of_move : QObject {
            std::optional<std::int64_t> made;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::MouseMove) made = kv::input_moment::of_input_handled();
                return false;
            }
        } reader;
        QWindow* window = w_.windowHandle();
        window->installEventFilter(&reader);
        // A move to where the pointer is already is no event.
        const QPoint over_view = w_.view->mapTo(&w_, w_.view->rect().center()) + QPoint(++moves_ % 2, 0);
        const std::int64_t stamp = kv::input_moment::now_ms();
        qt_handleMouseEvent(window, over_view, window->mapToGlobal(over_view), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, int(std::uint32_t(stamp)));
        window->removeEventFilter(&reader);
        EXPECT_TRUE(reader.made.has_value());
        return reader.made.value_or(stamp) - stamp;
    }
    /// Where the widget's middle is in the window now.
    QPoint where(const QWidget* widget) const { return widget->mapTo(&w_, widget->rect().center()); }
    /// A left click at the window's point, pressed when made and let go a millisecond later.
    void click(QPoint at, int made) const {
        QWindow* window = w_.windowHandle();
        const QPointF global = window->mapToGlobal(at);
        qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, made);
        qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, made + 1);
    }
    /// Ctrl+Right as the window system hands a key to the shortcuts.
    void ctrl_right(int made) const {
        qt_sendShortcutOverrideEvent(&w_, ulong(made), Qt::Key_Right, Qt::ControlModifier, QString(), false, 1);
    }

private:
    MainWindow& w_;
    mutable int moves_ = 0;
};

// Ctrl+S on A; while the save waits, a photo comes in that the user did not ask for and is held by the save: a newcomer
// in the watched folder, or the peer's LoadFiles of B. A click or key is made on A then, and taken only once that photo
// is in place: after the work that opened it, or in the event pass that follows the command's reply, where the window
// system hands over the input it held. It was made on A, and acts on that photo never: it is dropped with the log line
// that names both photos, and nothing is asked, deleted, reset, stepped or saved. A LoadFiles of A itself brings no
// other photo: a Delete made on A then asks over A. A click made once the photo is shown acts on it; the user's own
// quick steps, thumbnail clicks and Deletes, each made while the previous one was at work, all count.
TEST_F(work_under_way, a_click_or_key_made_on_a_never_acts_on_a_photo_that_came_in_unasked_before_it_was_taken) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    record_saved(w);
    const input_made_then input(w);
    // Each row starts from B's folder as it is now.
    const kept_files b_folder({b, b2, file_names::brush_path(b)});
    ASSERT_FALSE(HasFailure());
    const QString spare = folder.path() + QStringLiteral("/spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    struct taken_late {
        const char* what;
        /// Made on A while the save waits: sets take_it, which hands it over once the other photo is in place.
        std::function<void(int made)> make;
    };
    std::function<void()> take_it;
    const auto click_on = [&](QWidget* target) {
        return [&, target](int made) {
            const QPoint at = input.where(target);
            take_it = [&, at, made] { input.click(at, made); };
        };
    };
    const std::vector<taken_late> inputs = {
        {"Delete", click_on(w.b_delete)},
        {"Reset", click_on(w.b_reset)},
        {"the step button", click_on(w.b_photo_next)},
        {"Ctrl+Right", [&](int made) { take_it = [&, made] { input.ctrl_right(made); }; }},
        {"A2's thumbnail",
         [&](int made) {
             widget_thumbnail* t = thumbnail_of(w, a2);
             ASSERT_TRUE(t);
             const QPoint at = input.where(t);
             take_it = [&, at, made] { input.click(at, made); };
         }},
        {"Save folder", click_on(w.b_save_folder)},
    };
    enum class comes { newcomer, load_b, load_a };
    enum class taken { after_the_work, after_the_reply };
    struct arrival {
        const char* what;
        comes how;
        taken when;
        bool every_input;  ///< each input of the list, else Delete alone
    };
    // B's rows come last: the photo after them is B.
    const arrival arrivals[] = {
        {"a newcomer, taken after its pass", comes::newcomer, taken::after_the_work, true},
        {"the peer's LoadFiles of A, taken in the pass after its reply", comes::load_a, taken::after_the_reply, false},
        {"the peer's LoadFiles of A, taken after it", comes::load_a, taken::after_the_work, false},
        {"the peer's LoadFiles of B, taken in the pass after its reply", comes::load_b, taken::after_the_reply, true},
    };
    int row = 0;
    for (const arrival& r : arrivals) {
        for (const taken_late& in : inputs) {
            if (!r.every_input && &in != &inputs.front()) continue;
            SCOPED_TRACE(std::string(r.what) + ", " + in.what);
            ASSERT_NO_FATAL_FAILURE(b_folder.put_back());
            ASSERT_NO_FATAL_FAILURE(open(w, a));
            const bool newcomer = r.how == comes::newcomer;
            QString came = r.how == comes::load_a ? a : b;
            QString landing;
            if (newcomer) {
                came = shoot + QStringLiteral("/IMG_%1.png").arg(100 + row, 4, 10, QLatin1Char('0'));
                landing = spare + QLatin1Char('/') + QFileInfo(came).fileName();
                ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150, false, 7).image.save(landing, "PNG"));
            }
            ++row;
            ASSERT_TRUE(settle_window(w));
            saved.clear();
            clear_log();
            prompts.asked.clear();
            prompts.answers.clear();
            // Made on A and acting on A, Delete is answered No.
            const bool acts = came == a;
            prompts.button(acts ? QMessageBox::No : QMessageBox::Yes);
            const QStringList brush_files_before = brush_files(shoot) + brush_files(other);
            // The held input, handed over inside a wait of the work that put the photo in place, from the next event
            // pass: it finds that photo in place. Not at all once the row has ended.
            bool taken_inside = false;
            QObject this_row;
            const auto hand_over = [&] {
                QMetaObject::invokeMethod(
                    &this_row,
                    [&] {
                        taken_inside = kv::event_wait::depth() > 0 && w.image_input_path == came;
                        take_it();
                    },
                    Qt::QueuedConnection);
            };
            const auto reset = qScopeGuard([&] { on_gui_line = nullptr; });
            qint32 id = 0;
            bool made = false;
            QTimer::singleShot(0, &w, [&] {
                ASSERT_GT(kv::event_wait::depth(), 0);
                if (newcomer) {
                    // The camera's file lands whole, and the folder watch tells the window.
                    ASSERT_TRUE(QFile::rename(landing, came));
                    w.newcomer_detector();
                } else {
                    id = hold_load_of(came);
                    const QString replied = QStringLiteral("Sending reply for command 'LoadFiles' (%1).").arg(id);
                    if (r.when == taken::after_the_reply)
                        on_gui_line = [&, replied](const QString& line) {
                            if (!line.endsWith(replied)) return;
                            on_gui_line = nullptr;
                            hand_over();
                        };
                }
                in.make(input.now());
                made = true;
            });
            QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(made) << "the save did not wait";
            if (!newcomer) {
                ASSERT_TRUE(client.wait_for_reply(id, 20000).has_value());
            }
            ASSERT_TRUE(settle_until([&] { return w.image_input_path == came; }));
            ASSERT_TRUE(settle_window(w));
            if (r.when == taken::after_the_work)
                take_it();
            else
                EXPECT_TRUE(taken_inside) << "the input was not taken in a wait after the photo was put in place";
            ASSERT_TRUE(settle_window(w));

            EXPECT_EQ(w.image_input_path, came);
            EXPECT_TRUE(QFile::exists(came));
            // Ctrl+S's result alone.
            EXPECT_EQ(saved.size(), 1) << saved.join('\n').toStdString();
            EXPECT_EQ(brush_files(shoot) + brush_files(other), brush_files_before);
            if (acts) {
                EXPECT_EQ(prompts.asked.size(), 1u);
                for (const kv::prompt_request& asked : prompts.asked)
                    EXPECT_EQ(asked.title, QStringLiteral("Delete image?"));
                EXPECT_FALSE(logged_containing(QStringLiteral(" dropped: "))) << log_lines.join('\n').toStdString();
            } else {
                EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
                EXPECT_TRUE(logged_containing(
                    QStringLiteral(" dropped: it was asked on '%1', and '%2' was opened since.").arg(a, came)))
                    << log_lines.join('\n').toStdString();
            }
        }
    }

    // Made once B is shown, Delete asks over B (answered No).
    prompts.asked.clear();
    prompts.answers.clear();
    prompts.button(QMessageBox::No);
    input.click(input.where(w.b_delete), input.now());
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Delete image?"));
    EXPECT_TRUE(QFile::exists(b));

    // The user's own: a step, a thumbnail click and a Delete made while the previous one was at work each act on
    // the photo that one put in place.
    struct own {
        const char* what;
        std::function<void()> twice;
        QString ends_on;
    };
    const std::vector<own> owns = {
        {"two quick Ctrl+Right",
         [&] {
             const int made = input.now();
             input.ctrl_right(made);
             input.ctrl_right(made + 2);
         },
         c},
        {"two quick thumbnail clicks",
         [&] {
             const int made = input.now();
             widget_thumbnail* first = thumbnail_of(w, a2);
             ASSERT_TRUE(first);
             input.click(input.where(first), made);
             widget_thumbnail* second = thumbnail_of(w, c);
             ASSERT_TRUE(second);
             input.click(input.where(second), made + 2);
         },
         c},
        {"two quick Deletes answered Yes",
         [&] {
             prompts.button(QMessageBox::Yes).button(QMessageBox::Yes);
             const int made = input.now();
             input.click(input.where(w.b_delete), made);
             input.click(input.where(w.b_delete), made + 2);
         },
         c},
    };
    for (const own& o : owns) {
        SCOPED_TRACE(o.what);
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        clear_log();
        prompts.asked.clear();
        prompts.answers.clear();
        o.twice();
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_input_path, o.ends_on);
        EXPECT_FALSE(logged_containing(QStringLiteral(" dropped: "))) << log_lines.join('\n').toStdString();
    }
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(a2));
}

// A save writes where the output folder pointed when it was asked, with the settings of then, whatever the peer's
// SetPath says while it waits to start or works: SaveBeforeFolderChange or ExportAllInFolder with a SetPath in the
// same write, and Ctrl+S with a SetPath that its event passes answer.
TEST_F(work_under_way, a_save_writes_into_the_folder_in_force_when_it_was_asked) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    const QString later = folder.path() + QStringLiteral("/later");
    ASSERT_TRUE(QDir().mkpath(later));
    // The SetPath of the other folder, written after the save was asked.
    qint32 set_id = 0;
    const auto set_later = [&] {
        return raw_command(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", later}},
                           set_id);
    };
    record_saved(w);
    struct row {
        const char* save;
        std::function<void()> ask;  ///< asks for the save, and for the other folder after it
        int results;
    };
    const auto ask_save_before = [&] {
        w.cb_auto_save->setChecked(true);
        qint32 id = 0;
        const QByteArray frames = raw_command(QStringLiteral("SaveBeforeFolderChange"), {}, id) + set_later();
        ASSERT_EQ(client.send_raw(frames), frames.size());
        const std::optional<ipc_frame_record> asked = client.wait_for_reply(id);
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->value, QVariant(true));
        ASSERT_TRUE(client.wait_for_reply(set_id).has_value());
    };
    const std::vector<row> rows = {
        {"SaveBeforeFolderChange, then SetPath in the same write", ask_save_before, 1},
        {"SaveBeforeFolderChange, then SetPath in the same write, while the settings dialog is open",
         [&] { inside_the_settings_dialog(w, ask_save_before); }, 1},
        {"ExportAllInFolder, then SetPath in the same write",
         [&] {
             qint32 id = 0;
             const QByteArray frames =
                 raw_command(QStringLiteral("DoAction"),
                             {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}}, id) +
                 set_later();
             ASSERT_EQ(client.send_raw(frames), frames.size());
         },
         3},
        {"Ctrl+S, with a SetPath answered in its event passes",
         [&] {
             w.ipc_server.pause();
             client.send_raw(set_later());
             ASSERT_TRUE(ipc_test_client::wait_until([&] { return w.ipc_server.queued_commands() == 1; }, 10000));
             w.ipc_server.resume();
             QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
         },
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.save);
        ASSERT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        ASSERT_TRUE(settle_window(w));
        saved.clear();
        r.ask();
        ASSERT_TRUE(client.wait_for_reply(set_id, 20000).has_value());
        ASSERT_TRUE(ipc_test_client::wait_until(
            [&] { return saved.size() >= r.results && query(QStringLiteral("IsBusy")) == QVariant(false); }, 60000));
        ASSERT_TRUE(settle_window(w));
        w.cb_auto_save->setChecked(false);
        EXPECT_EQ(saved.size(), r.results) << saved.join('\n').toStdString();
        for (const QString& result : saved) {
            EXPECT_EQ(QFileInfo(result).absolutePath(), out) << result.toStdString();
            EXPECT_TRUE(QFile::exists(result)) << result.toStdString();
        }
        EXPECT_TRUE(QDir(later).entryList(QDir::Files).isEmpty()) << QDir(later).entryList().join(' ').toStdString();
        // The folder set last is the one in force for what comes next.
        EXPECT_EQ(w.path_save, later + QLatin1Char('/'));
        for (const QString& result : saved) QFile::remove(result);
    }
}

// IsBusy asked in the same write as ExportAllInFolder says true, also while the run waits for the settings dialog to
// close, and stays true until the run has written every result.
TEST_F(work_under_way, a_folder_run_is_busy_from_its_asking_until_its_end) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    ASSERT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    record_saved(w);
    for (const bool dialog_open : {false, true}) {
        SCOPED_TRACE(dialog_open ? "the settings dialog open" : "nothing open");
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        ASSERT_TRUE(settle_window(w));
        saved.clear();
        QVariant busy_at_asking, busy_in_the_dialog;
        const auto ask = [&] {
            qint32 export_id = 0, busy_id = 0;
            const QByteArray asked =
                raw_command(QStringLiteral("DoAction"), {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}},
                            export_id) +
                raw_command(QStringLiteral("Query"), {{QStringLiteral("Value"), QStringLiteral("IsBusy")}}, busy_id);
            ASSERT_EQ(client.send_raw(asked), asked.size());
            const std::optional<ipc_frame_record> busy = client.wait_for_reply(busy_id, 10000);
            ASSERT_TRUE(busy.has_value());
            busy_at_asking = busy->value;
        };
        if (dialog_open) {
            inside_the_settings_dialog(w, [&] {
                ask();
                // The run waits for the dialog.
                busy_in_the_dialog = query(QStringLiteral("IsBusy"));
                EXPECT_TRUE(saved.isEmpty());
            });
            EXPECT_EQ(busy_in_the_dialog, QVariant(true));
        } else {
            ask();
        }
        EXPECT_EQ(busy_at_asking, QVariant(true));
        // Busy until the last result is announced.
        ASSERT_TRUE(ipc_test_client::wait_until(
            [&] {
                const QVariant busy = query(QStringLiteral("IsBusy"));
                EXPECT_TRUE(busy == QVariant(true) || saved.size() == 3) << saved.size();
                return busy == QVariant(false);
            },
            60000));
        EXPECT_EQ(saved.size(), 3) << saved.join('\n').toStdString();
        for (const QString& result : saved) QFile::remove(result);
    }
}

// A peer whose LoadFiles is held by an open settings dialog connects again: the new connection drops that LoadFiles
// and its hold, and the new peer's Query, SetPath and DoAction are answered at once, while the dialog stays open.
TEST_F(work_under_way, a_peer_that_connects_again_while_its_load_files_is_held_is_answered_at_once) {
    MainWindow& w = open_station();
    ASSERT_NO_FATAL_FAILURE(make_photos(w));
    ASSERT_NO_FATAL_FAILURE(open(w, a));
    ASSERT_TRUE(settle_window(w));
    clear_log();
    ipc_test_client again;
    QVector<QVariant> answers;
    inside_the_settings_dialog(w, [&] {
        hold_load_of(b);
        client.disconnect_from_server();
        ASSERT_TRUE(again.connect_to(port));
        const QByteArray frames =
            ipc_test_client::command_frame(1, QStringLiteral("Query"),
                                           {{QStringLiteral("Value"), QStringLiteral("Version")}}) +
            ipc_test_client::command_frame(2, QStringLiteral("SetPath"),
                                           {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}) +
            ipc_test_client::command_frame(3, QStringLiteral("DoAction"),
                                           {{QStringLiteral("Name"), QStringLiteral("ActivateWindow")}});
        ASSERT_EQ(again.send_raw(frames), frames.size());
        for (const qint32 id : {1, 2, 3}) {
            const std::optional<ipc_frame_record> answer = again.wait_for_reply(id, 3000);
            ASSERT_TRUE(answer.has_value()) << "no answer to " << id << " while the dialog is open";
            answers << answer->value;
        }
        EXPECT_EQ(w.path_save, out + QLatin1Char('/'));
    });
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0], QVariant(QStringLiteral("2.6.7")));
    // The old peer's LoadFiles went with it.
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, a);
    EXPECT_EQ(again.call(QStringLiteral("Query"), {{QStringLiteral("Value"), QStringLiteral("Version")}})->value,
              QVariant(QStringLiteral("2.6.7")));
}

// The window's close with Auto Save on, while it shows A: as "Save current image?" is open, a file is opened (the
// file-open event of C, beside A), a newcomer lands in their folder, and the peer sends SaveBeforeFolderChange (a save
// of A) and LoadFiles of B. Yes and No: the close ends on A, none of them opens its photo or writes a result, and each
// is dropped with a log line that names it (the LoadFiles among the peer's commands dropped at the quit, never
// answered); A's result is written once on Yes, never on No, and the close writes no brush file. Abort: the window
// stays on A while the box is open, and once it is gone they run in the order they came, as they would after any other
// work: C opens, the newcomer pass leaves C with its result, the save asked on A is dropped as A is no longer shown,
// and B opens last, answered.
TEST_F(work_under_way, what_comes_while_the_close_asks_waits_for_its_answer) {
    const QString a = shoot + QStringLiteral("/IMG_0001.png");
    const QString b = other + QStringLiteral("/OTHER_0001.png");
    const QString c = shoot + QStringLiteral("/IMG_0002.png");
    const QString spare = folder.path() + QStringLiteral("/spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    for (const QString& photo : {a, b, c})
        ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(photo, "PNG"));
    int row = 0;
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Abort}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : answer == QMessageBox::No ? "No" : "Abort");
        // A window of its own for each answer: the one before has closed.
        client.disconnect_from_server();
        window.reset();
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        MainWindow& w = open_station();
        action(QStringLiteral("EnableAutoMode"));
        ASSERT_TRUE(w.cb_auto_save->isChecked());
        ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
        ASSERT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
        ASSERT_NO_FATAL_FAILURE(open(w, a));
        saved.clear();
        record_saved(w);
        clear_log();
        const QString newcomer = shoot + QStringLiteral("/IMG_%1.png").arg(100 + row++, 4, 10, QLatin1Char('0'));
        const QString landing = spare + QLatin1Char('/') + QFileInfo(newcomer).fileName();
        ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 7).image.save(landing, "PNG"));
        kv_test::landed_files landed(out);
        ASSERT_TRUE(landed.watching());

        prompts_with_a_moment moment;
        moment.button(answer);
        qint32 id = 0;
        moment.during = [&] {
            QFileOpenEvent opened(c);
            QCoreApplication::sendEvent(&w, &opened);
            // The camera's file lands whole, and the folder watch tells the window.
            ASSERT_TRUE(QFile::rename(landing, newcomer));
            w.newcomer_detector();
            EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true));
            id = hold_load_of(b);
        };
        w.windowHandle()->close();
        ASSERT_EQ(moment.asked.size(), 1u);
        EXPECT_EQ(moment.asked[0].title, QStringLiteral("Save current image?"));
        const auto answered = [&] {
            for (const ipc_frame_record& f : client.frames())
                if (f.is_reply() && f.id == id) return true;
            return false;
        };
        if (answer == QMessageBox::Abort) {
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.image_input_path, a);
            ASSERT_TRUE(client.wait_for_reply(id, 20000).has_value());
            ASSERT_TRUE(settle_window(w));
            EXPECT_EQ(w.image_input_path, b);
            EXPECT_EQ(saved, QStringList{result_of(c)}) << saved.join(' ').toStdString();
            EXPECT_TRUE(
                logged(QStringLiteral("info: photo_change: SaveBeforeFolderChange dropped: it was asked on '%1', "
                                      "and '%2' was opened since.")
                           .arg(a, newcomer)))
                << log_lines.join('\n').toStdString();
            EXPECT_EQ(landed.starting_with(QStringLiteral("IMG_0001_")), 0);
            continue;
        }
        EXPECT_FALSE(w.isVisible());
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_input_path, a);
        EXPECT_EQ(landed.starting_with(QStringLiteral("IMG_0001_")), answer == QMessageBox::Yes ? 1 : 0);
        EXPECT_EQ(landed.counts().size(), answer == QMessageBox::Yes ? 1u : 0u);
        EXPECT_TRUE(brush_files(shoot).isEmpty()) << brush_files(shoot).join(' ').toStdString();
        EXPECT_FALSE(answered());
        const QString why =
            QStringLiteral(" dropped: it was asked while the window was being closed, and the program quits.");
        for (const QString& what :
             {QStringLiteral("the file-open event of ") + c, QStringLiteral("the newcomer pass"),
              QStringLiteral("SaveBeforeFolderChange"), QStringLiteral("the peer's held command")})
            EXPECT_TRUE(logged(QStringLiteral("info: photo_change: ") + what + why))
                << what.toStdString() << "\n"
                << log_lines.join('\n').toStdString();
        EXPECT_TRUE(logged_containing(QStringLiteral("Dropping 1 command(s) at the quit: 'LoadFiles' (%1).").arg(id)))
            << log_lines.join('\n').toStdString();
    }
}

// A folder run asked again while it is asked or under way joins it: the Save-folder button clicked twice before the
// run's first turn, the button's work while the peer's run is under way, and the peer's ExportAllInFolder with a
// SetPath to another folder while the button's run is under way. The button asks its question once at most, for the
// run that begins; each photo gets one result, in the folder in force at the first ask.
TEST_F(folder_run_with_peer, a_folder_run_asked_again_while_asked_or_under_way_joins_it) {
    enum class ask { button, button_work, peer };
    struct row {
        const char* name;
        ask first, again;
        bool under_way;  ///< asked again at the run's first announcement, or right after the first ask
    };
    const row table[] = {
        {"the button twice before the first turn", ask::button, ask::button, false},
        {"the button while the peer's run is under way", ask::peer, ask::button_work, true},
        {"the peer with a SetPath while the button's run is under way", ask::button, ask::peer, true},
    };
    MainWindow& w = open_station();
    const QString later = folder.path() + QStringLiteral("/later");
    ASSERT_TRUE(QDir().mkpath(later));
    const QStringList listed = shoot_photos(6);
    ASSERT_FALSE(HasFailure());
    record_saved(w);
    std::function<void()> at_first_announcement;
    const auto announce = w.on_image_saved;
    w.on_image_saved = [&, announce](const QString& path) {
        announce(path);
        if (saved.size() == 1 && at_first_announcement)
            QTimer::singleShot(0, &w, std::exchange(at_first_announcement, nullptr));
    };
    const auto ask_now = [&](ask a) {
        if (a == ask::button) {
            user_click(w.b_save_folder);
        } else if (a == ask::button_work) {
            // The button's work as the door runs it (a click made on a photo the run has left since is dropped
            // before it gets there).
            const photo_change::asked_work asked;
            w.save_folder_clicked();
        } else {
            const QByteArray frames =
                ipc_test_client::command_frame(9001, QStringLiteral("DoAction"),
                                               {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}}) +
                ipc_test_client::command_frame(9002, QStringLiteral("SetPath"),
                                               {{QStringLiteral("Name"), "ExportLocation"}, {"Value", later}});
            EXPECT_EQ(client.send_raw(frames), frames.size());
        }
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(begin_with_a_brush_file(w, listed[0]));
        ask_now(r.first);
        if (r.under_way)
            at_first_announcement = [&] { ask_now(r.again); };
        else
            ask_now(r.again);
        ASSERT_TRUE(settle_until([&] { return saved.size() >= listed.size() && !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        EXPECT_FALSE(at_first_announcement) << "the run ended before its first announcement";
        EXPECT_TRUE(logged_containing(QStringLiteral("joins the folder run asked before")));
        EXPECT_EQ(prompts.asked.size(), r.first == ask::button ? 1u : 0u);
        EXPECT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
        for (const QString& photo : listed) {
            EXPECT_EQ(results_in_out(photo), 1) << photo.toStdString();
        }
        EXPECT_TRUE(QDir(later).isEmpty());
        for (const QString& result : saved) QFile::remove(result);
        if (HasFailure()) return;
    }
}

// A folder run asked again in its last turn, as it announces its last result: the peer's ExportAllInFolder sent the
// moment the last photo is announced, or the Save-folder button clicked then and taken once the run has put its first
// photo back (a click the window system held while the turn worked). Both come while the run is under way: the peer's
// joins it, the click meets the run's saving dialog, and neither asks "Use current settings or settings from brush
// files?" or saves a photo again. The button clicked once a run has ended asks, and its run saves every photo again;
// its answer "Current settings" holds for the runs after it, which with the window's last photos kept in memory take
// their first photo back without reading a file: nothing in their last turn waits with events after the last
// announcement.
TEST_F(folder_run_with_peer, a_folder_run_asked_in_its_last_turn_is_the_run_under_way) {
    enum class ask { peer, button };
    struct row {
        const char* name;
        ask by;
        bool once_ended;  ///< asked once the run has ended instead of at its last announcement
    };
    const row table[] = {
        {"Save folder clicked once the run has ended", ask::button, true},
        {"the peer's ExportAllInFolder at the last announcement", ask::peer, false},
        {"Save folder clicked at the last announcement", ask::button, false},
    };
    MainWindow& w = open_station();
    w.images_buffer.limit = 64 * 1048576;
    const QStringList listed = shoot_photos(6);
    ASSERT_FALSE(HasFailure());
    const input_made_then input(w);
    record_saved(w);
    qint32 export_id = 9000;
    // Clicks Save folder from the event loop once the window shows the run's first photo again.
    bool clicked = false;
    std::function<void()> click_once_back = [&] {
        if (w.image_input_path != listed[0]) {
            QTimer::singleShot(0, &w, click_once_back);
            return;
        }
        input.click(input.where(w.b_save_folder), input.now());
        clicked = true;
    };
    const auto ask_again = [&](ask by) {
        if (by == ask::peer)
            client.write_now(
                ipc_test_client::command_frame(++export_id, QStringLiteral("DoAction"),
                                               {{QStringLiteral("Name"), QStringLiteral("ExportAllInFolder")}}));
        else
            QTimer::singleShot(0, &w, click_once_back);
    };
    const auto announce = w.on_image_saved;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(begin_with_a_brush_file(w, listed[0]));
        bool asked_again = false;
        clicked = false;
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            if (r.once_ended || saved.size() != listed.size() || std::exchange(asked_again, true)) return;
            ask_again(r.by);
        };
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(settle_until([&] { return saved.size() >= listed.size() && !w.is_busy(); }));
        if (r.by == ask::peer) {
            ASSERT_TRUE(client.wait_for_reply(export_id, 20000).has_value());
        }
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_input_path, listed[0]);
        if (r.once_ended) {
            ask_again(r.by);
            ASSERT_TRUE(settle_until([&] { return saved.size() >= 2 * listed.size() && !w.is_busy(); }));
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Use current settings or settings from brush files?"));
            EXPECT_EQ(saved.size(), 2 * listed.size()) << saved.join('\n').toStdString();
        } else {
            EXPECT_TRUE(asked_again);
            EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
            EXPECT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
            EXPECT_EQ(logged_containing(QStringLiteral("ExportAllInFolder joins the folder run asked before")),
                      r.by == ask::peer);
        }
        EXPECT_EQ(clicked, r.by == ask::button);
        for (const QString& photo : listed) EXPECT_FALSE(result_of(photo).isEmpty()) << photo.toStdString();
        for (const QString& result : saved) QFile::remove(result);
        w.on_image_saved = announce;
        if (HasFailure()) return;
    }
}

// With Auto Save on and results saved when a photo is left, one window, a folder run of five photos a row, and what
// comes in the moment the run announces its first (or third) result. The peer's photo of another folder, or a newcomer
// in the run's folder, is saved as the run's next turn leaves it, with its own ImageSaved, into the output folder of
// then; the run ends on the last one. One the run saved beside itself counts as saved there: leaving it unchanged
// after the run (for a newcomer in its folder), a save asked before a folder change and the close write it no second
// time; a stroke on it after the run, and leaving it writes it again, with the stroke. The run's own photos are saved
// once each, by the run, also one the peer opened before the run announced it (its result being written, the next
// photo, one further on); one opened after its announcement is saved again as the run leaves it, as after the run.
// The start photo a complete run returns to is saved again when it is left after the run, as ever. The run's folder
// is watched for the whole run: a newcomer that comes into it while the peer's photo of another folder is shown between
// two turns, or as the run announces its last result and then ends on the peer's photo, is taken in once, and what
// comes into the run's folder after it is taken in too. Each result's landings in the output folder are counted, and
// its announcements.
TEST_F(folder_run_with_peer, a_photo_that_comes_in_during_a_run_is_saved_once_as_the_run_leaves_it) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(5);
    const QString spare = folder.path() + QStringLiteral("/spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, false);
    w.newcomer_quiet_ms = 0;
    action(QStringLiteral("EnableAutoMode"));
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
    // A photo of its own in folder (a newcomer's is made in the spare folder and renamed into folder).
    unsigned made = 0;
    const auto a_photo = [&](const QString& in, const QString& name) {
        const QString path = in + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 40 + ++made).image.save(path, "PNG"));
        return path;
    };
    const auto base = [](const QString& photo) { return QFileInfo(photo).completeBaseName(); };

    // A newcomer comes at an announcement, or as the peer's LoadFiles sent then is answered (its photo in place, the
    // run's next turn still to come).
    enum class comes { load_files, newcomer, newcomer_at_the_reply };
    struct arrival {
        int at;  ///< the announcement at which it comes
        comes how;
        QString photo;
    };
    enum class then { nothing, newcomer, stroke_and_newcomer };
    struct row {
        const char* name;
        std::vector<arrival> arrivals;
        then after;
        std::map<QString, int> writes;  ///< the results of a photo, where not the one each listed photo gets
        /// The photo the window ends on came in during the run and is opened after its end: saved as it is left.
        bool opened_after_the_run = false;
    };
    const QString x_a = other + QStringLiteral("/X_A.png"), x_b = other + QStringLiteral("/X_B.png");
    const QString x_c = other + QStringLiteral("/X_C.png"), x_d = other + QStringLiteral("/X_D.png");
    const QString x_e = other + QStringLiteral("/X_E.png"), x_f = other + QStringLiteral("/X_F.png");
    const QString new_e = shoot + QStringLiteral("/NEW_E.png"), new_f = shoot + QStringLiteral("/NEW_F.png");
    const QString new_g = shoot + QStringLiteral("/NEW_G.png");
    for (const QString& p : {x_a, x_b, x_c, x_d, x_e, x_f}) a_photo(other, base(p));
    const row table[] = {
        {"nothing comes in; the start photo is left after the run", {}, then::newcomer, {{base(listed[0]), 2}}},
        {"the peer opens the run's photo being written", {{1, comes::load_files, listed[1]}}, then::nothing, {}},
        {"the peer opens the run's next photo", {{1, comes::load_files, listed[2]}}, then::nothing, {}},
        {"the peer opens a run's photo further on", {{1, comes::load_files, listed[4]}}, then::nothing, {}},
        {"the peer opens the run's photo announced",
         {{1, comes::load_files, listed[0]}},
         then::nothing,
         {{base(listed[0]), 2}}},
        {"the peer's photo, left after the run", {{1, comes::load_files, x_a}}, then::newcomer, {{base(x_a), 1}}},
        {"the peer's photo, changed after the run and left",
         {{1, comes::load_files, x_b}},
         then::stroke_and_newcomer,
         {{base(x_b), 2}}},
        {"a newcomer in the run's folder, left after the run",
         {{1, comes::newcomer, new_e}},
         then::newcomer,
         {{base(new_e), 1}}},
        // The run's folder stays watched while the peer's photo of another folder is shown between two turns, and
        // what came into it while it was watched is taken in after the run has ended on the peer's photo.
        {"a newcomer in the run's folder while the peer's photo is shown, left after the run",
         {{1, comes::load_files, x_e}, {1, comes::newcomer_at_the_reply, new_f}},
         then::newcomer,
         {{base(x_e), 1}, {base(new_f), 1}}},
        {"a newcomer in the run's folder at its last result, after the peer's photo, left after the run",
         {{1, comes::load_files, x_f}, {5, comes::newcomer, new_g}},
         then::newcomer,
         {{base(x_f), 1}, {base(new_g), 1}},
         true},
        // Last: the window closes on its photo.
        {"two of the peer's photos, one after the other",
         {{1, comes::load_files, x_c}, {3, comes::load_files, x_d}},
         then::nothing,
         {{base(x_c), 1}, {base(x_d), 1}}},
    };
    const auto announce = w.on_image_saved;
    int row_number = 0;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        ++row_number;
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        kv_test::landed_files landed(out);
        ASSERT_TRUE(landed.watching());
        saved.clear();
        const auto reset = qScopeGuard([&] { on_gui_line = nullptr; });
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            qint32 sent = 0;
            for (const arrival& a : r.arrivals) {
                if (int(saved.size()) != a.at) continue;
                if (a.how == comes::load_files) {
                    sent = client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), a.photo}});
                } else if (a.how == comes::newcomer) {
                    EXPECT_TRUE(QFile::rename(a_photo(spare, base(a.photo)), a.photo));
                } else {
                    const QString replied = QStringLiteral("Sending reply for command 'LoadFiles' (%1).").arg(sent);
                    on_gui_line = [&, replied, photo = a.photo](const QString& line) {
                        if (!line.endsWith(replied)) return;
                        on_gui_line = nullptr;
                        EXPECT_TRUE(QFile::rename(a_photo(spare, base(photo)), photo));
                    };
                }
            }
        };
        const int from = client.frames().size();
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(settle_until([&] { return saved.size() >= listed.size() && !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        // What came in came while the run was under way: the peer's LoadFiles was answered before the run's last
        // result was announced.
        int last_announcement = from;
        for (int i = from; i < client.frames().size(); ++i)
            if (client.frames()[i].is_command() && client.frames()[i].command == QLatin1String("ActionDone"))
                last_announcement = i;
        int replies = 0;
        for (int i = from; i < last_announcement; ++i) replies += client.frames()[i].is_reply() ? 1 : 0;
        const long loads = std::count_if(r.arrivals.begin(), r.arrivals.end(),
                                         [](const arrival& a) { return a.how == comes::load_files; });
        EXPECT_EQ(replies, 1 + loads) << "the ExportAllInFolder's reply and each LoadFiles' during the run";
        // The window ends on the last photo that came in, or back on the start photo.
        const QString ends_on = r.arrivals.empty() ? listed[0] : r.arrivals.back().photo;
        EXPECT_EQ(w.image_input_path.toStdString(), ends_on.toStdString());

        if (r.after == then::stroke_and_newcomer) {
            w.view->resetTransform();
            w.view->centerOn(80, 60);
            if (!w.b_brush_black->isChecked()) w.b_brush_black->click();
            draw_stroke(w, {QPointF(40, 60), QPointF(70, 60), QPointF(100, 60)});
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(w.brush_changed);
            EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(true));
        } else if (r.opened_after_the_run) {
            EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(true));
        } else if (!listed.contains(ends_on)) {
            // Nothing of a photo saved beside the run waits to be saved before a folder change.
            EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false));
            EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(false));
            ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        } else if (r.arrivals.empty()) {
            // The start photo the run returned to is saved again when it is left, and before a folder change alike.
            EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(true));
        }
        const QByteArray result_before = [&] {
            QFile f(result_of(ends_on));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (r.after != then::nothing) {
            const QString came = QFileInfo(ends_on).absolutePath() + QStringLiteral("/LATER_%1.png").arg(row_number);
            ASSERT_TRUE(QFile::rename(a_photo(spare, base(came)), came));
            ASSERT_TRUE(settle_until([&] { return w.image_input_path == came && !w.is_busy(); }));
            ASSERT_TRUE(settle_window(w));
        }
        for (const QString& photo : listed + QStringList{x_a, x_b, x_c, x_d, x_e, x_f, new_e, new_f, new_g}) {
            const auto expected = r.writes.find(base(photo));
            const int times = expected != r.writes.end() ? expected->second : listed.contains(photo) ? 1 : 0;
            const QString prefix = base(photo) + QLatin1Char('_');
            EXPECT_EQ(landed.starting_with(prefix), times) << photo.toStdString();
            EXPECT_EQ(results_in_out(photo), times) << photo.toStdString();
        }
        if (r.after == then::stroke_and_newcomer) {
            QFile f(result_of(ends_on));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_NE(f.readAll(), result_before) << "the second result has the stroke";
        }
        w.on_image_saved = announce;
        // The run's folder as it was: only its five photos.
        for (const QString& name : QDir(shoot).entryList({QStringLiteral("*.png")}, QDir::Files))
            if (!listed.contains(shoot + QLatin1Char('/') + name)) QFile::remove(shoot + QLatin1Char('/') + name);
        if (HasFailure()) return;
    }
    // The window closes on the peer's last photo without asking to save it: its result is written.
    kv_test::landed_files landed(out);
    const std::size_t asked = prompts.asked.size();
    w.close();
    ASSERT_TRUE(settle_until([&] { return !w.isVisible(); }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(prompts.asked.size(), asked) << prompts.asked.back().title.toStdString();
    EXPECT_TRUE(landed.counts().empty());
}

// The peer opens the run's photos (and one of another folder, X) while the run saves them, with Auto Save on, as the
// peer's own process does: its LoadFiles reach the program at an ImageSaved, however busy the program is, and its
// next commands follow the replies. A LoadFiles that reached the program before the run announced the photo's result
// is answered by that result, also when the program reads it only later and runs it after the run's end (the last
// photo, asked as the photo before it is announced: the two announcements come one after the other, with no event
// pass between them); one that came after its announcement gets its own save. A photo the run was left to save at its
// opening is owed its result when the dialog's Cancel ends the run first, whatever way it was left (the run's next
// turn, the peer's next LoadFiles) and whether the Cancel comes before or while the peer opens the next photo; a
// result saved meanwhile by the peer's save before a folder change is not owed any more. The window ends on the last
// photo the peer opened, never on one the owed saves opened, and the peer's LoadBrush and save before a folder change
// after the run change that photo's result alone. Whether a LoadFiles finds the run cancelled is decided by when it
// came in: one written with another in the ImageSaved at which the Cancel is clicked, before the turn that holds them
// returns, runs after the Cancel and still leaves a run photo to the run. A photo opened through a symbolic link to the
// run's folder is the run's photo, with one result. Each result's landings in the output folder are counted, and its
// announcements: every landing is announced.
TEST_F(folder_run_with_peer, a_run_photo_the_peer_opens_gets_one_result_whatever_the_timing_or_a_cancel) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(6);
    const QString x = other + QStringLiteral("/X_1.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 50).image.save(x, "PNG"));
    const QString markings = markings_file();
    // The run's folder through a symbolic link, as a mounted share or a link in a working folder names it.
    const QString shoot_link = folder.path() + QStringLiteral("/shoot_link");
    ASSERT_TRUE(QFile::link(shoot, shoot_link));
    const QString linked_6 = shoot_link + QLatin1Char('/') + QFileInfo(listed[5]).fileName();
    w.newcomer_quiet_ms = 0;
    action(QStringLiteral("EnableAutoMode"));
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    enum class cancel {
        no,
        as_left_to_run,       ///< once the first photo opened is left to the run (its line)
        as_next_load_begins,  ///< as the peer's LoadFiles of the next photo begins, after the first one's
        at_next_saved,        ///< at the ImageSaved after the one at which the LoadFiles came
        as_first_replied,     ///< as the first LoadFiles' reply goes out
        /// right after the peer's write, in the ImageSaved at which it came: the turn that holds the commands has not
        /// returned, so they run after the Cancel
        with_the_write,
    };
    struct row {
        const char* name;
        bool on_leaving;  ///< results saved as a photo is left, else right after it is loaded
        int at;           ///< the ImageSaved at which the peer's first LoadFiles reaches the program
        QStringList opened;
        cancel when;
        bool saves_first;               ///< the peer saves the first photo before a folder change on its reply
        std::map<QString, int> writes;  ///< a photo's landings where not one each (≤ 1 with a Cancel; X's: 0)
        bool brush_after;               ///< after the run, the peer's LoadBrush and save before a folder change
        bool cancels_again = false;     ///< the Cancel once more as the first photo's owed save begins
        /// The peer's save before a folder change goes in one write with the first LoadFiles, and the others are
        /// opened once the first photo's result is announced.
        bool saves_first_before_next = false;
    };
    const auto base = [](const QString& photo) { return QFileInfo(photo).completeBaseName(); };
    const row table[] = {
        {"the last photo, asked as the photo before it is announced",
         false,
         5,
         {listed[5]},
         cancel::no,
         false,
         {},
         false},
        {"the run's first photo, asked after its announcement",
         false,
         1,
         {listed[0]},
         cancel::no,
         false,
         {{base(listed[0]), 2}},
         false},
        {"a photo further on, then a Cancel",
         false,
         1,
         {listed[5]},
         cancel::as_left_to_run,
         false,
         {{base(listed[5]), 1}},
         false},
        {"the run's next photo, then a Cancel",
         false,
         1,
         {listed[2]},
         cancel::as_left_to_run,
         false,
         {{base(listed[2]), 1}},
         false},
        {"the run's photo being written, then a Cancel",
         false,
         1,
         {listed[1]},
         cancel::as_left_to_run,
         false,
         {{base(listed[1]), 1}},
         false},
        {"a photo further on, left by the run's next turn, then a Cancel",
         true,
         1,
         {listed[5]},
         cancel::as_left_to_run,
         false,
         {{base(listed[5]), 1}},
         false},
        {"a photo further on, then X opened as the Cancel comes; saved right after loading",
         false,
         2,
         {listed[5], x},
         cancel::as_next_load_begins,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         true},
        {"a photo further on, then X opened as the Cancel comes; saved as left",
         true,
         2,
         {listed[5], x},
         cancel::as_next_load_begins,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         true},
        {"a photo further on, then the photo after it opened as the Cancel comes, its LoadFiles in before the "
         "Cancel: both left to the run; saved as left, the second again after the LoadBrush",
         true,
         1,
         {listed[4], listed[5]},
         cancel::as_next_load_begins,
         false,
         {{base(listed[4]), 1}, {base(listed[5]), 2}},
         true},
        {"a photo further on left by the peer's LoadFiles of X, then a Cancel, which calls off X's save beside the "
         "run; "
         "saved as left",
         true,
         2,
         {listed[5], x},
         cancel::at_next_saved,
         false,
         {{base(listed[5]), 1}},
         false},
        {"a photo further on, the Cancel as its reply goes out, then the peer's save before a folder change; saved "
         "as left",
         true,
         2,
         {listed[5]},
         cancel::as_first_replied,
         true,
         {{base(listed[5]), 1}},
         false},
        {"a photo further on, then a Cancel, and another as its owed save begins",
         false,
         1,
         {listed[5]},
         cancel::as_left_to_run,
         false,
         {{base(listed[5]), 1}},
         false,
         true},
        {"a photo further on with the peer's save before a folder change in one write, then X opened as the Cancel "
         "comes; saved as left",
         true,
         2,
         {listed[5], x},
         cancel::as_next_load_begins,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         true,
         false,
         true},
        {"a photo further on and X in one write, the Cancel right after it, both run after the Cancel; saved as left",
         true,
         2,
         {listed[5], x},
         cancel::with_the_write,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         true},
        {"a photo further on and the photo after it in one write, the Cancel right after it: both left to the run; "
         "saved as left, the second again after the LoadBrush",
         true,
         2,
         {listed[4], listed[5]},
         cancel::with_the_write,
         false,
         {{base(listed[4]), 1}, {base(listed[5]), 2}},
         true},
        {"a photo further on through a link to the run's folder; saved right after loading",
         false,
         1,
         {linked_6},
         cancel::no,
         false,
         {{base(listed[5]), 1}},
         false},
        {"a photo further on through a link to the run's folder, then X; saved as left",
         true,
         1,
         {linked_6, x},
         cancel::no,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         false},
        {"a photo further on and X in one write, the Cancel right after it; saved right after loading",
         false,
         2,
         {listed[5], x},
         cancel::with_the_write,
         false,
         {{base(listed[5]), 1}, {base(x), 1}},
         true},
    };
    const auto announce = w.on_image_saved;
    qint32 id = 9000;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        w.settings.setValue(settings_keys::auto_save_only_when_loading, !r.on_leaving);
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        for (const QString& name : QDir(out).entryList(QDir::Files)) QFile::remove(out + QLatin1Char('/') + name);
        kv_test::landed_files landed(out);
        ASSERT_TRUE(landed.watching());
        saved.clear();
        const QString first = r.opened.front();
        const qint32 first_id = id + 1;
        const qint32 last_id = id + r.opened.size();
        id += 10;
        bool cancelled = false;
        const auto click_cancel = [&] {
            cancelled = true;
            QTest::mouseClick(w.saving().button_cancel, Qt::LeftButton);
        };
        // The peer's LoadFiles of the opened photos from one to before another, in one write.
        const auto open_photos = [&](int from, int to) {
            QByteArray frames;
            for (int i = from; i < to; ++i)
                frames += ipc_test_client::command_frame(first_id + i, QStringLiteral("LoadFiles"),
                                                         {{QStringLiteral("Photo"), r.opened[i]}});
            if (from == 0 && r.saves_first_before_next)
                frames += ipc_test_client::command_frame(id, QStringLiteral("SaveBeforeFolderChange"), {});
            client.write_now(frames);
        };
        bool first_saved = false;
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            if (r.when == cancel::at_next_saved && !cancelled && int(saved.size()) == r.at + 1) click_cancel();
            if (r.saves_first_before_next && !first_saved &&
                QFileInfo(path).fileName().startsWith(base(first) + QLatin1Char('_'))) {
                first_saved = true;
                open_photos(1, r.opened.size());
            }
            if (int(saved.size()) == r.at) {
                open_photos(0, r.saves_first_before_next ? 1 : r.opened.size());
                if (r.when == cancel::with_the_write) click_cancel();
            }
        };
        // The Cancel as the user clicks it; the peer's save before a folder change as it answers the first reply.
        const QString left_to_run =
            QStringLiteral("info: auto_save: %1 is saved by the folder run under way").arg(first);
        const QString first_replied = QStringLiteral(": Sending reply for command 'LoadFiles' (%1).").arg(first_id);
        const QString next_begins = QStringLiteral("debug: void MainWindow::ipc_load_files(const QVariantMap&) called");
        int loads_begun = 0;
        const QString owed_save_begins =
            QStringLiteral(
                "info: slot_save_folder: saving %1 - the run ended before it wrote the result another command "
                "left to it")
                .arg(first);
        on_gui_line = [&](const QString& line) {
            // The dialog is hidden by then: its button is clicked as a Cancel clicks it.
            if (r.cancels_again && line == owed_save_begins) w.saving().button_cancel->click();
            if (cancelled) return;
            if (r.when == cancel::as_first_replied && line.endsWith(first_replied)) {
                click_cancel();
                if (r.saves_first)
                    client.write_now(ipc_test_client::command_frame(id, QStringLiteral("SaveBeforeFolderChange"), {}));
            }
            if (line == next_begins && ++loads_begun == 2 && r.when == cancel::as_next_load_begins) click_cancel();
            if (line == left_to_run && r.when == cancel::as_left_to_run) click_cancel();
        };
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(client.wait_for_reply(last_id, hang_ms).has_value());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy() && !w.folder_save.running(); }));
        ASSERT_TRUE(settle_window(w));
        on_gui_line = nullptr;
        w.on_image_saved = announce;
        EXPECT_EQ(r.when != cancel::no, cancelled);
        // The window ends on the peer's last photo.
        EXPECT_EQ(w.image_input_path.toStdString(), r.opened.back().toStdString());
        const auto read = [this](const QString& name) {
            QFile f(out + QLatin1Char('/') + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        std::map<QString, QByteArray> results;
        if (r.brush_after) {
            // Meant for the photo shown: its result alone changes, where results are saved as a photo is left.
            for (const QString& name : QDir(out).entryList(QDir::Files)) results[name] = read(name);
            EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), markings}}).isValid());
            ASSERT_TRUE(settle_window(w));
            EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(r.on_leaving));
            ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
            ASSERT_TRUE(settle_window(w));
            w.remote_brush_file.clear();
        }
        for (const QString& photo : listed + QStringList{x}) {
            SCOPED_TRACE(photo.toStdString());
            const QString prefix = base(photo) + QLatin1Char('_');
            const int landings = landed.starting_with(prefix);
            EXPECT_EQ(results_in_out(photo), landings) << "every landing announced";
            const auto expected = r.writes.find(base(photo));
            if (expected != r.writes.end()) {
                EXPECT_EQ(landings, expected->second);
            } else if (photo == x) {
                EXPECT_EQ(landings, 0);
            } else if (r.when != cancel::no) {
                EXPECT_LE(landings, 1);
            } else {
                EXPECT_EQ(landings, 1);
            }
        }
        for (const auto& [name, bytes] : results) {
            if (!name.startsWith(base(r.opened.back()) + QLatin1Char('_'))) {
                EXPECT_TRUE(read(name) == bytes) << name.toStdString() << " changed";
            }
        }
        if (HasFailure()) return;
    }
}

// The dialog's Cancel meets a result's write in flight, by construction: the writer, once the photo's first file is in
// place, goes on only when the Cancel has reached its write. The files in place are the result and are announced; a
// format the Cancel left unwritten is named in the log. Every landing in the output folder is announced.
TEST_F(folder_run_with_peer, a_result_whose_files_landed_as_the_cancel_comes_is_announced) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(4);
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    const QString held = QFileInfo(listed[1]).completeBaseName() + QLatin1Char('_');
    struct row {
        const char* name;
        bool tiff;
    };
    for (const row& r : {row{"PNG alone", false}, row{"PNG and TIFF: the TIFF file is left unwritten", true}}) {
        SCOPED_TRACE(r.name);
        w.settings.setValue(settings_keys::settings_format_tiff, r.tiff);
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        for (const QString& name : QDir(out).entryList(QDir::Files)) QFile::remove(out + QLatin1Char('/') + name);
        kv_test::landed_files landed(out);
        ASSERT_TRUE(landed.watching());
        saved.clear();
        clear_log();
        QSemaphore first_file_landed;
        bool reached_cancel = true;
        w.result_file_landed = [&](const result_write& write, const QString& path) {
            if (!QFileInfo(path).fileName().startsWith(held) || !path.endsWith(QLatin1String(".png"))) return;
            first_file_landed.release();
            // Held until the Cancel has reached this write (its stop is asked), for half a minute at most.
            const QDeadlineTimer cap(30000);
            while (!write.stop.load() && !cap.hasExpired()) QThread::msleep(1);
            reached_cancel = write.stop.load();
        };
        const auto announce = w.on_image_saved;
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            if (saved.size() != 1) return;
            // The next photo's write is under way now: the Cancel comes once its first file is in place.
            QTimer::singleShot(0, &w, [&] {
                ASSERT_TRUE(first_file_landed.tryAcquire(1, 30000));
                QTest::mouseClick(w.saving().button_cancel, Qt::LeftButton);
            });
        };
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(settle_until([&] { return !w.is_busy() && !w.folder_save.running(); }));
        ASSERT_TRUE(settle_window(w));
        w.on_image_saved = announce;
        w.result_file_landed = nullptr;
        EXPECT_TRUE(reached_cancel);
        // A result's PNG file is the one announced.
        const auto pngs_landed = [&](const QString& photo) {
            int n = 0;
            for (const auto& [name, times] : landed.counts())
                if (name.startsWith(QFileInfo(photo).completeBaseName() + QLatin1Char('_')) &&
                    name.endsWith(QLatin1String(".png")))
                    n += times;
            return n;
        };
        for (const QString& photo : listed) EXPECT_EQ(results_in_out(photo), pngs_landed(photo)) << photo.toStdString();
        EXPECT_EQ(landed.starting_with(held), 1);
        EXPECT_EQ(results_in_out(listed[1]), 1);
        EXPECT_EQ(landed.starting_with(QFileInfo(listed[2]).completeBaseName()), 0) << "nothing after the Cancel";
        const QString unwritten = QStringLiteral("warning: save: the Cancel left %1 of %2 unwritten")
                                      .arg(out + QLatin1Char('/') + QFileInfo(result_of(listed[1])).completeBaseName() +
                                               QStringLiteral(".tif"),
                                           listed[1]);
        EXPECT_EQ(logged(unwritten), r.tiff) << unwritten.toStdString();
        if (HasFailure()) return;
    }
    w.settings.setValue(settings_keys::settings_format_tiff, false);
}

// One window, results saved when a photo is left, a folder run of three photos and the peer's photo X of another
// folder opened at the run's first ImageSaved: the run saves X beside itself and shows it again at its end. X counts as
// saved only while a save of it would write what that save wrote: after a brush file's markings are loaded on it, the
// output folder is set to another folder, the output size is changed, a Mask panel fader is moved, another format is
// enabled or the white-brush rule is switched on in the settings dialog, the peer is told a save is needed, and the
// save before a folder change or leaving X writes it again; unchanged, or with the rule switched on and off again,
// nothing asks to save it and leaving it writes nothing. The close asks to save a changed X.
TEST_F(folder_run_with_peer, a_photo_the_run_saved_beside_itself_counts_as_saved_only_while_unchanged) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(3);
    const QString spare = folder.path() + QStringLiteral("/spare");
    const QString out2 = folder.path() + QStringLiteral("/out2");
    for (const QString& f : {spare, out2}) ASSERT_TRUE(QDir().mkpath(f));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, false);
    w.newcomer_quiet_ms = 0;
    action(QStringLiteral("EnableAutoMode"));
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
    const QString markings = markings_file();
    const auto set_export_location_of = [&](MainWindow&, const QString& f) {
        EXPECT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", f}}).isValid());
    };
    enum class change {
        nothing,
        markings,
        output_folder,
        output_size,
        panel,
        format,
        white_brush_rule,
        white_brush_rule_and_back,
        markings_then_close
    };
    struct row {
        const char* name;
        change what;
        int in_out, in_out2;  ///< X's results in out and in out2
    };
    const row table[] = {
        {"nothing changed, X left", change::nothing, 1, 0},
        {"markings loaded, a save before a folder change", change::markings, 2, 0},
        {"another output folder, X left", change::output_folder, 1, 1},
        {"another output size, X left", change::output_size, 2, 0},
        {"the Mask panel's blur moved, X left", change::panel, 2, 0},
        // The second save writes a TIFF file beside its PNG file.
        {"TIFF enabled in the settings, X left", change::format, 3, 0},
        {"the white-brush rule switched on in the settings, X left", change::white_brush_rule, 2, 0},
        {"the white-brush rule switched on and off again in the settings, X left", change::white_brush_rule_and_back, 1,
         0},
        // Last: the window closes.
        {"markings loaded, the window closed", change::markings_then_close, 1, 0},
    };
    const auto announce = w.on_image_saved;
    int row_number = 0;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        ++row_number;
        const QString x = other + QStringLiteral("/X_%1.png").arg(row_number);
        ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 60 + row_number).image.save(x, "PNG"));
        set_export_location_of(w, out);
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), listed[0]}}).isValid());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        kv_test::landed_files landed(out), landed2(out2);
        ASSERT_TRUE(landed.watching() && landed2.watching());
        saved.clear();
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            if (saved.size() == 1)
                client.write_now(ipc_test_client::command_frame(8000 + row_number, QStringLiteral("LoadFiles"),
                                                                {{QStringLiteral("Photo"), x}}));
        };
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(settle_until([&] { return saved.size() >= listed.size() + 1 && !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        w.on_image_saved = announce;
        ASSERT_EQ(w.image_input_path, x);
        EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false)) << "saved as the run left it";

        switch (r.what) {
            case change::nothing:
                break;
            case change::markings:
            case change::markings_then_close:
                EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), markings}}).isValid());
                break;
            case change::output_folder:
                set_export_location_of(w, out2);
                break;
            case change::output_size:
                w.rb_output_size->setChecked(true);
                w.put_output_text(w.le_output_size_x, QStringLiteral("100"));
                w.put_output_text(w.le_output_size_y, QStringLiteral("80"));
                break;
            case change::panel:
                w.fader_mask_blur->set_value(300, true);
                break;
            case change::format:
                // As the settings dialog's "Ok" stores it.
                w.settings.setValue(settings_keys::settings_format_tiff, true);
                break;
            case change::white_brush_rule:
            case change::white_brush_rule_and_back: {
                // Checked or not, and "Ok".
                const auto switch_rule = [&w](bool on) {
                    inside_the_settings_dialog(w, [&w, on] {
                        dz_dialog_settings* d = w.findChild<dz_dialog_settings*>();
                        d->cb_white_brush_disables_color_correction->setChecked(on);
                        d->apply();
                    });
                };
                switch_rule(true);
                if (r.what == change::white_brush_rule_and_back) switch_rule(false);
                break;
            }
        }
        ASSERT_TRUE(settle_window(w));
        const bool changed = r.what != change::nothing && r.what != change::white_brush_rule_and_back;
        EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(changed));
        if (r.what == change::markings) {
            EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(true));
        } else if (r.what == change::markings_then_close) {
            const std::size_t asked = prompts.asked.size();
            prompts.button(QMessageBox::No);
            w.close();
            ASSERT_TRUE(settle_until([&] { return !w.isVisible(); }));
            ASSERT_EQ(prompts.asked.size(), asked + 1);
            EXPECT_EQ(prompts.asked.back().title, QStringLiteral("Save current image?"));
        } else {
            if (!changed) {
                EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(false));
            }
            // A newcomer in X's folder.
            const QString came = other + QStringLiteral("/LATER_%1.png").arg(row_number);
            ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 80 + row_number)
                            .image.save(spare + QStringLiteral("/LATER.png"), "PNG"));
            ASSERT_TRUE(QFile::rename(spare + QStringLiteral("/LATER.png"), came));
            ASSERT_TRUE(settle_until([&] { return w.image_input_path == came; }));
        }
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        const QString prefix = QFileInfo(x).completeBaseName() + QLatin1Char('_');
        EXPECT_EQ(landed.starting_with(prefix), r.in_out);
        EXPECT_EQ(landed2.starting_with(prefix), r.in_out2);
        for (const QString& photo : listed) EXPECT_EQ(results_in_out(photo), 1) << photo.toStdString();
        // What the row changed goes back.
        w.remote_brush_file.clear();
        w.rb_output_keep_size->setChecked(true);
        w.fader_mask_blur->set_value(0, true);
        w.settings.setValue(settings_keys::settings_format_tiff, false);
        w.settings.setValue(settings_keys::settings_white_brush_disables_color_correction, false);
        if (HasFailure()) return;
    }
}

// Results saved as a photo is left, Auto Save on: the peer opens the run's third photo at the run's first ImageSaved,
// by another spelling of its folder than the run's (a symbolic link to it, either way round, or ".." after a link), and
// the run writes it once. After the run the photo's result counts as saved whatever path names it, also once the peer
// sets the output folder through a link to the same folder: nothing asks to save it before a folder change, and the
// save before a folder change writes nothing. A plain copy of the photo in another folder is another photo, with its
// own result.
TEST_F(folder_run_with_peer, a_run_photo_named_by_another_spelling_of_its_folder_counts_as_saved_after_the_run) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(4);
    const QString name = QFileInfo(listed[2]).fileName();
    const QString shoot_link = folder.path() + QStringLiteral("/shoot_link");
    const QString out_link = folder.path() + QStringLiteral("/out_link");
    const QString deep = folder.path() + QStringLiteral("/deep");
    ASSERT_TRUE(QFile::link(shoot, shoot_link));
    ASSERT_TRUE(QFile::link(out, out_link));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::link(shoot, deep + QStringLiteral("/ln")));
    const QString copy = other + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::copy(listed[2], copy));
    w.settings.setValue(settings_keys::auto_save_only_when_loading, false);
    action(QStringLiteral("EnableAutoMode"));
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    struct row {
        const char* name;
        QString start;         ///< the photo the run starts on
        QString opened;        ///< the photo the peer opens at the run's first ImageSaved
        QString output_after;  ///< the output folder the peer sets after the run; empty: none
        int landings;          ///< results named after the third photo in out
    };
    const row table[] = {
        {"the run by the real path, the peer through a link", listed[0], shoot_link + QLatin1Char('/') + name,
         QString(), 1},
        {"the run through a link, the peer by the real path",
         shoot_link + QLatin1Char('/') + QFileInfo(listed[0]).fileName(), listed[2], QString(), 1},
        {"the peer through \"..\" after a link", listed[0], deep + QStringLiteral("/ln/../shoot/") + name, QString(),
         1},
        {"the output folder set through a link after the run", listed[0], listed[2], out_link, 1},
        {"a copy in another folder", listed[0], copy, QString(), 2},
    };
    const auto announce = w.on_image_saved;
    qint32 id = 7000;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(
            reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
        ASSERT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), r.start}}).isValid());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        for (const QString& file : QDir(out).entryList(QDir::Files)) QFile::remove(out + QLatin1Char('/') + file);
        kv_test::landed_files landed(out);
        ASSERT_TRUE(landed.watching());
        saved.clear();
        prompts.asked.clear();
        const qint32 opened_id = ++id;
        w.on_image_saved = [&, announce](const QString& path) {
            announce(path);
            if (saved.size() == 1)
                client.write_now(ipc_test_client::command_frame(opened_id, QStringLiteral("LoadFiles"),
                                                                {{QStringLiteral("Photo"), r.opened}}));
        };
        action(QStringLiteral("ExportAllInFolder"));
        ASSERT_TRUE(client.wait_for_reply(opened_id, hang_ms).has_value());
        ASSERT_TRUE(settle_until([&] { return !w.is_busy() && !w.folder_save.running(); }));
        ASSERT_TRUE(settle_window(w));
        w.on_image_saved = announce;
        EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().title.toStdString();
        EXPECT_EQ(QFileInfo(w.image_input_path).canonicalFilePath().toStdString(),
                  QFileInfo(r.opened).canonicalFilePath().toStdString());
        if (!r.output_after.isEmpty()) {
            EXPECT_FALSE(reply(QStringLiteral("SetPath"),
                               {{QStringLiteral("Name"), "ExportLocation"}, {"Value", r.output_after}})
                             .isValid());
        }

        EXPECT_EQ(query(QStringLiteral("NeedsSaveBeforeFolderSwitch")), QVariant(false));
        EXPECT_EQ(reply(QStringLiteral("SaveBeforeFolderChange")), QVariant(false));
        ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
        ASSERT_TRUE(settle_window(w));
        for (const QString& photo : listed) {
            const QString prefix = QFileInfo(photo).completeBaseName() + QLatin1Char('_');
            EXPECT_EQ(landed.starting_with(prefix), photo == listed[2] ? r.landings : 1) << photo.toStdString();
        }
        EXPECT_EQ(int(saved.size()), int(listed.size()) + r.landings - 1) << saved.join(' ').toStdString();
        if (HasFailure()) return;
    }
}

// A turn of a folder run that its checks stop (the output size's border grown too big while the run was under way)
// ends the run with its box: IsBusy says false again, and the next ExportAllInFolder is a run of its own that saves
// every photo.
TEST_F(folder_run_with_peer, a_folder_run_stopped_by_its_checks_ends_and_the_next_ask_saves_every_photo) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(5);
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    bool grown = false;
    const auto announce = w.on_image_saved;
    w.on_image_saved = [&, announce](const QString& path) {
        announce(path);
        if (std::exchange(grown, true)) return;
        w.rb_output_size->setChecked(true);
        w.put_output_text(w.le_output_size_x, QStringLiteral("100"));
        w.put_output_text(w.le_output_size_y, QStringLiteral("80"));
        w.put_output_text(w.le_output_size_border, QStringLiteral("40"));
    };
    prompts.button(QMessageBox::Ok);
    action(QStringLiteral("ExportAllInFolder"));
    ASSERT_TRUE(settle_until([&] { return grown && !w.is_busy(); })) << "the stopped run stays busy";
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(query(QStringLiteral("IsBusy")), QVariant(false));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].text.startsWith(QLatin1String("The border is too big")));
    EXPECT_LT(saved.size(), listed.size());

    w.rb_output_keep_size->setChecked(true);
    for (const QString& result : saved) QFile::remove(result);
    saved.clear();
    action(QStringLiteral("ExportAllInFolder"));
    ASSERT_TRUE(settle_until([&] { return saved.size() >= listed.size() && !w.is_busy(); }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
    EXPECT_EQ(prompts.asked.size(), 1u);
}

// The peer's Quit during a folder run: the run goes on to its last photo, and from the quit on its saving dialog says
// that the program closes afterwards. The run goes on in the application's own event loop, which the quit ends, as in
// the program.
TEST_F(folder_run_with_peer, a_quit_during_a_folder_run_is_said_in_its_saving_dialog) {
    MainWindow& w = open_station();
    const QStringList listed = shoot_photos(4);
    ASSERT_NO_FATAL_FAILURE(export_from(w, listed[0]));
    // Whether the dialog said so, shown, at each announcement.
    std::vector<bool> said;
    const auto announce = w.on_image_saved;
    w.on_image_saved = [&, announce](const QString& path) {
        announce(path);
        said.push_back(w.saving().isVisible() && w.saving().says_program_closes_after());
        // The quit as the peer's Quit comes to it, from the event loop, while the run goes on.
        if (saved.size() == 1) QTimer::singleShot(0, &w, [&w] { w.quit_program(); });
    };
    action(QStringLiteral("ExportAllInFolder"));
    // Ends the loop should the quit never come.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
    watchdog.start(60000);
    QCoreApplication::exec();
    EXPECT_TRUE(watchdog.isActive()) << "the watchdog had to end the loop";
    // The run went on after the loop had ended, to its end.
    EXPECT_FALSE(w.is_busy());
    EXPECT_EQ(saved.size(), listed.size()) << saved.join('\n').toStdString();
    ASSERT_GE(said.size(), 2u);
    EXPECT_FALSE(said.front());
    // Every announcement after the quit, the run's last photo's too.
    EXPECT_TRUE(said.back());
    EXPECT_EQ(std::count(said.begin(), said.end(), true), int(said.size()) - 1);
}

TEST_F(remote_commands, set_path_takes_only_absolute_export_locations) {
    recording_window& w = open_remote();
    const QString start = w.path_save;
    const QString out = folder.path() + QStringLiteral("/out");
    const QString signature = QStringLiteral("void MainWindow::ipc_set_path(const QVariantMap&)");
    struct row {
        QString name;
        std::optional<QString> value;  // nullopt: no "Value" key
        QString folder;                // the output folder afterwards
        QString line;                  // a log line it writes
    };
    const row rows[] = {
        {"ExportLocation", out, out + '/', "info: IPC: Setting export location"},
        {"ExportLocation", out + "/b/", out + "/b/", "info: IPC: Setting export location"},
        {"ExportLocation", QString(""), out + "/b/",
         "critical: " + signature + ": Refusing export location '': not an absolute path"},
        {"ExportLocation", QString("relative/out"), out + "/b/",
         "critical: " + signature + ": Refusing export location 'relative/out': not an absolute path"},
        {"ImportLocation", QString("/x"), out + "/b/",
         "critical: " + signature + ": Unknown path name 'ImportLocation'. Value is '/x/'"},
        {"ExportLocation", std::nullopt, out + "/b/",
         "critical: " + signature + ": Invalid IPC message format. Does not contain \"Name\" and \"Value\" keys"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value.value_or(QStringLiteral("(none)")).toStdString());
        clear_log();
        QVariantMap arguments{{QStringLiteral("Name"), r.name}};
        if (r.value) arguments.insert(QStringLiteral("Value"), *r.value);
        EXPECT_FALSE(reply(QStringLiteral("SetPath"), arguments).isValid());
        EXPECT_EQ(w.path_save, r.folder);
        EXPECT_EQ(w.le_output_folder->text(), r.folder);
        EXPECT_TRUE(logged(r.line)) << log_lines.join('\n').toStdString();
    }
    EXPECT_NE(start, w.path_save);
    // The folder is this session's, not the user's stored one.
    EXPECT_FALSE(stored(settings_keys::path_save).isValid());
}

TEST_F(remote_commands, load_files_opens_the_photo) {
    recording_window& w = open_remote();
    const QString photo = photo_file();
    {
        kv_test::std_streams_to_file streams;
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Mask"), photo}}).isValid());
        EXPECT_NE(streams.text().find("void MainWindow::ipc_load_files(const QVariantMap&) Invalid IPC message format. "
                                      "Does not contain \"Photo\" key\n"),
                  std::string::npos);
    }
    EXPECT_FALSE(w.image_input.is_valid());

    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}}).isValid());
    EXPECT_TRUE(w.image_input.is_valid());
    EXPECT_EQ(w.image_input.width(), 160);
    EXPECT_EQ(w.photo_path, photo);
    EXPECT_EQ(w.le_open_file_input->text(), photo);
    EXPECT_TRUE(prompts.asked.empty());

    // A photo that cannot be read asks the user as any load does; declined, the window keeps its photo.
    EXPECT_FALSE(
        reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), folder.path() + "/gone.jpg"}}).isValid());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open gone"));
    EXPECT_EQ(w.photo_path, photo);

    // A path that exists but is no regular file (a named pipe, a link to a device) is refused at once with its
    // cause in the log, and no box asks whether it still exists: the window never waits on it, nor on a person,
    // so the peer gets its reply.
    const QString pipe = folder.path() + QStringLiteral("/pipe.jpg");
    ASSERT_TRUE(kv_test::make_fifo(pipe));
    const QString device = folder.path() + QStringLiteral("/zero.jpg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const std::pair<QString, QString> refused[] = {
        {pipe, QStringLiteral("not a regular file but a named pipe")},
        {device, QStringLiteral("not a regular file but a character device")}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.first.toStdString());
        prompts.asked.clear();
        clear_log();
        kv_test::std_streams_to_file streams;
        const kv_test::fifo_guard guard(pipe);
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), r.first}}).isValid());
        EXPECT_FALSE(guard.fired()) << "the window waited on the pipe";
        EXPECT_NE(streams.text().find("Can't load " + r.first.toStdString() + ". " + r.second.toStdString()),
                  std::string::npos)
            << streams.text();
        EXPECT_TRUE(
            logged(QStringLiteral("warning: load_photo: skipped ") + r.first + QStringLiteral(" - ") + r.second));
        EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
        EXPECT_EQ(w.photo_path, photo);
        EXPECT_TRUE(w.image_input.is_valid());
    }
}

// The peer names a photo by a path with ".." after a symbolic link: the window opens the file the system finds under
// it, never the file named by dropping "link/.." (missing, or another photo), and no box asks whether it still
// exists. ".." after a plain folder and a doubled "/" open as they always did.
TEST_F(remote_commands, load_files_opens_the_file_the_system_finds_under_the_path) {
    recording_window& w = open_remote();
    const QString root = QDir(folder.path()).canonicalPath();
    for (const char* f : {"photos", "deep", "decoy/photos"}) ASSERT_TRUE(QDir(root).mkpath(QLatin1String(f)));
    const QString photo = root + QStringLiteral("/photos/IMG_6.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(photo, "PNG"));
    // Where "link/.." dropped by name leads in the decoy folder, a photo of another size.
    ASSERT_TRUE(kv_test::make_green_screen_photo(80, 60).image.save(root + QStringLiteral("/decoy/photos/IMG_6.png")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/photos"), root + QStringLiteral("/deep/ln")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/photos"), root + QStringLiteral("/decoy/ln")));
    const QString between = photo_file();
    for (const QString& given :
         {root + QStringLiteral("/deep/ln/../photos/IMG_6.png"), root + QStringLiteral("/decoy/ln/../photos/IMG_6.png"),
          root + QStringLiteral("/photos/../photos/IMG_6.png"), root + QStringLiteral("/photos//IMG_6.png")}) {
        SCOPED_TRACE(given.toStdString());
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), between}}).isValid());
        ASSERT_EQ(w.photo_path, between);
        prompts.asked.clear();
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), given}}).isValid());
        EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().title.toStdString();
        EXPECT_EQ(w.photo_path.toStdString(), photo.toStdString());
        EXPECT_EQ(w.le_open_file_input->text().toStdString(), photo.toStdString());
        EXPECT_EQ(w.image_input.width(), 160);
    }
}

// Counts the paint events of a widget.
class paint_counter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A photo whose decoder hangs costs the time limit, never the window: meanwhile it repaints and answers the peer,
// then the photo is refused with its cause, no box asks to retry, the window keeps its photo and no decoder process
// is left. What the window does meanwhile is asked for and looked at on every turn of its event loop during the
// load, so a busy machine's slow turns cost time, not the result.
TEST_F(remote_commands, a_hanging_decoder_leaves_the_window_painting_and_answering) {
    recording_window& w = open_remote();
    // Written before the photo beside it is opened, so the folder watch knows it: only the test loads it.
    const QString hanging = folder.path() + QStringLiteral("/zeros.pct");
    {
        QFile f(hanging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    const QString photo = photo_file();
    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}}).isValid());
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1500;
    paint_counter counter;
    w.installEventFilter(&counter);
    bool loading = true;
    qint32 query_id = -1;
    int paints_asked = 0;
    bool painted_during = false, answered_during = false;
    QTimer turns;
    turns.setInterval(10);
    QObject::connect(&turns, &QTimer::timeout, &w, [&] {
        if (!loading) return;
        if (query_id < 0) {
            paints_asked = counter.paints;
            w.update();
            query_id =
                client.send_command(QStringLiteral("Query"), {{QStringLiteral("Value"), QStringLiteral("Version")}});
            return;
        }
        painted_during = painted_during || counter.paints > paints_asked;
        for (const ipc_frame_record& f : client.frames())
            answered_during = answered_during || (f.is_reply() && f.id == query_id);
    });
    turns.start();
    std::string err;
    double seconds = 0;
    {
        kv_test::std_streams_to_file streams;
        const auto started = std::chrono::steady_clock::now();
        w.load_photo(hanging, true, true, true, true);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        loading = false;
        err = streams.text();
    }
    turns.stop();
    kv::decoder_process::time_limit_ms = time_limit;
    EXPECT_TRUE(painted_during);
    EXPECT_TRUE(answered_during);
    // The decoder had its time; the one refusal names the limit it ran out of.
    EXPECT_GE(seconds, 1.4);
    const std::string refused = "Can't load " + hanging.toStdString() + ". It took longer than 1.5 s to decode.\n";
    EXPECT_EQ(kv_test::count_of(err, "Can't load "), 1) << err;
    EXPECT_EQ(kv_test::count_of(err, refused), 1) << err;
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(w.photo_path, photo);
    EXPECT_TRUE(w.image_input.is_valid());
    EXPECT_TRUE(logged(QStringLiteral("warning: load_photo: skipped ") + hanging +
                       QStringLiteral(" - It took longer than 1.5 s to decode.")));
    // Once refused, the same file is refused at once while it is unchanged. The decoder may now take 30 s: a second
    // decode would name that limit in its refusal, instead of the one the first decode ran out of.
    kv::decoder_process::time_limit_ms = 30000;
    {
        kv_test::std_streams_to_file streams;
        w.load_photo(hanging, true, true, true, true);
        err = streams.text();
    }
    kv::decoder_process::time_limit_ms = time_limit;
    EXPECT_EQ(kv_test::count_of(err, "Can't load "), 1) << err;
    EXPECT_EQ(kv_test::count_of(err, refused), 1) << err;
    EXPECT_EQ(w.photo_path, photo);
    kv::decoder_process::forget_refusals();
}

TEST_F(remote_commands, load_brush_names_the_remote_brush_and_fits_the_markings_to_the_photo) {
    recording_window& w = open_remote();
    const QString signature = QStringLiteral("void MainWindow::ipc_set_brush(const QVariantMap&)");
    w.remote_brush_file = QStringLiteral("/before.brush");
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("FileName"), "/x.brush"}}).isValid());
    EXPECT_TRUE(logged("critical: " + signature + ": Invalid IPC message format. Does not contain \"Filename\" key"));
    EXPECT_EQ(w.remote_brush_file, QStringLiteral("/before.brush"));

    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), QString()}}).isValid());
    EXPECT_TRUE(logged("critical: " + signature + ": Filename is empty or can't be converted to string"));
    EXPECT_TRUE(w.remote_brush_file.isEmpty());

    w.load_photo(photo_file(), true, false, false, false);
    w.image_brush = MainWindow::image8(40, 30);
    w.image_brush.fill(200);
    const QString brush = folder.path() + QStringLiteral("/studio.brush");
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"),
                       {{QStringLiteral("Filename"), brush}, {QStringLiteral("ForceKeepBrush"), true}})
                     .isValid());
    EXPECT_EQ(w.remote_brush_file, brush);
    EXPECT_TRUE(logged("info: " + signature + ": Loading brush '" + brush + "', force keep: 1"));
    // Whatever the brush load brought, the markings have the photo's size.
    EXPECT_EQ(w.image_brush.width(), 160);
    EXPECT_EQ(w.image_brush.height(), 120);

    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), brush}}).isValid());
    EXPECT_TRUE(logged("info: " + signature + ": Loading brush '" + brush + "', force keep: 0"));

    // A brush file of another size than the photo: its markings are scaled to the photo, not dropped.
    const QString half = folder.path() + QStringLiteral("/half.brush");
    MainWindow::image8 marks(80, 60);
    marks.fill(40);
    brush_file::save_request q;
    q.path = half;
    q.brush = &marks;
    q.description = brush_packet::brush_description(brush_packet::brush_settings());
    ASSERT_TRUE(brush_file::save(q).image_written);
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), half}}).isValid());
    ASSERT_EQ(w.image_brush.width(), 160);
    ASSERT_EQ(w.image_brush.height(), 120);
    EXPECT_EQ(w.image_brush.scanline(60)[80], 40);
    EXPECT_EQ(w.image_brush.scanline(0)[0], 40);

    // A template larger than the photo: its markings are scaled down to the photo, not dropped for neutral ones.
    const QString large = folder.path() + QStringLiteral("/large.brush");
    MainWindow::image8 template_marks(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            reinterpret_cast<unsigned char*>(template_marks.scanline(y))[x] =
                static_cast<unsigned char>((x + 3 * y) & 0xFF);
    q.path = large;
    q.brush = &template_marks;
    ASSERT_TRUE(brush_file::save(q).image_written);
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), large}}).isValid());
    ASSERT_EQ(w.image_brush.width(), 160);
    ASSERT_EQ(w.image_brush.height(), 120);
    const MainWindow::image8 expected = brush_file::fit_to(template_marks, QSize(160, 120));
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ(std::memcmp(w.image_brush.scanline(y), expected.scanline(y), 160), 0) << "row " << y;

    // A named pipe as the remote brush: passed over with a line naming it, neutral markings, the peer answered.
    const QString pipe = folder.path() + QStringLiteral("/pipe.brush");
    ASSERT_TRUE(kv_test::make_fifo(pipe));
    {
        const kv_test::fifo_guard guard(pipe);
        EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), pipe}}).isValid());
        EXPECT_FALSE(guard.fired()) << "the window waited on the pipe";
    }
    EXPECT_EQ(
        logged_times(
            QStringLiteral("warning: brush file \"%1\": not a regular file but a named pipe; not read").arg(pipe)),
        1);
    EXPECT_EQ(w.image_brush.scanline(60)[80], 127);
}

// A remote brush that brings the image background while the composite view is shown moves the view into the
// background-sized scene, the picture's own size, keeping the photo point in the middle at its size on screen, with
// the placement the brush brings; one that brings a plain background moves it back. Each brush runs one update.
TEST_F(remote_commands, a_brush_that_brings_another_background_type_converts_the_composite_view) {
    recording_window& w = open_remote();
    const QString photo = folder.path() + QStringLiteral("/IMG_0002.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(photo, "PNG"));
    const QString background = banded_background(folder.path() + QStringLiteral("/bands.png"), 640, 480);
    const auto brush_with = [&](const QString& name, int type) {
        brush_packet::brush_settings s;
        s.background_type = std::uint8_t(type);
        if (type == 3) s.background_path = background;
        s.scale = 0.75f;
        s.offset_x = 40;
        s.offset_y = 30;
        const MainWindow::image8 marks = brush_file::neutral_plane(QSize(320, 240));
        brush_file::save_request q;
        q.path = folder.path() + QLatin1Char('/') + name;
        q.brush = &marks;
        q.description = kv::to_hex(brush_packet::make_packet(s).serialize(false));
        EXPECT_TRUE(brush_file::save(q).description_written);
        return q.path;
    };
    const QString over_image = brush_with(QStringLiteral("over_image.brush"), 3);
    const QString over_white = brush_with(QStringLiteral("over_white.brush"), 1);

    w.load_photo(photo, true, false, false, false);
    w.b_mode_composite->click();
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.view_mode, 3);
    ASSERT_NE(w.view->background_type, 3);
    QGraphicsView* v = w.view;
    const auto middle = [v] { return v->mapToScene(v->viewport()->rect().center()); };
    // Zoomed in far enough that either scene reaches beyond the view, so that any point can be in its middle.
    const QPointF photo_point(120, 100);
    const double photo_zoom = 6.0;
    int updates = 0;
    w.update_listener = [&w, &updates](const MainWindow::update_call&) { updates += !w.updates_suspended; };

    // k: background pixels per photo pixel with the brush's scale; the brush places the photo at (40, 30).
    const double k = 640.0 / (320.0 / 0.75);
    const QPointF placed = photo_point * k + QPointF(40, 30);
    const struct {
        const char* name;
        kv::button_dark* MainWindow::*start;  // the type shown before the brush, chosen on the Background panel
        const QString& brush;
        QSizeF scene;
        QPointF scene_point;
        double zoom;
    } rows[] = {{"white to image", &MainWindow::b_background_white, over_image, {640, 480}, placed, photo_zoom / k},
                {"image to white", &MainWindow::b_background_image, over_white, {320, 240}, photo_point, photo_zoom}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        (w.*r.start)->click();
        ASSERT_TRUE(settle_window(w));
        const bool from_image = w.view->background_type == 3;
        ASSERT_EQ(v->sceneRect().width(), from_image ? 640 : 320);
        w.set_zoom(float(from_image ? photo_zoom / k : photo_zoom) * 100.0f);
        v->centerOn(from_image ? placed : photo_point);
        updates = 0;
        EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), r.brush}}).isValid());
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(w.view->background_type, from_image ? 1 : 3);
        EXPECT_EQ(v->sceneRect(), QRectF(QPointF(0, 0), r.scene));
        EXPECT_EQ(w.foreground_placement->boundingRect(), QRectF(QPointF(0, 0), r.scene));
        EXPECT_NEAR(v->transform().m11(), r.zoom, 1e-3 * r.zoom);
        // The middle of the view stays on the photo point, to a few view pixels (the middle is taken from the
        // widget's size, frame included).
        const QPointF off = (middle() - r.scene_point) * v->transform().m11();
        EXPECT_LT(std::hypot(off.x(), off.y()), 12.0) << middle().x() << "," << middle().y();
    }
    // The background shows in its own bands where the view's transform puts them, above and left of the photo.
    w.set_zoom(150.0f);
    EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), over_image}}).isValid());
    ASSERT_TRUE(settle_window(w));
    const QImage shown = v->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const double x : {10.0, 30.0}) {
        // The middle of a band, left of the photo, which the brush places at x 40, and above it (y 30).
        const QPoint at = v->mapFromScene(QPointF(x, 20.0));
        ASSERT_TRUE(shown.rect().contains(at)) << x;
        const bool red_band = (int(x) / 20) % 2 != 0;
        EXPECT_EQ(qRed(shown.pixel(at)) > qBlue(shown.pixel(at)), red_band) << x;
    }
    w.update_listener = nullptr;
}

// A brush that brings another background while the composite view is shown leaves the main view, the Navigator and
// the external view as the same step by hand leaves them: the Background panel's type buttons, or its Open
// Background button for a background of another size (the brush brings the placement that button gives). The brush
// comes by LoadBrush over the loopback channel, with one update, or beside a photo opened by its thumbnail (the
// same pixels as the photo left). Every run starts afresh in a window of its own from the same steps, so that the
// views' histories match.
TEST_F(remote_commands, a_brush_that_brings_another_background_shows_it_in_the_views_as_by_hand) {
    const QString bands = banded_background(folder.path() + QStringLiteral("/bands.png"), 640, 480);
    const QString wide = banded_background(folder.path() + QStringLiteral("/wide.png"), 1200, 300);
    const QSize photo_size(320, 240);
    const QImage photo = kv_test::make_green_screen_photo(photo_size.width(), photo_size.height()).image;

    struct shown_views {
        QRectF scene, picture, navigation_scene, external_scene;
        QTransform transform, navigation_transform, external_transform;
        QPoint scroll, scroll_end;
        QPointF middle;
        QImage main, navigation;
    };
    const auto shown = [](MainWindow& w) {
        shown_views s;
        QGraphicsView* v = w.view;
        s.scene = v->sceneRect();
        s.picture = w.foreground_placement->boundingRect();
        s.transform = v->transform();
        s.scroll = QPoint(v->horizontalScrollBar()->value(), v->verticalScrollBar()->value());
        s.scroll_end = QPoint(v->horizontalScrollBar()->maximum(), v->verticalScrollBar()->maximum());
        s.middle = v->mapToScene(v->viewport()->rect().center());
        s.main = v->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QGraphicsView* n = w.navigation_view;
        s.navigation_scene = n->sceneRect();
        s.navigation_transform = n->transform();
        s.navigation = n->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QGraphicsView* e = w.external_view;
        s.external_scene = e->sceneRect();
        s.external_transform = e->transform();
        return s;
    };
    const auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };

    enum class route { by_hand, load_brush, thumbnail };
    struct step {
        const char* name;
        const QString& start_background;  // opened first, with the placement its Open Background click gives
        int start_type;                   // then chosen on the Background panel: 1 white or 3 the image
        const QString& background;        // what the step brings
        int type;
        QSize scene;  // the picture the view shows after it
    };
    const step steps[] = {
        {"image to image of another size", bands, 3, wide, 3, {1200, 300}},
        {"image to white", bands, 3, bands, 1, photo_size},
        {"white to image", wide, 1, wide, 3, {1200, 300}},
    };
    int run = 0;
    const auto take = [&](const step& c, route how) -> shown_views {
        // A window of its own, on a port of its own, with an empty store and a folder of its own (the window
        // before wrote its brush file on closing).
        client.disconnect_from_server();
        if (window) window->update_listener = nullptr;
        window.reset();
        {
            QSettings store_now = store();
            store_now.clear();
            store_now.sync();
        }
        port = ipc_test_client::free_port();
        MainWindow::remote_server_name = ipc_test_client::name_for_port(port);
        const QString dir = folder.path() + QStringLiteral("/run%1").arg(++run);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString left = dir + QStringLiteral("/IMG_0001.png"), opened = dir + QStringLiteral("/IMG_0002.png");
        EXPECT_TRUE(photo.save(left, "PNG"));
        EXPECT_TRUE(photo.save(opened, "PNG"));

        recording_window& w = open_remote();
        w.load_photo(left, true, false, true, false);
        w.b_mode_composite->click();
        EXPECT_TRUE(settle_window(w));
        w.load_background(c.start_background, true, true);
        (c.start_type == 3 ? w.b_background_image : w.b_background_white)->click();
        EXPECT_TRUE(settle_window(w));
        EXPECT_EQ(w.view_mode, 3);
        // Zoomed into a part off the middle, the scene reaching beyond the view.
        QGraphicsView* v = w.view;
        const QRectF start_scene = v->sceneRect();
        w.set_zoom(float(1600.0 / start_scene.width() * 100.0));
        v->centerOn(start_scene.width() * 0.6, start_scene.height() * 0.4);
        EXPECT_TRUE(settle_window(w));

        brush_packet::brush_settings s = w.brush_settings_from_controls();
        s.background_type = std::uint8_t(c.type);
        s.background_path = c.type == 3 ? c.background : QString();
        s.background_blur = 0;
        if (c.background != c.start_background) {
            const QImage target(c.background);
            const foreground_fit fit =
                fit_foreground(photo_size.width(), photo_size.height(), target.width(), target.height());
            s.scale = fit.scale;
            s.offset_x = fit.offset_x;
            s.offset_y = fit.offset_y;
        }
        const MainWindow::image8 marks = brush_file::neutral_plane(photo_size);
        brush_file::save_request q;
        q.brush = &marks;
        q.description = kv::to_hex(brush_packet::make_packet(s).serialize(false));
        int updates = 0;
        w.update_listener = [&w, &updates](const MainWindow::update_call&) { updates += !w.updates_suspended; };
        switch (how) {
            case route::by_hand:
                if (c.type != 3) {
                    w.b_background_white->click();
                } else if (c.start_type == 3) {
                    kv::button_dark* open_button = nullptr;
                    for (kv::button_dark* b : w.fold_background->findChildren<kv::button_dark*>())
                        if (b->toolTip() == QStringLiteral("Load background image")) open_button = b;
                    EXPECT_NE(open_button, nullptr);
                    prompts.files({c.background});
                    if (open_button) open_button->click();
                } else {
                    w.b_background_image->click();
                }
                break;
            case route::load_brush:
                q.path = dir + QStringLiteral("/remote.brush");
                EXPECT_TRUE(brush_file::save(q).description_written);
                EXPECT_FALSE(reply(QStringLiteral("LoadBrush"), {{QStringLiteral("Filename"), q.path}}).isValid());
                break;
            case route::thumbnail: {
                q.path = file_names::brush_path(opened);
                EXPECT_TRUE(brush_file::save(q).description_written);
                widget_thumbnail* button = nullptr;
                for (int i = 0; i < w.thumbnail_layout->count(); ++i)
                    if (auto* t = qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget()))
                        if (t->photo_path == opened) button = t;
                EXPECT_NE(button, nullptr);
                if (button) button->click();
                break;
            }
        }
        EXPECT_TRUE(settle_window(w));
        if (how == route::load_brush) {
            EXPECT_EQ(updates, 1);
        }
        if (how == route::thumbnail) {
            EXPECT_EQ(w.le_open_file_input->text(), opened);
        }
        w.update_listener = nullptr;
        EXPECT_EQ(w.view->background_type, c.type);
        return shown(w);
    };

    for (const step& c : steps) {
        SCOPED_TRACE(c.name);
        const shown_views by_hand = take(c, route::by_hand);
        EXPECT_EQ(by_hand.scene, QRectF(QPointF(0, 0), QSizeF(c.scene)));
        for (const route how : {route::load_brush, route::thumbnail}) {
            SCOPED_TRACE(how == route::load_brush ? "LoadBrush" : "thumbnail");
            const shown_views b = take(c, how);
            EXPECT_EQ(b.scene, by_hand.scene);
            EXPECT_EQ(b.picture, by_hand.picture);
            EXPECT_TRUE(b.transform == by_hand.transform)
                << b.transform.m11() << " by hand " << by_hand.transform.m11();
            EXPECT_EQ(b.scroll, by_hand.scroll);
            EXPECT_EQ(b.scroll_end, by_hand.scroll_end);
            EXPECT_EQ(b.middle, by_hand.middle);
            EXPECT_EQ(differing(b.main, by_hand.main), 0);
            EXPECT_EQ(b.navigation_scene, by_hand.navigation_scene);
            EXPECT_TRUE(b.navigation_transform == by_hand.navigation_transform)
                << b.navigation_transform.m11() << " by hand " << by_hand.navigation_transform.m11();
            EXPECT_EQ(differing(b.navigation, by_hand.navigation), 0);
            EXPECT_EQ(b.external_scene, by_hand.external_scene);
            EXPECT_TRUE(b.external_transform == by_hand.external_transform)
                << b.external_transform.m11() << " by hand " << by_hand.external_transform.m11();
        }
    }
}

TEST_F(remote_commands, save_brush_writes_only_inside_the_photo_and_output_folders) {
    recording_window& w = open_remote();
    const QString photos = QDir(folder.path()).canonicalPath() + QStringLiteral("/photos");
    const QString out = QDir(folder.path()).canonicalPath() + QStringLiteral("/out");
    const QString elsewhere = QDir(folder.path()).canonicalPath() + QStringLiteral("/elsewhere");
    for (const QString& f : {photos, out, elsewhere}) ASSERT_TRUE(QDir().mkpath(f));
    const QString photo = photos + QStringLiteral("/IMG_0001.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(photo, "PNG"));
    w.load_photo(photo, true, false, false, false);
    EXPECT_FALSE(
        reply(QStringLiteral("SetPath"), {{QStringLiteral("Name"), "ExportLocation"}, {"Value", out}}).isValid());
    QFile text(photos + QStringLiteral("/notes.brush"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    ASSERT_TRUE(QFile::link(elsewhere, photos + QStringLiteral("/escape")));

    const QString signature = QStringLiteral("void MainWindow::ipc_save_brush(const QVariantMap&)");
    // Refused: nothing is written, nothing replaced, and the refusal is logged.
    const QString refused[] = {
        photo,                                    // the photo itself
        photos + QStringLiteral("/notes.brush"),  // a file that is no brush file
        elsewhere + QStringLiteral("/a.brush"),   // outside both folders
        photos + QStringLiteral("/escape/b.brush"),
        photos + QStringLiteral("/../elsewhere/c.brush"),
        QStringLiteral("relative.brush"),
        photos + QStringLiteral("/line\nbreak.brush"),
        out + QStringLiteral("/new.txt"),  // only brush files are written, even inside the folders
        photos + QStringLiteral("/run.sh"),
    };
    const QByteArray photo_bytes = [&] {
        QFile f(photo);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        clear_log();
        w.brush_changed = true;
        EXPECT_FALSE(reply(QStringLiteral("SaveBrush"), {{QStringLiteral("FileName"), path}}).isValid());
        // The path in its printable form: a line feed in the name cannot split the log line.
        bool refusal = false;
        for (const QString& line : log_lines)
            refusal |= line.startsWith("critical: " + signature + ": Refusing to write the brush file '" +
                                       QString::fromStdString(kv::printable_path(path)) + "'");
        EXPECT_TRUE(refusal) << log_lines.join('\n').toStdString();
        for (const QString& line : log_lines) EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
    }
    for (const char* name : {"a.brush", "b.brush", "c.brush"})
        EXPECT_FALSE(QFile::exists(elsewhere + '/' + QString::fromLatin1(name)));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/new.txt")));
    EXPECT_FALSE(QFile::exists(photos + QStringLiteral("/run.sh")));
    QFile photo_file_again(photo);
    ASSERT_TRUE(photo_file_again.open(QIODevice::ReadOnly));
    EXPECT_EQ(photo_file_again.readAll(), photo_bytes);
    QFile notes(photos + QStringLiteral("/notes.brush"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("notes"));

    // Allowed: the brush is written there. Before that, a save without a name writes beside the photo.
    clear_log();
    w.brush_changed = true;
    EXPECT_FALSE(
        reply(QStringLiteral("SaveBrush"), {{QStringLiteral("Filename"), photos + "/small_n.brush"}}).isValid());
    EXPECT_TRUE(logged("debug: " + signature + " called"));  // "Filename" is not "FileName": beside the photo
    ASSERT_TRUE(QFile::exists(file_names::brush_path(photo)));
    EXPECT_FALSE(QFile::exists(photos + QStringLiteral("/small_n.brush")));
    const QString allowed[] = {photos + QStringLiteral("/named.brush"), out + QStringLiteral("/IMG_0001.brush"),
                               file_names::brush_path(photo)};
    for (const QString& path : allowed) {
        SCOPED_TRACE(path.toStdString());
        w.brush_changed = true;
        EXPECT_FALSE(reply(QStringLiteral("SaveBrush"), {{QStringLiteral("FileName"), path}}).isValid());
        EXPECT_TRUE(logged("debug: " + signature + "(" + path + ") called"));
        EXPECT_TRUE(QFile::exists(path));
    }
}

// ---- A press of the markings tools and a photo that replaces its own ----

// The main view driven by the window system's mouse events, as a hand drives it, while the peer changes the photo.
// How a press on photo A meets the photo that replaces it.
enum class replaced_by { newcomer, step, load_files };

class press_across_photos : public remote_commands {
protected:
    // B takes A's place as change says: B, renamed from b_elsewhere, lands in A's watched folder as a newcomer; the
    // user steps to it (step); or the peer's LoadFiles opens it.
    void bring(MainWindow& w, replaced_by change, const QString& b_elsewhere, const QString& b,
               const std::function<void()>& step) {
        switch (change) {
            case replaced_by::newcomer:
                // The camera's file lands in the watched folder whole, as a rename does.
                ASSERT_TRUE(QFile::rename(b_elsewhere, b));
                ASSERT_TRUE(settle_until([&] { return w.photo_path == b; }));
                break;
            case replaced_by::step:
                step();
                break;
            case replaced_by::load_files:
                EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}}).isValid());
                break;
        }
    }
    QString photo_in(const QString& sub, const QString& name) {
        const QString dir = folder.path() + QLatin1Char('/') + sub;
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString path = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(path, "PNG"));
        return path;
    }
    // Photos A and B, each in a folder of its own, and the window.
    QString a, b;
    MainWindow& open_with_a_and_b() {
        a = photo_in(QStringLiteral("a"), QStringLiteral("IMG_A.png"));
        b = photo_in(QStringLiteral("b"), QStringLiteral("IMG_B.png"));
        return open_remote();
    }
    // The photo opened by the peer, settled and shown at 100 % around its middle.
    void open_over_channel(MainWindow& w, const QString& photo) {
        EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), photo}}).isValid());
        ASSERT_EQ(w.photo_path, photo);
        ASSERT_TRUE(settle_window(w));
        w.view->resetTransform();
        w.view->centerOn(160, 120);
    }
    static int marked(const std::vector<unsigned char>& plane) {
        return int(std::count_if(plane.begin(), plane.end(), [](unsigned char v) { return v != 127; }));
    }
    // While it lives, inside runs once, from the window's wait as it reads the next photo while shown is still the
    // photo shown; armed until then.
    class during_the_next_read {
    public:
        during_the_next_read(MainWindow& w, const QString& shown, std::function<void()> inside)
            : read_(w.photo_wait_read), sleep_(read_.sleep_until) {
            read_.sleep_until = [this, &w, shown,
                                 inside = std::move(inside)](std::chrono::steady_clock::time_point until) {
                if (armed && w.photo_path == shown) {
                    armed = false;
                    inside();
                }
                sleep_(until);
            };
        }
        ~during_the_next_read() { read_.sleep_until = sleep_; }
        during_the_next_read(const during_the_next_read&) = delete;
        during_the_next_read& operator=(const during_the_next_read&) = delete;
        bool armed = true;

    private:
        settled_read& read_;
        const std::function<void(std::chrono::steady_clock::time_point)> sleep_;
    };
    // A stroke of the window system's mouse events from one scene point to another, each made at made (on the clock of
    // `input_made_then`) and handed over now.
    void stroke_made_at(int made, QPointF from, QPointF to) {
        QWindow* handle = window->windowHandle();
        const auto send = [&](QPointF scene, Qt::MouseButtons held, Qt::MouseButton button, QEvent::Type type, int t) {
            const QPoint p = at(scene);
            qt_handleMouseEvent(handle, p, handle->mapToGlobal(p), held, button, type, Qt::NoModifier, t);
        };
        send(from, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, made);
        send(to, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove, made + 1);
        send(to, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, made + 2);
    }

    // A black stroke begun on photo A goes on after B replaced A, while the peer or the folder watch brought B.
    void stroke_across(bool newcomer) {
        MainWindow& w = open_remote();
        const QString a = photo_in(QStringLiteral("shoot"), QStringLiteral("IMG_A.png"));
        const QString b_elsewhere = photo_in(QStringLiteral("other"), QStringLiteral("IMG_B.png"));
        const QString b = newcomer ? folder.path() + QStringLiteral("/shoot/IMG_B.png") : b_elsewhere;
        open_over_channel(w, a);
        ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
        w.le_brush_smoothness->setText(QStringLiteral("5"));
        w.b_brush_black->click();
        struct call {
            QString photo;
            bool with_record, fast;
        };
        std::vector<call> updates;
        w.update_listener = [&](const MainWindow::update_call& c) {
            updates.push_back({w.photo_path, c.with_record, c.fast});
        };

        press(QPointF(100, 120));
        move(QPointF(140, 120));
        ASSERT_TRUE(w.view->stroke_dirty);
        const std::vector<unsigned char> on_a = plane_bytes(w.image_brush);
        ASSERT_EQ(on_a[std::size_t(120 * 320 + 140)], 0);
        ASSERT_EQ(on_a[std::size_t(120 * 320 + 200)], 127);
        updates.clear();

        if (newcomer) {
            // The camera's file lands in the watched folder whole, as a rename does.
            ASSERT_TRUE(QFile::rename(b_elsewhere, b));
            ASSERT_TRUE(settle_until([&] { return w.photo_path == b; }));
        } else {
            EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}}).isValid());
            ASSERT_EQ(w.photo_path, b);
        }
        // The stroke ended on A with the whole update its release runs, before B came in.
        const auto first_of_b =
            std::find_if(updates.begin(), updates.end(), [&](const call& c) { return c.photo != a; });
        EXPECT_TRUE(std::any_of(updates.begin(), first_of_b, [](const call& c) { return !c.with_record && !c.fast; }));
        w.update_listener = nullptr;
        ASSERT_TRUE(settle_window(w));

        // The hand moves on 30 pixels sideways, then down, and lets go: none of it is B's.
        move(QPointF(170, 120));
        move(QPointF(170, 160));
        release(QPointF(170, 160));
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(marked(plane_bytes(w.image_brush)), 0);
        EXPECT_FALSE(w.brush_changed);
        EXPECT_FALSE(w.view->stroke_dirty);

        // B's brush file gets no marks when the peer saves it.
        EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
        const QString b_brush = file_names::brush_path(b);
        ASSERT_TRUE(QFile::exists(b_brush));
        EXPECT_EQ(marked(stored_plane(b_brush)), 0);

        // A keeps the stroke up to its last point: the folder watch saved A's brush file before opening B, while
        // a LoadFiles leaves that to the peer, as after a release.
        const QString a_brush = file_names::brush_path(a);
        if (newcomer) {
            ASSERT_TRUE(QFile::exists(a_brush));
            EXPECT_TRUE(stored_plane(a_brush) == on_a);
        } else {
            EXPECT_FALSE(QFile::exists(a_brush));
        }

        // The next press is a stroke of its own on B.
        press(QPointF(250, 60));
        release(QPointF(250, 60));
        EXPECT_EQ(w.image_brush.scanline(60)[250], 0);
        EXPECT_EQ(w.image_brush.scanline(120)[155], 127);
        EXPECT_TRUE(w.brush_changed);
    }
};

TEST_F(press_across_photos, a_stroke_ends_on_its_photo_when_the_peer_loads_another) { stroke_across(false); }

TEST_F(press_across_photos, a_stroke_ends_on_its_photo_when_a_newcomer_replaces_it) { stroke_across(true); }

// A vertex dragged on A drags nothing on B, though B's polygon has the index and vertex the drag selected on A.
TEST_F(press_across_photos, a_vertex_drag_ends_on_its_photo) {
    MainWindow& w = open_with_a_and_b();
    open_over_channel(w, b);
    w.b_polygon_white->click();
    for (const QPointF p : {QPointF(60, 60), QPointF(260, 60), QPointF(160, 200)}) click(p);
    ASSERT_EQ(w.polygons.size(), 1u);
    ASSERT_EQ(w.polygons[0].points.size(), 6u);
    EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
    ASSERT_TRUE(QFile::exists(file_names::brush_path(b)));

    open_over_channel(w, a);
    ASSERT_TRUE(w.polygons.empty());
    // A's first point, held and dragged: polygon 0, vertex 0.
    press(QPointF(100, 100));
    move(QPointF(110, 100));
    ASSERT_EQ(w.polygons.size(), 1u);
    ASSERT_EQ(w.selected_vertex, 0);

    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}}).isValid());
    ASSERT_EQ(w.photo_path, b);
    ASSERT_EQ(w.polygons.size(), 1u);
    const std::vector<float> loaded = w.polygons[0].points;
    ASSERT_EQ(loaded.size(), 6u);
    move(QPointF(200, 150));
    release(QPointF(200, 150));
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_EQ(w.polygons[0].points, loaded);
    EXPECT_FALSE(w.brush_changed);
    EXPECT_FALSE(w.view->stroke_dirty);
}

// A Shrink Mask edge held on A and dragged on after the peer opened B leaves B's rectangle as B's load made it.
TEST_F(press_across_photos, a_shrink_mask_edge_drag_ends_on_its_photo) {
    MainWindow& w = open_with_a_and_b();
    open_over_channel(w, a);
    w.cb_shrink_mask->click();
    ASSERT_TRUE(settle_window(w));
    ASSERT_TRUE(w.cb_shrink_mask->isChecked());
    const QRectF on_a = w.shrink_rect;
    ASSERT_GT(on_a.width(), 40.0);
    // A's right edge, grabbed and dragged 20 pixels in.
    const QPointF edge(on_a.right(), on_a.center().y());
    press(edge);
    move(edge - QPointF(20, 0));
    ASSERT_LT(w.shrink_rect.right(), on_a.right() - 10) << "the edge was not grabbed";

    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}}).isValid());
    ASSERT_EQ(w.photo_path, b);
    const QRectF loaded = w.shrink_rect;
    const bool changed_by_load = w.brush_changed;
    move(edge - QPointF(60, 0));
    release(edge - QPointF(60, 0));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.shrink_rect, loaded);
    EXPECT_EQ(w.brush_changed, changed_by_load);
}

// A right-button drag of the photo's placement over a background image, held on A and dragged on after the peer
// opened B, and the wheel turned with that button still held: B's placement, scale and zoom stay as B's load made
// them. A new right-button drag moves B.
TEST_F(press_across_photos, a_right_button_placement_drag_ends_on_its_photo) {
    MainWindow& w = open_with_a_and_b();
    open_over_channel(w, a);
    const QString backdrop = folder.path() + QStringLiteral("/backdrop.png");
    QImage image(480, 360, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 200));
    ASSERT_TRUE(image.save(backdrop, "PNG"));
    w.load_background(backdrop, true, true);
    w.b_background_image->click();
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.view_mode, 3);
    ASSERT_EQ(w.view->background_type, 3);
    w.view->resetTransform();
    w.view->centerOn(240, 180);
    struct placement {
        int x, y, external_x, external_y;
        float scale;
        bool operator==(const placement& o) const {
            return x == o.x && y == o.y && external_x == o.external_x && external_y == o.external_y && scale == o.scale;
        }
    };
    const auto placed = [&] {
        return placement{w.foreground_placement->offset_x, w.foreground_placement->offset_y,
                         w.external_scene_image->offset_x, w.external_scene_image->offset_y,
                         w.foreground_placement->scale};
    };
    const placement on_a = placed();
    press(QPointF(240, 180), Qt::RightButton);
    move(QPointF(247, 180));
    ASSERT_EQ(placed().x - on_a.x, 7) << "the drag did not take";

    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}}).isValid());
    ASSERT_EQ(w.photo_path, b);
    ASSERT_TRUE(settle_window(w));
    const placement loaded = placed();
    const QTransform zoom = w.view->transform();
    const bool changed_by_load = w.settings_changed;
    move(QPointF(277, 200));
    QWidget* port = w.view->viewport();
    const QPoint turned_at = w.view->mapFromScene(QPointF(277, 200));
    QWheelEvent wheel(QPointF(turned_at), QPointF(port->mapToGlobal(turned_at)), QPoint(), QPoint(0, 120),
                      Qt::RightButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port, &wheel);
    release(QPointF(277, 200), Qt::RightButton);
    ASSERT_TRUE(settle_window(w));
    EXPECT_TRUE(placed() == loaded);
    EXPECT_EQ(w.view->transform(), zoom);
    EXPECT_EQ(w.settings_changed, changed_by_load);

    press(QPointF(240, 180), Qt::RightButton);
    move(QPointF(245, 180));
    release(QPointF(245, 180), Qt::RightButton);
    EXPECT_EQ(placed().x - loaded.x, 5);
}

class press_while_reading : public press_across_photos, public ::testing::WithParamInterface<replaced_by> {};

// A stroke begun on A while the next photo is read (the window lets events in while it waits for the file) ends on A.
// Work that wrote A's brush file on its way out (the newcomer detector, stepping) writes the stroke into it too, as it
// would have had the hand let go before; a LoadFiles, which leaves A's brush file to the peer, writes none. B gets
// no mark.
TEST_P(press_while_reading, a_stroke_begun_while_the_next_photo_is_read_reaches_the_brush_file_its_work_wrote) {
    const replaced_by change = GetParam();
    MainWindow& w = open_remote();
    const QString a = photo_in(QStringLiteral("shoot"), QStringLiteral("IMG_A.png"));
    const QString b_elsewhere = photo_in(QStringLiteral("other"), QStringLiteral("IMG_B.png"));
    const QString b =
        change == replaced_by::load_files ? b_elsewhere : folder.path() + QStringLiteral("/shoot/IMG_B.png");
    if (change == replaced_by::step) {
        ASSERT_TRUE(QFile::rename(b_elsewhere, b));
    }
    open_over_channel(w, a);
    w.le_brush_smoothness->setText(QStringLiteral("5"));
    w.b_brush_black->click();
    // A first stroke on A, let go.
    press(QPointF(100, 60));
    move(QPointF(140, 60));
    release(QPointF(140, 60));
    ASSERT_TRUE(settle_window(w));

    // The second stroke is pressed and drawn on A while the window reads B.
    std::vector<unsigned char> on_a;
    const during_the_next_read reading(w, a, [&] {
        press(QPointF(100, 120));
        move(QPointF(140, 120));
        on_a = plane_bytes(w.image_brush);
    });
    ASSERT_NO_FATAL_FAILURE(bring(w, change, b_elsewhere, b, [&] { w.b_photo_next->click(); }));
    ASSERT_EQ(w.photo_path, b);
    ASSERT_FALSE(reading.armed) << "B was not read with a wait";
    ASSERT_EQ(on_a[std::size_t(120 * 320 + 140)], 0);
    ASSERT_EQ(on_a[std::size_t(60 * 320 + 140)], 0);
    move(QPointF(170, 120));
    release(QPointF(170, 120));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(marked(plane_bytes(w.image_brush)), 0);
    EXPECT_FALSE(w.view->stroke_dirty);

    const QString a_brush = file_names::brush_path(a);
    if (change == replaced_by::load_files) {
        EXPECT_FALSE(QFile::exists(a_brush));
    } else {
        ASSERT_TRUE(QFile::exists(a_brush));
        EXPECT_TRUE(stored_plane(a_brush) == on_a)
            << marked(stored_plane(a_brush)) << " of " << marked(on_a) << " marked";
    }
    // B's brush file, when the peer saves it, holds no mark of A's.
    EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
    const QString b_brush = file_names::brush_path(b);
    ASSERT_TRUE(QFile::exists(b_brush));
    EXPECT_EQ(marked(stored_plane(b_brush)), 0);
}

INSTANTIATE_TEST_SUITE_P(change, press_while_reading,
                         ::testing::Values(replaced_by::newcomer, replaced_by::step, replaced_by::load_files),
                         [](const ::testing::TestParamInfo<replaced_by>& p) {
                             return p.param == replaced_by::newcomer ? "newcomer"
                                    : p.param == replaced_by::step   ? "step"
                                                                     : "load_files";
                         });

// A stroke made on A while the window reads the photo that replaces it, whose waits let no input in: its press, move
// and release come in only once B is shown, as the window system hands over what it held, each stamped with the moment
// it was made. Whoever brought B (the user's own Ctrl+Right, a newcomer, the peer's LoadFiles), the stroke is A's: it
// is dropped with a log line that names both photos, B shows none of it and B's brush file gets none, and A's brush
// file holds what it held before (the first stroke alone, where the way wrote it). A stroke made once B is shown is
// B's.
TEST_F(press_across_photos, a_stroke_made_while_the_next_photo_is_read_never_lands_on_it) {
    MainWindow& w = open_remote();
    const input_made_then input(w);
    int row = 0;
    for (const replaced_by change : {replaced_by::step, replaced_by::newcomer, replaced_by::load_files}) {
        SCOPED_TRACE(change == replaced_by::step       ? "Ctrl+Right"
                     : change == replaced_by::newcomer ? "a newcomer"
                                                       : "LoadFiles");
        const QString shoot = QStringLiteral("shoot%1").arg(++row);
        const QString a = photo_in(shoot, QStringLiteral("IMG_A.png"));
        const QString b_elsewhere = photo_in(QStringLiteral("other%1").arg(row), QStringLiteral("IMG_B.png"));
        const QString b =
            change == replaced_by::load_files ? b_elsewhere : folder.path() + QLatin1Char('/') + shoot + "/IMG_B.png";
        if (change == replaced_by::step) {
            ASSERT_TRUE(QFile::rename(b_elsewhere, b));
        }
        ASSERT_NO_FATAL_FAILURE(open_over_channel(w, a));
        w.le_brush_smoothness->setText(QStringLiteral("5"));
        if (!w.b_brush_black->isChecked()) w.b_brush_black->click();
        // A first stroke on A, let go.
        stroke_made_at(input.now(), QPointF(100, 60), QPointF(140, 60));
        ASSERT_TRUE(settle_window(w));
        const std::vector<unsigned char> on_a = plane_bytes(w.image_brush);
        ASSERT_EQ(on_a[std::size_t(60 * 320 + 140)], 0);
        clear_log();

        // The second stroke is made on A while the window reads B, and handed over once B is shown.
        int made = 0;
        const during_the_next_read reading(w, a, [&] { made = input.now(); });
        ASSERT_NO_FATAL_FAILURE(bring(w, change, b_elsewhere, b, [&] { input.ctrl_right(input.now()); }));
        ASSERT_EQ(w.photo_path, b);
        ASSERT_FALSE(reading.armed) << "B was not read with a wait";
        stroke_made_at(made, QPointF(100, 120), QPointF(140, 120));
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(marked(plane_bytes(w.image_brush)), 0);
        EXPECT_FALSE(w.brush_changed);
        EXPECT_FALSE(w.view->stroke_dirty);
        EXPECT_TRUE(logged(QStringLiteral("info: photo_change: a press on the main view dropped: it was made on '%1', "
                                          "and '%2' was opened since.")
                               .arg(a, b)))
            << log_lines.join('\n').toStdString();

        // A's brush file as the way wrote it; a LoadFiles leaves it to the peer.
        const QString a_brush = file_names::brush_path(a);
        ASSERT_EQ(QFile::exists(a_brush), change != replaced_by::load_files);
        if (change != replaced_by::load_files) {
            EXPECT_TRUE(stored_plane(a_brush) == on_a) << marked(stored_plane(a_brush)) << " of " << marked(on_a);
        }
        EXPECT_FALSE(reply(QStringLiteral("SaveBrush")).isValid());
        const QString b_brush = file_names::brush_path(b);
        ASSERT_TRUE(QFile::exists(b_brush));
        EXPECT_EQ(marked(stored_plane(b_brush)), 0);

        // Made on B, a stroke is B's.
        stroke_made_at(input.now(), QPointF(100, 120), QPointF(140, 120));
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_brush.scanline(120)[140], 0);
        EXPECT_TRUE(w.brush_changed);
    }
}

// While it lives, the main view's paints are held back, as a window system that has not painted yet holds them: its
// viewport paints nothing until `paint_now`, which paints it at once.
class paints_held : public QObject {
public:
    explicit paints_held(QWidget* viewport) : viewport_(viewport) { viewport_->installEventFilter(this); }
    ~paints_held() override {
        if (viewport_) viewport_->removeEventFilter(this);
    }
    paints_held(const paints_held&) = delete;
    paints_held& operator=(const paints_held&) = delete;
    void paint_now() {
        held_ = false;
        viewport_->repaint();
    }
    bool eventFilter(QObject*, QEvent* e) override { return held_ && e->type() == QEvent::Paint; }

private:
    QPointer<QWidget> viewport_;
    bool held_ = true;
};

// B takes A's place, and the main view paints B only once the test lets it; the window's flush of its buffer to the
// window system, which follows the paints of all its widgets, is held until the test lets it go. The window system
// hands over input made between B's load and that first paint, between the paint and the flush (the screen still shows
// A), or just after the flush: a stroke, Ctrl+Right and a click on Delete. Made before the flush, each is dropped with
// a log line naming both photos, though B was in place and painted: B gets no mark, the window stays on B and asks
// nothing. Made after it, each acts on B: the stroke marks B, the step goes on to the next photo of B's folder, and
// Delete asks over B. B comes by the peer's LoadFiles, the
// input taken in the event pass after the reply (a wait of the work that opened B), or as a newcomer of the watched
// folder; a stroke follows the same rule when the user's own Ctrl+Right or B's thumbnail brought B.
TEST_F(press_across_photos,
       input_made_before_the_new_photo_reaches_the_screen_never_acts_on_it_and_input_made_after_does) {
    MainWindow& w = open_remote();
    const input_made_then input(w);
    w.le_brush_smoothness->setText(QStringLiteral("5"));
    w.b_brush_black->click();
    const QString spare = folder.path() + QStringLiteral("/spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    enum class comes { load_files, newcomer, ctrl_right, thumbnail };
    enum class made_when { before_the_paint, before_the_flush, after_the_flush };
    struct taken {
        const char* what;
        std::function<void(int made)> make;
        std::function<void(bool acted, const QString& b, const QString& after_b)> check;
    };
    const std::vector<taken> inputs = {
        {"a stroke", [&](int made) { stroke_made_at(made, QPointF(100, 120), QPointF(140, 120)); },
         [&](bool acted, const QString& b, const QString&) {
             EXPECT_EQ(w.photo_path, b);
             EXPECT_EQ(marked(plane_bytes(w.image_brush)) > 0, acted);
             EXPECT_EQ(w.image_brush.scanline(120)[140] == 0, acted);
             EXPECT_EQ(w.brush_changed, acted);
         }},
        {"Ctrl+Right", [&](int made) { input.ctrl_right(made); },
         [&](bool acted, const QString& b, const QString& after_b) { EXPECT_EQ(w.photo_path, acted ? after_b : b); }},
        {"Delete", [&](int made) { input.click(input.where(w.b_delete), made); },
         [&](bool acted, const QString& b, const QString&) {
             ASSERT_EQ(prompts.asked.size(), acted ? 1u : 0u);
             if (acted) {
                 EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Delete image?"));
             }
             EXPECT_TRUE(QFile::exists(b));
         }},
    };
    int row = 0;
    for (const comes how : {comes::load_files, comes::newcomer, comes::ctrl_right, comes::thumbnail}) {
        const bool unasked = how == comes::load_files || how == comes::newcomer;
        for (const taken& in : inputs) {
            // The user's own steps and clicks bring the photo that input made since acts on; a press alone is of
            // the photo shown when it was made.
            if (!unasked && &in != &inputs.front()) continue;
            for (const made_when when :
                 {made_when::before_the_paint, made_when::before_the_flush, made_when::after_the_flush}) {
                const bool acts = when == made_when::after_the_flush;
                SCOPED_TRACE(std::string(how == comes::load_files   ? "LoadFiles"
                                         : how == comes::newcomer   ? "a newcomer"
                                         : how == comes::ctrl_right ? "Ctrl+Right"
                                                                    : "B's thumbnail") +
                             ", " + in.what +
                             (when == made_when::before_the_paint   ? ", made between B's load and its first paint"
                              : when == made_when::before_the_flush ? ", made between B's first paint and its flush"
                                                                    : ", made just after B's first paint was flushed"));
                // A, B and the photo after B in a folder of their own; a newcomer B lands there from elsewhere.
                const QString shoot = QStringLiteral("paint%1").arg(++row);
                const QString a = photo_in(shoot, QStringLiteral("IMG_A.png"));
                const QString after_b = photo_in(shoot, QStringLiteral("IMG_C.png"));
                const QString b_elsewhere = photo_in(QStringLiteral("spare%1").arg(row), QStringLiteral("IMG_B.png"));
                const QString b = folder.path() + QLatin1Char('/') + shoot + QStringLiteral("/IMG_B.png");
                if (how != comes::newcomer) {
                    ASSERT_TRUE(QFile::rename(b_elsewhere, b));
                }
                ASSERT_NO_FATAL_FAILURE(open_over_channel(w, a));
                ASSERT_TRUE(w.cb_detect_newcomer->isChecked());
                clear_log();
                prompts.asked.clear();
                prompts.answers.clear();
                prompts.button(QMessageBox::No);
                // The window takes input stamped from now on as made this much later than its stamp, or, after
                // input of this row, less but no less than the stamp itself.
                const std::int64_t late = input.carried_over_late();

                // B's first paint, held until the input is made, or made just before it; its flush, held while the
                // input is made.
                paints_held held(w.view->viewport());
                QString painted;
                // The clock's time once it has passed moment.
                const auto once_past = [](std::int64_t moment) {
                    while (kv::input_moment::now_ms() <= moment) QThread::yieldCurrentThread();
                    return kv::input_moment::now_ms();
                };
                // The input's events are stamped from made to made + 2 (a stroke's press, move and release), none of
                // them later than now.
                int made = 0;
                w.photo_painted = [&] {
                    painted = w.photo_path;
                    if (when != made_when::before_the_flush) return;
                    // Made once the window takes all of it as made after the paint; the flush comes once the window
                    // takes all of it as made earlier.
                    const std::int64_t painted_by = kv::input_moment::now_ms();
                    const std::int64_t last = once_past(painted_by - std::min<std::int64_t>(late, 0) + 2);
                    made = int(std::uint32_t(last - 2));
                    once_past(last + std::max<std::int64_t>(late, 0));
                };
                const auto reset = qScopeGuard([&] {
                    on_gui_line = nullptr;
                    w.photo_painted = nullptr;
                    w.update_listener = nullptr;
                });
                bool handed_over = false;
                bool taken_inside = false;
                QObject this_row;
                std::function<void()> paint_and_hand_over;
                paint_and_hand_over = [&] {
                    // The user's own step and a newcomer hand over once their work has returned.
                    if (how != comes::load_files && kv::event_wait::depth() > 0) {
                        QMetaObject::invokeMethod(&this_row, paint_and_hand_over, Qt::QueuedConnection);
                        return;
                    }
                    taken_inside = kv::event_wait::depth() > 0;
                    ASSERT_EQ(w.photo_path, b);
                    ASSERT_TRUE(painted.isEmpty()) << "B was painted before the test let it";
                    if (when == made_when::before_the_paint) {
                        // Made after B's load has ended, before B is painted: the paint comes once the window takes all
                        // of it as made earlier.
                        const std::int64_t last = once_past(kv::input_moment::now_ms() + 2);
                        made = int(std::uint32_t(last - 2));
                        once_past(last + late);
                    }
                    held.paint_now();
                    ASSERT_EQ(painted, b) << "the main view did not paint B";
                    if (when == made_when::after_the_flush) {
                        // Made once the window takes all of it as made after the flush, which the paint's repaint
                        // ends with.
                        const std::int64_t painted_by = kv::input_moment::now_ms();
                        made = int(std::uint32_t(once_past(painted_by - std::min<std::int64_t>(late, 0) + 2) - 2));
                    }
                    in.make(made);
                    handed_over = true;
                };
                const auto hand_over_next_pass = [&] {
                    QMetaObject::invokeMethod(&this_row, paint_and_hand_over, Qt::QueuedConnection);
                };
                // The next pass after B's first update: B's picture is made.
                if (how != comes::load_files)
                    w.update_listener = [&](const MainWindow::update_call&) {
                        if (w.photo_path != b) return;
                        w.update_listener = nullptr;
                        hand_over_next_pass();
                    };
                switch (how) {
                    case comes::load_files: {
                        const qint32 id =
                            client.send_command(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), b}});
                        const QString replied = QStringLiteral("Sending reply for command 'LoadFiles' (%1).").arg(id);
                        on_gui_line = [&, replied](const QString& line) {
                            if (!line.endsWith(replied)) return;
                            on_gui_line = nullptr;
                            hand_over_next_pass();
                        };
                        ASSERT_TRUE(client.wait_for_reply(id, hang_ms).has_value());
                        break;
                    }
                    case comes::newcomer:
                        // The camera's file lands in the watched folder whole, as a rename does.
                        ASSERT_TRUE(QFile::rename(b_elsewhere, b));
                        break;
                    case comes::ctrl_right:
                        input.ctrl_right(input.now());
                        break;
                    case comes::thumbnail: {
                        widget_thumbnail* thumbnail = nullptr;
                        for (widget_thumbnail* t : w.findChildren<widget_thumbnail*>())
                            if (t->photo_path == b) thumbnail = t;
                        ASSERT_TRUE(thumbnail);
                        input.click(input.where(thumbnail), input.now() - 1);
                        break;
                    }
                }
                ASSERT_TRUE(settle_until([&] { return handed_over; }));
                ASSERT_TRUE(settle_window(w));
                if (how == comes::load_files) {
                    EXPECT_TRUE(taken_inside) << "the input was not taken in the pass after the reply";
                }
                in.check(acts, b, after_b);
                if (acts) {
                    EXPECT_FALSE(logged_containing(QStringLiteral(" dropped: "))) << log_lines.join('\n').toStdString();
                } else {
                    // A press names the photo it was made on, an action the one it was asked on.
                    const QString line =
                        &in == &inputs.front()
                            ? QStringLiteral(
                                  "info: photo_change: a press on the main view dropped: it was made on "
                                  "'%1', and '%2' was opened since.")
                            : QStringLiteral(" dropped: it was asked on '%1', and '%2' was opened since.");
                    EXPECT_TRUE(logged_containing(line.arg(a, b))) << log_lines.join('\n').toStdString();
                }
            }
        }
    }
}

// The peer's LoadFiles of a folder leaves the window on that folder with no photo: once the main view has painted it,
// the user's Ctrl+Right steps to the folder's photo.
TEST_F(press_across_photos, a_key_made_once_a_folder_with_no_photo_is_shown_acts_on_it) {
    MainWindow& w = open_with_a_and_b();
    const input_made_then input(w);
    open_over_channel(w, a);
    const QString shoot = QFileInfo(b).absolutePath();
    EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), shoot}}).isValid());
    ASSERT_TRUE(settle_window(w));
    ASSERT_FALSE(w.image_input.is_valid());
    clear_log();
    input.ctrl_right(input.now());
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.photo_path.toStdString(), b.toStdString());
    EXPECT_FALSE(logged_containing(QStringLiteral(" dropped: "))) << log_lines.join('\n').toStdString();
}

// The peer's LoadFiles opens a folder with no photo in it, from the composite or the output view: the empty view is
// fitted to no picture. The first photo shown after it is fitted to the view whole, whether it is the first shot of a
// tethered session landing in the folder or the peer's LoadFiles brings it, and a stroke made at the middle of the view
// lands at the photo's middle. A photo of the same size that replaces it then, by the same way, keeps the zoom and the
// place the user chose.
TEST_F(press_across_photos, the_first_photo_after_a_folder_opened_empty_is_fitted_and_the_next_keeps_the_users_zoom) {
    MainWindow& w = open_remote();
    const input_made_then input(w);
    w.le_brush_smoothness->setText(QStringLiteral("5"));
    w.b_brush_black->click();
    int row = 0;
    for (kv::button_dark* view_button : {w.b_mode_composite, w.b_mode_output}) {
        for (const bool newcomer : {true, false}) {
            SCOPED_TRACE(std::string(view_button == w.b_mode_composite ? "the composite view" : "the output view") +
                         (newcomer ? ", a newcomer" : ", LoadFiles"));
            // The window on a photo of another size, in the view of the row.
            const QString before = photo_in(QStringLiteral("before%1").arg(++row), QStringLiteral("IMG_0.png"));
            ASSERT_TRUE(kv_test::make_green_screen_photo(200, 300).image.save(before, "PNG"));
            ASSERT_NO_FATAL_FAILURE(open_over_channel(w, before));
            view_button->click();
            ASSERT_TRUE(settle_window(w));

            const QString shoot = folder.path() + QStringLiteral("/empty%1").arg(row);
            ASSERT_TRUE(QDir().mkpath(shoot));
            EXPECT_FALSE(reply(QStringLiteral("LoadFiles"), {{QStringLiteral("Photo"), shoot}}).isValid());
            ASSERT_TRUE(settle_window(w));
            ASSERT_FALSE(w.image_input.is_valid());
            // B, then C of the same size, each from elsewhere.
            const QString b_elsewhere = photo_in(QStringLiteral("camera%1").arg(row), QStringLiteral("IMG_B.png"));
            const QString c_elsewhere = photo_in(QStringLiteral("camera%1").arg(row), QStringLiteral("IMG_C.png"));
            const auto comes = [&](const QString& elsewhere) {
                const QString path = newcomer ? shoot + QLatin1Char('/') + QFileInfo(elsewhere).fileName() : elsewhere;
                bring(w, newcomer ? replaced_by::newcomer : replaced_by::load_files, elsewhere, path, {});
                ASSERT_EQ(w.photo_path, path);
                ASSERT_TRUE(settle_window(w));
            };
            ASSERT_NO_FATAL_FAILURE(comes(b_elsewhere));

            // B whole in view, at the zoom that fits it.
            const QRect viewport = w.view->viewport()->rect();
            EXPECT_TRUE(w.view->mapToScene(viewport).boundingRect().contains(QRectF(2, 2, 316, 236)))
                << "B is not in view whole at " << w.view->transform().m11() * 100 << " %";
            EXPECT_LT(w.view->transform().m11(), 10.0);
            EXPECT_NE(w.zoom_combo->currentText().toStdString(), MainWindow::zoom_text(10000).toStdString());
            // A stroke across the middle of the view marks the middle of B.
            const QPoint middle = w.view->viewport()->mapTo(&w, viewport.center());
            QWindow* handle = w.windowHandle();
            const int made = input.now();
            const auto send = [&](QPoint at, Qt::MouseButtons held, QEvent::Type type) {
                qt_handleMouseEvent(handle, at, handle->mapToGlobal(at), held, Qt::LeftButton, type, Qt::NoModifier,
                                    made);
            };
            send(middle - QPoint(8, 0), Qt::LeftButton, QEvent::MouseButtonPress);
            send(middle + QPoint(8, 0), Qt::LeftButton, QEvent::MouseMove);
            send(middle + QPoint(8, 0), Qt::NoButton, QEvent::MouseButtonRelease);
            ASSERT_TRUE(settle_window(w));
            EXPECT_EQ(w.image_brush.scanline(120)[160], 0);
            EXPECT_EQ(w.image_brush.scanline(5)[5], 127);

            // The user's zoom and place stay while C of the same size replaces B.
            w.set_zoom(300);
            w.view->centerOn(100, 80);
            const QPointF centre = w.view->mapToScene(viewport.center());
            ASSERT_NO_FATAL_FAILURE(comes(c_elsewhere));
            EXPECT_NEAR(w.view->transform().m11(), 3.0, 1e-6);
            const QPointF kept = w.view->mapToScene(viewport.center());
            EXPECT_NEAR(kept.x(), centre.x(), 1.0);
            EXPECT_NEAR(kept.y(), centre.y(), 1.0);
        }
    }
}

// A stroke begun on A while the step to B reads B, and A deleted with its brush file by another program meanwhile: the
// marks made since the step wrote A's brush file have no photo left to go with, and no brush file of A's appears
// again.
TEST_F(press_across_photos, a_photo_deleted_while_the_next_is_read_gets_no_brush_file_again) {
    MainWindow& w = open_remote();
    const QString a = photo_in(QStringLiteral("shoot"), QStringLiteral("IMG_A.png"));
    const QString b = photo_in(QStringLiteral("shoot"), QStringLiteral("IMG_B.png"));
    const QString a_brush = file_names::brush_path(a);
    open_over_channel(w, a);
    w.le_brush_smoothness->setText(QStringLiteral("5"));
    w.b_brush_black->click();
    const during_the_next_read reading(w, a, [&] {
        ASSERT_TRUE(QFile::exists(a_brush)) << "the step wrote no brush file of A's";
        press(QPointF(100, 120));
        move(QPointF(140, 120));
        ASSERT_TRUE(QFile::remove(a));
        ASSERT_TRUE(QFile::remove(a_brush));
    });
    w.b_photo_next->click();
    ASSERT_EQ(w.photo_path, b);
    ASSERT_FALSE(reading.armed) << "B was not read with a wait";
    release(QPointF(140, 120));
    ASSERT_TRUE(settle_window(w));
    EXPECT_FALSE(QFile::exists(a_brush));
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/shoot")).entryList(QDir::Files),
              (QStringList{QStringLiteral("IMG_B.png")}));
}

TEST_F(remote_commands, saved_and_removed_images_are_announced_to_a_connected_peer) {
    recording_window& w = open_remote();
    ASSERT_TRUE(w.on_image_saved && w.on_image_removed);
    w.on_image_saved(folder.path() + QStringLiteral("/IMG_0001_ov.png"));
    std::optional<ipc_frame_record> done = client.wait_for_command(QStringLiteral("ActionDone"));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->arguments, (QVariantMap{{QStringLiteral("Name"), QStringLiteral("ImageSaved")}}));
    EXPECT_EQ(done->arguments.value(QStringLiteral("Name")).userType(), QMetaType::QString);

    const int before = client.frames().size();
    w.on_image_removed(folder.path() + QStringLiteral("/IMG_0001.png"));
    done = client.wait_for_command(QStringLiteral("ActionDone"), 3000, before);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->arguments, (QVariantMap{{QStringLiteral("Name"), QStringLiteral("ImageRemoved")}}));

    // With no peer nothing is sent, nor kept for a later one.
    client.disconnect_from_server();
    EXPECT_TRUE(settle_until([&] { return !w.ipc_server.is_connected(); }));
    w.on_image_saved(QStringLiteral("/x"));
    w.on_image_removed(QStringLiteral("/y"));
    ipc_test_client later;
    ASSERT_TRUE(later.connect_to(port));
    EXPECT_EQ(later.call(QStringLiteral("Query"), {{QStringLiteral("Value"), "Version"}})->value,
              QVariant(QStringLiteral("2.6.7")));
    QTest::qWait(50);
    for (const ipc_frame_record& f : later.frames()) EXPECT_FALSE(f.is_command()) << f.command.toStdString();
}

TEST_F(remote_commands, a_real_removal_is_announced) {
    recording_window& w = open_remote();
    const QString first = photo_file(QStringLiteral("IMG_0001.png"));
    const QString second = photo_file(QStringLiteral("IMG_0002.png"));
    w.load_photo(first, true, false, false, false);
    ASSERT_TRUE(settle_window(w));
    const int from = client.frames().size();
    prompts.button(QMessageBox::Yes);
    w.MainWindow::slot_remove_single();
    const std::optional<ipc_frame_record> done = client.wait_for_command(QStringLiteral("ActionDone"), 3000, from);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->arguments, (QVariantMap{{QStringLiteral("Name"), QStringLiteral("ImageRemoved")}}));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(w.photo_path, second);
}

TEST_F(remote_commands, a_picked_colour_goes_to_the_peer_and_a_failed_reply_is_shown) {
    recording_window& w = open_remote();
    const QColor colour(12, 200, 34);
    const QString set_metadata = QStringLiteral("SetMetadata");

    // Not asked for, or no variable named: nothing is sent.
    w.settings.setValue(settings_keys::pick_qv_color_metadata, true);
    w.settings.setValue(settings_keys::qv_color_metadata, QString());
    w.send_picked_color(colour);
    EXPECT_TRUE(logged(QStringLiteral(
        "debug: Not sending picked color to QV. in_remote_mode: 1, pick_qv_color_metadata: 1, qv_color_metadata: ''")));
    w.settings.setValue(settings_keys::pick_qv_color_metadata, false);
    w.settings.setValue(settings_keys::qv_color_metadata, QStringLiteral("backdrop"));
    w.send_picked_color(colour);
    QTest::qWait(50);
    EXPECT_EQ(count_commands(set_metadata), 0);
    w.settings.setValue(settings_keys::pick_qv_color_metadata, true);

    const QString message = QStringLiteral(
        "Can't set metadata variable:\n%1\n\nPlease make sure you have selected a valid color variable in the "
        "settings dialog.");
    struct row {
        std::optional<QVariant> reply;  // nullopt: the peer never answers
        const char* shown;              // empty: no box
    };
    const row rows[] = {
        {QVariant(0), ""},
        {QVariant(1), "Metadata variable not found."},
        {QVariant(2), "Metadata variable not compatible."},
        {QVariant(-5), "Unknown error (-5)."},
        {QVariant(), "IPC command failed."},  // a peer that does not know the command
        {std::nullopt, "IPC command failed."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.shown);
        prompts.asked.clear();
        client.script_reply(set_metadata, r.reply);
        const int before = client.frames().size();
        w.send_picked_color(colour);
        const std::optional<ipc_frame_record> sent = client.wait_for_command(set_metadata, 3000, before);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->arguments.value(QStringLiteral("Code")), QVariant(QStringLiteral("backdrop")));
        EXPECT_EQ(sent->arguments.value(QStringLiteral("Value")).value<QColor>(), colour);
        if (!r.reply) {
            // The response that waits in vain gives up, as a caller waiting for it would.
            const auto pending = w.ipc_server.findChildren<kv::ipc_v2_response*>();
            ASSERT_FALSE(pending.isEmpty());
            EXPECT_FALSE(pending.last()->wait_for_reply(20));
        }
        if (*r.shown) {
            ASSERT_TRUE(settle_until([&] { return !prompts.asked.empty(); }));
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Can't set metadata"));
            EXPECT_EQ(prompts.asked[0].text, message.arg(QString::fromLatin1(r.shown)));
            EXPECT_EQ(prompts.asked[0].icon, QMessageBox::Warning);
            EXPECT_EQ(prompts.asked[0].buttons, QMessageBox::Ok);
            EXPECT_EQ(prompts.asked[0].default_button, QMessageBox::NoButton);
        } else {
            QTest::qWait(80);
            EXPECT_TRUE(prompts.asked.empty());
        }
    }

    // Two quick picks: consecutive ids, each reply handled by its own handler.
    prompts.asked.clear();
    client.script_reply(set_metadata, QVariant(1));
    const int before = client.frames().size();
    w.send_picked_color(colour);
    w.send_picked_color(Qt::red);
    ASSERT_TRUE(settle_until([&] { return prompts.asked.size() == 2; }));
    std::vector<qint32> ids;
    for (int i = before; i < client.frames().size(); ++i)
        if (client.frames()[i].command == set_metadata) ids.push_back(client.frames()[i].id);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], ids[0] + 1);
    QTest::qWait(50);
    EXPECT_EQ(prompts.asked.size(), 2u);
}

TEST_F(remote_commands, a_taken_port_shows_startup_failed_and_asks_for_a_failing_exit) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
    MainWindow& w = open_window();
    ASSERT_EQ(exit_codes.size(), 1u);
    EXPECT_NE(exit_codes[0], 0);
    EXPECT_FALSE(w.ipc_server.is_listening());
    ASSERT_FALSE(prompts.asked.empty());
    const kv::prompt_request& box = prompts.asked[0];
    EXPECT_EQ(box.title, QStringLiteral("Startup failed"));
    EXPECT_EQ(box.text, QStringLiteral("The IPC remote mode failed to start.\nError: %1 (%2)")
                            .arg(w.ipc_server.error_string())
                            .arg(w.ipc_server.error()));
    EXPECT_TRUE(box.text.contains(QLatin1String("(8)"))) << box.text.toStdString();  // the address is in use
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(logged(QStringLiteral("critical: Failed to start IPC server: %1 (%2)")
                           .arg(w.ipc_server.error_string())
                           .arg(w.ipc_server.error())));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(capture);
    // The image layer's decoder program sits beside the main executable, not beside the suite.
    if (qEnvironmentVariableIsEmpty("KV_DECODER_PROGRAM")) qputenv("KV_DECODER_PROGRAM", KV_DECODER_PROGRAM);
    // The program's own start: the first argument after the program's path asks for remote-control mode.
    int app_argc = 2;
    char remote[] = "--enable-remote";
    char* app_argv[] = {argv[0], remote, nullptr};
    // The program's own application object: its net, and the times of the user's input.
    kv::application<QWidget> app(app_argc, app_argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.7"));
    return RUN_ALL_TESTS();
}
