#include "views/widgets/table_name_cell.h"

#include <QHBoxLayout>

#include "views/widgets/elided_label.h"

TableNameCell::TableNameCell(const QString &text, QWidget *leading, QWidget *parent)
    : QWidget(parent), _label(new ElidedLabel(text, 1, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *box = new QWidget(this);
    box->setFixedSize(20, 20);
    // The picture says nothing the name does not.
    box->setAccessibleName(QString());
    if (leading) {
        auto *inner = new QHBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        leading->setParent(box);
        inner->addWidget(leading, 0, Qt::AlignCenter);
    }
    row->addWidget(box, 0, Qt::AlignVCenter);
    row->addWidget(_label, 1, Qt::AlignVCenter);
}
