// The program: one window whose only screen is the workspace, in colours
// that follow the system's light or dark setting. SIGTERM and SIGINT save
// every pending edit and quit as closing the window does. Every worker's
// thread is joined before the statics are destroyed; a worker that does not
// end in time (blocked outside the libraries' cancellation probes) ends with
// the process, which then destroys no static under it.
#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/socket.h>
#include <unistd.h>

#include "platform/joining.h"
#include "workspace/app/app.h"
#include "workspace/app/app_theme.h"
#include "workspace/app/system_appearance.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
}

// Fixing glibc's trim threshold also fixes its mmap threshold at 128 KiB:
// without that, freeing one large block raises the threshold to its size,
// so later large lists (row versions, transaction statuses)
// land in the heap and are copied whenever they double, and the freed top
// of the heap goes back to the system to be faulted in again. With it,
// large lists grow by remapping their pages and freed heap memory up to
// 512 MiB stays for the next statement.
void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

int run(int argc, char** argv) {
  QApplication application(argc, argv);
  workspace::VelmarApp::name(application);
  workspace::PortalAppearance appearance;
  appearance.waitForAnswer();
  workspace::AppTheme theme(&appearance);
  workspace::VelmarApp app;

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&app] {
      char byte;
      ssize_t ignored = ::read(signalPipe[0], &byte, 1);
      (void)ignored;
      app.saveAndQuit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

  app.window()->show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  const int status = run(argc, argv);
  if (!platform::joinAllWorkers()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
