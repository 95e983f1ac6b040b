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
    // A photo opened by someone else is remembered only while a run goes on, and the last one counts.
    run.note_opened_by_others(f.path("shoot/b.jpg"), 0);
    EXPECT_EQ(run.opened_by_others(), QString());
    ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
    EXPECT_EQ(run.at(), f.path("shoot/a.jpg"));
    run.mark_saved(f.path("shoot/a.jpg"));
    run.move_to(f.path("shoot/b.jpg"));
    EXPECT_EQ(run.at(), f.path("shoot/b.jpg"));
    run.note_opened_by_others(f.path("elsewhere/x.jpg"), 3);
    run.note_opened_by_others(f.path("elsewhere/y.jpg"), 0);
    EXPECT_EQ(run.opened_by_others(), f.path("elsewhere/y.jpg"));
    EXPECT_EQ(run.opened_by_command(), 0u);
    run.finish();
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.total(), 0);
    EXPECT_FALSE(run.is_saved(f.path("shoot/a.jpg")));
    EXPECT_EQ(run.at(), QString());
    EXPECT_EQ(run.opened_by_others(), QString());
}

// A photo someone else opens during the run (the peer's LoadFiles, the folder watch) has its result from the run when
// the run saves it on a turn still to come, or announced it only after the command that opened it had come in, also
// when that command runs after the run's end; not when the run announced it before, nor when no command opened it,
// nor for a photo the run does not list. A result still being written is the window's to tell. The run started at a
// and is at c; b is saved, d was found missing.
TEST(folder_run, the_runs_result_answers_the_opening_of_its_photos_until_it_is_announced) {
    const struct {
        const char* what;
        const char* photo;
        std::uint64_t command;   ///< the remote command that opened it (0: none)
        std::uint64_t received;  ///< the commands received when the run announced b's result (0: not announced)
        bool ended;              ///< asked once the run has ended
        bool answers;
    } cases[] = {
        {"the photo the run is at", "shoot/c.jpg", 4, 0, false, true},
        {"a listed photo not reached yet", "shoot/e.jpg", 4, 0, false, true},
        {"a listed photo passed over as missing", "shoot/d.jpg", 4, 0, false, false},
        {"a photo of another folder", "other/x.jpg", 4, 0, false, false},
        {"b, announced after the LoadFiles came in", "shoot/b.jpg", 4, 4, false, true},
        {"b, announced before the LoadFiles came in", "shoot/b.jpg", 5, 4, false, false},
        {"b, opened by no remote command", "shoot/b.jpg", 0, 4, false, false},
        {"b, its result not announced yet", "shoot/b.jpg", 4, 0, false, false},
        {"b, announced after the LoadFiles came in, asked after the run", "shoot/b.jpg", 4, 4, true, true},
        {"b, announced before the LoadFiles came in, asked after the run", "shoot/b.jpg", 5, 4, true, false},
        {"the photo the run was at, asked after the run", "shoot/c.jpg", 4, 0, true, false},
    };
    result_inputs made_from;
    made_from.photo = QStringLiteral("b.jpg");
    for (const auto& c : cases) {
        files_test::folder f;
        f.files("shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
        folder_run run;
        EXPECT_FALSE(run.will_save(f.path("shoot/a.jpg"))) << "no run";
        ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
        run.mark_saved(f.path("shoot/a.jpg"));
        run.move_to(f.path("shoot/b.jpg"));
        run.mark_saved(f.path("shoot/b.jpg"));
        QFile::remove(f.path("shoot/d.jpg"));
        run.move_to(run.next_photo(f.path("shoot/b.jpg")));
        ASSERT_EQ(run.at(), f.path("shoot/c.jpg"));
        ASSERT_EQ(run.next_photo(f.path("shoot/c.jpg")), f.path("shoot/e.jpg"));
        run.note_opened_by_others(f.path(c.photo), c.command);
        if (c.received) run.note_announced(f.path("shoot/b.jpg"), c.received, made_from);
        if (c.ended) run.finish();
        EXPECT_EQ(run.answers_opening(f.path(c.photo), c.command), c.answers) << c.what;
        const result_inputs* answer = run.announced_answer(f.path(c.photo), c.command);
        if (c.answers && c.received) {
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->photo, made_from.photo) << c.what;
        }
        // The next run answers with its own results only.
        ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
        EXPECT_EQ(run.announced_answer(f.path("shoot/b.jpg"), c.command), nullptr) << c.what;
    }
}

// A run photo whose result another command left to the run is owed it until the run's write of it has ended (written
// or failed), in the order they were left; a run that ends forgets them.
TEST(folder_run, photos_left_to_the_run_are_owed_until_it_writes_them) {
    files_test::folder f;
    f.files("shoot", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    folder_run run;
    run.note_left_to_run(f.path("shoot/b.jpg"));
    EXPECT_TRUE(run.owed().isEmpty()) << "left before the run";
    ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
    run.note_left_to_run(f.path("shoot/d.jpg"));
    run.note_left_to_run(f.path("shoot/b.jpg"));
    run.note_left_to_run(f.path("shoot/./d.jpg"));
    EXPECT_TRUE(run.left_to_run(f.path("shoot/b.jpg")));
    EXPECT_FALSE(run.left_to_run(f.path("shoot/c.jpg")));
    EXPECT_EQ(run.owed(), (QStringList{f.path("shoot/d.jpg"), f.path("shoot/b.jpg")}));
    run.note_written(f.path("shoot/d.jpg"));
    run.note_written(f.path("shoot/c.jpg"));
    EXPECT_EQ(run.owed(), QStringList{f.path("shoot/b.jpg")});
    run.finish();
    EXPECT_TRUE(run.owed().isEmpty());
    EXPECT_FALSE(run.left_to_run(f.path("shoot/b.jpg")));
}

TEST(folder_run, a_photo_saved_beside_the_run_is_remembered_while_it_lasts) {
    files_test::folder f;
    f.files("shoot", {"a.jpg"});
    const QString x = f.path("other/x.jpg");
    result_inputs made_from;
    made_from.output_folder = QStringLiteral("/out/");
    folder_run run;
    run.note_saved_beside(x, made_from);
    ASSERT_TRUE(run.start(f.path("shoot/a.jpg")));
    EXPECT_FALSE(run.saved_beside(x)) << "noted before the run";
    run.note_saved_beside(x, made_from);
    ASSERT_TRUE(run.saved_beside(x));
    EXPECT_EQ(run.saved_beside(x)->output_folder, made_from.output_folder);
    EXPECT_FALSE(run.saved_beside(f.path("shoot/a.jpg")));
    run.finish();
    EXPECT_FALSE(run.saved_beside(x));
}

}  // namespace
