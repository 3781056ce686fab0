// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPropertiesAdaptor.h"

#include <QMetaProperty>

namespace {

// Reads and writes properties of the adaptors that share this one's parent. Get, GetAll and Set
// first let AdaptorFor pick the sibling, then reach the property by its index in that sibling's
// meta-object. Whichever step fails sends the D-Bus error itself through the parent's context, so
// its caller just returns. QtDBus ignores a slot's return value once an error reply was sent, so
// the empty results are placeholders.
QString InterfaceOf(const QObject& adaptor)
{
    const QMetaObject* meta = adaptor.metaObject();
    const int index = meta->indexOfClassInfo("D-Bus Interface");
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

// The property's index in adaptor's own interface, not QObject's objectName; -1 when none.
int PropertyIndex(const QObject& adaptor, const QString& name)
{
    const QMetaObject* meta = adaptor.metaObject();
    const int index = meta->indexOfProperty(name.toUtf8().constData());
    // indexOfProperty searches base classes too, and their properties come first. With one base
    // property, objectName is index 0 and gives -1, while the adaptor's first own property is
    // index 1.
    return index >= QDBusAbstractAdaptor::staticMetaObject.propertyCount() ? index : -1;
}

} // namespace

TPropertiesAdaptor::TPropertiesAdaptor(QObject* parent, QDBusContext& context)
    : QDBusAbstractAdaptor(parent), FContext(context)
{
    // Relays the parent's signals to signals of the same signature here, which is how its
    // PropertiesChanged reaches the bus.
    setAutoRelaySignals(true);
}

void TPropertiesAdaptor::SendError(QDBusError::ErrorType type, const QString& text) const
{
    FContext.sendErrorReply(type, text);
}

QObject* TPropertiesAdaptor::AdaptorFor(const QString& interface, const QString& name)
{
    for (QObject* child : parent()->children()) {
        // Skips this adaptor, so its own interface is not offered, and children that are no
        // adaptors.
        if (child == this || !qobject_cast<QDBusAbstractAdaptor*>(child))
            continue;
        // With an interface given, the name is not looked at, so callers must still check that the
        // property exists.
        if (interface.isEmpty() ? name.isEmpty() || PropertyIndex(*child, name) >= 0 : InterfaceOf(*child) == interface)
            return child;
    }
    if (interface.isEmpty())
        SendError(QDBusError::UnknownProperty, QStringLiteral("No interface has a property ") + name);
    else
        SendError(QDBusError::UnknownInterface, QStringLiteral("No interface ") + interface);
    return nullptr;
}

QDBusVariant TPropertiesAdaptor::Get(const QString& interface, const QString& name)
{
    QObject* adaptor = AdaptorFor(interface, name);
    if (!adaptor)
        return {};
    const int index = PropertyIndex(*adaptor, name);
    // Reached when the named interface lacks the property, or when both interface and name are
    // empty.
    if (index < 0) {
        SendError(QDBusError::UnknownProperty, QStringLiteral("No property ") + interface + "." + name);
        return {};
    }
    return QDBusVariant(adaptor->metaObject()->property(index).read(adaptor));
}

QVariantMap TPropertiesAdaptor::GetAll(const QString& interface)
{
    QObject* adaptor = AdaptorFor(interface, {});
    if (!adaptor)
        return {};
    QVariantMap all;
    const QMetaObject* meta = adaptor->metaObject();
    // Starts past the base class's properties, as PropertyIndex does. An empty interface yields
    // the first sibling's properties, not a merged map.
    for (int i = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(adaptor));
    return all;
}

void TPropertiesAdaptor::Set(const QString& interface, const QString& name, const QDBusVariant& value)
{
    QObject* adaptor = AdaptorFor(interface, name);
    if (!adaptor)
        return;
    const QString full = interface + "." + name;
    const int index = PropertyIndex(*adaptor, name);
    if (index < 0) {
        SendError(QDBusError::UnknownProperty, QStringLiteral("No property ") + full);
        return;
    }
    QMetaProperty property = adaptor->metaObject()->property(index);
    if (!property.isWritable()) {
        SendError(QDBusError::PropertyReadOnly, QStringLiteral("The property is read-only: ") + full);
        return;
    }
    // D-Bus says what a value is: a string is no double, nor an integer one.
    if (value.variant().metaType() != property.metaType()) {
        // The three-argument arg() substitutes in one pass, so a "%1" inside the caller's name
        // stays as text.
        SendError(QDBusError::InvalidArgs, QStringLiteral("The property %1 takes a value of type %2, not %3")
                                                    .arg(full, QString::fromLatin1(property.metaType().name()),
                                                         QString::fromLatin1(value.variant().metaType().name())));
        return;
    }
    property.write(adaptor, value.variant());
}
