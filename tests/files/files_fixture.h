#pragma once

#include <initializer_list>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace files_test {

/// A temporary folder with helpers to lay out photo folders. Paths handed out are absolute and clean.
class folder {
public:
    folder() : root_(QDir(dir_.path()).canonicalPath()) {}

    QString path(const QString& relative = QString()) const {
        return relative.isEmpty() ? root_ : root_ + QLatin1Char('/') + relative;
    }

    /// Writes contents to relative (folders made as needed) and returns its path.
    QString file(const QString& relative, const QByteArray& contents = QByteArray("x")) const {
        const QString p = path(relative);
        QDir().mkpath(p.left(p.lastIndexOf(QLatin1Char('/'))));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly)) f.write(contents);
        return p;
    }

    QStringList files(const QString& sub, std::initializer_list<const char*> names) const {
        QStringList made;
        for (const char* name : names) made << file(sub + QLatin1Char('/') + QString::fromUtf8(name));
        return made;
    }

    QString mkdir(const QString& relative) const {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    /// A symbolic link at relative pointing to target; returns the link's path.
    QString link(const QString& target, const QString& relative) const {
        QFile::link(target, path(relative));
        return path(relative);
    }

private:
    QTemporaryDir dir_;
    QString root_;
};

}  // namespace files_test
