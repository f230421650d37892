#pragma once

#include "isolated_converter.h"

#include <QCoreApplication>

namespace quorvel::test {

// The worker is the program's own executable, started as the window starts it:
// the one built with the tests, or the one QUORVEL_EXECUTABLE names where the
// tests were taken to another machine with it.
inline WorkerCommand real_worker()
{
    const QString program = qEnvironmentVariable("QUORVEL_EXECUTABLE", QStringLiteral(QUORVEL_EXECUTABLE));
    return {program, {QStringLiteral("--conversion-worker")}};
}

// The converter waits in an event loop, which needs an application.
inline void make_application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "conversion_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

}  // namespace quorvel::test
