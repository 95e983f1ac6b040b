// Prints the language code in force for the environment it runs in; "--offer-french" first adds
// French to the offered languages as start-up does.
#include <iostream>

#include <QCoreApplication>
#include <QStringList>

#include <kv/core/language.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--offer-french"))) {
        kv::supported_languages.append(QLocale(QLocale::French));
    }
    std::cout << kv::current_language(QStringLiteral("lang")).toStdString();
    return 0;
}
