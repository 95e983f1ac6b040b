/*
 * Builds a modal dialog as a vertical stack of sections, one for each library. The constructor
 * lays down the heading and the Qt section, callers append more with add_library, and exec then
 * fixes the size and runs the dialog. Sections should therefore be added before exec, as the size
 * is not computed again while it runs.
 */
#include "kv/widgets/dialog_3rd_part_lib_info.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <kv/core/event_wait.h>

namespace kv {

QVBoxLayout* dialog_3rd_part_lib_info::library_entry::make_page() const {
    auto* page = new QVBoxLayout;
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(5);
    auto* title = new QLabel(name);
    title->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold;"));
    page->addWidget(title);
    auto* credit = new QLabel(text);
    credit->setStyleSheet(QStringLiteral("font-size:12px;"));
    page->addWidget(credit);
    if (license_path != QString()) {
        QString license;
        QFile file(license_path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Cuts at the first NUL: for "MIT\0xyz" end is 3 and "MIT" is shown. indexOf gives -1
            // when there is none, and all bytes are used.
            const int end = bytes.indexOf('\0');
            license = QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
            file.close();
        } else {
            license = QStringLiteral("Could not open license text resource at ") + license_path;
        }
        auto* field = new QTextEdit;
        field->setReadOnly(true);
        // Set as plain text, so angle brackets in a licence are shown and not read as markup.
        field->setPlainText(license);
        page->addWidget(field);
    }
    return page;
}

dialog_3rd_part_lib_info::dialog_3rd_part_lib_info(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About 3rd party libraries"));
    setStyleSheet(QStringLiteral("QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}"));
    // Must exist before the add_library call at the end of this constructor, which appends to it.
    main_layout = new QVBoxLayout;
    main_layout->setContentsMargins(20, 10, 20, 10);
    main_layout->setSpacing(10);
    setLayout(main_layout);
    auto* heading = new QLabel(tr("%1 uses the following open source and/or 3rd party libraries:")
                                   .arg(QGuiApplication::applicationDisplayName()));
    heading->setStyleSheet(QStringLiteral("font-size:16px;"));
    main_layout->addWidget(heading);
    // The Qt the program was built with, not a fixed version.
    add_library({QStringLiteral("Qt ") + QStringLiteral(QT_VERSION_STR),
                 tr("This software dynamically links to Qt which is licensed under the LGPL license.\nThe source "
                    "code of the Qt SDK is available at https://download.qt.io."),
                 QString()});
}

dialog_3rd_part_lib_info::~dialog_3rd_part_lib_info() = default;

void dialog_3rd_part_lib_info::add_library(const library_entry& entry) { main_layout->addLayout(entry.make_page(), 0); }

int dialog_3rd_part_lib_info::exec() {
    // Done here and not in the constructor, because each added section changes the size hint.
    setFixedSize(sizeHint());
    const event_wait waiting;
    return QDialog::exec();
}

}  // namespace kv
