#pragma once

#include <QWidget>

// A page the navigation rail shows. It lives only while its destination is selected; what it
// wants to find again when the user comes back goes into its view state, which the rail asks
// it to save before it hides and deletes it.
class RailPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void saveViewState() {}
};
