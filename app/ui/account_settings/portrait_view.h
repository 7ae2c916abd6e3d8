#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

class SenderAvatar;

// The account's portrait in the identity card: newly chosen picture bytes as a circle, else
// the account's avatar; a small camera badge shows that a click picks a new photo.
class PortraitView : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 64;

    PortraitView(std::function<void()> onClick, QWidget* parent = nullptr);

    void showAvatar(const QString& name, const QString& address, const QColor& color,
                    const std::optional<QString>& artworkUrl);
    void showPicture(const QByteArray& png);
    bool showsPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onClick_;
    SenderAvatar* avatar_;
    QPixmap picture_;
};

} // namespace wrenlow::app
