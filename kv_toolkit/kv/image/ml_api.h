#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <random>

#include <QMetaType>
#include <QObject>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace kv {

class ml_task_handle;

/// Why a task failed, as its handle's `failed` signal reports it.
enum ml_task_error : int {
    ml_task_no_error = 0,
    ml_task_random_failure = 1,  ///< the simulated task's drawn failure
};

/// What a caller asks of a task besides its image; no task reads anything of it yet.
struct ml_task_options {};

namespace ml_api {

/// One asynchronous machine-learning task. It reports through the handle it was made for; everything runs on
/// the thread of its event loop (the GUI thread).
class ml_task : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ml_task() override;

    /// Begins the work; the handle's signals follow through the event loop.
    virtual void start() = 0;
    /// A copy of the result (empty until there is one).
    virtual std::any result() const = 0;
    /// 0 while the task has not finished.
    virtual int status() const = 0;
    /// Reserved query; tasks without the capability answer false.
    virtual bool has_progress() const = 0;
    virtual bool can_cancel() const = 0;
    virtual void cancel() = 0;
    /// Reserved query; tasks without the capability answer false.
    virtual bool has_preview() const = 0;
};

/// The simulated background removal: after a random delay it either fails or stores a one-channel mask that is
/// 0 everywhere except one random rectangle of 255, at least a tenth of the image's width and height, inside
/// the image. Cannot be cancelled.
class background_removal_task : public ml_task {
    Q_OBJECT
public:
    using mask_image = image_unified<image_simple<1, unsigned char>>;

    /// input is copied with its tags and flags; handle is the one the task reports through (not owned; it
    /// must outlive the task's timer, which the task's parenting to it ensures). seed starts the generator.
    background_removal_task(const image_unified<image_freeimage>& input, ml_task_handle* handle, std::uint32_t seed,
                            QObject* parent = nullptr);

    void start() override;
    std::any result() const override { return result_; }
    int status() const override { return status_; }
    bool has_progress() const override { return false; }
    bool can_cancel() const override { return false; }
    void cancel() override {}
    bool has_preview() const override { return false; }

    int status_ = 0;
    int minimum_delay_ms = 500;
    int maximum_delay_ms = 1500;
    float failure_probability = 0.1f;
    ml_task_handle* handle;
    image_unified<image_freeimage> input;
    std::any result_;

private:
    std::shared_ptr<std::mt19937> generator_;
};

/// A uniform float in [0, 1) from one 32-bit draw: draw × 2^-32, where a value that rounds to 1 becomes the
/// largest float below 1.
float uniform_unit(std::mt19937& generator);

/// The fake mask rectangle of a width × height image from four uniform draws in [0, 1): inclusive columns
/// left .. right and rows top .. bottom, inside the image (an empty rectangle for an image without pixels).
struct mask_rect {
    int left = 0, top = 0, right = -1, bottom = -1;
};
mask_rect fake_mask_rect(int width, int height, float u1, float u2, float u3, float u4);

}  // namespace ml_api
}  // namespace kv

Q_DECLARE_METATYPE(kv::ml_task_error)
