/*
 * Shows modal message boxes and turns the outcome into a standard button value. The static
 * functions differ in icon, buttons and captions and all end in `ask_box`, which describes the box
 * in a `prompt_request` and hands it to `ask` together with a function that can build and run the
 * real box. That function makes a `message_box` without buttons, adds them with `set_buttons`,
 * then sets the captions and calls `exec`. A memory failure takes the same path, with a window
 * icon that draws nothing and a guard against failed allocations.
 */
#include "kv/widgets/message_box.h"

#include <cstdio>
#include <new>
#include <utility>

#include <QAbstractButton>
#include <QDebug>
#include <QDialogButtonBox>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QSize>

#include <kv/image/store/image_crossbreed.h>
#include <kv/widgets/prompt_provider.h>
#include <kv/widgets/style_dark.h>

namespace kv {

bool message_box::log_results = false;

namespace {

using button_texts = QList<std::pair<QMessageBox::StandardButton, QString>>;

// An icon that is not null and has no picture at any size. A window whose own icon is null shows the program's
// (the platform converts it at each of its sizes when the window is made, and again whenever the window's icon is
// set); with this one it shows none, and nothing is converted.
class no_picture : public QIconEngine {
public:
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return QPixmap(); }
    // The engine has no state, so a fresh one serves as a copy when a `QIcon` detaches.
    QIconEngine* clone() const override { return new no_picture; }
    void virtual_hook(int id, void* data) override {
        // `QIcon::isNull` asks through this hook; false makes the icon count as set although it
        // draws nothing.
        if (id == QIconEngine::IsNullHook) {
            *static_cast<bool*>(data) = false;
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }
};

// The one line of a box of a memory failure that could not be made or shown; never throws.
void log_unshown(const QString& title, const QString& text) noexcept {
    // Formatting the line allocates too and may throw again; the fallback writes a fixed text that
    // needs no string to be built.
    try {
        qWarning("message_box: not shown, it ran out of memory while it was made: %s - %s", qUtf8Printable(title),
                 qUtf8Printable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    } catch (...) {
        std::fputs("message_box: not shown, it ran out of memory while it was made\n", stderr);
    }
}

int ask_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button, const button_texts& texts,
            Qt::TextFormat format, bool memory_failure = false) {
    prompt_request request;
    request.kind = prompt_kind::message;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.text_format = format;
    request.icon = icon;
    request.buttons = buttons;
    request.default_button = default_button;
    request.button_texts = texts;
    request.memory_failure = memory_failure;
    const auto show = [&] {
        // Starts without buttons because those given to the constructor would bypass the default
        // rule of `set_buttons`.
        message_box box(icon, title, text, QMessageBox::NoButton, parent);
        if (memory_failure) {
            // The window's own icon reaches the platform's window as it is made only when the window object is
            // there before (a native window is asked for); otherwise the program's icon is converted first. Asked
            // for on a box without a parent only, which makes no other widget native.
            box.setAttribute(Qt::WA_NativeWindow);
            box.setWindowIcon(QIcon(new no_picture));
        }
        box.setTextFormat(format);
        box.set_buttons(buttons, default_button);
        // Captions come after `set_buttons`, since a button has to be in the box before it can be
        // renamed.
        for (const auto& [button, caption] : texts) box.setButtonText(button, caption);
        prompt_answer answer;
        answer.button = box.exec();
        return answer;
    };
    return ask(request,
               [&] {
                   if (!memory_failure) return show();
                   try {
                       return show();
                   } catch (const std::bad_alloc&) {
                       // The box has been unwound by now, so its memory is given back before the
                       // log line is built. A default `prompt_answer` stands for the missing
                       // click.
                       log_unshown(title, text);
                       return prompt_answer();
                   }
               })
        .button;
}

}  // namespace

// `buttons` go straight to `QMessageBox`; the kit's choice of a default button is made only in
// `set_buttons`.
message_box::message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    // clang-format off
    setStyleSheet(QStringLiteral(
        "* {background-color: " KV_DARK_RGB(KV_DARK_BACKGROUND) ";color: " KV_DARK_RGB(KV_DARK_TEXT) "; }"
        "/*QAbstractButton { background-color: " KV_DARK_RGB(KV_DARK_COMBO_FIELD) ";background-image: none;"
            "border-image: none; }*/"
        "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
            "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 stretch;}"
        "QAbstractButton::pressed{border-style:none;border-width:3px;"
            "border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}"
        "QAbstractButton::hover{color:" KV_DARK_HOVER_TEXT ";}"
        "QAbstractButton::disabled{color:" KV_DARK_DISABLED_TEXT ";}"));
    // clang-format on
}

message_box::~message_box() = default;

void message_box::set_buttons(QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    // The label is looked up by Qt's internal object name; if nothing is found, the icon just goes
    // without this style.
    if (auto* icon_label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        // clang-format off
        icon_label->setStyleSheet(QStringLiteral(
            "background: none; background-color: " KV_DARK_RGB(KV_DARK_BACKGROUND) "; "
            "color: " KV_DARK_RGB(KV_DARK_ICON_LABEL) ";"));
        // clang-format on
    }
    auto* button_box = findChild<QDialogButtonBox*>();
    // Each standard button is one bit, so doubling the flag visits them in rising order: for `No |
    // Yes` it adds Yes (0x4000) before No (0x10000), whatever order the caller wrote.
    for (uint flag = QMessageBox::Ok; flag <= uint(QMessageBox::RestoreDefaults); flag <<= 1) {
        if (!(buttons & flag)) continue;
        QPushButton* added = addButton(QMessageBox::StandardButton(flag));
        // Once a default is set, later buttons are added without touching it.
        if (defaultButton()) continue;
        // A wanted default that is not among `buttons` matches no flag, and the accept rule is not
        // tried in its place. Without a wanted one, `Ok | Cancel` makes Ok the default, while `Yes
        // | No` sets none here because Yes has the yes role.
        if (default_button != QMessageBox::NoButton) {
            if (flag == uint(default_button)) setDefaultButton(added);
        } else if (button_box && button_box->buttonRole(added) == QDialogButtonBox::AcceptRole) {
            setDefaultButton(added);
        }
    }
}

int message_box::exec() {
    // The result only tells the -1 case apart; otherwise the answer comes from the clicked button.
    const int result = QDialog::exec();
    // Qt also records its escape button here when the box is closed with Escape or from the title
    // bar, so this need not be a real click.
    QAbstractButton* clicked = clickedButton();
    if (log_results) {
        // A caption set by `setButtonText` is logged as shown; with no clicked button the last
        // part is empty.
        const QByteArray line = "MessageBox \"" + windowTitle().toUtf8() + "\" \"" + text().toUtf8() + "\": " +
                                (result == -1 ? QByteArray("Cancel")
                                 : clicked    ? clicked->text().toUtf8()
                                              : QByteArray());
        // The line goes in as an argument, so a percent sign in a title is not read as a format.
        qDebug("%s", line.constData());
    }
    if (result == -1) return QMessageBox::Cancel;
    return standardButton(clicked);
}

int message_box::information(QWidget* parent, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                             Qt::TextFormat format) {
    // The empty caption list keeps Qt's own button texts.
    return ask_box(QMessageBox::Information, parent, title, text, buttons, default_button, {}, format);
}

int message_box::question(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                          Qt::TextFormat format) {
    return ask_box(QMessageBox::Question, parent, title, text, buttons, default_button, {}, format);
}

int message_box::warning(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                         Qt::TextFormat format) {
    return ask_box(QMessageBox::Warning, parent, title, text, buttons, default_button, {}, format);
}

int message_box::critical(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                          Qt::TextFormat format) {
    return ask_box(QMessageBox::Critical, parent, title, text, buttons, default_button, {}, format);
}

int message_box::memory_failure(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button, Qt::TextFormat format) {
    // There is no parent because `ask_box` makes this box native; the last argument turns on the
    // empty icon and the catch.
    return ask_box(QMessageBox::Critical, nullptr, title, text, buttons, default_button, {}, format, true);
}

// No is the one button with a no or reject role here, so Qt makes it the escape button: closing
// the box answers No, whichever default is set.
int message_box::question_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                                 const QString& no_text, QMessageBox::StandardButton default_button,
                                 Qt::TextFormat format) {
    return ask_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No, default_button,
                   {{QMessageBox::Yes, yes_text}, {QMessageBox::No, no_text}}, format);
}

int message_box::critical_yes_no(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
                                 const QString& no_text, QMessageBox::StandardButton default_button,
                                 Qt::TextFormat format) {
    return ask_box(QMessageBox::Critical, parent, title, text, QMessageBox::Yes | QMessageBox::No, default_button,
                   {{QMessageBox::Yes, yes_text}, {QMessageBox::No, no_text}}, format);
}

// Cancel is the escape button here, so closing the box can be told apart from No.
int message_box::question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text,
                                        const QString& yes_text, const QString& no_text, const QString& cancel_text,
                                        QMessageBox::StandardButton default_button, Qt::TextFormat format) {
    return ask_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                   default_button,
                   {{QMessageBox::Yes, yes_text}, {QMessageBox::No, no_text}, {QMessageBox::Cancel, cancel_text}},
                   format);
}

// Captions are matched by flag, not by place: the buttons are added as Yes, YesToAll, No, NoToAll,
// while the list below names the plain ones first. With two buttons of the no role Qt finds no
// escape button, so the user has to pick one.
int message_box::question_yes_all_no_all(QWidget* parent, const QString& title, const QString& text,
                                         const QString& yes_text, const QString& no_text, const QString& yes_all_text,
                                         const QString& no_all_text, QMessageBox::StandardButton default_button,
                                         Qt::TextFormat format) {
    return ask_box(QMessageBox::Question, parent, title, text,
                   QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, default_button,
                   {{QMessageBox::Yes, yes_text},
                    {QMessageBox::No, no_text},
                    {QMessageBox::YesToAll, yes_all_text},
                    {QMessageBox::NoToAll, no_all_text}},
                   format);
}

// The box's answer is not used, as Ok is the only button. For an image of 4000 by 3000 the text
// ends in `4000 3000`.
void install_out_of_memory_box() {
    image_crossbreed::set_out_of_memory_handler([](QSize size) {
        message_box::memory_failure(
            QObject::tr("Out Of Memory while creating an image."),
            QObject::tr("There seems to be not enough usable memory.\nYou can work with smaller images or use a "
                        "64-bit version of this program to avoid this problem. %1 %2")
                .arg(size.width())
                .arg(size.height()),
            QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    });
}

}  // namespace kv
