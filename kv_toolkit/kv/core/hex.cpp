/*
 * Turns bytes into hexadecimal text and back; from_hex checks every character with digit_value
 * before it decodes, so the -1 for a bad digit never enters the arithmetic.
 */
#include "kv/core/hex.h"

namespace kv {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A plain char may be negative and would index before the table; as unsigned, 0xA5 splits
        // into 10 and 5.
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[2 * i] = digits[b >> 4];
        text[2 * i + 1] = digits[b & 15];
    }
    return text;
}

std::string from_hex(std::string_view text, bool* ok) {
    for (char c : text) {
        if (digit_value(c) < 0) {
            if (ok) *ok = false;
            return std::string();
        }
    }
    std::string bytes(text.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(digit_value(text[2 * i]) * 16 + digit_value(text[2 * i + 1]));
    // Empty text counts as even: empty result, ok true.
    if (ok) *ok = text.size() % 2 == 0;
    return bytes;
}

}  // namespace kv
