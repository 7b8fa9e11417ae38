#pragma once

#include <QApplication>
#include <QTest>

// The entry of a test that drives the embedded browser: the engine needs OpenGL contexts shared before the
// application object exists, which QTEST_MAIN does not arrange.
#define MORVELLO_BROWSER_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
