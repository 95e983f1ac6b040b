// Reads arbitrary text as a brush file's Description: whatever it holds, the settings that come out must be sound
// (polygons finite and near the photo, the preview within its limits) and the reader must stay inside the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/brush_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    brush_packet::brush_settings settings;
    const brush_packet::read_result r = brush_packet::read_brush_description(text, settings);
    for (const brush_packet::polygon& poly : settings.polygons) {
        if (poly.points.empty()) std::abort();
        for (const auto& pt : poly.points) {
            if (!std::isfinite(pt.x()) || !std::isfinite(pt.y()) ||
                std::fabs(pt.x()) > brush_packet::max_polygon_coordinate ||
                std::fabs(pt.y()) > brush_packet::max_polygon_coordinate)
                std::abort();
        }
    }
    if (settings.preview.width() > brush_packet::max_preview_width ||
        settings.preview.height() > brush_packet::max_preview_height)
        std::abort();
    if (!std::isfinite(settings.scale) || !std::isfinite(settings.midrange)) std::abort();
    if (!r.found && r.groups != 0) std::abort();
    // A packet that was read writes back into a text the reader finds again.
    if (r.found && !brush_packet::read_brush_description(brush_packet::brush_description(settings), settings).found)
        std::abort();
    return 0;
}
