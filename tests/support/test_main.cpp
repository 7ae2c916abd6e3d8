// Test entry: a Qt application object for the event loop, offscreen when nothing else is set.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#ifdef WRENLOW_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef WRENLOW_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
