#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

namespace wrenlow::app {

// One square per built-in workspace theme, in the themes' order, painted with the theme's
// gradient; the chosen one carries a ring and a check mark. A click reports the theme's name,
// the key workspaces store.
// Each square is a button named by the theme.
class ThemeSwatches : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 24;

    explicit ThemeSwatches(QWidget* parent = nullptr);

    // Marks the theme whose name is `key` (any case); an unknown key marks the first.
    void setChosen(const QString& key);
    QString chosen() const { return chosen_; }
    QAbstractButton* swatch(const QString& themeName) const;

Q_SIGNALS:
    void picked(const QString& themeKey);

private:
    QList<QAbstractButton*> swatches_;
    QString chosen_;
};

} // namespace wrenlow::app
