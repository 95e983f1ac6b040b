#pragma once

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <kv/image/lut/lut3d.h>

namespace kv_test {

/// A table that a refused read must leave exactly as it was: edge³ identity nodes scaled by factor, and a title.
inline kv::lut3d marked_table(int edge, float factor, const std::string& title) {
    kv::lut3d lut(edge);
    lut.set_identity(factor);
    lut.title = title;
    return lut;
}

/// Checks the size and title of a table made by `marked_table`, then hands its last node to check_last.
template <class Check>
void expect_marked(const kv::lut3d& lut, int edge, const std::string& title, Check check_last) {
    EXPECT_EQ(lut.edge_length, edge);
    EXPECT_EQ(lut.title, title);
    ASSERT_EQ(lut.values.size(), std::size_t(edge) * std::size_t(edge) * std::size_t(edge));
    check_last(lut.values.back());
}

}  // namespace kv_test
