// A settings file of a test's own in a fresh folder ("settings.ini", as beside the program).
// publish() makes it the program's settings (the application property "globalSettings") until
// the object goes.
#ifndef QUORSEL_TEST_TEMP_SETTINGS_H
#define QUORSEL_TEST_TEMP_SETTINGS_H

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    TempSettings(const TempSettings &) = delete;
    TempSettings &operator=(const TempSettings &) = delete;

    void publish();

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;

private:
    bool m_published = false;
};

#endif
