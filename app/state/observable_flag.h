#pragma once

#include <QObject>

namespace wrenlow::app {

// A boolean with listeners of its own (the unread-only filter): its changes are announced to
// its listeners, not to the store's.
class ObservableFlag : public QObject {
    Q_OBJECT
public:
    explicit ObservableFlag(bool value = false, QObject* parent = nullptr)
        : QObject(parent), value_(value) {}

    bool value() const { return value_; }
    // Announces `changed` only when the value differs; nothing after dispose.
    void setValue(bool value);
    void dispose() { disposed_ = true; }
    bool isDisposed() const { return disposed_; }

Q_SIGNALS:
    void changed(bool value);

private:
    bool value_ = false;
    bool disposed_ = false;
};

} // namespace wrenlow::app
