#pragma once

#include "app/models/account/account_config.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace wrenlow::app {

class Olv;

// The composer's card: the canvas colour, rounded, with the composer hairline and shadow.
class ComposerCard : public QWidget {
    Q_OBJECT

public:
    ComposerCard(Olv& olv, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
};

// A thin rule between the card's rows.
class ComposerDivider : public QWidget {
    Q_OBJECT

public:
    ComposerDivider(Olv& olv, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
};

// The colour of a row's caption in the current theme.
void applyCaptionColor(Olv& olv, QLabel* caption);

// One row of the card: a label column and the editor, with an optional trailing control.
QWidget* composerFieldRow(Olv& olv, const QString& label, QWidget* editor,
                          QWidget* trailing = nullptr, QWidget* parent = nullptr);

// "From": the sending account's avatar and address, with a chevron when another account can be
// chosen (a click or Return/Space asks for the menu); otherwise a tooltip says why not.
class FromRow : public QWidget {
    Q_OBJECT

public:
    FromRow(Olv& olv, QWidget* parent = nullptr);

    void setAccount(const std::optional<AccountConfig>& account, bool choosable,
                    const QString& tooltip);
    bool choosable() const { return choosable_; }
    QString address() const { return account_ ? account_->email : QString(); }

Q_SIGNALS:
    void menuRequested();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Olv& olv_;
    std::optional<AccountConfig> account_;
    bool choosable_ = false;
    bool hovered_ = false;
};

} // namespace wrenlow::app
