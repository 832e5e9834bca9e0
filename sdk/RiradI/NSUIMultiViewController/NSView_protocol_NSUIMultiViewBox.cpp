/*
 * Works out a view's switching title by trying three sources in order. First the client protocol,
 * then a readable QString property named multiViewTitle found through Qt's meta-object system.
 * Last the plain title: the tool tip, or else text built from the view's address.
 */
#include <RiradI/NSUIMultiViewController/NSView_protocol_NSUIMultiViewBox.h>

#include <RiradI/NSUIMultiViewController/protocol_NSUIMultiView.h>

#include <QMetaProperty>
#include <QWidget>

#include <cstdint>

namespace protocol_NSUIMultiViewBox {

QString plainViewTitle(const QObject *view) {
    if (view == nullptr) return QString();
    if (const auto *widget = qobject_cast<const QWidget *>(view); widget != nullptr && !widget->toolTip().isEmpty())
        return widget->toolTip();
    // The address is printed in hex and zero-padded to at least eight digits; for example, 0x1a2b
    // gives view_id:00001a2b followed by a line feed.
    return QStringLiteral("view_id:%1\n")
        .arg(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(view)), 8, 16, QLatin1Char('0'));
}

QString multiViewTitle(const QObject *view) {
    if (view == nullptr) return QString();
    if (const auto *client = dynamic_cast<const NSUIMultiViewClientProtocol *>(view)) return client->multiViewTitle();
    const QMetaObject *meta = view->metaObject();
    const int index = meta->indexOfProperty("multiViewTitle");
    if (index >= 0) {
        const QMetaProperty property = meta->property(index);
        // A property that is unreadable or of another type is passed over for the plain title.
        if (property.isReadable() && property.metaType() == QMetaType::fromType<QString>())
            return property.read(view).toString();
    }
    return plainViewTitle(view);
}

}  // namespace protocol_NSUIMultiViewBox
