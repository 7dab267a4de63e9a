#pragma once

#include <QWidget>

class ElidedLabel;

// The name cell of the list tables: a 20 x 20 leading picture, 8 px, and the text cut with an
// ellipsis.
class TableNameCell : public QWidget {
    Q_OBJECT

public:
    // The leading view is taken over; none leaves the box empty.
    TableNameCell(const QString &text, QWidget *leading, QWidget *parent = nullptr);

    ElidedLabel *label() const { return _label; }

private:
    ElidedLabel *_label;
};
