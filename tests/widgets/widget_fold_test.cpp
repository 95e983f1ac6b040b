// Fold sections: the box-layout section with its animation group, and the grid section that animates its
// row of an enclosing cell layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <kv/widgets/kit/widget_fold.h>
#include <kv/widgets/qt/layout.h>
#include <kv/widgets/qt/widget_fold.h>

namespace {

// Returns a layout that has no parent yet, so the caller must install it on a widget, which then
// owns the block too. The fixed height makes the content's size predictable, apart from the
// layout's margins.
QLayout* content_of_height(int height) {
    auto* layout = new QVBoxLayout;
    auto* block = new QWidget;
    block->setFixedHeight(height);
    layout->addWidget(block);
    return layout;
}

// Looks the area up by its object name, and gives null if no descendant has that name.
QScrollArea* content_area(kv::widget_fold& fold) { return fold.findChild<QScrollArea*>("kv--widget_fold.scroll"); }

// The animation's direction is relative to the state the section was created in: Forward leaves
// that state and Backward returns to it, whichever of the two is open.
TEST(widget_fold, folding_and_opening_report_after_each_run) {
    kv::widget_fold fold("Section", nullptr, 40, true);
    fold.set_content_layout(content_of_height(120));
    fold.show();
    const int expanded = fold.maximumHeight();
    // Equal minimum and maximum pin the section's height while no animation runs.
    EXPECT_EQ(fold.minimumHeight(), expanded);
    EXPECT_GT(content_area(fold)->maximumHeight(), 0);
    auto* group = fold.findChild<QParallelAnimationGroup*>();
    ASSERT_NE(group, nullptr);

    QSignalSpy changes(&fold, &kv::widget_fold::state_changed);
    QSignalSpy closes(&fold, &kv::widget_fold::closed);
    QSignalSpy opens(&fold, &kv::widget_fold::opened);
    fold.toggle_button()->click();
    EXPECT_EQ(group->direction(), QAbstractAnimation::Forward) << "leaving the starting state";
    EXPECT_TRUE(changes.isEmpty()) << "reported only when the run has finished";
    ASSERT_TRUE(changes.wait(2000));
    // The argument is true for open and false for closed. Taking the record out leaves the spy
    // empty for the next run.
    EXPECT_EQ(changes.takeFirst().at(0).toBool(), false);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(fold.is_closed());
    EXPECT_EQ(content_area(fold)->maximumHeight(), 0);
    EXPECT_LT(fold.maximumHeight(), expanded);

    fold.toggle_button()->click();
    EXPECT_EQ(group->direction(), QAbstractAnimation::Backward) << "returning to the starting state";
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(changes.takeFirst().at(0).toBool(), true);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(fold.maximumHeight(), expanded);

    // Asking for the state it is in does nothing at all.
    fold.close();
    ASSERT_TRUE(changes.wait(2000));
    changes.clear();
    // The section is already closed, so the group must not start. The wait below gives a wrong
    // report time to arrive.
    fold.set_closed(true);
    EXPECT_EQ(group->state(), QAbstractAnimation::Stopped);
    QTest::qWait(100);
    EXPECT_TRUE(changes.isEmpty());
    fold.set_closed(false);
    // The counterpart of the check above: a real change of state starts the group at once, before
    // any event is processed.
    EXPECT_EQ(group->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(changes.takeFirst().at(0).toBool(), true);
    fold.open();
    EXPECT_EQ(group->state(), QAbstractAnimation::Stopped);
}

TEST(widget_fold, created_closed_shows_its_header_until_opened) {
    kv::widget_fold fold("Closed", nullptr, 30, false);
    fold.set_content_layout(content_of_height(80));
    fold.show();
    EXPECT_TRUE(fold.is_closed());
    EXPECT_EQ(content_area(fold)->maximumHeight(), 0);
    QSignalSpy changes(&fold, &kv::widget_fold::state_changed);
    fold.toggle();
    // Opening runs Forward here, the reverse of the section that was created open, because closed
    // is the starting state.
    EXPECT_EQ(fold.findChild<QParallelAnimationGroup*>()->direction(), QAbstractAnimation::Forward);
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(changes.takeFirst().at(0).toBool(), true);
    // Once open, the area may be exactly as high as its content asks for.
    EXPECT_EQ(content_area(fold)->maximumHeight(), content_area(fold)->layout()->sizeHint().height());
}

// A row shown or hidden after the content was installed: the open section grows and shrinks with it, and a
// closed one opens to the height of the rows it then shows. No row is ever cut off under the next section.
// A column with an open section of two rows, 40 and 60 pixels high, the second hidden, above a next section.
struct column_with_fold {
    QWidget column;
    // These plain pointers need no delete: the constructor places them all under column, which
    // destroys them with itself.
    kv::widget_fold* fold = new kv::widget_fold("Growing", nullptr, 30, true);
    QVBoxLayout* layout = new QVBoxLayout;
    QWidget* late = new QWidget;
    column_with_fold() {
        auto* stack = new QVBoxLayout(&column);
        auto* first = new QWidget;
        first->setFixedHeight(40);
        late->setFixedHeight(60);
        layout->addWidget(first);
        layout->addWidget(late);
        // An explicit hide lasts when the column is shown later, so the row stays out of the
        // layout until a test shows it.
        late->hide();
        fold->set_content_layout(layout);
        stack->addWidget(fold);
        stack->addWidget(new QLabel("next section"));
        // Takes up the spare part of the 600 pixels, so that the section is not stretched and its
        // height reflects its content.
        stack->addStretch(1);
        column.resize(300, 600);
    }
};

TEST(widget_fold, grows_and_shrinks_with_the_rows_it_shows) {
    column_with_fold c;
    QWidget& column = c.column;
    kv::widget_fold* fold = c.fold;
    QVBoxLayout* layout = c.layout;
    QWidget* late = c.late;
    column.show();
    // Runs the event loop, because layout changes are handled through posted events; the height
    // read next would otherwise be out of date.
    QTest::qWait(20);
    const int small = fold->height();

    late->show();
    QTest::qWait(20);
    // A hidden row takes neither its height nor a gap, so showing it adds its 60 pixels and one
    // spacing.
    EXPECT_EQ(fold->height(), small + 60 + layout->spacing());
    EXPECT_EQ(content_area(*fold)->height(), layout->sizeHint().height());
    // Mapping the row's height gives the position just below its last pixel, while bottom() is the
    // last pixel itself, hence the + 1.
    EXPECT_LE(late->mapTo(&column, QPoint(0, late->height())).y(), fold->geometry().bottom() + 1)
        << "the shown row lies inside its section";

    late->hide();
    QTest::qWait(20);
    EXPECT_EQ(fold->height(), small);

    QSignalSpy changes(fold, &kv::widget_fold::state_changed);
    fold->close();
    ASSERT_TRUE(changes.wait(2000));
    late->show();
    QTest::qWait(20);
    EXPECT_EQ(content_area(*fold)->maximumHeight(), 0) << "a closed section stays closed";
    fold->open();
    ASSERT_TRUE(changes.wait(2000));
    // The row appeared while the section was closed, so the height to open to cannot be the one
    // from before closing.
    EXPECT_EQ(fold->height(), small + 60 + layout->spacing());
}

// A row shown while the window has not appeared yet (a start-up step restoring a state): the section opens with
// the row whole when the window appears.
TEST(widget_fold, takes_the_rows_shown_before_its_window_appears) {
    column_with_fold c;
    // The window is not visible yet, so this only marks the row to appear together with it.
    c.late->show();
    c.column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.column));
    // Until the section has laid out the row; the check below says what it came to.
    (void)QTest::qWaitFor([&] { return content_area(*c.fold)->height() == c.layout->sizeHint().height(); }, 5000);
    EXPECT_EQ(content_area(*c.fold)->height(), c.layout->sizeHint().height());
    EXPECT_EQ(c.late->height(), 60) << "not squeezed";
    EXPECT_LE(c.late->mapTo(&c.column, QPoint(0, c.late->height())).y(), c.fold->geometry().bottom() + 1);
}

TEST(widget_fold, header_order) {
    auto* toggle = new QCheckBox;
    kv::widget_fold fold("Title", toggle);
    auto* inserted = new QLabel("inserted");
    auto* appended = new QLabel("appended");
    // Inserted widgets go before the stretch and added ones after it, which gives the order
    // toggle, title, inserted, spacer, appended.
    fold.insert_header_widget(inserted);
    fold.add_header_widget(appended);
    QHBoxLayout* header = fold.header_layout();
    ASSERT_EQ(header->count(), 5);
    EXPECT_EQ(header->itemAt(0)->widget(), toggle);
    auto* title = qobject_cast<QLabel*>(header->itemAt(1)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Title"));
    EXPECT_EQ(title->styleSheet(), QStringLiteral("QLabel{font-size: 16px; }"));
    EXPECT_EQ(header->itemAt(2)->widget(), inserted);
    EXPECT_NE(header->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(header->itemAt(4)->widget(), appended);
    EXPECT_TRUE(toggle->isCheckable());
    // A new QCheckBox starts unchecked, so the section itself has checked it.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(header->contentsMargins(), QMargins(10, 5, 10, 5));
    EXPECT_EQ(header->spacing(), 10);
}

TEST(grid_fold, remembers_its_open_height_and_restores_it) {
    QWidget window;
    window.resize(300, 500);
    auto* outer = new kv::qt::layout(&window, 1, 0);
    auto* fold = new kv::qt::widget_fold("Grid section", nullptr, 0.04, 30);
    // A variable shared by the whole namespace: it keeps the value 300 after this test ends.
    kv::qt::row_height = 300;
    outer->add(fold, {kv::qt::row_height});
    outer->add(new QWidget);
    window.show();
    // Lets the layout settle, so that the row has its real height before the first click.
    QApplication::processEvents();
    auto* button = fold->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("fold"));
    const auto labels = fold->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Grid section"));
    EXPECT_EQ(kv::qt::cell_registry.at(fold->content_layout->parentWidget())->fixed_height, 300)
        << "the content follows the section's row";

    QSignalSpy folded(fold, &kv::qt::widget_fold::folded);
    button->click();
    // The open height is stored before the row shrinks to 30, the header height given to the
    // constructor; the second click restores the row from it.
    EXPECT_EQ(fold->open_height, 300);
    EXPECT_EQ(outer->row_heights[0], 30);
    EXPECT_EQ(fold->height(), 30);
    EXPECT_EQ(button->text(), QStringLiteral("unfold"));
    ASSERT_EQ(folded.count(), 1);
    // As with the other section, the signal carries true for open and false for folded.
    EXPECT_EQ(folded.takeFirst().at(0).toBool(), false);

    button->click();
    EXPECT_EQ(outer->row_heights[0], 300);
    EXPECT_EQ(fold->height(), 300);
    EXPECT_EQ(button->text(), QStringLiteral("fold"));
    ASSERT_EQ(folded.count(), 1);
    EXPECT_EQ(folded.takeFirst().at(0).toBool(), true);
}

TEST(grid_fold, given_button_and_no_title) {
    // The section becomes the button's parent and deletes it, so the button must come from the
    // heap.
    auto* button = new QPushButton("toggle");
    kv::qt::widget_fold fold("", button, 0.04, 20);
    EXPECT_TRUE(fold.findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(button->parentWidget(), &fold);
    // Not inside a cell layout: a click only switches the state.
    QSignalSpy folded(&fold, &kv::qt::widget_fold::folded);
    button->click();
    EXPECT_TRUE(fold.is_closed());
    // A button supplied by the caller keeps its own text, unlike the built-in one, which switches
    // between "fold" and "unfold".
    EXPECT_EQ(button->text(), QStringLiteral("toggle"));
    ASSERT_EQ(folded.count(), 1);
    EXPECT_FALSE(folded.takeFirst().at(0).toBool());
}

}  // namespace
