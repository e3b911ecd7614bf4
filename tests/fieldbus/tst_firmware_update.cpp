// The firmware update's widget-free test program: the classes of tst_firmware_image.cpp and
// tst_kboot_programmer.cpp.
#include <QCoreApplication>

#include "test_main.h"

QUORSEL_TEST_MAIN(QCoreApplication)
