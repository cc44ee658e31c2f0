#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMetaMethod;
class QMetaProperty;

namespace tolvane {

// The answer to a method call that finishes later than its slot returns,
// sent once: accepted, or refused with the reason.
class DeferredAnswer {
public:
    DeferredAnswer(QDBusMessage call, QDBusConnection connection)
        : m_call(std::move(call)), m_connection(std::move(connection)) {}

    void accept() { send(m_call.createReply()); }
    void refuse(const QString& why) { send(m_call.createErrorReply(QDBusError::Failed, why)); }

private:
    void send(const QDBusMessage& answer)
    {
        if (std::exchange(m_sent, true) || !m_call.isReplyRequired())
            return;
        m_connection.send(answer);
    }

    QDBusMessage m_call;
    QDBusConnection m_connection;
    bool m_sent = false;
};

// Serves the MPRIS object on the bus from its adaptors: their methods, their
// properties through org.freedesktop.DBus.Properties, and their description
// for introspection. Qt's own export of adaptors converts whatever a client
// sets to the property's type and cannot refuse a value; here a value is
// taken only in the property's exact D-Bus type and only when `check`
// accepts it, and a call's arguments only in the method's own types. The
// rest is answered with org.freedesktop.DBus.Error.InvalidArgs. A method
// whose slot returns a text refuses the call with NotSupported when the text
// is not empty.
class MprisBusObject final : public QDBusVirtualObject {
    Q_OBJECT

public:
    // An empty text accepts the value; any other is the refusal's message.
    using Check = std::function<QString(const QString& interface, const QString& property, const QVariant& value)>;

    // `adaptors` each name their interface in the "D-Bus Interface" class
    // info and outlive this object.
    MprisBusObject(std::vector<QObject*> adaptors, Check check, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // From inside a slot the bus called: its answer is sent later through
    // what this returns instead of when the slot returns.
    DeferredAnswer deferAnswer();

private:
    QObject* adaptorFor(const QString& interface) const;
    bool ownProperty(const QObject* adaptor, const QString& name, QMetaProperty& property) const;
    QDBusMessage properties(const QDBusMessage& message);
    QDBusMessage call(QObject* adaptor, const QDBusMessage& message);

    std::vector<QObject*> m_adaptors;
    Check m_check;
    // The call a slot runs for, while it runs; whether it deferred its answer.
    struct Serving {
        const QDBusMessage& message;
        const QDBusConnection& connection;
        bool deferred = false;
    };
    std::optional<Serving> m_serving;
};

}  // namespace tolvane
