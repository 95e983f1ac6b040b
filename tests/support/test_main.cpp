#include <gtest/gtest.h>

#if defined(KV_TEST_APP_WIDGETS)
#include <QWidget>

#include <kv/widgets/application.h>
// The program's own application object, with its net for failed allocations; no window to pass events to.
using test_application = kv::application<QWidget>;
#elif defined(KV_TEST_APP_GUI)
#include <QGuiApplication>
using test_application = QGuiApplication;
#else
#include <QCoreApplication>
using test_application = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Suites run without a display unless the test registration chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The image layer's decoder program, which sits beside the main executable, not beside the suites.
    if (qEnvironmentVariableIsEmpty("KV_DECODER_PROGRAM")) qputenv("KV_DECODER_PROGRAM", KV_DECODER_PROGRAM);
    test_application app(argc, argv);
    return RUN_ALL_TESTS();
}
