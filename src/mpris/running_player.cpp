#include "mpris/running_player.h"

#include "mpris/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tolvane {

namespace {

constexpr int kAnswerMs = 2000;
// Opening a drive answers once the disc in it is read, which takes a
// spin-up.
constexpr int kOpenAnswerMs = 15000;

bool call(QDBusConnection& bus, const char* interface, const char* method, const QVariantList& args, QString& why,
          int answerMs = kAnswerMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::kServiceName),
                                                          QString::fromLatin1(MprisService::kObjectPath),
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(args);
    const QDBusMessage reply = bus.call(message, QDBus::Block, answerMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        why = reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace

bool handOverToRunningPlayer(const HandOver& handOver, QString& why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        why = QStringLiteral("no session bus");
        return false;
    }
    constexpr const char* player = "org.mpris.MediaPlayer2.Player";
    if (!handOver.deviceUri.isEmpty()) {
        if (!call(bus, player, "OpenUri", {handOver.deviceUri}, why, kOpenAnswerMs))
            return false;
    } else if (handOver.play && !call(bus, player, "Play", {}, why)) {
        return false;
    }
    return call(bus, "org.mpris.MediaPlayer2", "Raise", {}, why);
}

}  // namespace tolvane
