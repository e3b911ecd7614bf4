// Creates, owns and wires the long-lived services of one run: the data path from the device
// link through decoding to the JSON API, the history store and the recorder.
#ifndef QUORSEL_SERVICE_REGISTRY_H
#define QUORSEL_SERVICE_REGISTRY_H

#include <QObject>

class ConnectionManager;
class DataBus;
class DecodePipeline;
class JsonApiServer;
class LogRecorder;
class ReplayController;
class SignalHistoryStore;
class SatmapService;
class ModbusMaster;

// The constructor creates every service as a child of the registry, so all of them are destroyed
// with it, and the getters return these pointers unchanged.
class ServiceRegistry : public QObject {
    Q_OBJECT
public:
    // jsonApiPort is narrowed to quint16 before it reaches the server; jsonApiPort() asks the
    // server rather than returning this argument.
    ServiceRegistry(int jsonApiPort, int historyCapacity, QObject *parent = nullptr);

    ConnectionManager *connectionManager() const { return m_connectionManager; }
    DataBus *dataBus() const { return m_dataBus; }
    DecodePipeline *decodePipeline() const { return m_decodePipeline; }
    JsonApiServer *jsonApiServer() const { return m_jsonApiServer; }
    LogRecorder *logRecorder() const { return m_logRecorder; }
    ReplayController *replayController() const { return m_replayController; }
    SignalHistoryStore *signalHistoryStore() const { return m_signalHistoryStore; }
    SatmapService *satmapService() const { return m_satmapService; }
    ModbusMaster *modbusMaster() const { return m_modbusMaster; }

    int rawProxyPort() const;
    int canProxyPort() const;
    int jsonApiPort() const;

private:
    // Runs once from the constructor after every service exists. The recorder's and the decoder's
    // input-hold callbacks capture the connection manager through a QPointer, so they return false
    // once it is gone.
    void wire();

    ConnectionManager *m_connectionManager = nullptr;
    DataBus *m_dataBus = nullptr;
    DecodePipeline *m_decodePipeline = nullptr;
    JsonApiServer *m_jsonApiServer = nullptr;
    LogRecorder *m_logRecorder = nullptr;
    ReplayController *m_replayController = nullptr;
    SignalHistoryStore *m_signalHistoryStore = nullptr;
    SatmapService *m_satmapService = nullptr;
    ModbusMaster *m_modbusMaster = nullptr;
};

#endif
