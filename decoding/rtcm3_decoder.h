// Decoder of RTCM 3 messages in the device stream: one frame "RTCM3(<type>)" per message that
// passes its CRC, with the station position, the MSM4 observations per satellite and signal,
// a parse-error marker, or only the per-type counter for the types not decoded.
#ifndef QUORSEL_RTCM3_DECODER_H
#define QUORSEL_RTCM3_DECODER_H

#include <QHash>
#include <QMap>
#include <QVector>
#include <string>
#include <unordered_map>
#include <vector>

#include "iframe_decoder.h"
#include "protocol/rtcm3.h"

class Rtcm3Decoder : public IFrameDecoder {
    Q_OBJECT
public:
    explicit Rtcm3Decoder(QObject *parent = nullptr);
    ~Rtcm3Decoder() override;

    void feedBytes(const QByteArray &data) override;
    void feedCanFrame(uint id, const QByteArray &payload, bool isFd, bool isBrs) override;
    QString name() const override;
    QStringList supportedTypes() const override;

private:
    void decodeMessage();
    const QString &typeName(quint16 type);
    void fillMsmFields(const rtcm3_obs_t &obs, int counter, DataFrame *frame);
    const QString &fieldName(quint64 key);

    rtcm3_dec_state m_state{};
    QMap<quint16, int> m_counters;
    // "RTCM3(n)" per framed type (1000..1200), made once: every message needs its type text.
    QVector<QString> m_typeNames;
    // A receiver repeats the same satellites and signals epoch after epoch, so MSM headers are
    // kept per layout (one shared list per layout) and their names per satellite and signal:
    // a frame then costs no text building, and later stages see the very same list again.
    struct MsmLayout {
        QStringList header;
        QJsonArray shape;  // as many values as header names
    };
    QHash<quint64, QString> m_fieldNames;
    std::unordered_map<std::string, MsmLayout> m_msmLayouts;
    std::string m_layout;          // layout key of the message being decoded; capacity reused
    std::vector<double> m_values;  // its signal values, likewise
};

#endif
