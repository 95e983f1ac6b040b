#include <gtest/gtest.h>

#if defined(KV_TEST_APP_WIDGETS)
#include <new>

#include <QEvent>
#include <QMetaEnum>
#include <QWidget>

#include <kv/widgets/application.h>

namespace kv_test {
// The allocation-failure shim's (allocation_failures.h), in the suites that link it; null in the others.
bool allocation_failures_armed() __attribute__((weak));
}  // namespace kv_test

namespace {

// The program's own application object, with its net for failed allocations; no window to pass events to. An event
// handler's std::bad_alloc that reaches the net fails the running test, unless the suite's allocation-failure shim
// was armed: only a failure made on purpose is the net's to handle.
class test_application : public kv::application<QWidget> {
public:
    using kv::application<QWidget>::application;

protected:
    void out_of_memory(QObject* receiver, QEvent* e, const std::bad_alloc& error) noexcept override {
        if (!kv_test::allocation_failures_armed || !kv_test::allocation_failures_armed()) {
            try {
                const char* type = e ? QMetaEnum::fromType<QEvent::Type>().valueToKey(int(e->type())) : nullptr;
                ADD_FAILURE() << "std::bad_alloc (" << error.what() << ") from the handling of "
                              << (type ? type : "an event") << " to "
                              << (receiver ? receiver->metaObject()->className() : "no receiver")
                              << ", with no allocation made to fail";
            } catch (...) {
                // The net's own line below still names it.
            }
        }
        kv::application<QWidget>::out_of_memory(receiver, e, error);
    }
};

}  // namespace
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
