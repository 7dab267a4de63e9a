#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh simulated machine root for one test: QUORVANE_SIM_ROOT points at it while the
// object lives, so nothing a test writes lands outside its own folder.
class ScopedSimRoot {
public:
    ScopedSimRoot();
    ~ScopedSimRoot();
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _previous;
    bool _hadPrevious = false;
};
