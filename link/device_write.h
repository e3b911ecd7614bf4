// Who writes towards the connected device, and what became of a write: the vocabulary of
// ConnectionManager::writeToDevice, the one way bytes reach a serial or TCP device.
#ifndef QUORSEL_DEVICE_WRITE_H
#define QUORSEL_DEVICE_WRITE_H

#include <QString>
#include <functional>

class QObject;

struct DeviceWriter {
    enum Kind {
        Internal,         // a component of this program that writes through the manager itself
        RawBridgeClient,  // a client of the raw byte bridge (tool windows, other programs)
        JsonApiClient,    // a client of the JSON API
        // The NTRIP client's RTCM corrections. Refused like Internal while the device's queue
        // is full: the client keeps them in a backlog of its own, capped at
        // kCorrectionBacklogBytes (the oldest go first), and hands them on once it drains.
        CorrectionStream,
    };
    static constexpr qint64 kCorrectionBacklogBytes = 1024 * 1024;
    Kind kind = Internal;
    // The writer itself: the bridge's or API's socket of that client, or the component. Lets
    // a rule on the write path tell writers apart. Not owned; may be null.
    const QObject *source = nullptr;

    // Writers that stop sending while the device's queue is full (their sockets are no longer
    // read); the others are refused then.
    bool pausable() const { return kind == RawBridgeClient || kind == JsonApiClient; }
};

struct [[nodiscard]] DeviceWriteResult {
    enum Status {
        Written,    // the link took every byte (they may still wait in its queue)
        NoLink,     // no serial or TCP link is up: nothing was sent
        QueueFull,  // the device's queue is over its bound: nothing taken, try once it drains
        Failed,     // the link refused the bytes or took only part of them
        Reserved,   // the device is reserved for another writer's exchange: the bytes were dropped
    };
    Status status = NoLink;
    // Why the bytes were not written, for the writer to show; empty when Written.
    QString error;

    bool ok() const { return status == Written; }
};

// While the device is reserved: true for the writers that belong to the reservation's holder.
using DeviceWriterFilter = std::function<bool(const DeviceWriter &writer)>;

#endif
