#pragma once

#include <any>
#include <cstdint>
#include <random>

#include <QObject>
#include <QPointer>
#include <QString>

#include <kv/image/ml_api.h>

namespace kv {

/// What a caller holds of one task: the task's progress as signals, and its answers. Each of `started`,
/// then `ready` or `failed`, then `finished` is emitted once. GUI thread only.
class ml_task_handle : public QObject {
    Q_OBJECT
public:
    explicit ml_task_handle(QObject* parent = nullptr) : QObject(parent) {}

    /// The task's result; empty without a task.
    std::any result() const { return task ? task->result() : std::any(); }
    /// The task's status; 1 without a task.
    int status() const { return task ? task->status() : 1; }
    bool has_progress() const { return task ? task->has_progress() : false; }
    bool has_preview() const { return task ? task->has_preview() : false; }

    /// Null once the task is gone.
    QPointer<ml_api::ml_task> task;

signals:
    void started();
    void finished(bool success);
    void failed(kv::ml_task_error error, QString error_detail);
    void ready();

public slots:
    /// Cancels the task when it can be cancelled; otherwise nothing.
    void cancel();
};

/// The service that hands out background-removal tasks. Disabled after construction: then it answers every
/// request with no task and creates nothing. GUI thread only.
class ml_integration : public QObject {
    Q_OBJECT
public:
    explicit ml_integration(QObject* parent = nullptr);

    /// Enables the service for good.
    void enable() { enabled = true; }
    bool is_enabled() const { return enabled; }

    /// Starts the tasks' generators from seed instead of the random device, so that a run repeats.
    void seed(std::uint32_t value);

    /// Null while disabled. Otherwise copies img, makes the task and its handle (a child of this object; the
    /// task is the handle's child), queues the task's start on the event loop and returns the handle.
    Q_INVOKABLE kv::ml_task_handle* get_background_mask(kv::image_unified<kv::image_freeimage> img,
                                                        kv::ml_task_options options);

private:
    bool enabled = false;
    bool seeded_ = false;
    std::mt19937 seeds_;
};

}  // namespace kv
