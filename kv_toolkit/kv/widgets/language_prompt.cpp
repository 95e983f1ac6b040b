/*
 * Asks whether to quit when the new language code differs from the one in force, and ends the
 * event loop on No.
 */
#include "kv/widgets/language_prompt.h"

#include <QCoreApplication>
#include <QObject>

#include <kv/core/language.h>
#include <kv/widgets/message_box.h>

namespace kv {

bool ask_restart_for_language(QWidget* parent, const QString& new_code) {
    if (new_code == current_language(QStringLiteral("lang"))) {
        return false;
    }
    const int answer = message_box::question_yes_no(
        parent, QObject::tr("Application language changed"),
        QObject::tr("The application language has been changed.\nThe application needs to be restarted to use the "
                    "new language."),
        QObject::tr("Continue working"), QObject::tr("Quit now"), QMessageBox::Yes);
    // Only No means quitting, so an answer of `Cancel` or `NoButton` keeps the program running.
    if (answer != QMessageBox::No) {
        return false;
    }
    QCoreApplication::quit();
    return true;
}

}  // namespace kv
