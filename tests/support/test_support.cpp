#include "test_support.h"

namespace kv_test {

QString data_path(const QString& name) { return QString::fromUtf8(KV_TEST_DATA_DIR) + "/" + name; }

}  // namespace kv_test
