// Runs several QtTest classes in one executable (one executable per area keeps CI builds
// short). Each class registers itself with QUORSEL_REGISTER_TEST; the test file that holds
// main() uses QUORSEL_TEST_MAIN with the application type it needs. QUORSEL_TEST_CLASS=Name
// runs one class only (the command line's function names then apply to it); a comma-separated
// list runs those, and names written "!Name" are left out of all the others ("!A,!B").
#ifndef QUORSEL_TEST_MAIN_H
#define QUORSEL_TEST_MAIN_H

#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace QuorselTest {

using Factory = std::function<QObject *()>;

inline std::vector<std::pair<QByteArray, Factory>> &registry()
{
    static std::vector<std::pair<QByteArray, Factory>> tests;
    return tests;
}

struct Registrar {
    Registrar(const char *name, Factory factory)
    {
        registry().emplace_back(name, std::move(factory));
    }
};

inline int runAll(int argc, char **argv)
{
    QList<QByteArray> wanted, unwanted;
    for (const QByteArray &name : qgetenv("QUORSEL_TEST_CLASS").split(',')) {
        if (name.startsWith('!'))
            unwanted << name.mid(1);
        else if (!name.isEmpty())
            wanted << name;
    }
    int failures = 0;
    for (auto &entry : registry()) {
        if (unwanted.contains(entry.first)) continue;
        if (!wanted.isEmpty() && !wanted.contains(entry.first)) continue;
        std::unique_ptr<QObject> test(entry.second());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}

}  // namespace QuorselTest

#define QUORSEL_REGISTER_TEST(Class) \
    static QuorselTest::Registrar Class##Registrar(#Class, []() -> QObject * { return new Class; });

#define QUORSEL_TEST_MAIN(AppType)              \
    int main(int argc, char **argv)             \
    {                                           \
        AppType app(argc, argv);                \
        return QuorselTest::runAll(argc, argv); \
    }

#endif
