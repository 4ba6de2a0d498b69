#pragma once
// The grid export file: the titles of the list's columns separated by commas,
// then one line per row with each column's raw value (date codes as numbers,
// empty values as empty text) in double quotes, quotes inside doubled, and
// every value followed by a comma.

#include "core/DatasetModel.h"

#include <functional>

class Dataset;

// Writes every row of the dataset, from the first to the last, whatever row is
// current. progress(done, total) is called after each row. Raises FileError.
void WriteGridExport(const Dataset &list, const QList<GridColumn> &columns, const QString &path,
                     const std::function<void(int done, int total)> &progress = {});
