// Raw Group 3 fax pages: FreeImage as Debian builds it has no decoder for them, though the open dialog offers them.

#include "kv/image/io/image_fax_reader.h"

#include <array>
#include <cstring>

namespace kv {

namespace {

// The Modified Huffman codes of ITU-T T.4: terminating codes for runs of 0 to 63 pixels, make-up codes for multiples
// of 64 up to 1728, and the make-up codes of 1792 to 2560 both colours share.
struct run_code {
    const char* bits;
    int run;
};

constexpr run_code white_codes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr run_code black_codes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

constexpr run_code shared_makeup_codes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// No code is longer than 13 bits: a window of 13 bits names the code at its start.
constexpr int window_bits = 13;

struct code_entry {
    std::uint16_t run = 0;
    std::uint8_t length = 0;  // 0: no code starts with these bits
};
using code_table = std::array<code_entry, 1u << window_bits>;

void add_codes(code_table& table, const run_code* codes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int length = int(std::strlen(codes[i].bits));
        unsigned value = 0;
        for (int b = 0; b < length; ++b) value = value << 1 | unsigned(codes[i].bits[b] - '0');
        const unsigned first = value << (window_bits - length), last = first + (1u << (window_bits - length));
        for (unsigned w = first; w < last; ++w) table[w] = {std::uint16_t(codes[i].run), std::uint8_t(length)};
    }
}

struct code_tables {
    code_table white, black;
    code_tables() {
        add_codes(white, white_codes, std::size(white_codes));
        add_codes(white, shared_makeup_codes, std::size(shared_makeup_codes));
        add_codes(black, black_codes, std::size(black_codes));
        add_codes(black, shared_makeup_codes, std::size(shared_makeup_codes));
    }
};

const code_tables& tables() {
    static const code_tables t;
    return t;
}

class bit_reader {
public:
    bit_reader(const unsigned char* data, std::size_t size, bool reversed)
        : data_(data), total_(std::uint64_t(size) * 8), reversed_(reversed) {}

    bool at_end() const { return position_ >= total_; }
    // The next n bits (at most 24), zeros past the end.
    std::uint32_t peek(int n) const {
        std::uint32_t bits = 0;
        const std::uint64_t byte = position_ / 8;
        for (std::uint64_t i = 0; i < 4; ++i) bits = bits << 8 | byte_at(byte + i);
        return (bits << (position_ % 8)) >> (32 - n);
    }
    void skip(int n) { position_ += std::uint64_t(n); }
    // Past the zeros ahead; their count, up to the end of the data.
    std::uint64_t skip_zeros() {
        const std::uint64_t start = position_;
        while (!at_end() && peek(1) == 0) {
            if (position_ % 8 == 0 && byte_at(position_ / 8) == 0 && position_ + 8 <= total_)
                position_ += 8;
            else
                ++position_;
        }
        return position_ - start;
    }
    // Past the next end-of-line code (eleven zeros or more, then a one); false at the end of the data.
    bool next_end_of_line() {
        for (;;) {
            if (skip_zeros() >= 11 && !at_end()) {
                skip(1);
                return true;
            }
            if (at_end()) return false;
            skip(1);
        }
    }

private:
    std::uint32_t byte_at(std::uint64_t i) const {
        if (i * 8 >= total_) return 0;
        return reversed_ ? reversed_bytes()[data_[i]] : data_[i];
    }
    static const std::array<unsigned char, 256>& reversed_bytes() {
        static const std::array<unsigned char, 256> table = [] {
            std::array<unsigned char, 256> t{};
            for (unsigned b = 0; b < 256; ++b)
                for (unsigned k = 0; k < 8; ++k) t[b] = static_cast<unsigned char>(t[b] | ((b >> k) & 1) << (7 - k));
            return t;
        }();
        return table;
    }

    const unsigned char* data_;
    std::uint64_t total_;
    std::uint64_t position_ = 0;
    bool reversed_;
};

enum class row_kind { good, damaged, empty, data_end };

// One row: codes up to the next end-of-line code or the end of the data, alternating white and black runs from
// white. Good when its runs fill width exactly; black runs are set in row (bits, the leftmost pixel the highest bit
// of the first byte) when given. A damaged row leaves the reader after the next end-of-line code.
row_kind read_row(bit_reader& in, std::uint64_t width, unsigned char* row, std::uint64_t& filled) {
    const code_tables& t = tables();
    filled = 0;
    bool white = true, codes = false, complete = true;
    for (;;) {
        if (in.at_end())
            return !codes ? row_kind::data_end : complete && filled == width ? row_kind::good : row_kind::damaged;
        if (in.peek(11) == 0) {
            if (in.skip_zeros() < 11 || in.at_end()) {
                // Fill up to the end of the data closes the last row; zeros short of an end-of-line code and a one
                // are no code.
                if (!in.at_end()) {
                    in.next_end_of_line();
                    return row_kind::damaged;
                }
                return !codes ? row_kind::data_end : complete && filled == width ? row_kind::good : row_kind::damaged;
            }
            in.skip(1);
            if (!codes) return row_kind::empty;
            return complete && filled == width ? row_kind::good : row_kind::damaged;
        }
        const code_entry e = (white ? t.white : t.black)[in.peek(window_bits)];
        if (e.length == 0 || filled + e.run > width) {
            in.next_end_of_line();
            return row_kind::damaged;
        }
        in.skip(e.length);
        codes = true;
        if (!white && row)
            for (std::uint64_t x = filled; x < filled + e.run; ++x)
                row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80u >> (x % 8)));
        filled += e.run;
        // A make-up code is followed by the terminating code of the same colour.
        complete = e.run < 64;
        if (complete) white = !white;
    }
}

struct page_count {
    std::uint64_t rows = 0, good = 0;
};

// Reads the page: counts its rows, and writes them to bitmap (rows bottom-up) when given.
page_count read_page(const unsigned char* data, std::size_t size, bool reversed, std::uint64_t width,
                     FIBITMAP* bitmap) {
    bit_reader in(data, size, reversed);
    // Most pages open with an end-of-line code; one that does not starts with its first row.
    if (in.peek(11) == 0) in.next_end_of_line();
    page_count count;
    const std::size_t line = std::size_t((width + 7) / 8);
    const unsigned height = bitmap ? FreeImage_GetHeight(bitmap) : 0;
    std::array<unsigned char, 4864 / 8> row{}, last_good{};
    for (;;) {
        row.fill(0);
        std::uint64_t filled = 0;
        const row_kind kind = read_row(in, width, bitmap ? row.data() : nullptr, filled);
        if (kind == row_kind::empty || kind == row_kind::data_end) break;
        if (kind == row_kind::good) {
            ++count.good;
            last_good = row;
        }
        if (bitmap && count.rows < height)
            std::memcpy(FreeImage_GetScanLine(bitmap, int(height - 1 - count.rows)), last_good.data(), line);
        ++count.rows;
    }
    return count;
}

// The width of the page: its first row's when that is one T.4 names, else the usual one.
std::uint64_t page_width(const unsigned char* data, std::size_t size, bool reversed) {
    bit_reader in(data, size, reversed);
    if (in.peek(11) == 0) in.next_end_of_line();
    std::uint64_t filled = 0;
    read_row(in, 4864, nullptr, filled);
    for (std::uint64_t w : {1728, 2048, 2432, 3456, 4096, 4864})
        if (filled == w) return w;
    return 1728;
}

}  // namespace

fax_image read_fax_g3(const unsigned char* data, std::size_t size, std::uint64_t max_pixels) {
    fax_image page;
    bool reversed = false;
    std::uint64_t width = page_width(data, size, false);
    page_count count = read_page(data, size, false, width, nullptr);
    if (count.good == 0) {
        const std::uint64_t lsb_width = page_width(data, size, true);
        const page_count lsb = read_page(data, size, true, lsb_width, nullptr);
        if (lsb.good > 0) {
            reversed = true;
            width = lsb_width;
            count = lsb;
        }
    }
    page.width = width;
    page.height = count.rows;
    if (count.good == 0) {
        page.error = "No row of the fax codes can be decoded";
        return page;
    }
    if (count.good < count.rows - count.good) {
        page.error = "Most rows of the fax codes are damaged";
        return page;
    }
    if (width * count.rows > max_pixels || count.rows > 0x7FFFFFFFu) {
        page.too_large = true;
        return page;
    }
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(count.rows), 1);
    if (!bitmap) {
        page.error = "Not enough memory for the fax page";
        return page;
    }
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    palette[0] = RGBQUAD{255, 255, 255, 0};
    palette[1] = RGBQUAD{0, 0, 0, 0};
    // Fine resolution, as fax software assumes for a raw page.
    FreeImage_SetDotsPerMeterX(bitmap, unsigned(204 / 0.0254 + 0.5));
    FreeImage_SetDotsPerMeterY(bitmap, unsigned(196 / 0.0254 + 0.5));
    read_page(data, size, reversed, width, bitmap);
    page.bitmap = bitmap;
    return page;
}

}  // namespace kv
