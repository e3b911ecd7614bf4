// Lines out of a byte stream however it is cut into reads: complete lines in order, a line over
// the limit refused once and skipped to its line feed, the unterminated rest at the end.
#include <QtTest>

#include "line_splitter.h"

namespace {

// What the splitter hands out for `input` read in pieces of `piece` bytes: each line as itself,
// "<too long>" for a refused one, and "rest:" with the unterminated rest at the end.
QStringList split(const QByteArray &input, int piece, int limit)
{
    LineSplitter splitter(limit);
    QStringList out;
    QByteArray line;
    for (int at = 0; at < input.size(); at += piece) {
        splitter.append(input.mid(at, piece));
        for (;;) {
            const LineSplitter::Next next = splitter.next(&line);
            if (next == LineSplitter::Next::None) break;
            out << (next == LineSplitter::Next::Line ? QString::fromLatin1(line.data(), line.size())
                                                     : QStringLiteral("<too long>"));
        }
    }
    out << QStringLiteral("rest:") + QString::fromLatin1(splitter.takeRest());
    return out;
}

}  // namespace

class TestLineSplitter : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("lines");
        const QByteArray ten(10, 'x');
        const QByteArray eleven(11, 'y');
        QTest::newRow("lines and an empty one, CR kept")
            << QByteArray("a\n\nb c\r\n") << QStringList{"a", "", "b c\r", "rest:"};
        QTest::newRow("unterminated rest") << QByteArray("a\nbc") << QStringList{"a", "rest:bc"};
        QTest::newRow("exactly the limit")
            << ten + "\n" + ten << QStringList{QString(ten), "rest:" + QString(ten)};
        QTest::newRow("one over the limit, then a line")
            << eleven + "\nok\n"
            << QStringList{"<too long>", "ok", "rest:"};
        QTest::newRow("a long run without a line end is refused once")
            << QByteArray(1000, 'z') + "\nok\n"
            << QStringList{"<too long>", "ok", "rest:"};
        QTest::newRow("a long rest is dropped")
            << QByteArray("ok\n") + QByteArray(50, 'z') << QStringList{"ok", "<too long>", "rest:"};
        QTest::newRow("NUL bytes are part of a line")
            << QByteArray("\0a\n\0\n", 5)
            << QStringList{QString::fromLatin1("\0a", 2), QString::fromLatin1("\0", 1), "rest:"};
    }

    void lines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, lines);
        // The same whatever the reads: one byte, a few, and all at once.
        for (const int piece : {1, 3, 7, int(input.size())}) {
            const QStringList got = split(input, piece, 10);
            QVERIFY2(
                got == lines,
                qPrintable(
                    QStringLiteral("pieces of %1: %2").arg(piece).arg(got.join(QLatin1Char('|')))));
        }
    }

    // Lines keep coming after many refused ones; the buffer never holds a refused line.
    void longRunDoesNotPileUp()
    {
        LineSplitter splitter(1024);
        QByteArray line;
        int refused = 0;
        for (int i = 0; i < 1000; ++i) {
            splitter.append(QByteArray(4096, 'w'));
            while (splitter.next(&line) == LineSplitter::Next::TooLong) ++refused;
        }
        QCOMPARE(refused, 1);
        splitter.append("\nwrite 01\n");
        QCOMPARE(splitter.next(&line), LineSplitter::Next::Line);
        QCOMPARE(line, QByteArray("write 01"));
        QCOMPARE(splitter.next(&line), LineSplitter::Next::None);
        QCOMPARE(splitter.takeRest(), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
