#pragma once

#include <QString>

namespace kv_test {

/// Absolute path of a file under tests/data.
QString data_path(const QString& name);

}  // namespace kv_test
