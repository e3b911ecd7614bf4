#include "service_registry.h"

#include <QPointer>

#include "connection_manager.h"
#include "data_bus.h"
#include "decode_pipeline.h"
#include "json_api_server.h"
#include "log_recorder.h"
#include "modbus_master.h"
#include "replay_controller.h"
#include "satmap_service.h"
#include "signal_history_store.h"

ServiceRegistry::ServiceRegistry(int jsonApiPort, int historyCapacity, QObject *parent)
    : QObject(parent)
{
    m_connectionManager = new ConnectionManager(this);
    m_dataBus = new DataBus(this);
    m_decodePipeline = new DecodePipeline(m_dataBus, this);
    m_jsonApiServer = new JsonApiServer(quint16(jsonApiPort), this);
    m_logRecorder = new LogRecorder(this);
    m_replayController = new ReplayController(this);
    m_signalHistoryStore = new SignalHistoryStore(historyCapacity, this);
    m_satmapService = new SatmapService(m_dataBus, this);
    m_modbusMaster = new ModbusMaster(m_connectionManager->rawProxyPort(), this);
    wire();
}

void ServiceRegistry::wire()
{
    ConnectionManager *cm = m_connectionManager;
    DecodePipeline *pipeline = m_decodePipeline;
    ReplayController *replay = m_replayController;

    connect(cm, &ConnectionManager::bytesReceived, pipeline, &DecodePipeline::feedBytes);
    connect(cm, &ConnectionManager::canFrameReceived, pipeline, &DecodePipeline::feedCanFrame);
    connect(pipeline, &DecodePipeline::frameDecoded, m_jsonApiServer,
            &JsonApiServer::onFrameDecoded);
    connect(pipeline, &DecodePipeline::statsUpdated, m_jsonApiServer,
            &JsonApiServer::onStatsUpdated);
    connect(m_jsonApiServer, &JsonApiServer::commandReceived, cm, &ConnectionManager::writeBytes);
    // Back-pressure: API clients are not read while the device's queue is full.
    connect(cm, &ConnectionManager::writeQueueFullChanged, m_jsonApiServer,
            &JsonApiServer::setInputPaused);
    connect(m_modbusMaster, &ModbusMaster::frameDecoded, pipeline, &DecodePipeline::injectFrame);
    connect(cm, &ConnectionManager::replayStopRequested, replay, &ReplayController::close);
    connect(replay, &ReplayController::frameReady, pipeline, &DecodePipeline::injectFrame);
    connect(replay, &ReplayController::finished, this, [replay] { replay->seekToStart(); });
    connect(replay, &ReplayController::closed, cm, &ConnectionManager::exitReplay);
    // The history functors look the store up at call time and die with it.
    connect(m_dataBus, &DataBus::frameReceived, m_signalHistoryStore,
            [this](const DataFrame &frame) {
                m_signalHistoryStore->append(
                    DataFrameUtils::sessionNodeKey(frame.sessionId, frame.nodeId), frame);
            });
    connect(m_dataBus, &DataBus::nodeValuesUpdated, m_signalHistoryStore,
            [this](const QString &sessionId, const QString &nodeId,
                   const QMap<QString, double> &values) {
                if (values.isEmpty())
                    m_signalHistoryStore->clearSession(
                        DataFrameUtils::sessionNodeKey(sessionId, nodeId));
            });
    // The recorder writes after the publishing call has returned: frames wait in its backlog.
    // When too many wait it holds a network device back (TCP slows the sender down); a serial
    // or CAN device cannot wait, and the recorder drops the oldest waiting frames instead.
    connect(m_dataBus, &DataBus::frameReceived, m_logRecorder, &LogRecorder::enqueueFrame);
    m_logRecorder->setInputHold([manager = QPointer<ConnectionManager>(cm)](bool hold) {
        return manager && manager->holdDeviceInput(ConnectionManager::RecorderHolds, hold);
    });
    // Likewise when the device's bytes come faster than the decoder takes them: read all at
    // once, they would wait in memory, and those of a device that cannot wait are dropped.
    pipeline->setInputHold([manager = QPointer<ConnectionManager>(cm)](bool hold) {
        return manager && manager->holdDeviceInput(ConnectionManager::DecoderHolds, hold);
    });
}

int ServiceRegistry::rawProxyPort() const
{
    return m_connectionManager->rawProxyPort();
}

int ServiceRegistry::canProxyPort() const
{
    return m_connectionManager->canProxyPort();
}

int ServiceRegistry::jsonApiPort() const
{
    return m_jsonApiServer->serverPort();
}
