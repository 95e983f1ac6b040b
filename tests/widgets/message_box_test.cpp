#include <functional>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>

#include <kv/message_box.h>

#include "app_frame_support.h"

namespace {

TEST(message_box, helpers_return_the_clicked_button_and_pick_the_default) {
    struct row {
        const char* what;
        std::function<int()> show;
        QMessageBox::StandardButton answer;
        int expected;
        QStringList buttons;
        QString default_text;
    };
    const row rows[] = {
        {"information ok",
         [] { return kv::message_box::information(nullptr, "Info", "text", QMessageBox::Ok, QMessageBox::NoButton); },
         QMessageBox::Ok,
         QMessageBox::Ok,
         {"OK"},
         "OK"},
        {"question yes/no answers no; yes has no accept role, so no default",
         [] {
             return kv::message_box::question(nullptr, "Q", "text", QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::NoButton);
         },
         QMessageBox::No,
         QMessageBox::No,
         {"&No", "&Yes"},
         ""},
        {"question yes/no answers yes",
         [] {
             return kv::message_box::question(nullptr, "Q", "text", QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::NoButton);
         },
         QMessageBox::Yes,
         QMessageBox::Yes,
         {"&No", "&Yes"},
         ""},
        {"warning with an explicit default",
         [] {
             return kv::message_box::warning(nullptr, "W", "text", QMessageBox::Ok | QMessageBox::Cancel,
                                             QMessageBox::Cancel);
         },
         QMessageBox::Ok,
         QMessageBox::Ok,
         {"Cancel", "OK"},
         "Cancel"},
        {"question_yes_no renames both buttons",
         [] {
             return kv::message_box::question_yes_no(nullptr, "Application language changed", "text",
                                                     "Continue working", "Quit now", QMessageBox::Yes);
         },
         QMessageBox::No,
         QMessageBox::No,
         {"Continue working", "Quit now"},
         "Continue working"},
        {"closed without a button of its own",
         [] {
             return kv::message_box::information(nullptr, "I", "text", QMessageBox::Save | QMessageBox::Apply,
                                                 QMessageBox::NoButton);
         },
         QMessageBox::Abort,
         QMessageBox::Cancel,
         {"Apply", "Save"},
         "Save"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv_test::box_answerer boxes(r.answer);
        EXPECT_EQ(r.show(), r.expected);
        ASSERT_EQ(boxes.titles.size(), 1);
        QStringList shown = boxes.button_texts;
        shown.sort();
        EXPECT_EQ(shown, r.buttons);
        EXPECT_EQ(boxes.default_button_text, r.default_text);
    }
}

}  // namespace
