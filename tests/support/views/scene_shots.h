#pragma once

#include <QString>

#include "views/widgets/alert_window_factory.h"

class QWidget;
class NotificationDialog;
class WindowBroker;

// What the scene programs (tests/views/test_scene_*.cpp) share: they render screens in light
// and dark into <build>/scenes/ for a look by eye.
namespace scenes {

// Loads the icon font, as the program does at its start, and makes the scenes folder; false
// when the folder cannot be made. Call it from initTestCase.
bool prepare();
QString folder();

// "light" or "dark": the ending of every picture's name.
QString themeName(bool dark);
// A column "dark" with the rows "light" and "dark".
void addThemeRows();
// The main window's theme of that brightness on a top-level widget.
void applyTheme(QWidget *widget, bool dark);

// A grab of the widget saved as <folder>/<name>-<light|dark>.png.
bool save(QWidget &widget, const QString &name, bool dark);

// Alert windows in the given brightness whose geometry is read from their own frame, in a
// work area from 0 to 2000 px, as a scene lays them out.
AlertWindowOptions alertWindowOptions(bool dark);
// The program's alert window the broker has open, or null.
NotificationDialog *openAlertWindow(const WindowBroker &broker);

} // namespace scenes
