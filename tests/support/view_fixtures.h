// What plot and spectrum windows are opened with in tests and benchmarks (header-only; needs
// the views library from its user).
#ifndef QUORSEL_TEST_VIEW_FIXTURES_H
#define QUORSEL_TEST_VIEW_FIXTURES_H

#include "data_selection.h"

// A subgroup selection of a data source: all a window reads of it is the source key.
inline DataSelection subgroupOf(const QString &sourceKey)
{
    DataSelection s;
    s.sourceKey = sourceKey;
    s.kind = CatalogSubgroup;
    return s;
}

#endif
