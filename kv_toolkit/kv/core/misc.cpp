/*
 * Collects small independent helpers for text, numbering, time, character encodings, hashing and
 * the file system, built on the C library, POSIX calls and Qt. Most keep no state; the id counter
 * is the one variable shared between calls. Failures are mostly reported through the result, as an
 * empty text, an empty list, 0 or -1, so callers have to check it. Exceptions come from two places
 * by design of the code: the date fields that std::stoi cannot read, and a high surrogate without
 * its partner.
 */
#include "kv/core/misc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

std::string string_printf(std::size_t capacity, const char* format, ...) {
    if (!format) {
        return std::string();
    }
    // At least one byte is needed because vsnprintf always writes a terminating zero into a buffer
    // that is not empty.
    std::string result(capacity > 0 ? capacity : 1, '\0');
    va_list args;
    va_start(args, format);
    va_list retry;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before that.
    // Each way out below must end the copy as well.
    va_copy(retry, args);
    const int written = std::vsnprintf(&result[0], result.size(), format, args);
    va_end(args);
    if (written < 0) {
        va_end(retry);
        return std::string();
    }
    // A written count equal to the buffer size is already too long, as the terminator took the
    // last place: "1234" in a buffer of 4 is formatted again in one of 5.
    if (std::size_t(written) >= result.size()) {
        // Cutting a number would silently change it: format again into a buffer that fits.
        result.assign(std::size_t(written) + 1, '\0');
        std::vsnprintf(&result[0], result.size(), format, retry);
    }
    va_end(retry);
    result.resize(std::size_t(written));
    return result;
}

void split(const std::string& text, char separator, const std::function<void(std::string_view piece)>& callback,
           int max_splits) {
    if (text.empty()) {
        return;
    }
    const std::string_view all(text);
    std::size_t start = 0;
    int cuts = 0;
    // With a limit of 2, "a,,b,c" is delivered as "a", "" and "b,c": the loop stops after two cuts
    // and the call below it hands over the uncut rest. A limit of 0 or less cuts everywhere.
    while (max_splits <= 0 || cuts < max_splits) {
        const std::size_t at = all.find(separator, start);
        if (at == std::string_view::npos) {
            break;
        }
        callback(all.substr(start, at - start));
        start = at + 1;
        ++cuts;
    }
    callback(all.substr(start));
}

std::vector<std::string> split(const std::string& text, char separator, int max_splits) {
    std::vector<std::string> fields;
    // The callback form makes no call for an empty text, so the single empty field has to be added
    // here.
    if (text.empty()) {
        fields.emplace_back();
        return fields;
    }
    // The pieces are views into text; emplace_back makes a string of each, so the result does not
    // depend on text afterwards.
    split(
        text, separator, [&fields](std::string_view piece) { fields.emplace_back(piece); }, max_splits);
    return fields;
}

namespace {
// Constant-initialised, so initialisers of static objects elsewhere can already draw ids from it.
std::atomic<int> unique_id_counter{0};
}  // namespace

// The atomic increment alone keeps ids distinct between threads; relaxed order means it does not
// synchronise any other data.
int next_unique_id() { return unique_id_counter.fetch_add(1, std::memory_order_relaxed); }

void next_unique_id(int& out) { out = next_unique_id(); }

namespace {

int digit_value(QChar c) {
    const int v = c.digitValue();
    return v < 0 ? 0 : v;
}

}  // namespace

// Walks both texts in step, one UTF-16 unit at a time outside digits and one whole run at a time
// inside them. Texts that differ only in leading zeros are equal, neither being less than the
// other, so a sort may leave them in any order.
bool natural_compare(const QString& a, const QString& b) {
    const int na = a.size();
    const int nb = b.size();
    int i = 0;
    int j = 0;
    while (i < na && j < nb) {
        const QChar ca = a[i];
        const QChar cb = b[j];
        const bool da = ca.isDigit();
        const bool db = cb.isDigit();
        if (!da && !db) {
            if (ca.unicode() != cb.unicode()) {
                return ca.unicode() < cb.unicode();
            }
            ++i;
            ++j;
            continue;
        }
        // A digit sorts before every other character, even one with a smaller code such as a
        // blank.
        if (da != db) {
            return da;
        }
        // Compare the two digit runs as numbers of any length: skip leading zeros, then
        // the longer run of significant digits is the larger number, else the first
        // differing digit decides.
        while (i < na && a[i].isDigit() && digit_value(a[i]) == 0) {
            ++i;
        }
        while (j < nb && b[j].isDigit() && digit_value(b[j]) == 0) {
            ++j;
        }
        int ea = i;
        int eb = j;
        while (ea < na && a[ea].isDigit()) {
            ++ea;
        }
        while (eb < nb && b[eb].isDigit()) {
            ++eb;
        }
        // In "a2" and "a10" the runs have 1 and 2 significant digits, so a2 is less without any
        // conversion that could overflow. A run of zeros has none left and equals any other run of
        // zeros.
        if (ea - i != eb - j) {
            return ea - i < eb - j;
        }
        for (; i < ea; ++i, ++j) {
            const int va = digit_value(a[i]);
            const int vb = digit_value(b[j]);
            if (va != vb) {
                return va < vb;
            }
        }
        i = ea;
        j = eb;
    }
    // One text at least is used up here with everything before it equal; a is less only when b
    // still has characters.
    return i >= na && j < nb;
}

void sleep_seconds(double seconds) {
    // The negated comparison also sends NaN back at once, which "seconds < 1.0" would let through
    // to the conversion below.
    if (!(seconds >= 1.0)) {
        return;
    }
    // Half the range of time_t is still longer than any program runs.
    const double limit = double(std::numeric_limits<time_t>::max() / 2);
    timespec remaining{};
    // The value is capped before the cast because converting a double outside time_t's range is
    // undefined. 2.9 sleeps 2 seconds.
    remaining.tv_sec = time_t(std::floor(seconds < limit ? seconds : limit));
    timespec request;
    do {
        // An interrupted nanosleep stores the unslept time in remaining, which becomes the next
        // request, so signals do not lengthen the total.
        request = remaining;
    } while (nanosleep(&request, &remaining) != 0 && errno == EINTR);
}

namespace {

// A two-character field of the short date forms: bytes other than digits and "-" count
// as blanks; no digit or "-" at all reads as 0.
int short_field(const std::string& text, std::size_t at) {
    char field[3] = {' ', ' ', '\0'};
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        const char c = text[at + k];
        if ((c >= '0' && c <= '9') || c == '-') {
            field[k] = c;
            any = true;
        }
    }
    // atoi skips a leading blank and stops at a trailing one, so "x7" and "7x" both read as 7.
    // Unlike long_field, this does not throw.
    return any ? std::atoi(field) : 0;
}

int long_field(const std::string& text, std::size_t at, std::size_t length) {
    return std::stoi(text.substr(at, length));
}

// 69 becomes 2069 and 70 becomes 1970.
int full_year(int two_digit_year) { return two_digit_year < 70 ? 2000 + two_digit_year : 1900 + two_digit_year; }

}  // namespace

// Length and separator positions pick the form, and the separator decides the field order:
// 03.04.2021 is 3 April, 03/04/2021 is 4 March. The fields are not range-checked; mktime
// normalises them, so 2023-02-30 becomes 2 March 2023.
int parse_date(const std::string& text) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        year = long_field(text, 0, 4);
        month = long_field(text, 5, 2);
        day = long_field(text, 8, 2);
    } else if (text.size() == 10 && text[2] == '.' && text[5] == '.') {
        day = long_field(text, 0, 2);
        month = long_field(text, 3, 2);
        year = long_field(text, 6, 4);
    } else if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        month = long_field(text, 0, 2);
        day = long_field(text, 3, 2);
        year = long_field(text, 6, 4);
    } else if (text.size() == 8 && text[2] == '-' && text[5] == '-') {
        year = full_year(short_field(text, 0));
        month = short_field(text, 3);
        day = short_field(text, 6);
    } else if (text.size() == 8 && text[2] == '.' && text[5] == '.') {
        day = short_field(text, 0);
        month = short_field(text, 3);
        year = full_year(short_field(text, 6));
    } else if (text.size() == 8 && text[2] == '/' && text[5] == '/') {
        month = short_field(text, 0);
        day = short_field(text, 3);
        year = full_year(short_field(text, 6));
    } else {
        return -1;
    }
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, while days start at 1.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 1;
    t.tm_isdst = 0;
    return static_cast<int>(static_cast<std::int64_t>(std::mktime(&t)));
}

std::string format_local_time(const int& time, const std::string& format) {
    // Since 0 stands for now, the first second of 1970 itself cannot be formatted.
    const std::time_t when = time == 0 ? std::time(nullptr) : std::time_t(time);
    std::tm local{};
    if (!localtime_r(&when, &local)) {
        return std::string();
    }
    char buffer[100];
    // strftime returns 0 when the text and its terminator do not fit, which makes the result empty
    // rather than cut.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, length);
}

encoded_character unicode_to_utf16(std::uint32_t code_point) {
    encoded_character r;
    // Clears the whole union, not just its first member, so the units left unwritten below act as
    // the terminator.
    std::memset(&r, 0, sizeof r);
    r.kind = 1;
    if (code_point < 0xD800 || (code_point >= 0xE000 && code_point <= 0xFFFF)) {
        r.utf16[0] = char16_t(code_point);
    } else if (code_point >= 0x10000 && code_point <= 0x10FFFF) {
        // The 20 bits left after subtracting 0x10000 are shared between two units: U+1F600 gives
        // 0xF600, whose upper ten bits 0x3D make 0xD83D and lower ten bits 0x200 make 0xDE00.
        const std::uint32_t v = code_point - 0x10000;
        r.utf16[0] = char16_t(0xD800 + (v >> 10));
        r.utf16[1] = char16_t(0xDC00 + (v & 0x3FF));
    }
    return r;
}

encoded_character unicode_to_utf8(std::uint32_t code_point) {
    encoded_character r;
    std::memset(&r, 0, sizeof r);
    r.kind = 0;
    auto byte = [](std::uint32_t v) { return char(static_cast<unsigned char>(v)); };
    if (code_point < 0x80) {
        r.utf8[0] = byte(code_point);
    } else if (code_point < 0x800) {
        r.utf8[0] = byte(0xC0 | (code_point >> 6));
        r.utf8[1] = byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC. The other lengths follow the
        // same pattern, with the lead byte's marker telling the length.
        r.utf8[0] = byte(0xE0 | (code_point >> 12));
        r.utf8[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        r.utf8[2] = byte(0x80 | (code_point & 0x3F));
    } else if (code_point <= 0x10FFFF) {
        r.utf8[0] = byte(0xF0 | (code_point >> 18));
        r.utf8[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
        r.utf8[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
        r.utf8[3] = byte(0x80 | (code_point & 0x3F));
    }
    return r;
}

// A result of 0 is ambiguous: a real zero byte moves the cursor by one, a failure leaves it in
// place. A loop over a text must compare the cursor, or it would not advance after a failure.
std::uint32_t utf8_to_unicode_character(const std::uint8_t*& cursor, std::size_t remaining) {
    if (remaining == 0 || !cursor) {
        return 0;
    }
    const std::uint8_t lead = cursor[0];
    if (lead < 0x80) {
        ++cursor;
        return lead;
    }
    std::size_t length;
    std::uint32_t value;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        value = lead & 0x0F;
    } else {
        return 0;
    }
    // Tested before any following byte is read, so a sequence cut off at the end of the input is
    // not read past it.
    if (remaining <= length - 1) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Each continuation byte adds six bits: E2 82 AC starts with 2, then gives 2 * 64 + 2 =
        // 130 and 130 * 64 + 44 = 8364, which is 0x20AC.
        value = value * 64 + (cursor[k] & 0x7F);
    }
    cursor += length;
    return value;
}

std::uint32_t utf16_to_unicode_character(wchar_t*& cursor, std::size_t remaining) {
    if (remaining == 0 || !cursor) {
        return 0;
    }
    const std::uint32_t first = std::uint32_t(cursor[0]);
    // A low surrogate without a high one before it also takes this way and is returned as it
    // stands.
    if (first < 0xD800 || first > 0xDBFF) {
        ++cursor;
        return first;
    }
    if (remaining < 2) {
        return 0;
    }
    const std::uint32_t second = std::uint32_t(cursor[1]);
    if (second < 0xDC00 || second > 0xDFFF) {
        // The thrown object is a std::string, so a handler for std::exception does not catch it.
        // The cursor has not moved.
        throw std::string(
            "assert \"0xDC00<=ptr[1]&&ptr[1]<=0xDFFF\" failed at ../../kv_toolkit/kv/misc:198 in uint32_t "
            "kv::utf16_to_unicode_character(wchar_t*&, size_t)\n");
    }
    cursor += 2;
    // Reverses unicode_to_utf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((first & 0x3FF) << 10) + (second & 0x3FF);
}

namespace {
inline std::uint32_t rotl32(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

std::uint32_t murmur_hash3(const void* data, std::size_t length, std::uint32_t seed) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t blocks = length / 4;
    const std::uint32_t c1 = 0xcc9e2d51;
    const std::uint32_t c2 = 0x1b873593;
    std::uint32_t h = seed;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* p = bytes + i * 4;
        // Assembling the block byte by byte, lowest first, gives the same hash on machines of
        // either byte order and needs no aligned data.
        std::uint32_t k = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                          (std::uint32_t(p[3]) << 24);
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const std::uint8_t* tail = bytes + blocks * 4;
    std::uint32_t k = 0;
    // The one to three bytes after the last block fall through from the highest to the lowest and
    // are mixed once. Six bytes make one block and a tail of two.
    switch (length & 3) {
        case 3:
            k ^= std::uint32_t(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= std::uint32_t(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = rotl32(k, 15);
            k *= c2;
            h ^= k;
            break;
        default:
            break;
    }
    // Zero bytes in the tail leave h unchanged, so only the length tells such inputs apart.
    h ^= std::uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

std::string current_directory() {
    // Paths here have no fixed limit: grow the buffer until the name fits.
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        // Only ERANGE, a buffer too small, is worth another try. Doubling ends once 32 MiB have
        // failed too.
        if (errno != ERANGE || buffer.size() > (std::size_t(1) << 24)) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::vector<directory_entry> list_directory(std::string directory) {
    // The root keeps its one slash; it is both the directory and the separator.
    if (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    std::vector<directory_entry> entries;
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        return entries;
    }
    const std::string prefix = directory == "/" ? directory : directory + "/";
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        directory_entry entry;
        entry.name = e->d_name;
        // A backslash is an ordinary byte of a name here, not a separator: kept as is.
        entry.path = prefix + entry.name;
        struct stat st;
        // stat follows links, so a link to a folder counts as a folder, and a link that points
        // nowhere fails here and does not.
        entry.is_directory = stat(entry.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return entries;
}

bool int_equals(const int& a, int b) { return a == b; }

QString absolute_path(const QString& path) {
    if (path.isEmpty()) return QString();
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Without ".." the names are the system's as they stand.
    if (!parts.contains(QStringLiteral(".."))) return QDir::cleanPath(absolute);
    // Holds the resolved path so far, without a trailing slash, so that each name can be added
    // with a slash before it.
    QString done;  // empty: the root folder
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        if (part != QLatin1String("..")) {
            done += QLatin1Char('/') + part;
            continue;
        }
        if (done.isEmpty()) continue;
        // The system goes up from the folder a link leads to, not from the folder that holds the link.
        const QFileInfo so_far(done);
        if (so_far.isSymLink()) {
            const QString target = so_far.canonicalFilePath();
            // With /a/link leading to /x/y, "/a/link/../b" first becomes /x/y here, then /x, and
            // ends as /x/b. A target of "/" is stored as the empty text to keep the form of done.
            if (!target.isEmpty()) done = target == QLatin1String("/") ? QString() : target;
        }
        done.truncate(std::max(0, done.lastIndexOf(QLatin1Char('/'))));
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

std::string printable_path(const QString& path) {
    std::string out;
    for (const char c : path.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // The named escapes are tested before the general control range, which would otherwise
        // show a line feed as \x0A. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay
        // whole.
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\0') {
            out += "\\0";
        } else if (u < 0x20 || u == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kv
