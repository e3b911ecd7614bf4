// The line format of the CAN bridge, for every writer and reader of it: one JSON object per
// line, UTF-8, ended by a single line feed, in both directions.
//
// Bus frame, bridge to client: every frame of the bus, compact, keys in the framework's sorted
// order:  {"brs":false,"data":[385,"01020a"],"fd":false,"type":"CAN"}
// Send request, client to bridge: {"data":[385,"01020a"],"type":"CAN"}, where "fd" and "brs"
// are optional booleans and "type" is not read; the bridge decides what the link sends.
//
// The "data" array holds the identifier, a whole JSON number from 0 to 0x1FFFFFFF (anything
// else refuses the line: read as 0 it would be the CANopen NMT broadcast), and the payload as
// hexadecimal digits in either case (other characters are skipped; a value that is not a string
// is an empty payload); further elements are ignored. A carriage return before the line feed
// and white space inside the object are harmless.
//
// Lines come from any local program, so they are read by a parser of this one shape that
// allocates nothing that outlives the call: the framework's JSON reader never frees an object
// or array that a repeated key replaces (about 110 bytes for the smallest object, all of a
// larger value), so a client sending such lines made the program grow without end. A line that
// repeats a key, in any object, is refused: which of the values counts would otherwise be a guess.
#ifndef QUORSEL_CAN_BRIDGE_LINE_H
#define QUORSEL_CAN_BRIDGE_LINE_H

#include <QByteArray>
#include <QString>

#include "can_frame.h"

namespace CanBridgeLine {

// Why a line was refused; the first rule a line breaks, in this order.
enum class Refusal {
    None,
    NotAnObject,   // invalid JSON, an array, an empty line, two objects on one line
    DuplicateKey,  // an object of the line names a key twice
    DataTooShort,  // send request only: "data" missing, not an array, or fewer than 2 elements
    BadId,         // no identifier, or one that is not a whole number from 0 to 0x1FFFFFFF
};

// A line read: the frame, or the reason it was refused.
struct Decoded {
    Refusal refusal = Refusal::None;
    // Without a refusal: the identifier, the payload and the line's "fd" and "brs" (false when
    // absent or not a boolean).
    CanFrame frame;
    bool hasFd = false;   // the line has an "fd" key
    bool hasBrs = false;  // the line has a "brs" key

    bool ok() const { return refusal == Refusal::None; }
};

// The line (with its line feed) that carries one bus frame to the bridge's clients.
QByteArray encodeBusFrame(const CanFrame &frame);
// A bus frame line as a client reads it: a payload element may be missing (empty payload).
// Any bytes are safe to pass; the line feed is not part of `line`.
Decoded decodeBusFrame(const QByteArray &line);

// The line (with its line feed) a client writes to have one frame sent; it carries no "fd" or
// "brs", so the bridge picks the frame format for the link.
QByteArray encodeSendRequest(uint32_t id, const QByteArray &payload);
// A send request as the bridge reads it: "data" needs the identifier and the payload. Any
// bytes are safe to pass; the line feed is not part of `line`.
Decoded decodeSendRequest(const QByteArray &line);

// The frame the bridge sends for a request on a link whose effective CAN FD and bit-rate-switch
// settings are `linkFd` and `linkBrs`. FD when the line asks for it ("fd", or without it a
// payload over 8 bytes) and the link has it; bit-rate switch when the line asks for it ("brs",
// or without it the link's setting) and the link has it. False when the payload does not fit
// the frame the link would send (8 bytes classic, 64 bytes CAN FD): the bridge drops such a
// line.
bool frameToSend(const Decoded &request, bool linkFd, bool linkBrs, CanFrame *frame);

// The text a reader logs for a refusal: "invalid JSON payload", "invalid JSON payload:
// duplicate key", "malformed: 'data' needs 2+ elements", "malformed: 'data' needs a CAN id
// from 0 to 0x1FFFFFFF"; empty for None.
QString refusalText(Refusal refusal);

}  // namespace CanBridgeLine

#endif
