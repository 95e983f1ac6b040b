/*
 * Draws HTML once, during construction, into a transparent pixmap that then serves as the button's
 * icon.
 */
#include "kv/widgets/kit/button/button_html.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>

namespace kv {

button_html::button_html(QWidget* parent) : button_html(QString(), parent) {}

button_html::button_html(const QString& html, QWidget* parent) : button(parent, QRect()) {
    QTextDocument document;
    document.setHtml(html);
    const QSizeF size = document.size();
    // Fractions are cut off: a layout of 80.6 by 23 gives an 80 by 23 pixmap.
    QPixmap face(int(size.width()), int(size.height()));
    face.fill(Qt::transparent);
    {
        // The block ends the painter before the icon takes the pixmap.
        QPainter painter(&face);
        document.drawContents(&painter, QRectF(face.rect()));
    }
    setIcon(QIcon(face));
    setIconSize(face.size());
}

button_html::~button_html() = default;

}  // namespace kv
