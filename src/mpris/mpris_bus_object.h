#pragma once

#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QMetaMethod;
class QMetaProperty;

namespace tolvane {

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

private:
    QObject* adaptorFor(const QString& interface) const;
    bool ownProperty(const QObject* adaptor, const QString& name, QMetaProperty& property) const;
    QDBusMessage properties(const QDBusMessage& message);
    QDBusMessage call(QObject* adaptor, const QDBusMessage& message);

    std::vector<QObject*> m_adaptors;
    Check m_check;
};

}  // namespace tolvane
