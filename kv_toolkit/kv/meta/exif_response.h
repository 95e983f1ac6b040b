#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QMetaType>
#include <QObject>

namespace kv {

/// Why a metadata request ended without a reply.
enum class exif_error : int {
    timeout = 0,     ///< no reply within the caller's time; the reply may still come later
    not_running = 1  ///< the tool is missing or has ended; the request was never answered
};

/// The reply to one command of the metadata tool. Created by `kv::exiftool::start_task` on the
/// caller's thread and shared between the caller and the worker thread: it lives as long as the
/// caller holds it or the worker still expects its reply, so a reply that arrives after the caller
/// stopped waiting still lands in a live object. The reply bytes are written on the worker thread
/// before `done` is set (release order) and may be read once `done` is seen (acquire order).
class exif_response : public QObject {
    Q_OBJECT

public:
    exif_response();

    /// Unique per process, counted from 0; the command's execute line and ready marker carry it.
    int id() const { return id_; }
    /// Creation time in milliseconds since 1970.
    qint64 created() const { return created_; }

    /// Waits for the reply on the calling thread for at most timeout_ms milliseconds, meanwhile
    /// handling that thread's events other than user input. True when the reply arrived and the
    /// response was not canceled; on a time-out emits error(timeout) and finished() and returns false.
    bool wait(int timeout_ms);

    bool is_done() const { return done_.load(std::memory_order_acquire); }
    bool is_canceled() const { return canceled_.load(std::memory_order_acquire); }
    /// The tool was not running, so no reply will ever come.
    bool has_failed() const { return failed_.load(std::memory_order_acquire); }
    /// Why it failed, once `has_failed`: the code its `error` signal carried, which a caller that connected late
    /// (or not at all) reads here.
    exif_error failure() const { return exif_error(failure_.load(std::memory_order_acquire)); }
    /// Done and not canceled.
    bool succeeded() const { return is_done() && !is_canceled(); }
    /// Marks the response canceled: later completions do nothing and `wait` returns false.
    void cancel();
    /// The tool's standard output for the command, before its ready line. Empty until done.
    QByteArray data() const;
    /// What the tool wrote to its standard error while running the command, for commands started with
    /// `kv::exiftool::start_task_with_errors`; empty otherwise and until done.
    QByteArray errors() const;

    /// Worker thread: stores the reply (and the error text), sets done, emits ready and finished. Nothing
    /// when canceled.
    void complete(const QByteArray& reply, const QByteArray& errors = QByteArray());
    /// Worker thread: clears done, marks the response failed, emits error and finished.
    /// Nothing when canceled.
    void fail(exif_error code);

signals:
    void ready(kv::exif_response* request);
    void error(kv::exif_error code);
    void finished();

private:
    const int id_;
    std::atomic<bool> done_{false};
    std::atomic<bool> canceled_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> failure_{int(exif_error::not_running)};
    QByteArray data_;
    QByteArray errors_;
    const qint64 created_;
};

/// Shared handle of a response; releasing the last handle deletes the response on its own thread.
using exif_response_ptr = std::shared_ptr<exif_response>;

/// Makes a new response owned by the returned handle.
exif_response_ptr make_exif_response();

}  // namespace kv

Q_DECLARE_METATYPE(kv::exif_error)
Q_DECLARE_METATYPE(kv::exif_response_ptr)
