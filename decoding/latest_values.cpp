#include "latest_values.h"

#include <QCborArray>
#include <algorithm>

namespace {
// Layouts remembered per source: a device interleaves a few frame types, a replay a few more.
constexpr int kMaxLayouts = 8;
}  // namespace

int LatestValues::slotOf(const QString &name)
{
    auto it = m_slotOf.find(name);
    if (it == m_slotOf.end()) {
        it = m_slotOf.insert(name, m_names.size());
        m_names.append(name);
        m_values.append(0.0);
    }
    return it.value();
}

const QVector<int> &LatestValues::slotsOf(const QStringList &header)
{
    // Equal lists that share their data compare at once; the decoders hand out shared lists.
    for (int i = 0; i < m_layouts.size(); ++i) {
        if (m_layouts.at(i).header == header) {
            if (i > 0)
                std::rotate(m_layouts.begin(), m_layouts.begin() + i, m_layouts.begin() + i + 1);
            return m_layouts.first().fieldSlots;
        }
    }
    Layout layout{header, {}};
    layout.fieldSlots.reserve(header.size());
    for (const QString &name : header) layout.fieldSlots.append(slotOf(name));
    if (m_layouts.size() == kMaxLayouts) m_layouts.removeLast();
    m_layouts.prepend(std::move(layout));
    return m_layouts.first().fieldSlots;
}

void LatestValues::update(const QStringList &header, const QJsonArray &data)
{
    const int n = data.size();
    if (header.size() != n) {
        // Only frames read back from files differ in length; they take the plain road.
        for (int i = 0; i < std::min(header.size(), n); ++i)
            m_values[slotOf(header.at(i))] = data.at(i).toDouble(0);
        return;
    }
    const QVector<int> &fieldSlots = slotsOf(header);
    double *values = m_values.data();
    // The CBOR view shares the array and reads numbers without a QJsonValue per element; its
    // toDouble gives integers as doubles and 0 for anything that is not a number, as JSON does.
    const QCborArray cbor = QCborArray::fromJsonArray(data);
    for (int i = 0; i < n; ++i) values[fieldSlots.at(i)] = cbor.at(i).toDouble(0);
}

QMap<QString, double> LatestValues::toMap() const
{
    QMap<QString, double> map;
    for (int i = 0; i < m_names.size(); ++i) map.insert(m_names.at(i), m_values.at(i));
    return map;
}
