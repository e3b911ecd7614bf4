// Who writes towards the connected device, and what became of a write: the vocabulary of
// ConnectionManager::writeToDevice, the one way bytes reach a serial or TCP device.
#ifndef QUORSEL_DEVICE_WRITE_H
#define QUORSEL_DEVICE_WRITE_H

#include <QString>

class QObject;

struct DeviceWriter {
    enum Kind {
        Internal,         // a component of this program that writes through the manager itself
        RawBridgeClient,  // a client of the raw byte bridge (tool windows, other programs)
        JsonApiClient,    // a client of the JSON API (the correction stream among them)
    };
    Kind kind = Internal;
    // The writer itself: the bridge's or API's socket of that client, or the component. Lets
    // a rule on the write path tell writers apart. Not owned; may be null.
    const QObject *source = nullptr;
};

struct DeviceWriteResult {
    enum Status {
        Written,    // the link took every byte (they may still wait in its queue)
        NoLink,     // no serial or TCP link is up: nothing was sent
        QueueFull,  // the device's queue is over its bound: nothing taken, try once it drains
        Failed,     // the link refused the bytes or took only part of them
    };
    Status status = NoLink;
    // Why the bytes were not written, for the writer to show; empty when Written.
    QString error;

    bool ok() const { return status == Written; }
};

#endif
