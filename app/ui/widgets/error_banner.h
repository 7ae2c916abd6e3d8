#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace wrenlow::app {

// A red-tinted box with an error icon and the message (12.5 pt, red).
class ErrorBanner : public QWidget {
    Q_OBJECT

public:
    explicit ErrorBanner(QString message = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

} // namespace wrenlow::app
