/*
 * Answers key lookups from a hash that the first lookup after keysChanged() rebuilds in one pass
 * over the rows.
 */
#include "views/page_table_model.h"

int PageTableModel::rowOfKey(const QString &key) const
{
    if (!_keyIndexValid) {
        _keyIndex.clear();
        const int count = rowCount();
        _keyIndex.reserve(count);
        for (int row = 0; row < count; ++row)
            _keyIndex.insert(keyAt(row), row);
        _keyIndexValid = true;
    }
    return _keyIndex.value(key, -1);
}
