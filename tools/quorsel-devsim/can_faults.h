// Faults the simulated CAN device shows on chosen objects, so that every failure path of a host
// tool can be run: a refusal (an SDO abort answer) of every access or of writes only, or silence
// (no answer at all).
//
// An object is named as OBJ: a number below 0x1000 is a register ("154", "0x9a": its CANopen
// object 0x2000 + register, sub-index 0, and its J1939 register access); a larger one is a
// CANopen object "INDEX[.SUB]" ("0x1800.2", "0x1017"; sub-index 0 when left out). J1939 has no
// refusal message: a refused register goes unanswered there, as the device does.
#ifndef QUORSEL_DEVSIM_CAN_FAULTS_H
#define QUORSEL_DEVSIM_CAN_FAULTS_H

#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <cstdint>

class CanFaults {
public:
    // 0x08000020: data cannot be transferred or stored.
    static constexpr uint32_t kDefaultAbortCode = 0x08000020;

    // "OBJ" or "OBJ=CODE" (the abort code, decimal or 0x-hex); with writesOnly the object
    // still reads. False with `error` for bad input.
    bool addRefusal(const QString &spec, bool writesOnly, QString *error);
    // "OBJ".
    bool addSilence(const QString &spec, QString *error);

    // The abort code an SDO access to index.sub gets, 0 for none.
    uint32_t refusal(uint16_t index, uint8_t sub, bool write) const;
    bool silent(uint16_t index, uint8_t sub) const;
    // A J1939 register request that gets no answer.
    bool j1939Unanswered(uint16_t reg, bool write) const;

private:
    using Object = QPair<uint16_t, uint8_t>;
    static bool parseObject(const QString &text, Object *object, QString *error);

    QMap<Object, uint32_t> m_refused;
    QMap<Object, uint32_t> m_writeRefused;
    QSet<Object> m_silent;
};

#endif
