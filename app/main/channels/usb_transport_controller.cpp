#include "usb_transport_controller.h"

namespace palimo::app {

UsbTransportController::UsbTransportController(engine::BinaryMessenger &messenger)
    : _channel(messenger, kMethodChannel), _events(messenger, kEventChannel)
{}

UsbTransportController::~UsbTransportController()
{
    *_alive = false;
}

QCoro::Task<> UsbTransportController::initialize()
{
    co_return;
}

QCoro::Task<QList<UsbDevice>> UsbTransportController::refreshDevices()
{
    co_return _devices;
}

QCoro::Task<bool> UsbTransportController::chooseAdb()
{
    co_return false;
}

QCoro::Task<engine::MethodResult> UsbTransportController::openPlatformTools()
{
    co_return engine::MethodResult::notImplemented();
}

QCoro::Task<> UsbTransportController::start(QString, int, QString)
{
    co_return;
}

QCoro::Task<> UsbTransportController::stop()
{
    co_return;
}

void UsbTransportController::dispose()
{
    disposeNotifier();
}

void UsbTransportController::_handleEvent(const engine::Value &) {}

} // namespace palimo::app
