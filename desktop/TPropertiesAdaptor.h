// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// org.freedesktop.DBus.Properties for an object whose other interfaces are adaptors (QtDBus looks
// for an adaptor of a call's interface before its own handling, so this one answers in its place).
// It reads and writes the adaptors' properties as QtDBus would, with two differences: a value of
// another type than the property's is refused with InvalidArgs (QtDBus converts it, or answers
// "Internal error" when it cannot), and the parent's PropertiesChanged signal goes out on every
// connection the object is served on. QtDBus gives the call's context to an adaptor's parent, so
// errors are answered through the parent's QDBusContext.

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

class TPropertiesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    // QtDBus describes this interface itself, for every object.
    Q_CLASSINFO("D-Bus Introspection", "")

public:
    // context: the parent's.
    TPropertiesAdaptor(QObject* parent, QDBusContext& context);

public slots:
    QDBusVariant Get(const QString& interface, const QString& name);
    QVariantMap GetAll(const QString& interface);
    void Set(const QString& interface, const QString& name, const QDBusVariant& value);

signals:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void SendError(QDBusError::ErrorType type, const QString& text) const;

    // The sibling adaptor serving interface, or, for an empty name, the first that has the property
    // (name empty: the first). Null, with the error sent, when there is none.
    QObject* AdaptorFor(const QString& interface, const QString& name);

    QDBusContext& FContext;
};
