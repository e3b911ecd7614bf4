#include "quorsel_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void initQuorselResources()
{
    Q_INIT_RESOURCE(quorsel_artwork);
    Q_INIT_RESOURCE(quorsel_pictures);
    Q_INIT_RESOURCE(quorsel_translations);
    Q_INIT_RESOURCE(quorsel_map);
}
