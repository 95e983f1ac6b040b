/*
 * Asks the user for a number, a list choice or a text in a styled modal dialog. Each getter packs
 * its parameters into a prompt_request and passes ask_input two small functions, one that fills
 * the dialog and one that reads it. ask_input hands ask() a callback that builds, styles, runs and
 * deletes the dialog. accepted() then turns the answer into the ok flag, and the getter returns
 * the value read or its fallback.
 */
#include "kv/widgets/kit/input_dialog.h"

#include <functional>

#include <QPointer>

#include <kv/widgets/prompt_provider.h>
#include <kv/widgets/style_dark.h>

namespace kv {

// Read each time a dialog is built, so a change affects dialogs opened afterwards and not one
// already on screen.
bool input_dialog::flat_style = false;

namespace {

// clang-format off
#define KV_INPUT_HEAD                                                                                      \
    "* {background: none;background-color: " KV_DARK_RGB(KV_DARK_BACKGROUND) ";border-image: none;"        \
        "color: " KV_DARK_RGB(KV_DARK_TEXT) "; }"
// This rule has no closing brace: each sheet has to follow it with its border settings and a "}".
#define KV_INPUT_BUTTON_PADDING                                                                            \
    "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
#define KV_INPUT_BUTTON_STATES                                                                             \
    "QAbstractButton::hover{color:" KV_DARK_HOVER_TEXT ";}"                                                \
    "QAbstractButton::disabled{color:" KV_DARK_DISABLED_TEXT ";}"
// Left open like the button rule, as is the list piece below. The pieces are joined at compile
// time, so the KV_DARK_ names in them have to expand to string literals.
#define KV_INPUT_COMBO_COMMON                                                                              \
    "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;"                          \
        "selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";font-size:12px;"                   \
        "background-color:" KV_DARK_RGB(KV_DARK_COMBO_FIELD) ";"
#define KV_INPUT_LIST_COMMON                                                                               \
    "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;"                           \
        "selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";"                                  \
        "background-color:" KV_DARK_RGB(KV_DARK_COMBO_FIELD) ";"
#define KV_INPUT_TAIL                                                                                      \
    "QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}"                                 \
    KV_DARK_TOOLTIP                                                                                        \
    KV_DARK_SCROLLBAR_VERTICAL_COMPACT

// The "*" rule in the head is less specific than the type rules after it, so buttons, line edits
// and combo boxes can override its colours. In the border images, "3 stretch" cuts a 3-pixel frame
// off the picture, so the corners keep their size while the middle stretches to fit the button.
const char* const bordered_sheet =
    KV_INPUT_HEAD
    "/*QAbstractButton { background-color: " KV_DARK_RGB(KV_DARK_BORDER) "; }*/"
    KV_INPUT_BUTTON_PADDING
        "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 stretch;}"
    "QAbstractButton::pressed{border-style:none;border-width:3px;"
        "border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}"
    KV_INPUT_BUTTON_STATES
    "QLineEdit { border: 1px solid " KV_DARK_RGB(KV_DARK_BORDER) "; "
        "background-color: " KV_DARK_RGB(KV_DARK_EDIT_FIELD) "; }"
    KV_INPUT_COMBO_COMMON "border: 1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";selection-color:#000;}"
    KV_INPUT_LIST_COMMON "border: 1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";selection-color:#000;}"
    "QComboBox QAbstractItemView::item{padding-left:0.5em;}"
    "QComboBox::drop-down{outline:0px;selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";"
        "border-width:0px;border-left:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";}"
    KV_INPUT_TAIL;

// Built from the same pieces as bordered_sheet, so an edit to one of those macros changes both
// looks. Here the borders and button images are left out, and the line edit, combo box and list
// each set their own text colour.
const char* const flat_sheet =
    KV_INPUT_HEAD
    KV_INPUT_BUTTON_PADDING "border:none;}"
    "QAbstractButton::pressed{border-style:none;border:none;}"
    KV_INPUT_BUTTON_STATES
    "QLineEdit {background:" KV_DARK_RGB(KV_DARK_EDIT_FIELD) ";color:" KV_DARK_RGB(KV_DARK_FLAT_EDIT_TEXT) ";"
        "border:none;selection-background-color:" KV_DARK_RGB(KV_DARK_TEXT) ";selection-color:#000;}"
    KV_INPUT_COMBO_COMMON "border:none;selection-color:#000;color:" KV_DARK_RGB(KV_DARK_FLAT_COMBO_TEXT) ";}"
    KV_INPUT_LIST_COMMON "border:none;selection-color:#000;color:" KV_DARK_RGB(KV_DARK_TEXT) ";}"
    "QComboBox QAbstractItemView::item{padding-left:0.5em;}"
    "QComboBox::drop-down{outline:0px;selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";border:none;}"
    KV_INPUT_TAIL;
// clang-format on

void apply_style(QInputDialog* dialog, const char* sheet) {
    // Changing a window flag hides a window that is already shown, so a style has to be applied
    // before exec().
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog->setStyleSheet(QString::fromLatin1(sheet));
}

/// Asks through the prompt provider. The real dialog is built on the heap and watched: when its parent
/// deletes it during its event loop, the question counts as cancelled instead of a second deletion.
/// `setup` gives the dialog its own settings after style, title and label; `read` takes the accepted value.
prompt_answer ask_input(prompt_request request, Qt::WindowFlags flags, const std::function<void(QInputDialog&)>& setup,
                        const std::function<QVariant(const QInputDialog&)>& read) {
    request.kind = prompt_kind::input;
    // The dialog comes into being only when ask() runs this function. It captures by reference,
    // and setup in turn refers to the getter's parameters, so it has to finish before ask_input
    // returns.
    return ask(request, [&] {
        QPointer<QInputDialog> dialog = new QInputDialog(request.parent, flags);
        if (input_dialog::flat_style) {
            input_dialog::set_flat_style(dialog);
        } else {
            input_dialog::set_bordered_style(dialog);
        }
        // 0 keeps the dialog's default options; any other value replaces the whole set.
        if (request.options != 0) dialog->setOptions(QInputDialog::InputDialogOptions(request.options));
        dialog->setWindowTitle(request.title);
        dialog->setLabelText(request.text);
        setup(*dialog);
        prompt_answer answer;
        const int result = dialog->exec();
        if (!dialog) return answer;
        if (result != 0) {
            answer.button = QMessageBox::Ok;
            // Has to come before the delete below, because the value is read from the dialog
            // itself. After a cancel this is skipped and the answer stays as constructed.
            answer.value = read(*dialog);
        }
        delete dialog;
        return answer;
    });
}

// The dialog takes only parent, title, text and options from the request. The start value and the
// list items reach it through the getter's setup function, so a change to either has to be made in
// both places.
prompt_request request_for(QWidget* parent, const QString& title, const QString& label, const QVariant& value) {
    prompt_request request;
    request.parent = parent;
    request.title = title;
    request.text = label;
    request.value = value;
    return request;
}

// Only an Ok button counts as acceptance. ok may be null when the caller does not need to tell a
// cancel from a result.
bool accepted(const prompt_answer& answer, bool* ok) {
    const bool yes = answer.button == QMessageBox::Ok;
    if (ok) *ok = yes;
    return yes;
}

}  // namespace

void input_dialog::set_bordered_style(QInputDialog* dialog) { apply_style(dialog, bordered_sheet); }

void input_dialog::set_flat_style(QInputDialog* dialog) { apply_style(dialog, flat_sheet); }

// A cancel returns value just as it was passed, without clamping: with a range of 0 to 10 and a
// value of 12, the dialog starts at 10, so OK gives 10 and a cancel gives 12.
double input_dialog::get_double(QWidget* parent, const QString& title, const QString& label, double value, double min,
                                double max, int decimals, bool* ok, Qt::WindowFlags flags) {
    const prompt_answer answer = ask_input(
        request_for(parent, title, label, value), flags,
        [&](QInputDialog& d) {
            // Decimals and range go in before the value, because the spin box rounds and clamps
            // what it is given: with two decimals still in force, 0.125 would lose its last digit.
            d.setDoubleDecimals(decimals);
            d.setDoubleRange(min, max);
            d.setDoubleValue(value);
        },
        [](const QInputDialog& d) { return QVariant(d.doubleValue()); });
    return accepted(answer, ok) ? answer.value.toDouble() : value;
}

int input_dialog::get_int(QWidget* parent, const QString& title, const QString& label, int value, int min, int max,
                          int step, bool* ok, Qt::WindowFlags flags) {
    const prompt_answer answer = ask_input(
        request_for(parent, title, label, value), flags,
        [&](QInputDialog& d) {
            // The range goes first here too; one that still started at 0 would turn a value of -5
            // into 0.
            d.setIntRange(min, max);
            d.setIntValue(value);
            d.setIntStep(step);
        },
        [](const QInputDialog& d) { return QVariant(d.intValue()); });
    return accepted(answer, ok) ? answer.value.toInt() : value;
}

QString input_dialog::get_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current, bool editable, bool* ok, Qt::WindowFlags flags,
                               Qt::InputMethodHints hints) {
    // An index outside the list, such as -1, or 3 for three items, gives an empty start text,
    // which is then also the result of a cancel.
    const QString initial = current >= 0 && current < items.size() ? items.at(current) : QString();
    prompt_request request = request_for(parent, title, label, initial);
    request.items = items;
    const prompt_answer answer = ask_input(
        request, flags,
        [&](QInputDialog& d) {
            d.setComboBoxItems(items);
            // The entry is chosen by its text and not by its index, so among duplicates current
            // does not decide which one is selected; the returned text is the same either way.
            d.setTextValue(initial);
            d.setComboBoxEditable(editable);
            d.setInputMethodHints(hints);
        },
        [](const QInputDialog& d) { return QVariant(d.textValue()); });
    return accepted(answer, ok) ? answer.value.toString() : initial;
}

QString input_dialog::get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& text, bool* ok, Qt::WindowFlags flags,
                                          Qt::InputMethodHints hints) {
    prompt_request request = request_for(parent, title, label, text);
    // Replaces the one-line edit with a multi-line one; ask_input applies it before the setup
    // function fills in the text.
    request.options = int(QInputDialog::UsePlainTextEditForTextInput);
    const prompt_answer answer = ask_input(
        request, flags,
        [&](QInputDialog& d) {
            d.setTextValue(text);
            d.setInputMethodHints(hints);
        },
        [](const QInputDialog& d) { return QVariant(d.textValue()); });
    // Unlike the number and item getters, a cancel gives an empty string and not the start text,
    // so only ok tells it from an accepted empty field.
    return accepted(answer, ok) ? answer.value.toString() : QString();
}

QString input_dialog::get_text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                               const QString& text, bool* ok, Qt::WindowFlags flags, Qt::InputMethodHints hints,
                               const QString& ok_text, const QString& cancel_text) {
    const prompt_answer answer = ask_input(
        request_for(parent, title, label, text), flags,
        [&](QInputDialog& d) {
            d.setTextValue(text);
            d.setTextEchoMode(mode);
            d.setInputMethodHints(hints);
            // An empty text keeps the dialog's own button label.
            if (!ok_text.isEmpty()) d.setOkButtonText(ok_text);
            if (!cancel_text.isEmpty()) d.setCancelButtonText(cancel_text);
        },
        [](const QInputDialog& d) { return QVariant(d.textValue()); });
    // A cancel drops the start text here as well, so a caller that wants to keep it has to check
    // ok.
    return accepted(answer, ok) ? answer.value.toString() : QString();
}

}  // namespace kv
