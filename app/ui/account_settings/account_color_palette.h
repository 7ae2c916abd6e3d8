#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

namespace wrenlow::app {

// The colours an account can be marked with, and "Automatic" (no stored colour: the colour
// derived from the address). Round swatches in a row, the chosen one ringed; each is a button
// named by its colour.
class AccountColorPalette : public QWidget {
    Q_OBJECT

public:
    // (name, ARGB) in palette order.
    static const QList<std::pair<QString, quint32>>& colors();

    explicit AccountColorPalette(QWidget* parent = nullptr);

    // The colour the "Automatic" swatch shows.
    void setAutomaticColor(const QColor& color);
    void setChosen(std::optional<qint64> argb);
    std::optional<qint64> chosen() const { return chosen_; }
    QAbstractButton* swatch(const QString& name) const;

Q_SIGNALS:
    void picked(std::optional<qint64> argb);

private:
    QList<QAbstractButton*> swatches_;
    std::optional<qint64> chosen_;
};

} // namespace wrenlow::app
