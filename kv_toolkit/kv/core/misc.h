#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <kv/core/memory_info.h>
#include <kv/core/pointer_list.h>

class QString;

namespace kv {

/// printf-style formatting into a `std::string`. `capacity` is the buffer first tried;
/// a longer text is not cut but formatted again into a buffer that fits. A formatting
/// error gives an empty string. Reentrant; the numbers follow the calling thread's locale.
std::string string_printf(std::size_t capacity, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Splits `text` at every `separator`. An empty text gives one empty field; otherwise the
/// result has one field more than the number of cuts, empty fields included (a,,b, gives
/// four). With `max_splits` > 0 at most that many cuts are made and the rest stays whole.
std::vector<std::string> split(const std::string& text, char separator, int max_splits = 0);

/// The same splitting, delivering each piece to `callback` in order instead of collecting
/// them; a piece is a view into `text`, valid only during the call. An empty text gives
/// no call at all.
void split(const std::string& text, char separator, const std::function<void(std::string_view piece)>& callback,
           int max_splits = 0);

/// Process-wide id counter, starting at 0: returns the current value, then increments.
/// Meant for static initialisation and the GUI thread.
int next_unique_id();
/// The same counter: writes the current value into `out`, then increments.
void next_unique_id(int& out);

/// Natural-order less-than: runs of digits compare by their numeric value (a2 < a10,
/// a01 and a1 equal), other characters by UTF-16 unit, and a text that ends first is less.
/// Digit runs of any length compare exactly.
bool natural_compare(const QString& a, const QString& b);

/// A path or name in UTF-8 for messages, with control characters shown as escapes so that a file name cannot
/// forge log lines: line feed, carriage return and NUL as the two characters \n, \r and \0, every other one as
/// \x and two hexadecimal digits.
std::string printable_path(const QString& path);

/// path made absolute as the system resolves it when it opens the path: relative to the working folder, without "."
/// components or doubled "/", and each ".." taken from where the path before it leads, so that a ".." after a symbolic
/// link goes up from the link's target (that part becomes the target's canonical path) and any other ".." drops the
/// name before it. The part before a ".." that does not exist (or a link that points nowhere) is dropped by name, as
/// `QDir::cleanPath` does. No trailing "/" ("/" stays "/"); empty for an empty text. Qt's own absolute paths drop
/// "name/.." by name whatever the name is, which names another file after a link. Any thread.
QString absolute_path(const QString& path);

/// Sleeps the whole seconds of `seconds` (the fraction dropped; below 1 returns at once),
/// resuming after interrupting signals. Any thread.
void sleep_seconds(double seconds);

/// Local time 01:00:00 (daylight saving off) of a date as seconds since 1970, cut to 32
/// bits. Forms: YYYY-MM-DD, DD.MM.YYYY, MM/DD/YYYY and the same with two-digit years
/// (below 70 means 20xx, else 19xx). Out-of-range days and months are normalised.
/// Throws `std::invalid_argument` when a field of a ten-character form holds no digit;
/// a text of no known form gives -1.
int parse_date(const std::string& text);

/// `time` (seconds since 1970, 0 means now) as local time, formatted by strftime's rules.
/// A text that would not fit in 99 characters gives an empty string.
std::string format_local_time(const int& time, const std::string& format);

/// One character encoded as UTF-8 (kind 0: up to four bytes) or UTF-16 (kind 1: up to two
/// units), zero-padded so that the content reads as a zero-terminated string.
struct encoded_character {
    union {
        char16_t utf16[3];
        char utf8[5];
    };
    std::uint8_t kind;
};

/// UTF-16 of a code point: one unit below 0xD800 and from 0xE000 to 0xFFFF, a surrogate
/// pair from 0x10000 to 0x10FFFF, no unit for a surrogate code point or above 0x10FFFF.
encoded_character unicode_to_utf16(std::uint32_t code_point);

/// UTF-8 of a code point up to 0x10FFFF (surrogate code points too, as three bytes);
/// no byte above 0x10FFFF.
encoded_character unicode_to_utf8(std::uint32_t code_point);

/// Decodes the UTF-8 character at `cursor`, of which `remaining` bytes may be read, and
/// moves the cursor past it. Gives 0 and leaves the cursor when the sequence does not fit,
/// when no byte remains, or on a continuation byte or 0xF8..0xFF in lead position.
std::uint32_t utf8_to_unicode_character(const std::uint8_t*& cursor, std::size_t remaining);

/// Decodes the UTF-16 character at `cursor` (one unit per wchar_t), of which `remaining`
/// units may be read, and moves the cursor past it. A high surrogate as the last unit
/// gives 0 and leaves the cursor (so does an empty input); a high surrogate followed by
/// anything but a low one throws the toolkit's assertion text as a `std::string`.
std::uint32_t utf16_to_unicode_character(wchar_t*& cursor, std::size_t remaining);

/// MurmurHash3, 32-bit x86 form.
std::uint32_t murmur_hash3(const void* data, std::size_t length, std::uint32_t seed);

/// The process's working directory (UTF-8 bytes as the system gives them); empty when it
/// cannot be read.
std::string current_directory();

/// An entry of `list_directory`.
struct directory_entry {
    std::string name;           ///< as the directory lists it
    std::string path;           ///< the listed directory, "/", the name
    bool is_directory = false;  ///< following symbolic links; false when the status is unreadable
};

/// The entries of a directory except "." and "..", in the order the system delivers
/// them; a trailing "/" of `directory` is dropped. Empty when it cannot be opened.
std::vector<directory_entry> list_directory(std::string directory);

/// True when a equals b.
bool int_equals(const int& a, int b);

}  // namespace kv
