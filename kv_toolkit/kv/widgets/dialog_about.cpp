#include "kv/widgets/dialog_about.h"

#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <kv/core/component_revisions.h>
#include <kv/core/event_wait.h>
#include <kv/widgets/dialog_3rd_part_lib_info.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/label.h>

namespace kv {

namespace {

// The mutex guards the paths, so hold it for every lookup and change.
struct image_overrides {
    std::mutex mutex;
    std::map<std::string, std::string> paths;
};

image_overrides& overrides() {
    // Created at the first call, so an override can be set from any point of the program, even
    // during static initialisation.
    static image_overrides table;
    return table;
}

QString image_path(const std::string& name, const char* fallback) {
    image_overrides& table = overrides();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.paths.find(name);
    // The path is copied into a QString while the lock is still held, so a later change to the
    // table cannot affect the result.
    return it == table.paths.end() ? QString::fromLatin1(fallback) : QString::fromStdString(it->second);
}

// One logo for every dialog of the process, loaded by the first.
const QImage& logo_image() {
    // The path is looked up only once, when the first dialog is constructed. An override for
    // "image_logo" has to be set before that; later ones have no effect on the logo.
    static const QImage logo(image_path("image_logo", ":/images/logo.png"));
    return logo;
}

}  // namespace

void dialog_about::set_image_override(const std::string& name, const std::string& path) {
    image_overrides& table = overrides();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.paths[name] = path;
}

// Scales the logo to the band height less the margin and keeps its proportions: a 400x100 logo
// with header 100 and margin 20 gives h = 80, aspect 4 and a size of 320x80. A margin as large as
// the header gives 0x0, and a null image gives width 0.
QSize dialog_about::logo_size(const QImage& logo, int header_height, int logo_margin) {
    const int h = std::max(0, header_height - logo_margin);
    if (logo.isNull() || h == 0) return QSize(0, h);
    const double aspect = double(logo.width()) / double(logo.height());
    // Caps the width at 999999 and derives the height from it. With h = 80 the limit is an aspect
    // of 12499.98, so an aspect of 20000 gives 999999x49. Comparing before multiplying keeps the
    // conversion to int in range.
    if (aspect > 999999.0 / h) return QSize(999999, int(999999.0 / aspect));
    return QSize(int(aspect * h), h);
}

dialog_about::dialog_about(QWidget* parent, bool, const QString& logo_style, int header_height, int logo_margin)
    : QDialog(parent) {
    QFont font(QStringLiteral("FreeSans"));
    font.setPointSize(9);
    setFont(font);
    QFont caption_font(QStringLiteral("FreeSansBold"));
    caption_font.setWeight(QFont::Bold);
    caption_font.setPointSize(11);

    setObjectName(QStringLiteral("dialog_about"));
    setStyleSheet(QStringLiteral("#dialog_about{ background-color:rgb(47,47,47); }*{ color:rgb(198,213,210); }"));
    setWindowTitle(tr("About"));
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));

    main_layout = new QVBoxLayout;
    main_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(main_layout);

    auto* band = new QWidget;
    band->setFixedHeight(header_height);
    band->setObjectName(QStringLiteral("logobg"));
    band->setStyleSheet(logo_style);
    auto* band_layout = new QHBoxLayout(band);
    band_layout->setContentsMargins(0, 0, 0, 0);
    band_layout->setSpacing(0);

    auto* logo = new kv::label(QString());
    const QImage& image = logo_image();
    logo->setFixedSize(logo_size(image, header_height, logo_margin));
    // Runs at paint time, long after this constructor has returned. Capturing the image by
    // reference works because it refers to the static logo, not to a local object.
    logo->paint_callback = [logo, &image](QPainter& p) {
        if (image.isNull()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(logo->rect(), image);
    };
    logo->setStyleSheet(QStringLiteral("background-image:none; background-color:none;"));
    band_layout->addStretch(1);
    band_layout->addWidget(logo, 0);
    band_layout->addStretch(1);
    main_layout->addWidget(band);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 20, 0);
    main_layout->addLayout(grid, 1);

    auto* version_caption = new QLabel(tr("Version:"));
    version_caption->setFont(caption_font);
    grid->addWidget(version_caption, 0, 0);
    // The bit count is the pointer size of the running build, so 8-byte pointers give "64 Bit".
    grid->addWidget(new QLabel(QCoreApplication::applicationVersion() +
                               QStringLiteral(" - %1 Bit %2").arg(QString::number(sizeof(void*) * 8), QString())),
                    0, 1, Qt::AlignLeft);
    main_layout->addSpacing(20);

    auto* site_caption = new QLabel(tr("Webseite:"));
    site_caption->setFont(caption_font);
    grid->addWidget(site_caption, 2, 0);
    auto* site = new QLabel(
        QStringLiteral("<a style=\"color:#728a84;\" href=\"https://zentavo.example\">https://zentavo.example</a>"));
    site->setOpenExternalLinks(true);
    grid->addWidget(site, 2, 1);

    auto* libraries = new kv::clickable_label(tr("Click here for 3rd party library information"));
    main_layout->addWidget(libraries, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    connect(libraries, &kv::clickable_label::clicked, this, [this] {
        // The callback is read at the click, so it may be set or replaced after construction.
        // While it is empty, a click does nothing.
        if (third_party_callback) third_party_callback(this);
    });

    const QString year = QString::number(QDateTime::currentDateTimeUtc().date().year());
    main_layout->addWidget(
        new QLabel(tr("Copyright %1 Zentavo. All rights reserved.").arg(year) + QStringLiteral(" (") +
                   QString::fromStdString(kv::application_revision()) + QStringLiteral(")")),
        0, Qt::AlignHCenter | Qt::AlignVCenter);

    // Comes last because the size hint depends on everything added above. The width gets a fifth
    // more than the hint: 400 becomes 480.
    setFixedHeight(sizeHint().height());
    setFixedWidth(int(sizeHint().width() * 1.2));
}

dialog_about::~dialog_about() = default;

dialog_3rd_part_lib_info* dialog_about::make_library_dialog(QWidget* parent, bool exiftool, bool image_libraries) {
    // The new dialog already holds the Qt section, so the sections chosen by the flags follow it.
    auto* dialog = new dialog_3rd_part_lib_info(parent);
    if (exiftool) {
        dialog->add_library({QStringLiteral("Exiftool"),
                             tr("This software uses ExifTool by Phil Harvey.\nSee https://exiftool.org for "
                                "details."),
                             QString()});
    }
    if (image_libraries) {
        dialog->add_library({QStringLiteral("FreeImage"),
                             tr("This software uses the FreeImage open source image library.\nSee "
                                "https://freeimage.sourceforge.io for details.\nFreeImage is used under the FIPL, "
                                "version 1.0."),
                             QString()});
        dialog->add_library({QStringLiteral("Little CMS"),
                             tr("This software uses the Little CMS open source color management library.\nSee "
                                "https://www.littlecms.com for details."),
                             QString()});
    }
    return dialog;
}

void dialog_about::default_3rdparty_libs(bool exiftool, bool image_libraries) {
    // The flags are captured by value, because the callback outlives this call. Each click builds
    // a new dialog.
    third_party_callback = [exiftool, image_libraries](QWidget* parent) {
        make_library_dialog(parent, exiftool, image_libraries)->exec();
    };
}

void dialog_about::exec_centered(QWidget* over) {
    const QRect g = geometry();
    const QRect o = over->geometry();
    // QRect's right and bottom are inclusive, so this is one less than the real width, and adding
    // it to left below restores the same size. For a dialog spanning 0 to 399 over a widget
    // spanning 100 to 899, width is 399, left is 499 - 199 = 300 and the right edge is 699. The
    // 64-bit arithmetic keeps the sums from overflowing.
    const qint64 width = qint64(g.right()) - g.left();
    const qint64 height = qint64(g.bottom()) - g.top();
    const qint64 left = (qint64(o.left()) + o.right()) / 2 - width / 2;
    const qint64 top = (qint64(o.top()) + o.bottom()) / 2 - height / 2;
    const QRect centred(QPoint(int(left), int(top)), QPoint(int(left + width), int(top + height)));
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Moves the dialog only if it would lie completely on the primary screen; otherwise it keeps
    // its present geometry.
    if (primary && primary->geometry().contains(centred)) setGeometry(centred);
    setWindowModality(Qt::ApplicationModal);
    const event_wait waiting;
    exec();
}

}  // namespace kv
