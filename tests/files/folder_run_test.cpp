#include "files/folder_run.h"

#include <functional>

#include <gtest/gtest.h>

#include <QFile>

#include "files_fixture.h"

namespace {

QString name_of(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

/// Drives a run as the window does, one photo per turn: save (mark), ask for the next one, go there. between
/// runs after each save with the photo just saved, so a test can change the folder during the run. Returns the
/// names saved, in order.
QStringList drive(
    folder_run& run, const QString& start, const std::function<void(const QString&)>& between = [](const QString&) {}) {
    QStringList saved;
    EXPECT_TRUE(run.start(start));
    QString current = start;
    for (int turn = 0; !current.isEmpty(); ++turn) {
        EXPECT_FALSE(run.is_saved(current));
        run.mark_saved(current);
        saved << name_of(current);
        between(current);
        current = run.next_photo(current);
        if (turn > 100) {
            ADD_FAILURE() << "the run did not end";
            break;
        }
    }
    return saved;
}

TEST(folder_run, a_run_saves_each_photo_once_from_wherever_it_starts) {
    const struct {
        const char* start;
        QStringList order;
    } cases[] = {
        {"A.jpg", {"A.jpg", "b.jpg", "c.png", "d.tif", "e.jpg"}},
        {"c.png", {"c.png", "d.tif", "e.jpg", "A.jpg", "b.jpg"}},
        {"e.jpg", {"e.jpg", "A.jpg", "b.jpg", "c.png", "d.tif"}},
    };
    for (const auto& c : cases) {
        files_test::folder f;
        f.files("shoot", {"b.jpg", "A.jpg", "d.tif", "c.png", "e.jpg", "A.brush", "notes.txt", ".hidden.jpg"});
        folder_run run;
        EXPECT_EQ(drive(run, f.path("shoot/") + c.start), c.order) << c.start;
        EXPECT_EQ(run.total(), 5) << c.start;
        EXPECT_EQ(run.saved_count(), 5) << c.start;
        EXPECT_TRUE(run.missing().isEmpty()) << c.start;
    }
}

TEST(folder_run, photos_added_during_the_run_are_left_out) {
    files_test::folder f;
    f.files("shoot", {"a.jpg", "c.jpg", "e.jpg"});
    folder_run run;
    const QStringList saved = drive(run, f.path("shoot/c.jpg"), [&](const QString& just_saved) {
        if (name_of(just_saved) == "c.jpg") f.files("shoot", {"d.jpg", "b.jpg", "f.jpg"});
    });
    EXPECT_EQ(saved, QStringList({"c.jpg", "e.jpg", "a.jpg"}));
}

TEST(folder_run, photos_deleted_during_the_run_are_passed_over_and_reported) {
    const struct {
        const char* what;
        const char* start;
        const char* delete_after;
        QStringList deleted;
        QStringList saved;
        QStringList missing;
    } cases[] = {
        {"one ahead", "b.jpg", "b.jpg", {"d.jpg"}, {"b.jpg", "c.jpg", "e.jpg", "a.jpg"}, {"d.jpg"}},
        {"the start photo itself", "b.jpg", "c.jpg", {"b.jpg"}, {"b.jpg", "c.jpg", "d.jpg", "e.jpg", "a.jpg"}, {}},
        {"the photo being saved", "a.jpg", "c.jpg", {"c.jpg"}, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, {}},
        {"all the others",
         "c.jpg",
         "c.jpg",
         {"a.jpg", "b.jpg", "d.jpg", "e.jpg"},
         {"c.jpg"},
         {"d.jpg", "e.jpg", "a.jpg", "b.jpg"}},
    };
    for (const auto& c : cases) {
        files_test::folder f;
        f.files("shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
        folder_run run;
        const QStringList saved = drive(run, f.path("shoot/") + c.start, [&](const QString& just_saved) {
            if (name_of(just_saved) != c.delete_after) return;
            for (const QString& name : c.deleted) QFile::remove(f.path("shoot/" + name));
        });
        EXPECT_EQ(saved, c.saved) << c.what;
        QStringList missing;
        for (const QString& path : run.missing()) missing << name_of(path);
        EXPECT_EQ(missing, c.missing) << c.what;
    }
}

// The reads ahead ask which photos come next as if the photos before them were saved: the run itself neither saves
// them nor passes over the missing ones found on the way, which it finds again when it steps on.
TEST(folder_run, a_look_ahead_changes_nothing_of_the_run) {
    files_test::folder f;
    f.files("shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const QString a = f.path("shoot/a.jpg"), b = f.path("shoot/b.jpg"), c = f.path("shoot/c.jpg");
    folder_run run;
    ASSERT_TRUE(run.start(a));
    QFile::remove(c);
    EXPECT_EQ(run.next_photo_ahead(a, {a}), b);
    EXPECT_EQ(run.next_photo_ahead(b, {a, f.path("shoot/./b.jpg")}), f.path("shoot/d.jpg"));
    EXPECT_TRUE(run.missing().isEmpty());
    EXPECT_FALSE(run.is_saved(a));
    EXPECT_EQ(run.record(c), nullptr);
    run.mark_saved(a);
    EXPECT_EQ(run.next_photo(a), b);
    run.mark_saved(b);
    EXPECT_EQ(run.next_photo(b), f.path("shoot/d.jpg"));
    EXPECT_EQ(run.missing(), QStringList{c});
}

TEST(folder_run, a_start_photo_outside_the_listing_is_saved_too) {
    files_test::folder f;
    f.files("shoot", {".first.jpg", "a.jpg", "b.jpg"});
    folder_run run;
    EXPECT_EQ(drive(run, f.path("shoot/.first.jpg")), QStringList({".first.jpg", "a.jpg", "b.jpg"}));
    EXPECT_EQ(run.total(), 3);
}

TEST(folder_run, a_run_needs_a_start_and_forgets_everything_when_it_ends) {
    folder_run run;
    EXPECT_FALSE(run.start(QString()));
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.next_photo("/nowhere/a.jpg"), QString());

    files_test::folder f;
    f.files("shoot", {"a.jpg", "b.jpg"});
    // A photo opened by someone else is the window's last only while a run goes on, and the last one counts.
    run.note_opened(f.path("shoot/b.jpg"), 0, true);
    EXPECT_EQ(run.window_photo(), QString());
    EXPECT_EQ(run.record(f.path("shoot/b.jpg")), nullptr) << "no record outside a run";
    ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
    EXPECT_EQ(run.at(), f.path("shoot/a.jpg"));
    run.mark_saved(f.path("shoot/a.jpg"));
    run.move_to(f.path("shoot/b.jpg"));
    EXPECT_EQ(run.at(), f.path("shoot/b.jpg"));
    run.note_opened(f.path("elsewhere/x.jpg"), 3, true);
    run.note_opened(f.path("elsewhere/./y.jpg"), 0, true);
    EXPECT_EQ(run.window_photo(), f.path("elsewhere/y.jpg"));
    run.finish();
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.total(), 0);
    EXPECT_FALSE(run.is_saved(f.path("shoot/a.jpg")));
    EXPECT_EQ(run.at(), QString());
    EXPECT_EQ(run.window_photo(), QString());
    EXPECT_TRUE(run.owed().isEmpty());
    // The records stay until the next run starts.
    EXPECT_NE(run.record(f.path("elsewhere/x.jpg")), nullptr);
    ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
    EXPECT_EQ(run.record(f.path("elsewhere/x.jpg")), nullptr);
}

// One record a photo says who writes its result, whatever way a save asks. The run started at a and is at c; a and b
// had their turns, d was found missing, e is not reached yet; x is another folder's photo, and link a symbolic link to
// the run's folder. Each row plays what the window tells the record (openings by the peer with their command numbers
// and Auto Save, the run's writes with the commands received at their announcement, other saves, the Cancel with the
// commands received before it, the end) and asks who writes photo's result from inputs `same` (or `changed`), as a
// save beside the run or the close asks, or as the run's own turn does.
TEST(folder_run, one_record_a_photo_says_who_writes_its_result) {
    using who = folder_run::who;
    using writer = folder_run::writer;
    result_inputs same, changed;
    same.photo = QStringLiteral("as written");
    changed.photo = QStringLiteral("changed since");
    struct row {
        const char* what;
        std::function<void(folder_run&, const std::function<QString(const char*)>&)> events;
        const char* photo;
        who answer;
        QStringList owed;  ///< once the events are over
        bool of_run = false;
    };
    const row table[] = {
        // The run's own photos, opened by the peer with Auto Save on: left to the run.
        {"the photo the run is at",
         [](folder_run& r, auto p) { r.note_opened(p("shoot/c.jpg"), 4, true); },
         "shoot/c.jpg",
         who::the_run,
         {"c.jpg"}},
        {"a photo not reached yet",
         [](folder_run& r, auto p) { r.note_opened(p("shoot/e.jpg"), 4, true); },
         "shoot/e.jpg",
         who::the_run,
         {"e.jpg"}},
        {"a photo not reached yet, opened with Auto Save off",
         [](folder_run& r, auto p) { r.note_opened(p("shoot/e.jpg"), 4, false); },
         "shoot/e.jpg",
         who::the_run,
         {}},
        {"a photo whose result is being written",
         [](folder_run& r, auto p) {
             r.note_writing(p("shoot/b.jpg"));
             r.note_opened(p("shoot/b.jpg"), 4, true);
         },
         "shoot/b.jpg",
         who::the_run,
         {}},
        {"a photo passed over as missing",
         [](folder_run& r, auto p) { r.note_opened(p("shoot/d.jpg"), 4, true); },
         "shoot/d.jpg",
         who::this_save,
         {}},
        {"another folder's photo",
         [](folder_run& r, auto p) { r.note_opened(p("other/x.jpg"), 4, true); },
         "other/x.jpg",
         who::this_save,
         {}},
        // The run's announced results answer an opening by a command that came in before the announcement.
        {"b, announced after the LoadFiles came in",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/b.jpg"), 4, true);
             r.note_written(p("shoot/b.jpg"), writer::run, same, 4);
         },
         "shoot/b.jpg",
         who::on_drive,
         {}},
        {"b, announced after the LoadFiles came in, changed since",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/b.jpg"), 4, true);
             r.note_written(p("shoot/b.jpg"), writer::run, changed, 4);
         },
         "shoot/b.jpg",
         who::this_save,
         {}},
        {"b, announced before the LoadFiles came in",
         [&](folder_run& r, auto p) {
             r.note_written(p("shoot/b.jpg"), writer::run, same, 4);
             r.note_opened(p("shoot/b.jpg"), 5, true);
         },
         "shoot/b.jpg",
         who::this_save,
         {}},
        {"b, announced, then opened by no remote command",
         [&](folder_run& r, auto p) {
             r.note_written(p("shoot/b.jpg"), writer::run, same, 4);
             r.note_opened(p("shoot/b.jpg"), 0, true);
         },
         "shoot/b.jpg",
         who::this_save,
         {}},
        {"b, announced after the LoadFiles came in that runs after the run's end",
         [&](folder_run& r, auto p) {
             r.note_written(p("shoot/b.jpg"), writer::run, same, 4);
             r.finish();
             r.note_opened(p("shoot/b.jpg"), 4, true);
         },
         "shoot/b.jpg",
         who::on_drive,
         {}},
        {"a, the photo the run began at: opened before the run, which wrote it",
         [&](folder_run& r, auto p) { r.note_written(p("shoot/a.jpg"), writer::run, same, 4); },
         "shoot/a.jpg",
         who::this_save,
         {}},
        // Other saves: any save that wrote the photo after its opening answers it.
        {"x saved beside the run",
         [&](folder_run& r, auto p) {
             r.note_opened(p("other/x.jpg"), 4, true);
             r.note_written(p("other/x.jpg"), writer::beside, same);
         },
         "other/x.jpg",
         who::on_drive,
         {}},
        {"x saved beside the run, changed since",
         [&](folder_run& r, auto p) {
             r.note_opened(p("other/x.jpg"), 4, true);
             r.note_written(p("other/x.jpg"), writer::beside, changed);
         },
         "other/x.jpg",
         who::this_save,
         {}},
        {"x saved beside the run, then opened again",
         [&](folder_run& r, auto p) {
             r.note_opened(p("other/x.jpg"), 4, true);
             r.note_written(p("other/x.jpg"), writer::beside, same);
             r.note_opened(p("other/x.jpg"), 7, true);
         },
         "other/x.jpg",
         who::this_save,
         {}},
        {"x saved beside the run, asked after the run",
         [&](folder_run& r, auto p) {
             r.note_opened(p("other/x.jpg"), 4, true);
             r.note_written(p("other/x.jpg"), writer::beside, same);
             r.finish();
         },
         "other/x.jpg",
         who::on_drive,
         {}},
        // What a Cancel leaves: the results left to the run are owed, the rest is nobody's.
        {"e left to the run, then the Cancel",
         [](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.cancel(4);
         },
         "shoot/e.jpg",
         who::the_run,
         {"e.jpg"}},
        {"e opened by a command that came in after the Cancel",
         [](folder_run& r, auto p) {
             r.cancel(3);
             r.note_opened(p("shoot/e.jpg"), 4, true);
         },
         "shoot/e.jpg",
         who::this_save,
         {}},
        {"e opened by the user after the Cancel",
         [](folder_run& r, auto p) {
             r.cancel(3);
             r.note_opened(p("shoot/e.jpg"), 0, true);
         },
         "shoot/e.jpg",
         who::this_save,
         {}},
        // A command that came in before the Cancel was asked of the run as it was then, whenever it runs.
        {"e opened by a command that came in before the Cancel and runs after it",
         [](folder_run& r, auto p) {
             r.cancel(4);
             r.note_opened(p("shoot/e.jpg"), 4, true);
         },
         "shoot/e.jpg",
         who::the_run,
         {"e.jpg"}},
        {"e opened by a command that came in before the Cancel, with Auto Save off",
         [](folder_run& r, auto p) {
             r.cancel(4);
             r.note_opened(p("shoot/e.jpg"), 4, false);
         },
         "shoot/e.jpg",
         who::this_save,
         {}},
        {"a second Cancel counts for nothing: e's command came in after the first",
         [](folder_run& r, auto p) {
             r.cancel(3);
             r.cancel(9);
             r.note_opened(p("shoot/e.jpg"), 4, true);
         },
         "shoot/e.jpg",
         who::this_save,
         {}},
        {"b, whose result is being written, opened by a command that came in before the Cancel",
         [](folder_run& r, auto p) {
             r.note_writing(p("shoot/b.jpg"));
             r.cancel(4);
             r.note_opened(p("shoot/b.jpg"), 4, true);
         },
         "shoot/b.jpg",
         who::the_run,
         {}},
        // One record a file, whatever path names it: the run's folder through a symbolic link.
        {"e opened through a link to the run's folder",
         [](folder_run& r, auto p) { r.note_opened(p("link/e.jpg"), 4, true); },
         "shoot/e.jpg",
         who::the_run,
         {"e.jpg"}},
        {"c, the photo the run is at, asked through the link",
         [](folder_run&, auto) {},
         "link/c.jpg",
         who::the_run,
         {}},
        {"b opened through the link, announced by the run after the LoadFiles came in",
         [&](folder_run& r, auto p) {
             r.note_opened(p("link/b.jpg"), 4, true);
             r.note_written(p("shoot/b.jpg"), writer::run, same, 4);
         },
         "link/b.jpg",
         who::on_drive,
         {}},
        {"e saved beside the run through the link, asked by the run's turn",
         [&](folder_run& r, auto p) {
             r.note_opened(p("link/e.jpg"), 4, false);
             r.note_written(p("link/./e.jpg"), writer::other, same);
         },
         "shoot/e.jpg",
         who::on_drive,
         {},
         true},
        {"d, passed over as missing, opened through the link",
         [](folder_run& r, auto p) { r.note_opened(p("link/d.jpg"), 4, true); },
         "link/d.jpg",
         who::this_save,
         {}},
        {"e left to the run, then saved before a folder change",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.note_written(p("shoot/e.jpg"), writer::other, same);
             r.cancel(4);
         },
         "shoot/e.jpg",
         who::on_drive,
         {}},
        {"e left to the run, saved before a folder change, asked by the run's turn",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.note_written(p("shoot/e.jpg"), writer::other, same);
         },
         "shoot/e.jpg",
         who::on_drive,
         {},
         true},
        {"e saved before a folder change from other inputs, asked by the run's turn",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.note_written(p("shoot/e.jpg"), writer::other, changed);
         },
         "shoot/e.jpg",
         who::this_save,
         {},
         true},
        {"c and e left to the run, c written by the run, then the Cancel",
         [&](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.note_opened(p("shoot/c.jpg"), 5, true);
             r.note_writing(p("shoot/c.jpg"));
             r.note_written(p("shoot/c.jpg"), writer::run, same, 6);
             r.cancel(6);
         },
         "shoot/c.jpg",
         who::on_drive,
         {"e.jpg"}},
        {"e and c left to the run in that order, then the Cancel",
         [](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.note_opened(p("shoot/c.jpg"), 5, true);
             r.note_opened(p("shoot/./e.jpg"), 6, true);
             r.cancel(6);
         },
         "shoot/c.jpg",
         who::the_run,
         {"e.jpg", "c.jpg"}},
        {"e left to the run, its owed save tried and left out",
         [](folder_run& r, auto p) {
             r.note_opened(p("shoot/e.jpg"), 4, true);
             r.cancel(4);
             r.note_left_out(p("shoot/e.jpg"), QStringLiteral("it was deleted before the run wrote it"));
         },
         "shoot/e.jpg",
         who::this_save,
         {}},
    };
    for (const row& c : table) {
        SCOPED_TRACE(c.what);
        files_test::folder f;
        f.files("shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
        f.link(f.path("shoot"), "link");
        const auto path = [&f](const char* relative) { return f.path(QString::fromLatin1(relative)); };
        folder_run run;
        EXPECT_EQ(run.who_writes(path("shoot/e.jpg"), same), who::this_save) << "no run";
        ASSERT_TRUE(run.start(path("shoot/a.jpg")));
        run.mark_saved(path("shoot/a.jpg"));
        run.move_to(path("shoot/b.jpg"));
        run.mark_saved(path("shoot/b.jpg"));
        QFile::remove(path("shoot/d.jpg"));
        run.move_to(run.next_photo(path("shoot/b.jpg")));
        ASSERT_EQ(run.at(), path("shoot/c.jpg"));
        ASSERT_EQ(run.next_photo(path("shoot/c.jpg")), path("shoot/e.jpg"));
        c.events(run, path);
        EXPECT_EQ(run.who_writes(path(c.photo), same, c.of_run), c.answer);
        QStringList owed;
        for (const QString& p : run.owed()) owed << name_of(p);
        EXPECT_EQ(owed, c.owed);
        for (const QString& p : run.owed()) EXPECT_TRUE(run.owes(p)) << p.toStdString();
    }
}

// The run's writes: a result in flight is the run's until it lands; one left out says why, and one another command
// left to the run is owed only until the run has tried it.
TEST(folder_run, a_record_follows_a_result_from_its_write_to_the_drive_or_its_leaving_out) {
    files_test::folder f;
    f.files("shoot", {"a.jpg", "b.jpg", "c.jpg"});
    const QString a = f.path("shoot/a.jpg"), b = f.path("shoot/b.jpg"), c = f.path("shoot/c.jpg");
    using state = folder_run::photo_record::result;
    result_inputs made_from;
    made_from.photo = a;
    folder_run run;
    ASSERT_TRUE(run.start(a));
    run.mark_saved(a);
    run.note_writing(a);
    ASSERT_TRUE(run.record(a));
    EXPECT_EQ(run.record(a)->state, state::being_written);
    run.note_written(a, folder_run::writer::run, made_from, 9);
    EXPECT_EQ(run.record(a)->state, state::on_drive);
    EXPECT_EQ(run.record(a)->received, 9u);
    EXPECT_EQ(run.record(a)->made_from, made_from);
    // A later try that leaves nothing does not take the result off the drive.
    run.note_left_out(a, QStringLiteral("its result could not be written"));
    EXPECT_EQ(run.record(a)->state, state::on_drive);

    run.note_opened(b, 3, true);
    EXPECT_TRUE(run.owes(b));
    run.mark_saved(b);
    run.note_writing(b);
    EXPECT_TRUE(run.owes(b)) << "in flight: a Cancel does not call it off";
    EXPECT_TRUE(run.owed().isEmpty()) << "its write is the run's";
    run.note_left_out(b, QStringLiteral("its result could not be written"));
    EXPECT_EQ(run.record(b)->state, state::left_out);
    EXPECT_EQ(run.record(b)->left_out_why, QStringLiteral("its result could not be written"));
    EXPECT_FALSE(run.owes(b)) << "tried once";

    QFile::remove(c);
    EXPECT_EQ(run.next_photo(b), QString());
    EXPECT_EQ(run.missing(), QStringList{c});
    EXPECT_EQ(run.saved_count(), 2);
}

}  // namespace
