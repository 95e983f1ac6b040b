/*
 * Appends each URL handed to it, repeats included, in order.
 */
#include "url_recorder.h"

namespace kv_test {

void url_recorder::open(const QUrl& url) { opened << url; }

}  // namespace kv_test
