/*
 * Expands the shared test-main macro with QCoreApplication, a non-GUI application class, as its
 * application type.
 */
#include <QCoreApplication>

#include "test_main.h"

QUORSEL_TEST_MAIN(QCoreApplication)
