// The engine's colour tables: each holds a colour mapping's result for all 2^24 RGB values, so that the view
// kernels map a colour by one lookup.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>

#include "huge_pages.h"
#include "identity_table.h"
#include "keying_engine.h"

namespace {

constexpr int table_rows = 4096;  // rows of 4096 entries that hold the 2^24 table entries

// Runs fn(first, count) over the 2^24 colour indices in stripes of whole table rows on the image pool.
template <class Fn>
void for_all_colours(const Fn& fn) {
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
        QRect(0, 0, table_rows, table_rows),
        [&fn](QRect stripe) {
            const std::uint32_t first = std::uint32_t(stripe.top()) * table_rows;
            fn(first, std::uint32_t(stripe.height()) * table_rows);
        },
        false);
}

// A node component as a table byte: trunc(v × 255 + 0.5) in single precision, clamped to 0 ... 255, so a
// highlight slightly above 1 stays white instead of wrapping to black.
inline std::uint32_t component_byte(float v) {
    const float t = v * 255.0f + 0.5f;
    if (!(t > 0.0f)) return 0;  // also NaN
    if (t >= 255.0f) return 255;
    return std::uint32_t(t);
}

// Every row of the table (the spare row too) through the transform, in stripes of rows on the image pool. Each
// entry's colour depends on that entry alone, and Little CMS works on its own copy of the transform's one-colour
// cache in every call, so the stripes may share the transform and give the table a single call would.
void transform_table(cmsHTRANSFORM transform, keying_engine::image32& table) {
    const int width = table.width();
    const cmsUInt32Number pitch = cmsUInt32Number(4 * width);
    unsigned char* const bits = reinterpret_cast<unsigned char*>(table.bits());
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
        QRect(0, 0, width, table.height()),
        [transform, bits, width, pitch](QRect stripe) {
            unsigned char* const first = bits + std::size_t(stripe.top()) * pitch;
            cmsDoTransformLineStride(transform, first, first, cmsUInt32Number(width), cmsUInt32Number(stripe.height()),
                                     pitch, pitch, 1, 1);
        },
        false);
}

// True when every node of the n³ table is the neutral colour of its grid point with alpha 1, as
// `set_identity(1)` makes it. Such a table maps every colour to itself when sampled, so its full table
// is filled without interpolating 2^24 colours (the window builds one at start and after a LUT is removed).
bool is_neutral_table(const kv::lut3d& table) {
    const int n = table.edge_length;
    if (n < 2 || n > 255 || table.values.size() < std::size_t(n) * std::size_t(n) * std::size_t(n)) return false;
    const float last = float(n - 1);
    std::size_t index = 0;
    for (int r = 0; r < n; ++r) {
        const float red = std::min(float(r) / last, 1.0f);
        for (int g = 0; g < n; ++g) {
            const float green = std::min(float(g) / last, 1.0f);
            for (int b = 0; b < n; ++b) {
                const kv::lut3d::node& v = table.values[index++];
                if (v.blue != std::min(float(b) / last, 1.0f) || v.green != green || v.red != red || v.alpha != 1.0f)
                    return false;
            }
        }
    }
    return true;
}

void fill_identity(std::uint32_t* data, std::size_t entries) {
    for_all_colours([data, entries](std::uint32_t first, std::uint32_t count) {
        const std::size_t end = std::min<std::size_t>(entries, std::size_t(first) + count);
        for (std::size_t i = first; i < end; ++i) data[i] = 0xFF000000u | std::uint32_t(i);
    });
}

// The shared identity table's own view of count entries, as a buffer of T; false, leaving table alone, when the
// system gives none. A table that holds the identity only as long as nobody lays a mapping over it costs no memory
// of its own this way: its pages are the shared table's until written.
template <class T>
bool take_identity_view(kv::array<T>& table, std::size_t count) {
    std::size_t bytes = 0;
    void* const view = map_identity_view(bytes, fill_identity);
    if (!view) return false;
    table = kv::array<T>::adopt_mapping(view, bytes, count);
    return true;
}

}  // namespace

void keying_engine::make_identity_display_table(image32& table) {
    kv::array<image32::pixel_type> view;
    if (take_identity_view(view, identity_table_entries)) {
        table = image32(4096, 4097, std::move(view));
        return;
    }
    make_display_table(table);
    fill_identity_lut(table);
}

void keying_engine::fill_identity_lut(image32& table) {
    if (!table.is_valid()) return;
    fill_identity(reinterpret_cast<std::uint32_t*>(table.bits()),
                  std::min(colour_table_size, std::size_t(table.width()) * std::size_t(table.height())));
}

void keying_engine::calc_icc_profile_lut() {
    kv::profiling_timer timer("calculating icc_profile_lut", true);
    const cmsHTRANSFORM transform = working_photo().get_icc_profile_transform();
    // Without a transform the table stays the identity; one laid over it needs a table of its own.
    if (transform) {
        make_display_table(icc_profile_lut);
        fill_identity_lut(icc_profile_lut);
    } else {
        make_identity_display_table(icc_profile_lut);
    }
    icc_profile_lut_is_identity = !transform || !icc_profile_lut.is_valid();
    if (transform && icc_profile_lut.is_valid()) {
        transform_table(transform, icc_profile_lut);
    } else {
        std::cerr << "apply_icc_profile"
                  << " No icc_profile_transform" << std::endl;
    }
}

void keying_engine::calc_external_view_lut() {
    // Without a transform the table is the identity, which the external view reads only while it is shown.
    if (!external_view_transform) {
        make_identity_display_table(external_view_lut);
        return;
    }
    make_display_table(external_view_lut);
    fill_identity_lut(external_view_lut);
    if (external_view_lut.is_valid()) transform_table(external_view_transform, external_view_lut);
}

void keying_engine::update_external_view_transform(cmsHPROFILE profile) {
    if (!profile && host) profile = host->external_view_monitor_profile();
    if (external_view_transform) cmsDeleteTransform(external_view_transform);
    external_view_transform = nullptr;
    // The same handle passed again stays open: it is the one being taken over.
    if (external_view_profile && external_view_profile != profile) cmsCloseProfile(external_view_profile);
    external_view_profile = profile;
    if (monitor_profile && profile)
        external_view_transform =
            cmsCreateTransform(monitor_profile, TYPE_BGRA_8, profile, TYPE_BGRA_8, 0, cmsFLAGS_COPY_ALPHA);
    calc_external_view_lut();
}

void keying_engine::calc_lut_full() {
    kv::profiling_timer timer("calc_lut_full", true, lut_full.count);
    if (lut.edge_length == 256 && lut.has_full_table()) {
        lut_full = kv::array<std::uint32_t>();
        kv::array<std::uint32_t> copy(lut.values_full.count);
        advise_huge_pages(copy.data, copy.count * sizeof(std::uint32_t));
        std::memcpy(copy.data, lut.values_full.data, copy.count * sizeof(std::uint32_t));
        lut_full = std::move(copy);
        return;
    }
    const kv::lut3d& table = lut;
    // A table without its n³ nodes is never sampled: the colours then pass unchanged.
    const bool usable =
        table.is_usable() && (table.edge_length == 256 || table.values.size() >= std::size_t(table.edge_length) *
                                                                                     std::size_t(table.edge_length) *
                                                                                     std::size_t(table.edge_length));
    const bool passes_colours = !usable || is_neutral_table(table);
    // The window makes this table at start, before any LUT is chosen, and after a LUT is removed.
    if (passes_colours && take_identity_view(lut_full, colour_table_size)) return;
    if (lut_full.count != colour_table_size || lut_full.mapped_bytes) {
        kv::array<std::uint32_t> fresh(colour_table_size);
        advise_huge_pages(fresh.data, colour_table_size * sizeof(std::uint32_t));
        lut_full = std::move(fresh);
    }
    std::uint32_t* const data = lut_full.data;
    for_all_colours([data, &table, passes_colours](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = first; i < first + count; ++i) {
            if (passes_colours) {
                data[i] = 0xFF000000u | i;
                continue;
            }
            const kv::lut3d::node s = table.sample(int(i >> 16), int((i >> 8) & 255), int(i & 255));
            data[i] = component_byte(s.blue) | (component_byte(s.green) << 8) | (component_byte(s.red) << 16) |
                      (component_byte(s.alpha) << 24);
        }
    });
}

void keying_engine::fill_desaturation_table() {
    const kv::lut17_u8& table =
        chromakey_color == 1 ? lut_desaturate_red : (chromakey_color == 2 ? lut_desaturate_green : lut_desaturate_blue);
    if (desaturation_table.capacity() < colour_table_size) {
        std::vector<std::uint32_t> fresh;
        fresh.reserve(colour_table_size);
        advise_huge_pages(fresh.data(), colour_table_size * sizeof(std::uint32_t));
        desaturation_table.swap(fresh);
    }
    desaturation_table.resize(colour_table_size);
    std::uint32_t* const data = desaturation_table.data();
    const bool avx2 = kv::cpu_features::instance().avx2;
    for_all_colours([data, &table, avx2](std::uint32_t first, std::uint32_t count) {
        table.lookup_range(first, count, data + first, avx2);
    });
    desaturation_table_key = chromakey_color;
}
