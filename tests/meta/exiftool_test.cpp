// Against the system's exiftool: no "exiftool" lies beside this executable.
#include <csignal>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <kv/meta/exiftool.h>
#include <kv/meta/exiftool_worker.h>

#include "exif_test_support.h"
#include "test_support.h"
#include <unistd.h>

namespace {

using kv::exif_response_ptr;
using kv::exiftool;

// Runs each test in a temporary folder of its own, but the tool behind the static exiftool
// functions is shared by the whole test program. A test that depends on when the process starts,
// or on its working folder, therefore has to shut it down first.
class real_tool : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a machine without the tool reports
    // one clear cause.
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable("exiftool").isEmpty()) << "exiftool is not installed";
        ASSERT_TRUE(dir.isValid());
        exiftool::set_reply_timeout_ms(30000);
    }
    // The timeout is static state and would otherwise carry over into tests that do not use this
    // fixture.
    void TearDown() override { exiftool::set_reply_timeout_ms(60000); }

    // Works on a copy so that the shared test image cannot be altered. QFile::copy takes over the
    // permissions of its source, so write access is granted explicitly in case the source is
    // read-only.
    QString copy_of_rich_photo() {
        const QString path = dir.filePath("photo.jpg");
        QFile::copy(kv_test::data_path("exiftool_rich_metadata.jpg"), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // Deletes the folder with all its files when the fixture is destroyed, so names such as
    // "photo.jpg" can be reused by each test.
    QTemporaryDir dir;
};

// The value under key, or "<missing>", so that a missing tag fails one expectation only.
QString value_of(const exif_tag_map& tags, const QString& key) {
    const auto it = tags.find(key);
    return it == tags.end() ? QStringLiteral("<missing>") : it->second;
}

// Gives an empty array when the file cannot be opened, which differs from any real hash, so a file
// that has vanished does not compare equal to its earlier state.
QByteArray file_hash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Tags as a second, independent exiftool process sees them.
exif_tag_map read_by_other_process(const QString& path, const QStringList& tags) {
    QStringList arguments = {"-args"};
    for (const QString& tag : tags) {
        arguments << "-" + tag;
    }
    arguments << path;
    return exiftool::parse_reply(kv_test::run_exiftool(arguments));
}

// Child processes of this test whose command line names exiftool.
int exiftool_children() {
    int n = 0;
    const QString parent = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        QFile cmdline("/proc/" + pid + "/cmdline");
        // A process may end between the listing and the opening, and folders in /proc that are not
        // processes have no such files; both are skipped.
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...: the comm may hold blanks, so count from its closing parenthesis.
        const QByteArray s = stat.readAll();
        // For "12 (a b) S 7 ..." the text after the parenthesis and its blank is "S 7 ...", so
        // fields[0] is the state and fields[1] the parent's id.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        // A child that has ended but was not yet waited for has an empty command line and so is
        // not counted.
        if (fields.size() > 1 && fields[1] == parent.toUtf8() && cmdline.readAll().contains("exiftool")) {
            ++n;
        }
    }
    return n;
}

TEST_F(real_tool, reads_a_camera_photo_bare_and_with_groups) {
    // Ends a process left by an earlier test, so that the single child counted below is the one
    // this read started.
    exiftool::shutdown_if_running();
    const QString photo = copy_of_rich_photo();

    const exif_tag_map tags = exiftool::read_tags(photo, false, false);
    EXPECT_EQ(exiftool_children(), 1);
    EXPECT_EQ(value_of(tags, "Make"), "Canon");
    EXPECT_EQ(value_of(tags, "Model"), "Canon PowerShot A5");
    EXPECT_EQ(value_of(tags, "Orientation"), "Horizontal (normal)");
    EXPECT_EQ(value_of(tags, "FileName"), "photo.jpg");
    EXPECT_EQ(value_of(tags, "Directory"), dir.path());
    EXPECT_EQ(value_of(tags, "ProfileDescription"), "Adobe RGB (1998)");
    EXPECT_EQ(value_of(tags, "Comment"), QString::fromUtf8("\xc2\xa9 PhotoStudio Unicode comment.."));
    for (const auto& [key, value] : tags) {
        // A bare key must not carry a group, so a ':' would mean that the prefix was printed
        // without being asked for.
        EXPECT_FALSE(key.isEmpty() || key.startsWith('-') || key.contains(':')) << key.toStdString();
        EXPECT_FALSE(value.endsWith('\r')) << key.toStdString();
    }

    const exif_tag_map grouped = exiftool::read_tags(photo, true, false);
    EXPECT_EQ(value_of(grouped, "CIFF:Make"), "Canon");
    EXPECT_EQ(value_of(grouped, "IFD0:Artist"), "Phil Harvey");
    EXPECT_EQ(value_of(grouped, "IFD0:Orientation"), "Horizontal (normal)");
    // With groups the prefix is part of the key, so the bare name must not be found beside
    // "IFD0:Orientation".
    EXPECT_EQ(grouped.count("Orientation"), 0u);

    // A tag the photo lacks produces no entry at all, not one with an empty value.
    const exif_tag_map selected = exiftool::read_selected_tags(photo, {"Make", "Orientation", "NoSuchTag"});
    EXPECT_EQ(selected, (exif_tag_map{{"Make", "Canon"}, {"Orientation", "Horizontal (normal)"}}));
    // No names: the same command as a bare read.
    const exif_tag_map all = exiftool::read_selected_tags(photo, {});
    // Just the sizes are compared, because a value such as the access date can change between two
    // reads.
    EXPECT_EQ(all.size(), tags.size());
    EXPECT_EQ(value_of(all, "Model"), "Canon PowerShot A5");

    // Still the one process, on the named worker thread.
    EXPECT_EQ(exiftool_children(), 1);
}

TEST_F(real_tool, written_tags_are_read_back_by_another_process) {
    for (const char* suffix : {"jpg", "png", "tif"}) {
        SCOPED_TRACE(suffix);
        const QString path = dir.filePath(QString("made.%1").arg(suffix));
        ASSERT_TRUE(kv_test::write_test_image(path));
        // The '=' inside the artist must survive both the written "-Artist=..." line and the
        // parsing of the reply, which each depend on the first '=' alone.
        const exif_tag_map tags = {{"Artist", QString::fromUtf8("J\xc3\xb6rg = Fotograf")},
                                   {"Copyright", "100% mine"},
                                   {"XMP-dc:Title", QString::fromUtf8("Gr\xc3\xbcn")}};
        ASSERT_TRUE(exiftool::write_tags(path, tags));
        // Written as "XMP-dc:Title" but looked up as "Title", since this reading prints names
        // without their group.
        const exif_tag_map back = read_by_other_process(path, {"Artist", "Copyright", "Title"});
        EXPECT_EQ(value_of(back, "Artist"), QString::fromUtf8("J\xc3\xb6rg = Fotograf"));
        EXPECT_EQ(value_of(back, "Copyright"), "100% mine");
        EXPECT_EQ(value_of(back, "Title"), QString::fromUtf8("Gr\xc3\xbcn"));
        // In place: no backup beside it.
        EXPECT_FALSE(QFile::exists(path + "_original"));
        // The long-running process must see the new content too, and not an answer from before the
        // write.
        EXPECT_EQ(value_of(exiftool::read_tags(path, false, false), "Artist"), value_of(back, "Artist"));
    }
}

TEST_F(real_tool, orientation_written_as_number_and_software_tags) {
    const QString path = dir.filePath("turn.jpg");
    ASSERT_TRUE(kv_test::write_test_image(path));
    // The '#' makes the tool take the value as the stored number instead of its printed text: 6
    // goes in, and "Rotate 90 CW" is what a normal read shows.
    ASSERT_TRUE(exiftool::write_tags(path, {{"Orientation#", "6"}}));
    EXPECT_EQ(value_of(exiftool::read_tags(path, false, false), "Orientation"), "Rotate 90 CW");

    // set_software_tags joins these two names as "organisation - application", so they have to be
    // set before it is called.
    QCoreApplication::setOrganizationName("Zentavo");
    QCoreApplication::setApplicationName("Orvessa");
    // Starts with one of the two tags present, to show that an old Software value is replaced
    // while a missing CreatorTool is added.
    exif_tag_map software = {{"Software", "old"}};
    exiftool::set_software_tags(software);
    EXPECT_EQ(software, (exif_tag_map{{"Software", "Zentavo - Orvessa"}, {"CreatorTool", "Zentavo - Orvessa"}}));
    ASSERT_TRUE(exiftool::write_software_tags(path));
    const exif_tag_map back = read_by_other_process(path, {"Software", "CreatorTool"});
    EXPECT_EQ(value_of(back, "Software"), "Zentavo - Orvessa");
    EXPECT_EQ(value_of(back, "CreatorTool"), "Zentavo - Orvessa");
}

TEST_F(real_tool, failed_writes_return_false_with_the_warning) {
    const QString text_file = dir.filePath("notes.txt");
    {
        // The inner scope closes the file, so its content is on disk before the tool opens it.
        QFile f(text_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image\n");
    }
    for (const QString& path : {text_file, dir.filePath("missing.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        // A new capture for each path keeps the count of one from being mixed up with the message
        // of the previous round.
        kv_test::log_capture log;
        EXPECT_FALSE(exiftool::write_tags(path, {{"Artist", "x"}}));
        // The text begins with the signature of write_tags as logged, so a change to its name or
        // parameters changes this expectation as well.
        EXPECT_EQ(log.count("Warning: static bool kv::exiftool::write_tags(const QString&, const exif_tag_map&): "
                            "Failed to execute command on '" +
                            path + "': '"),
                  1)
            << log.dump().toStdString();
        EXPECT_TRUE(log.contains("files weren't updated due to errors"));
    }
    // A tag the tool does not know is only a warning of the tool: the write still counts.
    const QString photo = dir.filePath("ok.jpg");
    ASSERT_TRUE(kv_test::write_test_image(photo));
    EXPECT_TRUE(exiftool::write_tags(photo, {{"NoSuchTagAtAll", "1"}, {"Artist", "a"}}));
    // With nothing to write the call counts as a success.
    EXPECT_TRUE(exiftool::write_tags(photo, {}));
}

TEST_F(real_tool, file_name_with_line_feed_and_options_stays_one_file_name) {
    // A fresh tool whose working folder is the temporary one, where the injected relative names point.
    exiftool::shutdown_if_running();
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    const QString victim = dir.filePath("victim.jpg");
    ASSERT_TRUE(kv_test::write_test_image(victim));
    const QByteArray victim_before = file_hash(victim);
    // Sent as lines, this would run a shell command through -if and write into victim.jpg as well.
    const QString evil_name = "evil\n-if\nsystem(q(touch ran-code))||1\n-Comment=pwned\nvictim.jpg\n-x.jpg";
    const QString evil = dir.filePath(evil_name);
    ASSERT_TRUE(kv_test::write_test_image(evil));

    EXPECT_TRUE(exiftool::write_tags(evil, {{"Comment", "mine"}}));
    const exif_tag_map tags = exiftool::read_tags(evil, false, false);
    EXPECT_EQ(value_of(tags, "Comment"), "mine");
    // The tool prints a line feed inside a value as '.', which keeps the reply at one line for
    // each tag. The five line feeds of the name come back as five dots.
    EXPECT_EQ(value_of(tags, "FileName"), QString(evil_name).replace('\n', '.'));
    EXPECT_EQ(value_of(read_by_other_process(evil, {"Comment"}), "Comment"), "mine");
    // A relative name reaches the tool as an absolute one.
    EXPECT_EQ(value_of(exiftool::read_tags(evil_name, false, false), "Comment"), "mine");

    EXPECT_FALSE(QFile::exists(dir.filePath("ran-code")));
    EXPECT_EQ(file_hash(victim), victim_before);
    // Just the two images made above may be there: no backup, no file made by a misread line.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // The tool keeps the folder it was started in, so it is ended before the folder changes back
    // and a later read starts one in the right place.
    exiftool::shutdown();
    QDir::setCurrent(previous);
}

TEST_F(real_tool, names_the_tool_cannot_take_are_refused) {
    // A line feed calls for the C string form, which cannot carry '$' or '@', so argument_line has
    // no way to express this name.
    const QString name = "a\n$HOME@b.jpg";
    const QString path = dir.filePath(name);
    ASSERT_TRUE(kv_test::write_test_image(path));
    const QByteArray before = file_hash(path);
    kv_test::log_capture log;
    EXPECT_TRUE(exiftool::read_tags(path, false, false).empty());
    EXPECT_FALSE(exiftool::write_tags(path, {{"Artist", "x"}}));
    EXPECT_TRUE(exiftool::read_selected_tags(path, {"Artist"}).empty());
    // One refusal for each of the three calls. The log shows the line feed as a backslash and an
    // 'n', so the message itself stays on one line.
    EXPECT_EQ(log.count("Refusing '" + dir.path() + "/a\\n$HOME@b.jpg'"), 3) << log.dump().toStdString();
    EXPECT_EQ(file_hash(path), before);
    EXPECT_TRUE(exiftool::read_tags(QString(), false, false).empty());
}

TEST_F(real_tool, file_system_tags_and_odd_names_are_never_written) {
    const QString photo = dir.filePath("stay.jpg");
    ASSERT_TRUE(kv_test::write_test_image(photo));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    kv_test::log_capture log;
    const exif_tag_map tags = {{"FileName", "moved.jpg"},
                               {"Directory", dir.filePath("sub")},
                               {"System:filename", "renamed.jpg"},
                               {"HardLink", dir.filePath("link.jpg")},
                               {"SymLink", dir.filePath("sym.jpg")},
                               {"TestName", dir.filePath("test.jpg")},
                               {"FilePermissions", "777"},
                               {"Comment<Artist", "x"},
                               {"Artist", "kept"},
                               {"Copyright", "two\nlines are fine"}};
    // The result is false because something was left out, yet the two permitted tags are still
    // written, as the reading below shows.
    EXPECT_FALSE(exiftool::write_tags(photo, tags));
    EXPECT_EQ(log.count("Not writing tag"), 8) << log.dump().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"stay.jpg"});
    EXPECT_TRUE(QDir(dir.filePath("sub")).isEmpty());
    // Mode 777 would have set the owner's execute bit, so its absence shows that FilePermissions
    // had no effect.
    EXPECT_EQ(QFile::permissions(photo) & QFile::ExeOwner, 0);
    const exif_tag_map back = read_by_other_process(photo, {"Artist", "Copyright"});
    EXPECT_EQ(value_of(back, "Artist"), "kept");
    // The line feed in the value did not split the command; the tool prints it as '.' when reading
    // back.
    EXPECT_EQ(value_of(back, "Copyright"), "two.lines are fine");
}

TEST_F(real_tool, leading_dash_in_a_relative_name) {
    exiftool::shutdown_if_running();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(kv_test::write_test_image(dir.filePath("-ver.jpg")));
    // Sent as it stands, the name would start with '-' and look like an option. Made absolute, the
    // line starts with the folder instead.
    EXPECT_TRUE(exiftool::write_tags("-ver.jpg", {{"Artist", "dash"}}));
    EXPECT_EQ(value_of(exiftool::read_tags("-ver.jpg", false, false), "Artist"), "dash");
    exiftool::shutdown();
    QDir::setCurrent(previous);
}

TEST_F(real_tool, thousand_reads_in_a_row_stay_in_order_and_release_their_replies) {
    std::vector<QString> files;
    for (const char* name : {"a.jpg", "b.png", "c.tif"}) {
        files.push_back(dir.filePath(name));
        ASSERT_TRUE(kv_test::write_test_image(files.back()));
    }
    kv::exiftool_worker_init();
    // Watches the response without owning it, so expired() tells whether anybody else still holds
    // it.
    std::weak_ptr<kv::exif_response> previous;
    for (int i = 0; i < 1000; ++i) {
        // Neighbouring commands name different files, so a reply that slipped by one command would
        // show the wrong FileName at once.
        const QString& path = files[std::size_t(i) % files.size()];
        {
            // The command read_tags sends, so that the response can be watched.
            const exif_response_ptr r = exiftool::start_task(path.toUtf8() + "\n");
            ASSERT_TRUE(r->wait(exiftool::reply_timeout_ms())) << i;
            ASSERT_EQ(value_of(exiftool::parse_reply(r->data()), "FileName"), QFileInfo(path).fileName()) << i;
            // The worker let go of the previous response before it took this command; a response it
            // held last waits in this thread's deferred deletions.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A default weak_ptr counts as expired, so the first round passes. In later rounds
            // this thread's pointer went out of scope with the previous block, and a live response
            // would mean the worker still holds it.
            ASSERT_TRUE(previous.expired()) << i;
            previous = r;
        }
    }
    // No further command follows the last response to make the worker let go of it, so its release
    // is checked separately.
    EXPECT_TRUE(kv_test::released_soon(previous));
    EXPECT_EQ(exiftool_children(), 1);
}

// The state letter of a process, or 0 when it is gone.
char process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    const int at = s.lastIndexOf(')');
    return at >= 0 && at + 2 < s.size() ? s[at + 2] : 0;
}

// In stay-open mode the tool polls its input for good once it closes; a program killed before it could end the
// tool leaves exactly that behind. The tool must end when its input closes.
TEST_F(real_tool, the_tool_ends_when_its_input_closes) {
    // Uses a worker of its own, so closing the input does not disturb the shared one.
    kv::exiftool_worker worker;
    ASSERT_TRUE(worker.start());
    const qint64 pid = worker.process_id();
    // Has to stop the test on 0, because the kill below would then signal the whole process group
    // of the test.
    ASSERT_GT(pid, 0);
    EXPECT_NE(process_state(pid), 0);
    worker.close_input();
    // Asks every 20 ms for at most 10 s. The letter 'Z' counts as ended, because a finished child
    // keeps its entry until its parent has waited for it.
    QElapsedTimer waited;
    waited.start();
    while (process_state(pid) != 0 && process_state(pid) != 'Z' && waited.elapsed() < 10000) QThread::msleep(20);
    const char state = process_state(pid);
    EXPECT_TRUE(state == 0 || state == 'Z') << "state " << state << " after " << waited.elapsed() << " ms";
    // Keeps a failed run from leaving the process behind.
    if (state != 0 && state != 'Z') ::kill(pid_t(pid), SIGKILL);
}

TEST_F(real_tool, missing_tool_fails_at_once_with_one_critical_line) {
    exiftool::shutdown_if_running();
    const QByteArray path_before = qgetenv("PATH");
    // Points to a folder that does not exist, so the search along the path finds no tool.
    qputenv("PATH", QFile::encodeName(dir.filePath("empty-bin")));
    const QString photo = copy_of_rich_photo();
    {
        kv_test::log_capture log;
        EXPECT_TRUE(exiftool::read_tags(photo, false, false).empty());
        EXPECT_FALSE(exiftool::write_tags(photo, {{"Artist", "x"}}));
        EXPECT_TRUE(exiftool::read_selected_tags(photo, {"Make"}).empty());
        // Three calls but one line: the failed worker stays in place, and the second and third
        // call do not try to start the tool again.
        EXPECT_EQ(log.count("Critical: exiftool: Executable '" + QCoreApplication::applicationDirPath() +
                            "/exiftool' does not exist..."),
                  1)
            << log.dump().toStdString();
        EXPECT_EQ(log.count("Warning: bool kv::exiftool_worker::start(): Could not start exiftool: "), 1);
        EXPECT_EQ(log.count("Info: void kv::exiftool_worker_init(): Worker started: Failed"), 1);
        EXPECT_EQ(log.count("exiftool is not running"), 1);
        EXPECT_EQ(log.count("Not writing"), 0);
        // Removes the failed worker; as long as it stays, later calls fail without a new attempt.
        exiftool::shutdown();
    }
    // Has to come before the next read, because the tool is looked up when a worker starts.
    qputenv("PATH", path_before);
    // With the tool back on the path a new worker reads again.
    EXPECT_EQ(value_of(exiftool::read_tags(photo, false, false), "Make"), "Canon");
}

TEST_F(real_tool, no_worker_means_an_immediate_failure) {
    exiftool::shutdown_if_running();
    kv_test::log_capture log;
    // start_task does not create a worker by itself. It still returns a usable response, already
    // marked as failed, so callers can ask it without testing for null.
    const exif_response_ptr r = exiftool::start_task("whatever\n");
    EXPECT_TRUE(r->has_failed());
    EXPECT_FALSE(r->wait(30000));
    EXPECT_TRUE(log.contains("Failed to invoke add_task method in exiftool worker."));
    // Shutting down without a worker just logs that it failed.
    exiftool::shutdown();
    EXPECT_TRUE(log.contains("Warning: Failed to call shutdown method on exiftool worker"));
    EXPECT_TRUE(log.contains("Worker shutdown: Failed"));
}

}  // namespace
