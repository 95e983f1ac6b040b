/*
 * Defines the cell keys as global objects and gives each its identity. The base constructor draws
 * the number while the key is being built, so inserting or moving a definition changes the
 * identities of the keys after it.
 */
#include "kv/widgets/qt/property.h"

#include <kv/core/misc.h>

namespace kv::qt {

property::property() { next_unique_id(id_); }

// Protected in the class, so a key cannot be deleted through a `property` pointer.
property::~property() = default;

// Definition order is identity order: one translation unit initialises them top to bottom.
property_ints<4> margin;
property_int margin_top;
property_int margin_bottom;
property_int margin_left;
property_int margin_right;
property_ints<4> padding;
property_int padding_top;
property_int padding_bottom;
property_int padding_left;
property_int padding_right;
property_int fixed_width;
property_int fixed_height;
property_ints<2> fixed_size;
property_text style;
property_text background_style;
property_flag no_background;
property_int row_height;
property_int row_span;
property_int column_span;
property_int column_width;
property_flag hidden;
property_flag disabled;
property_int cell_width;
property_flag line_break;
property_int offset_x;
property_int offset_y;
property_ints<2> offset;
property_flag fixed_size_from_content;
property_flag fixed_size_and_cell_width_from_content;

}  // namespace kv::qt
