#include "d50_fallback_profile.h"

namespace kv {

int d50_fallback_profile = 0;

}  // namespace kv
