#pragma once

#include <array>
#include <functional>
#include <initializer_list>

#include <QString>

namespace kv::qt {

/// A cell property key: one process-wide object with an identity and a value slot of its kind. A
/// caller assigns the value to the key, then lists the key (`kv::qt::cell::set`, `kv::qt::layout::add`);
/// the value stays in the key until the next assignment anywhere in the process. Keys are recognised by
/// identity only and cannot be copied. GUI thread (and static initialisation) only; no locking.
class property {
public:
    property(const property&) = delete;
    property& operator=(const property&) = delete;

    /// Identity from `kv::next_unique_id`, fixed at construction.
    int id() const { return id_; }

protected:
    property();
    ~property();

private:
    int id_;
};

/// A key carrying one int (0 at start).
class property_int : public property {
public:
    property_int& operator=(int v) {
        value = v;
        return *this;
    }
    int value = 0;
};

/// A key carrying exactly N ints (all 0 at start). Assigning fewer than N values repeats the last one
/// given: (15, 10) on a four-value key gives 15, 10, 10, 10. An empty list changes nothing; values
/// beyond N are ignored.
template <int N>
class property_ints : public property {
public:
    property_ints& operator=(std::initializer_list<int> values) {
        if (values.size() == 0) return *this;
        int i = 0;
        for (int v : values) {
            if (i == N) break;
            value[i++] = v;
        }
        for (; i < N; ++i) value[i] = value[i - 1];
        return *this;
    }
    std::array<int, N> value{};
};

/// A key carrying a text (empty at start).
class property_text : public property {
public:
    property_text& operator=(const QString& v) {
        value = v;
        return *this;
    }
    QString value;
};

/// A key without value: listing it is its whole meaning.
class property_flag : public property {};

/// A list of keys as callers write it: `{kv::qt::margin, kv::qt::row_height}`.
using properties = std::initializer_list<std::reference_wrapper<const property>>;

// The 29 keys, in the order of their identities.
extern property_ints<4> margin;  ///< top, right, bottom, left
extern property_int margin_top;
extern property_int margin_bottom;
extern property_int margin_left;
extern property_int margin_right;
extern property_ints<4> padding;  ///< top, right, bottom, left
extern property_int padding_top;
extern property_int padding_bottom;
extern property_int padding_left;
extern property_int padding_right;
extern property_int fixed_width;
extern property_int fixed_height;
extern property_ints<2> fixed_size;     ///< width, height; also fixes the content's size at once
extern property_text style;             ///< declarations merged into the content's style sheet
extern property_text background_style;  ///< appended to the background widget's style sheet
extern property_flag no_background;
extern property_int row_height;  ///< row height request, applied by `add` when above 0
extern property_int row_span;
extern property_int column_span;
extern property_int column_width;  ///< column width request, applied by `add` when above 0
extern property_flag hidden;
extern property_flag disabled;
extern property_int cell_width;
extern property_flag line_break;
extern property_int offset_x;
extern property_int offset_y;
extern property_ints<2> offset;  ///< x, y
extern property_flag fixed_size_from_content;
extern property_flag fixed_size_and_cell_width_from_content;

}  // namespace kv::qt
