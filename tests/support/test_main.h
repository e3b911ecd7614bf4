// Runs several QtTest classes in one executable (one executable per area keeps CI builds
// short). Each class registers itself with QUORSEL_REGISTER_TEST; the test file that holds
// main() uses QUORSEL_TEST_MAIN with the application type it needs. QUORSEL_TEST_CLASS=Name
// runs one class only (the command line's function names then apply to it).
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
    const QByteArray only = qgetenv("QUORSEL_TEST_CLASS");
    int failures = 0;
    for (auto &entry : registry()) {
        if (!only.isEmpty() && entry.first != only) continue;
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
