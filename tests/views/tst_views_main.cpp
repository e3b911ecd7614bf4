/*
 * Provides the view tests' entry point through QUORSEL_TEST_MAIN with a QApplication.
 */
#include <QApplication>

#include "test_main.h"

QUORSEL_TEST_MAIN(QApplication)
