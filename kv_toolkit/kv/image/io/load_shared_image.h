#pragma once

#include <memory>

#include <QImage>
#include <QString>

namespace kv {

/// Replaces target with a fresh shared QImage loaded from path (format guessed from the content); the image
/// held before is released by this pointer. A file that does not load gives a null QImage, not an error.
inline void load_shared_image(std::shared_ptr<QImage>& target, const QString& path) {
    target = std::make_shared<QImage>(path);
}

}  // namespace kv
