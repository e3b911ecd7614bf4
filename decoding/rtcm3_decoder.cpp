#include "rtcm3_decoder.h"

#include <cstdio>
#include <cstring>

namespace {

const QStringList &stationHeader(bool withHeight)
{
    static const QStringList h1005{"pc_counter", "staid", "ecef_x", "ecef_y", "ecef_z"};
    static const QStringList h1006 = h1005 + QStringList{"ant_h"};
    return withHeight ? h1006 : h1005;
}

const QStringList &counterOnlyHeader()
{
    static const QStringList h{"pc_counter"};
    return h;
}

const QStringList &parseErrorHeader()
{
    static const QStringList h{"pc_counter", "parse_error"};
    return h;
}

const QStringList &msmBaseHeader()
{
    static const QStringList h{"pc_counter", "staid", "tow_ms", "nobs"};
    return h;
}

// Layouts kept at most; a stream that keeps changing its layout starts the cache afresh.
constexpr size_t kMaxLayouts = 64;

enum FieldKind : quint8 { kPseudorange, kCnr, kCarrierPhase };

// One signal field as a number: system letter, PRN, observation code (up to three characters)
// and kind. Its name is made from these alone.
quint64 fieldKey(const rtcm3_sat_obs_t &sat, const rtcm3_sig_obs_t &sig, FieldKind kind)
{
    quint64 code = 0;
    for (int c = 0; c < 3 && sig.code[c] != '\0'; ++c)
        code |= quint64(quint8(sig.code[c])) << (8 * c);
    return quint64(quint8(sat.sys)) << 48 | quint64(sat.prn) << 40 | code << 8 | kind;
}

void appendKey(std::string *layout, quint64 key)
{
    char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    layout->append(bytes, sizeof key);
}

}  // namespace

Rtcm3Decoder::Rtcm3Decoder(QObject *parent)
    : IFrameDecoder(parent), m_typeNames(RTCM3_MAX_TYPE - RTCM3_MIN_TYPE + 1)
{
}

Rtcm3Decoder::~Rtcm3Decoder() = default;

void Rtcm3Decoder::feedBytes(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
    const int n = data.size();
    for (int i = 0; i < n; ++i) {
        i += rtcm3_dec_take(&m_state, p + i, n - i);
        if (i < n && rtcm3_dec_input(&m_state, p[i]) == 1) decodeMessage();
    }
}

void Rtcm3Decoder::feedCanFrame(uint, const QByteArray &, bool, bool) {}

QString Rtcm3Decoder::name() const
{
    return QStringLiteral("Rtcm3Decoder");
}

QStringList Rtcm3Decoder::supportedTypes() const
{
    return {QStringLiteral("RTCM3")};
}

const QString &Rtcm3Decoder::typeName(quint16 type)
{
    // The framer passes only types 1000..1200.
    QString &name = m_typeNames[type - RTCM3_MIN_TYPE];
    if (name.isEmpty()) name = QStringLiteral("RTCM3(%1)").arg(type);
    return name;
}

const QString &Rtcm3Decoder::fieldName(quint64 key)
{
    // Bounded by the signal-code tables: three systems, 64 PRNs, their codes, three kinds.
    QString &name = m_fieldNames[key];
    if (name.isEmpty()) {
        static const char *const kSuffix[] = {"_pr", "_cnr", "_cp"};
        char code[4] = {};
        for (int c = 0; c < 3; ++c) code[c] = char(key >> (8 + 8 * c));
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%c%02d_L%s%s", char(key >> 48),
                                    int(quint8(key >> 40)), code, kSuffix[key & 0xFF]);
        name = QString::fromLatin1(text, n);
    }
    return name;
}

// Satellite and signal fields: G05_L1C_pr, G05_L1C_cnr, G05_L1C_cp; pr and cp only when the
// message carried them, signals without an observation code not at all. The names are shared
// with every earlier message of the same layout, and the values fill a copy of that layout's
// array, which costs one allocation instead of one per growth step.
void Rtcm3Decoder::fillMsmFields(const rtcm3_obs_t &obs, int counter, DataFrame *frame)
{
    m_layout.clear();
    m_values.clear();
    for (int i = 0; i < obs.nobs; ++i) {
        const rtcm3_sat_obs_t &sat = obs.obs[i];
        for (int k = 0; k < sat.nsig && k < RTCM3_MAX_SIG; ++k) {
            const rtcm3_sig_obs_t &sig = sat.sig[k];
            if (sig.code[0] == '\0') continue;
            if (sig.pr != 0.0) {
                appendKey(&m_layout, fieldKey(sat, sig, kPseudorange));
                m_values.push_back(sig.pr);
            }
            appendKey(&m_layout, fieldKey(sat, sig, kCnr));
            m_values.push_back(double(sig.cnr));
            if (sig.cp != 0.0) {
                appendKey(&m_layout, fieldKey(sat, sig, kCarrierPhase));
                m_values.push_back(sig.cp);
            }
        }
    }
    auto known = m_msmLayouts.find(m_layout);
    if (known == m_msmLayouts.end()) {
        MsmLayout layout{msmBaseHeader(), {}};
        layout.header.reserve(layout.header.size() + int(m_values.size()));
        for (size_t f = 0; f < m_values.size(); ++f) {
            quint64 key;
            std::memcpy(&key, m_layout.data() + f * sizeof key, sizeof key);
            layout.header.append(fieldName(key));
        }
        for (int f = 0; f < layout.header.size(); ++f) layout.shape.append(0);
        if (m_msmLayouts.size() >= kMaxLayouts) m_msmLayouts.clear();
        known = m_msmLayouts.emplace(m_layout, std::move(layout)).first;
    }
    frame->header = known->second.header;
    QJsonArray data = known->second.shape;
    data.replace(0, counter);
    data.replace(1, int(obs.staid));
    data.replace(2, qint64(obs.tow_ms));
    data.replace(3, int(obs.nobs));
    for (size_t f = 0; f < m_values.size(); ++f) data.replace(int(4 + f), m_values[f]);
    frame->data = std::move(data);
}

void Rtcm3Decoder::decodeMessage()
{
    const quint16 type = m_state.type;
    DataFrame frame;
    frame.sessionId = sessionId;
    frame.type = typeName(type);
    frame.timestampUs = DataFrameUtils::hostTimeUs();
    const int counter = ++m_counters[type];

    rtcm3_obs_t obs;  // about 13 kB, cleared by the decode
    const int result = rtcm3_dec_decode(&m_state, &obs);

    if (result == RTCM3_DECODED_MSM) {
        fillMsmFields(obs, counter, &frame);
        emit frameDecoded(frame);
        return;
    }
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
        case RTCM3_DECODE_ERROR:
            frame.header = parseErrorHeader();
            d.append(1);
            break;
        default: frame.header = counterOnlyHeader(); break;
    }
    emit frameDecoded(frame);
}
