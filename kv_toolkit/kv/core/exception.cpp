/*
 * Stores the message and prints it from the member copy, flushing at once.
 */
#include "kv/core/exception.h"

#include <iostream>

namespace kv {

exception::exception(const std::string& message) : message_(message) { std::cerr << message_ << std::endl; }

const char* exception::what() const noexcept { return message_.c_str(); }

}  // namespace kv
