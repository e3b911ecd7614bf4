// Any bytes as a caster's answer, arriving in pieces as a socket delivers them: the header
// parser must take exactly a prefix as the header and hand every byte after it on, keep at
// most its limit while it waits, and say why it refuses. The same bytes as a source table give
// clean, distinct mount point names.
#include <cstddef>
#include <cstdint>

#include "fuzz_silence.h"
#include "ntrip_response.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace NtripResponse;
    if (size == 0) return 0;
    // The first byte picks the piece size.
    const size_t piece = 1 + data[0] % 200;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QByteArray buffer;
    int fed = 0;
    HeaderResult result = HeaderIncomplete;
    while (fed < input.size() && result == HeaderIncomplete) {
        const QByteArray chunk = input.mid(fed, int(piece));
        fed += chunk.size();
        buffer.append(chunk);
        const QByteArray before = buffer;
        QByteArray rest = "untouched";
        QString error;
        result = parseHeader(&buffer, &rest, &error);
        switch (result) {
            case HeaderIncomplete:
                if (buffer != before || buffer.size() > kMaxHeaderBytes) __builtin_trap();
                break;
            case HeaderRejected:
                if (error.isEmpty() || error.size() > 200) __builtin_trap();
                break;
            case HeaderAccepted:
                if (!buffer.isEmpty() || !error.isEmpty() || rest.size() >= before.size() ||
                    !before.endsWith(rest) || !input.left(fed).endsWith(rest))
                    __builtin_trap();
                break;
        }
    }
    if (result == HeaderIncomplete) {
        QString why;
        if (classifyUnfinishedHeader(buffer, &why) == why.isEmpty()) __builtin_trap();
    }

    const QStringList mountPoints = parseSourceTable(input);
    for (int i = 0; i < mountPoints.size(); ++i) {
        const QString &name = mountPoints[i];
        if (name.isEmpty() || name != name.trimmed() || name.contains(QLatin1Char(';')) ||
            name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) ||
            mountPoints.indexOf(name) != i)
            __builtin_trap();
    }
    return 0;
}
