// How many descriptors the process may still open. Every client of a server takes one, and so
// does much of the program's own work: a host lookup starts a thread whose event loop needs one
// (without it the process is aborted), a reconnect needs a socket, a recording its files. The
// servers therefore stop accepting while only reserve() are left; and the programs raise their
// soft limit to the hard one at start, since a soft limit of 1024 is an old default for programs
// that used select(), which this one does not.
#ifndef QUORSEL_DESCRIPTOR_LIMIT_H
#define QUORSEL_DESCRIPTOR_LIMIT_H

#include <QtGlobal>

namespace DescriptorLimit {

// Raises the soft limit on open descriptors to the hard one. Returns the soft limit in force
// afterwards; -1 when there is none or it cannot be read.
qint64 raiseToHard();

// The soft limit now; -1 when there is none or it cannot be read.
qint64 softLimit();

// Descriptors the process may still open: the soft limit less those open now (0 when not even
// one can be opened to count them); -1 when that cannot be told.
qint64 left();

// What the servers leave for the program's own work: a sixteenth of the soft limit, at least
// kMinReserve and at most kMaxReserve.
constexpr qint64 kMinReserve = 16;
constexpr qint64 kMaxReserve = 256;
qint64 reserve();

}  // namespace DescriptorLimit

#endif
