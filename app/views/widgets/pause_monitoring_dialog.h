#pragma once

#include <QDialog>

#include <optional>

#include "views/app_tray_controller.h"

class QComboBox;
class QPushButton;

// Asks how long monitoring stays off. Shown with open(), never exec(): the answer arrives
// through `answered` exactly once, none for Cancel or a closed window.
class PauseMonitoringDialog : public QDialog {
    Q_OBJECT
public:
    explicit PauseMonitoringDialog(MonitoringPauseDuration preselected, QWidget *parent = nullptr);

    MonitoringPauseDuration selection() const;
    QComboBox *durationList() const { return _list; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *disableButton() const { return _disable; }

    static constexpr QRgb amber = 0xFFF59E0B;

Q_SIGNALS:
    void answered(std::optional<MonitoringPauseDuration> duration);

private:
    QComboBox *_list;
    QPushButton *_cancel;
    QPushButton *_disable;
};
