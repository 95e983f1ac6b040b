/*
 * Simulates background removal: a request yields a handle at once, and the outcome arrives later
 * through that handle's signals. get_background_mask creates handle and task and queues start(),
 * which draws the delay and the outcome and arms a second timer. That timer's handler reports the
 * failure, or stores a mask with one filled rectangle before announcing it. Nothing happens
 * without a running event loop. After seed(), the same order of requests gives the same draws.
 */
#include "kv/image/ml_api.h"

#include <algorithm>
#include <cmath>

#include <QLoggingCategory>
#include <QTimer>

#include <kv/image/ml_integration.h>

namespace kv {
namespace {

const QLoggingCategory& ml_api_category() {
    static const QLoggingCategory category("ml.api");
    return category;
}

}  // namespace

namespace ml_api {

ml_task::~ml_task() = default;

// Draws from 4294967168 (2^32 - 128) upwards round to 1.0f in the cast, so they need the step down
// to stay below 1.
float uniform_unit(std::mt19937& generator) {
    const float u = float(double(generator()) * (1.0 / 4294967296.0));
    return u < 1.0f ? u : std::nextafter(1.0f, 0.0f);
}

// With w = 100 and u1 = u3 = 0.5, left is int(0.5 * 90) = 45, min_right is 55 and right is int(55
// + 0.5 * 45) = 77. Without pixels the default rectangle comes back, whose right of -1 keeps fill
// loops from running.
mask_rect fake_mask_rect(int w, int h, float u1, float u2, float u3, float u4) {
    mask_rect r;
    if (w <= 0 || h <= 0) return r;
    r.left = int(u1 * float(int(0.9 * w)));
    r.top = int(u2 * float(int(0.9 * h)));
    const double min_right = r.left + 0.1 * w, min_bottom = r.top + 0.1 * h;
    r.right = int(min_right + u3 * (w - min_right));
    r.bottom = int(min_bottom + u4 * (h - min_bottom));
    // The draws stay below 1, so the far edges stay inside; rounding of the products must not push them out.
    r.right = std::min(r.right, w - 1);
    r.bottom = std::min(r.bottom, h - 1);
    return r;
}

background_removal_task::background_removal_task(const image_unified<image_freeimage>& image, ml_task_handle* owner,
                                                 std::uint32_t seed, QObject* parent)
    : ml_task(parent), handle(owner), input(image), generator_(std::make_shared<std::mt19937>(seed)) {}

void background_removal_task::start() {
    emit handle->started();
    // The generator is shared with the timer's handler, which draws the rectangle later.
    std::shared_ptr<std::mt19937> generator = generator_;
    // The distribution needs a range that is not reversed; a maximum below the minimum gives
    // exactly the minimum delay.
    const int span = std::max(maximum_delay_ms - minimum_delay_ms, 0);
    const int delay = minimum_delay_ms + std::uniform_int_distribution<int>(0, span)(*generator);
    const float u = uniform_unit(*generator);
    const bool fail = failure_probability >= u;
    qCDebug(ml_api_category) << "Started task" << this << ". It will" << (fail ? "fail" : "succeed") << "after" << delay
                             << "ms.";
    // Passing this as context drops the handler if the task is destroyed before the delay ends.
    QTimer::singleShot(delay, this, [this, generator, fail] {
        if (fail) {
            emit handle->failed(ml_task_random_failure, QStringLiteral("random-task-failure"));
            emit handle->finished(false);
            return;
        }
        const int w = input.is_valid() ? input.width() : 0;
        const int h = input.is_valid() ? input.height() : 0;
        mask_image mask(w, h, true);
        const float u1 = uniform_unit(*generator), u2 = uniform_unit(*generator);
        const float u3 = uniform_unit(*generator), u4 = uniform_unit(*generator);
        const mask_rect r = fake_mask_rect(w, h, u1, u2, u3, u4);
        qCDebug(ml_api_category, "Fake mask rect (l=%d, t=%d, r=%d, b=%d).", r.left, r.top, r.right, r.bottom);
        for (int y = r.top; y <= r.bottom; ++y) {
            auto* row = mask.scanline(y);
            for (int x = r.left; x <= r.right; ++x) row[x].v = 255;
        }
        // Stored before ready() is emitted, so a directly connected slot can already fetch the
        // result.
        result_ = std::move(mask);
        emit handle->ready();
        emit handle->finished(true);
    });
}

}  // namespace ml_api

void ml_task_handle::cancel() {
    if (task && task->can_cancel()) task->cancel();
}

ml_integration::ml_integration(QObject* parent) : QObject(parent) { qRegisterMetaType<kv::ml_task_error>(); }

void ml_integration::seed(std::uint32_t value) {
    seeds_.seed(value);
    seeded_ = true;
}

ml_task_handle* ml_integration::get_background_mask(image_unified<image_freeimage> img, ml_task_options) {
    if (!enabled) return nullptr;
    const std::uint32_t seed = seeded_ ? std::uint32_t(seeds_()) : std::uint32_t(std::random_device{}());
    auto* handle = new ml_task_handle(this);
    auto* task = new ml_api::background_removal_task(img, handle, seed, handle);
    handle->task = task;
    // Deferred to the event loop so that the caller can connect to the returned handle before
    // started() is emitted.
    QTimer::singleShot(0, task, [task] { task->start(); });
    return handle;
}

}  // namespace kv
