// quorsel-link's output: one compact JSON object per event on stdout, flushed at once.
#ifndef QUORSEL_LINK_EVENT_OUTPUT_H
#define QUORSEL_LINK_EVENT_OUTPUT_H

#include <QJsonValue>
#include <QList>
#include <utility>

// {"event":event, key: value, ...} with the keys in the order given.
void printEvent(const char *event, const QList<std::pair<const char *, QJsonValue>> &fields);

#endif
