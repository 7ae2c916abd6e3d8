#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace wrenlow::app {

class MailStore;
class Olv;

// What an installation without accounts shows instead of mail: a centred card with the app's
// mail icon, "Wrenlow", "Conversations, not clutter.", "Add your first account" (the add-account
// sheet) and "Or explore with the demo mailbox" (the demo account).
class WelcomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 380;

    WelcomeScreen(MailStore& store, const Olv& olv, QWidget* parent = nullptr);

    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    MailStore& store_;
    const Olv& olv_;
    QWidget* icon_;
    QLabel* title_;
    QLabel* line_;
    QPushButton* addAccount_;
    QPushButton* demo_;
};

} // namespace wrenlow::app
