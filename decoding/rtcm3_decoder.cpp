#include "rtcm3_decoder.h"

namespace {

const QStringList &stationHeader(bool withHeight) {
    static const QStringList h1005{"pc_counter", "staid", "ecef_x", "ecef_y", "ecef_z"};
    static const QStringList h1006 = h1005 + QStringList{"ant_h"};
    return withHeight ? h1006 : h1005;
}

const QStringList &counterOnlyHeader() {
    static const QStringList h{"pc_counter"};
    return h;
}

const QStringList &parseErrorHeader() {
    static const QStringList h{"pc_counter", "parse_error"};
    return h;
}

// Satellite and signal fields: G05_L1C_pr, G05_L1C_cnr, G05_L1C_cp; pr and cp only when
// the message carried them, signals without an observation code not at all.
void appendObservations(const rtcm3_obs_t &obs, QStringList *header, QJsonArray *data) {
    for (int i = 0; i < obs.nobs; ++i) {
        const rtcm3_sat_obs_t &sat = obs.obs[i];
        const QString prefix = QStringLiteral("%1%2")
                                   .arg(QLatin1Char(sat.sys))
                                   .arg(int(sat.prn), 2, 10, QLatin1Char('0'));
        for (int k = 0; k < sat.nsig && k < RTCM3_MAX_SIG; ++k) {
            const rtcm3_sig_obs_t &sig = sat.sig[k];
            if (sig.code[0] == '\0') continue;
            const QString base = prefix + QLatin1String("_L") + QLatin1String(sig.code);
            if (sig.pr != 0.0) {
                header->append(base + QLatin1String("_pr"));
                data->append(sig.pr);
            }
            header->append(base + QLatin1String("_cnr"));
            data->append(double(sig.cnr));
            if (sig.cp != 0.0) {
                header->append(base + QLatin1String("_cp"));
                data->append(sig.cp);
            }
        }
    }
}

}  // namespace

Rtcm3Decoder::Rtcm3Decoder(QObject *parent)
    : IFrameDecoder(parent), m_typeNames(RTCM3_MAX_TYPE - RTCM3_MIN_TYPE + 1) {}

Rtcm3Decoder::~Rtcm3Decoder() = default;

void Rtcm3Decoder::feedBytes(const QByteArray &data) {
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    const int n = data.size();
    for (int i = 0; i < n; ++i)
        if (rtcm3_dec_input(&m_state, p[i]) == 1) decodeMessage();
}

void Rtcm3Decoder::feedCanFrame(const CanFrame &) {}

QString Rtcm3Decoder::name() const {
    return QStringLiteral("Rtcm3Decoder");
}

QStringList Rtcm3Decoder::supportedTypes() const {
    return {QStringLiteral("RTCM3")};
}

const QString &Rtcm3Decoder::typeName(quint16 type) {
    // The framer passes only types 1000..1200.
    QString &name = m_typeNames[type - RTCM3_MIN_TYPE];
    if (name.isEmpty()) name = QStringLiteral("RTCM3(%1)").arg(type);
    return name;
}

void Rtcm3Decoder::decodeMessage() {
    const quint16 type = m_state.type;
    DataFrame frame;
    frame.sessionId = sessionId;
    frame.type = typeName(type);
    frame.timestampUs = DataFrameUtils::hostTimeUs();
    const int counter = ++m_counters[type];

    rtcm3_obs_t obs;  // about 13 kB, cleared by the decode
    const int result = rtcm3_dec_decode(&m_state, &obs);

    QJsonArray &d = frame.data;
    d.append(counter);
    switch (result) {
        case RTCM3_DECODED_STATION:
            frame.header = stationHeader(type == 1006);
            d.append(int(obs.staid));
            d.append(obs.pos_x);
            d.append(obs.pos_y);
            d.append(obs.pos_z);
            if (type == 1006) d.append(double(obs.ant_height));
            break;
        case RTCM3_DECODED_MSM:
            frame.header = QStringList{QStringLiteral("pc_counter"), QStringLiteral("staid"),
                                       QStringLiteral("tow_ms"), QStringLiteral("nobs")};
            d.append(int(obs.staid));
            d.append(qint64(obs.tow_ms));
            d.append(int(obs.nobs));
            appendObservations(obs, &frame.header, &d);
            break;
        case RTCM3_DECODE_ERROR:
            frame.header = parseErrorHeader();
            d.append(1);
            break;
        default:
            frame.header = counterOnlyHeader();
            break;
    }
    emit frameDecoded(frame);
}
