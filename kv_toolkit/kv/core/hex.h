#pragma once

#include <string>
#include <string_view>

namespace kv {

/// Every byte as two upper-case hexadecimal digits, high nibble first ("\x00\x0F\xA5" gives "000FA5"); the
/// text is twice as long as the bytes.
std::string to_hex(std::string_view bytes);

/// The bytes of a hexadecimal text, digits in either case. A text is read only when every character is a
/// hexadecimal digit: anything else gives an empty result and ok false, so text from outside never turns
/// into made-up bytes. An odd trailing digit is dropped ("ABC" gives the one byte 0xAB) and also sets ok
/// false. The argument is not changed. `ok` may be null.
std::string from_hex(std::string_view text, bool* ok = nullptr);

}  // namespace kv
