// The firmware update's test program: the classes of tst_firmware_image.cpp,
// tst_kboot_programmer.cpp and tst_serial_update.cpp.
#include <QCoreApplication>

#include "test_main.h"

QUORSEL_TEST_MAIN(QCoreApplication)
