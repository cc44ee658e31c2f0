#include "mpris/mpris_bus_object.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaClassInfo>
#include <QMetaMethod>
#include <QMetaProperty>

#include <array>

namespace tolvane {

namespace {

const QLatin1String kProperties("org.freedesktop.DBus.Properties");

QString interfaceOf(const QObject* adaptor)
{
    const QMetaObject* meta = adaptor->metaObject();
    const int info = meta->indexOfClassInfo("D-Bus Interface");
    return info < 0 ? QString() : QString::fromLatin1(meta->classInfo(info).value());
}

QString signatureOf(QMetaType type)
{
    const char* signature = QDBusMetaType::typeToSignature(type);
    return signature ? QString::fromLatin1(signature) : QString();
}

// The adaptor's own members, not those every adaptor inherits.
int firstMethod()
{
    return QDBusAbstractAdaptor::staticMetaObject.methodCount();
}

int firstProperty()
{
    return QDBusAbstractAdaptor::staticMetaObject.propertyCount();
}

bool exported(const QMetaMethod& method)
{
    return method.access() == QMetaMethod::Public
           && (method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Signal);
}

QString escaped(const QByteArray& name)
{
    return QString::fromLatin1(name).toHtmlEscaped();
}

}  // namespace

MprisBusObject::MprisBusObject(std::vector<QObject*> adaptors, Check check, QObject* parent)
    : QDBusVirtualObject(parent)
    , m_adaptors(std::move(adaptors))
    , m_check(std::move(check))
{
}

QObject* MprisBusObject::adaptorFor(const QString& interface) const
{
    for (QObject* adaptor : m_adaptors)
        if (interfaceOf(adaptor) == interface)
            return adaptor;
    return nullptr;
}

bool MprisBusObject::ownProperty(const QObject* adaptor, const QString& name, QMetaProperty& property) const
{
    const QMetaObject* meta = adaptor->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < firstProperty())
        return false;
    property = meta->property(index);
    return true;
}

QString MprisBusObject::introspect(const QString&) const
{
    QString xml;
    for (const QObject* adaptor : m_adaptors) {
        const QMetaObject* meta = adaptor->metaObject();
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interfaceOf(adaptor));
        for (int i = firstMethod(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (!exported(method))
                continue;
            const bool signal = method.methodType() == QMetaMethod::Signal;
            const QString kind = signal ? QStringLiteral("signal") : QStringLiteral("method");
            xml += QStringLiteral("    <%1 name=\"%2\">\n").arg(kind, escaped(method.name()));
            const QList<QByteArray> names = method.parameterNames();
            for (int p = 0; p < method.parameterCount(); ++p)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"%3/>\n")
                           .arg(escaped(names.value(p)), signatureOf(method.parameterMetaType(p)),
                                signal ? QString() : QStringLiteral(" direction=\"in\""));
            xml += QStringLiteral("    </%1>\n").arg(kind);
        }
        for (int i = firstProperty(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                       .arg(escaped(property.name()), signatureOf(property.metaType()),
                            property.isWritable() ? QStringLiteral("readwrite") : QStringLiteral("read"));
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

bool MprisBusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    QDBusMessage reply;
    if (interface == kProperties) {
        reply = properties(message);
    } else if (QObject* adaptor = adaptorFor(interface)) {
        m_serving.emplace(Serving{message, connection});
        reply = call(adaptor, message);
    } else if (interface.isEmpty()) {
        // A call that names no interface goes to the first that has the method.
        for (QObject* a : m_adaptors) {
            m_serving.emplace(Serving{message, connection});
            reply = call(a, message);
            if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                break;
        }
    } else {
        // Introspection and Peer are the connection's own.
        return false;
    }
    const bool deferred = m_serving && m_serving->deferred;
    m_serving.reset();
    if (deferred || !message.isReplyRequired())
        return true;
    connection.send(reply);
    return true;
}

DeferredAnswer MprisBusObject::deferAnswer()
{
    Q_ASSERT(m_serving);
    m_serving->deferred = true;
    return {m_serving->message, m_serving->connection};
}

QDBusMessage MprisBusObject::call(QObject* adaptor, const QDBusMessage& message)
{
    const QMetaObject* meta = adaptor->metaObject();
    const QByteArray member = message.member().toLatin1();
    const QVariantList arguments = message.arguments();
    for (int i = firstMethod(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Public
            || method.name() != member)
            continue;
        QString wanted;
        for (int p = 0; p < method.parameterCount(); ++p)
            wanted += signatureOf(method.parameterMetaType(p));
        if (message.signature() != wanted)
            return message.createErrorReply(QDBusError::InvalidArgs,
                                            QStringLiteral("%1 takes (%2), not (%3)")
                                                .arg(message.member(), wanted, message.signature()));
        std::array<QGenericArgument, 2> passed{};
        if (arguments.size() > static_cast<int>(passed.size()))
            return message.createErrorReply(QDBusError::InternalError, QStringLiteral("too many arguments to pass"));
        for (int p = 0; p < arguments.size(); ++p)
            passed[static_cast<std::size_t>(p)] =
                QGenericArgument(method.parameterMetaType(p).name(), arguments[p].constData());
        if (method.returnMetaType() == QMetaType::fromType<QString>()) {
            // A slot that answers with a text refuses the call with it.
            QString refusal;
            method.invoke(adaptor, Qt::DirectConnection, Q_RETURN_ARG(QString, refusal), passed[0], passed[1]);
            if (!refusal.isEmpty())
                return message.createErrorReply(QDBusError::NotSupported, refusal);
            return message.createReply();
        }
        method.invoke(adaptor, Qt::DirectConnection, passed[0], passed[1]);
        return message.createReply();
    }
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("no method %1 in %2").arg(message.member(), interfaceOf(adaptor)));
}

QDBusMessage MprisBusObject::properties(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    const QString signature = message.signature();
    const bool get = member == QLatin1String("Get") && signature == QLatin1String("ss");
    const bool getAll = member == QLatin1String("GetAll") && signature == QLatin1String("s");
    const bool set = member == QLatin1String("Set") && signature == QLatin1String("ssv");
    if (!get && !getAll && !set)
        return message.createErrorReply(
            member == QLatin1String("Get") || member == QLatin1String("GetAll") || member == QLatin1String("Set")
                ? QDBusError::InvalidArgs
                : QDBusError::UnknownMethod,
            QStringLiteral("%1 (%2) is not a method of %3").arg(member, signature, kProperties));

    QString interface = arguments.value(0).toString();
    QObject* adaptor = adaptorFor(interface);
    if (interface.isEmpty() && !getAll) {
        // No interface named: the first that has the property.
        QMetaProperty unused;
        for (QObject* a : m_adaptors)
            if (ownProperty(a, arguments.value(1).toString(), unused)) {
                adaptor = a;
                interface = interfaceOf(a);
                break;
            }
    }
    if (!adaptor)
        return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no interface %1 here").arg(interface));
    if (getAll) {
        QVariantMap all;
        const QMetaObject* meta = adaptor->metaObject();
        for (int i = firstProperty(); i < meta->propertyCount(); ++i)
            all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(adaptor));
        return message.createReply(QVariant::fromValue(all));
    }

    const QString name = arguments.value(1).toString();
    QMetaProperty property;
    if (!ownProperty(adaptor, name, property))
        return message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no property %1 in %2").arg(name, interface));
    if (get)
        return message.createReply(QVariant::fromValue(QDBusVariant(property.read(adaptor))));

    if (!property.isWritable())
        return message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(name));
    const QVariant value = arguments.value(2).value<QDBusVariant>().variant();
    if (value.metaType() != property.metaType())
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("%1 takes a value of type %2").arg(name, signatureOf(property.metaType())));
    if (m_check) {
        if (const QString refusal = m_check(interface, name, value); !refusal.isEmpty())
            return message.createErrorReply(QDBusError::InvalidArgs, refusal);
    }
    property.write(adaptor, value);
    return message.createReply();
}

}  // namespace tolvane
