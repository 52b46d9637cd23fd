// The theme that follows the system: the transition on an injected clock
// (old colours at its start, halfway at 100 ms, exactly the new scheme at
// 200 ms, a reversal midway), reduced motion, the platform's own colours
// when there is no preference, the desktop portal over a private D-Bus
// daemon, and a started workspace that takes every colour of a flip.
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "interface/interface.h"
#include "tests/support/child_process.h"
#include "tests/workspace/tree_support.h"
#include "workspace/app/app.h"
#include "workspace/app/app_theme.h"
#include "workspace/screen/new_document_dialog.h"
#include "workspace/app/system_appearance.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/state/workspace_state.h"
#include "workspace/screen/workspace_tree.h"

namespace workspace_test {
namespace {

using workspace::AppTheme;

QPalette scheme(bool dark) { return ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette(); }
QColor window(const QPalette& p) { return p.color(QPalette::Window); }

// Every role the scheme sets, in every group, has the scheme's colour.
::testing::AssertionResult showsScheme(const QPalette& shown, bool dark) {
  const QPalette wanted = scheme(dark);
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto group = QPalette::ColorGroup(g);
      const auto role = QPalette::ColorRole(r);
      if (role == QPalette::NoRole || !wanted.isBrushSet(group, role)) continue;
      if (shown.color(group, role).rgba() != wanted.color(group, role).rgba())
        return ::testing::AssertionFailure() << "group " << g << " role " << r << " is "
                                             << shown.color(group, role).name(QColor::HexArgb).toStdString();
    }
  return ::testing::AssertionSuccess();
}

// Each channel `t` of the way from `from` to `to`, give or take rounding.
void expectBetween(const QColor& shown, const QColor& from, const QColor& to, double t) {
  EXPECT_NEAR(shown.red(), from.red() + (to.red() - from.red()) * t, 1.0);
  EXPECT_NEAR(shown.green(), from.green() + (to.green() - from.green()) * t, 1.0);
  EXPECT_NEAR(shown.blue(), from.blue() + (to.blue() - from.blue()) * t, 1.0);
}

struct FakeAppearance : workspace::AppearanceSource {
  std::optional<bool> value;
  std::optional<bool> preference() const override { return value; }
  void set(std::optional<bool> next) {
    value = next;
    emit changed();
  }
};

// Puts back the application's palette and style sheet, which the theme sets
// for the whole test binary.
class ThemeTest : public ::testing::Test {
 protected:
  ~ThemeTest() override {
    QApplication::setPalette(palette_);
    qApp->setStyleSheet(styleSheet_);
  }

  // A theme over the fake source on the test's clock, with a shown window.
  std::unique_ptr<AppTheme> follow(std::optional<bool> reduceMotion = false) {
    AppTheme::Options options;
    options.clock = [this] { return now; };
    options.reduceMotion = reduceMotion;
    options.platformDark = [this] { return platformDark; };
    auto theme = std::make_unique<AppTheme>(&source, options);
    shown = std::make_unique<QWidget>();
    shown->resize(200, 100);
    shown->show();
    return theme;
  }
  void at(AppTheme& theme, int64_t ms) {
    now = ms;
    theme.advance();
  }

  FakeAppearance source;
  bool platformDark = false;
  int64_t now = 0;
  std::unique_ptr<QWidget> shown;

 private:
  QPalette palette_ = QGuiApplication::palette();
  QString styleSheet_ = qApp->styleSheet();
};

TEST_F(ThemeTest, AFlipMovesEveryColourLinearlyOverTwoHundredMilliseconds) {
  source.value = false;
  auto theme = follow();
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), false)) << "the first scheme applies at once";
  EXPECT_FALSE(theme->moving());
  const QColor light = window(scheme(false)), dark = window(scheme(true));

  source.set(true);
  EXPECT_TRUE(theme->dark());
  EXPECT_TRUE(theme->moving());
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), false)) << "at 0 ms the old colours still show";
  at(*theme, 100);
  expectBetween(window(QGuiApplication::palette()), light, dark, 0.5);
  expectBetween(QGuiApplication::palette().color(QPalette::WindowText), scheme(false).color(QPalette::WindowText),
                scheme(true).color(QPalette::WindowText), 0.5);
  EXPECT_EQ(window(shown->palette()), window(QGuiApplication::palette())) << "open windows take each frame";
  at(*theme, 150);
  expectBetween(window(QGuiApplication::palette()), light, dark, 0.75);
  at(*theme, 200);
  EXPECT_FALSE(theme->moving());
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), true));
  EXPECT_TRUE(showsScheme(shown->palette(), true));

  // The frame timer of a real clock ends the same way.
  theme.reset();
  AppTheme timed(&source, AppTheme::Options{{}, false, [] { return false; }});
  source.set(false);
  ASSERT_TRUE(timed.moving());
  EXPECT_TRUE(waitUntil([&] { return !timed.moving(); }, 5000));
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), false));
}

TEST_F(ThemeTest, AChangeMidwayStartsFromTheColoursShown) {
  source.value = false;
  auto theme = follow();
  const QColor light = window(scheme(false)), dark = window(scheme(true));
  source.set(true);
  at(*theme, 100);
  const QColor halfway = window(QGuiApplication::palette());

  // The same answer again changes nothing: the transition goes on.
  source.set(true);
  at(*theme, 150);
  expectBetween(window(QGuiApplication::palette()), light, dark, 0.75);

  // Back to light at 150 ms: from the colours shown, a full 200 ms.
  const QColor shownAt150 = window(QGuiApplication::palette());
  source.set(false);
  EXPECT_EQ(window(QGuiApplication::palette()), shownAt150) << "no jump when the direction turns";
  at(*theme, 250);
  expectBetween(window(QGuiApplication::palette()), shownAt150, light, 0.5);
  EXPECT_NE(window(QGuiApplication::palette()), halfway);
  at(*theme, 349);
  EXPECT_TRUE(theme->moving());
  at(*theme, 350);
  EXPECT_FALSE(theme->moving());
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), false));
}

TEST_F(ThemeTest, ReducedMotionSwitchesAtOnce) {
  source.value = false;
  auto theme = follow(true);
  source.set(true);
  EXPECT_FALSE(theme->moving());
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), true));
  EXPECT_TRUE(showsScheme(shown->palette(), true));
}

TEST_F(ThemeTest, WithoutAPreferenceThePlatformsColoursDecide) {
  platformDark = true;
  auto theme = follow(true);
  EXPECT_TRUE(theme->dark()) << "no preference: the platform's dark palette";

  // The portal's answer outranks the platform; "no preference" hands back.
  source.set(false);
  EXPECT_FALSE(theme->dark());
  source.set(std::nullopt);
  EXPECT_TRUE(theme->dark());

  // A theme change of the platform, told to every window, is looked at once.
  platformDark = false;
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(shown.get(), &change);
  QCoreApplication::sendEvent(shown.get(), &change);
  EXPECT_TRUE(theme->dark()) << "looked at from the event loop, not inside the event";
  drain(20);
  EXPECT_FALSE(theme->dark());
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), false));

  // While the portal has a preference, the platform's change is not followed.
  source.set(true);
  platformDark = false;
  QCoreApplication::sendEvent(shown.get(), &change);
  drain(20);
  EXPECT_TRUE(theme->dark());
}

TEST_F(ThemeTest, ThePlatformsPaletteShowsThroughTheApplicationsOwn) {
  // The offscreen platform's colours are light.
  ASSERT_FALSE(workspace::VelmarApp::systemDark());
  workspace::VelmarApp::applyTheme(true);
  EXPECT_FALSE(workspace::VelmarApp::systemDark()) << "read the platform's palette, not the dark one applied";
  EXPECT_TRUE(showsScheme(QGuiApplication::palette(), true)) << "the look leaves the applied palette";
}

// A window of its own (a dialog) made in the old colours: every widget in
// it, polished by the program's style sheet, takes the new ones.
TEST_F(ThemeTest, AnotherWindowsWidgetsTakeTheNewColours) {
  source.value = false;
  auto theme = follow();
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* scroll = new QScrollArea(&dialog);
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  for (QWidget* w : std::initializer_list<QWidget*>{new QLabel("Sign in"), new QLineEdit, new QToolButton})
    inner->addWidget(w);
  scroll->setWidget(content);
  layout->addWidget(scroll);
  dialog.show();
  ASSERT_TRUE(waitUntil([&] { return dialog.isVisible(); }));
  source.set(true);
  at(*theme, 200);
  for (QWidget* w : dialog.findChildren<QWidget*>())
    EXPECT_TRUE(showsScheme(w->palette(), true)) << w->metaObject()->className();
}

// ---- The desktop portal over D-Bus ---------------------------------------------------

// A session bus of the test's own.
class PrivateBus {
 public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return;
    const std::string printed = dir_.filePath("address").toStdString();
    if (!daemon_.start(daemon.toStdString(),
                       {"--session", "--nofork", "--nosyslog", "--print-address=1",
                        "--address=unix:dir=" + dir_.path().toStdString()},
                       dir_.filePath("errors").toStdString(), printed)) {
      return;
    }
    // The address is the daemon's first line, within 5 s.
    for (int i = 0; i < 500 && address_.isEmpty() && daemon_.running(); ++i) {
      const std::string text = test_support::fileText(printed);
      const size_t end = text.find('\n');
      if (end != std::string::npos) {
        address_ = QString::fromStdString(text.substr(0, end)).trimmed();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
  }
  bool up() const { return !address_.isEmpty(); }
  QDBusConnection connect(const QString& name) {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir dir_;
  test_support::ChildProcess daemon_;
  QString address_;
  QStringList names_;
};

// The portal's settings: answers Read for the appearance's colour scheme,
// wrapped once or (as older portals do) twice, and sends SettingChanged.
class FakePortal : public QDBusVirtualObject {
 public:
  uint scheme = 0;
  bool doubleWrapped = false;

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read") return false;
    const QVariantList args = message.arguments();
    if (args.size() != 2 || args[0] != "org.freedesktop.appearance" || args[1] != "color-scheme") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
      return true;
    }
    QVariant value = QVariant::fromValue(scheme);
    if (doubleWrapped) value = QVariant::fromValue(QDBusVariant(value));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  static void announce(QDBusConnection& connection, const QString& group, const QString& key, QVariant value) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(std::move(value)));
    connection.send(signal);
  }
};

struct Watch {
  int changes = 0;
  explicit Watch(workspace::AppearanceSource& source) {
    QObject::connect(&source, &workspace::AppearanceSource::changed, [this] { ++changes; });
  }
};

TEST(PortalAppearance, ReadsAndFollowsTheColourSchemeSetting) {
  PrivateBus bus;
  ASSERT_TRUE(bus.up()) << "dbus-daemon (scripts/install-deps.sh installs it) did not start";
  QDBusConnection server = bus.connect("portal");
  FakePortal portal;
  ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
  ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));

  struct Case {
    const char* name;
    uint scheme;
    bool doubleWrapped;
    std::optional<bool> preference;
  };
  const Case cases[] = {{"dark", 1, false, true},
                        {"light, wrapped twice", 2, true, false},
                        {"no preference", 0, false, std::nullopt},
                        {"an unknown value", 7, true, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.scheme = c.scheme;
    portal.doubleWrapped = c.doubleWrapped;
    workspace::PortalAppearance appearance(bus.connect(QString("client-") + c.name));
    Watch watch(appearance);
    EXPECT_EQ(appearance.preference(), std::nullopt) << "the answer comes on the event loop";
    if (c.preference) {
      EXPECT_TRUE(waitUntil([&] { return watch.changes == 1; }, 2000));
    }
    drain(c.preference ? 50 : 300);
    EXPECT_EQ(appearance.preference(), c.preference);
    EXPECT_EQ(watch.changes, c.preference ? 1 : 0);

    // Then the setting changes: to the other scheme, or to dark.
    const bool next = c.preference ? !*c.preference : true;
    FakePortal::announce(server, "org.freedesktop.appearance", "color-scheme", QVariant::fromValue(uint(next ? 1 : 2)));
    EXPECT_TRUE(waitUntil([&] { return appearance.preference() == next; }, 2000));
  }

  portal.scheme = 1;
  workspace::PortalAppearance appearance(bus.connect("client-signals"));
  Watch watch(appearance);
  ASSERT_TRUE(waitUntil([&] { return watch.changes == 1; }, 2000));
  EXPECT_EQ(appearance.preference(), true);
  // Other settings, and the same answer again, are no change; 0 is none.
  FakePortal::announce(server, "org.freedesktop.appearance", "accent-color", QVariant::fromValue(uint(2)));
  FakePortal::announce(server, "org.gnome.desktop.interface", "color-scheme", QVariant::fromValue(uint(2)));
  FakePortal::announce(server, "org.freedesktop.appearance", "color-scheme", QVariant::fromValue(uint(1)));
  FakePortal::announce(server, "org.freedesktop.appearance", "color-scheme", QVariant::fromValue(uint(0)));
  ASSERT_TRUE(waitUntil([&] { return watch.changes == 2; }, 2000));
  drain(50);
  EXPECT_EQ(watch.changes, 2);
  EXPECT_EQ(appearance.preference(), std::nullopt);
}

TEST(PortalAppearance, NoBusOrNoPortalIsNoPreference) {
  workspace::PortalAppearance unreachable(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus"));
  EXPECT_EQ(unreachable.preference(), std::nullopt);
  unreachable.waitForAnswer();
  EXPECT_EQ(unreachable.preference(), std::nullopt);
  QDBusConnection::disconnectFromBus("no-bus");

  PrivateBus bus;
  ASSERT_TRUE(bus.up());
  workspace::PortalAppearance alone(bus.connect("no-portal"));
  Watch watch(alone);
  drain(300);
  EXPECT_EQ(alone.preference(), std::nullopt);
  EXPECT_EQ(watch.changes, 0);
}

// ---- A started workspace -------------------------------------------------------------

// The tree, the bars, their labels and buttons: whatever does not draw
// colours of its own shows none of the light scheme after a flip to dark.
TEST_F(ThemeTest, AStartedWorkspaceTakesEveryColourOfAFlip) {
  const std::string profile = freshStoreDirectory("theme");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(profile));
  // No portal on the way: the platform's light colours.
  workspace::PortalAppearance noPortal(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus-start"));
  AppTheme::Options options;
  options.clock = [this] { return now; };
  options.reduceMotion = false;
  auto theme = std::make_unique<AppTheme>(&noPortal, options);
  EXPECT_FALSE(theme->dark());
  auto state = std::make_unique<workspace::WorkspaceWindow>(workspace::WorkspaceState::Options{true, true});
  state->resize(1200, 800);
  state->show();
  ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000)) << state->messageText();
  ASSERT_TRUE(waitUntil([&] { return state->screen()->tree()->rowOf("sales") != nullptr; }));
  drain(50);
  screenshot(state.get(), "theme-before");
  // A dialog's own colours (its error line) outlast the flip.
  auto* dialog = new workspace::NewDocumentDialog(state.get());
  const QColor errorInk = dialog->findChild<QLabel*>("error")->palette().color(QPalette::WindowText);
  ASSERT_NE(errorInk.rgba(), window(scheme(false)).rgba());
  theme.reset();

  source.value = false;
  theme = follow();
  source.set(true);
  at(*theme, 100);
  drain(20);
  screenshot(state.get(), "theme-halfway");
  expectBetween(window(state->palette()), window(scheme(false)), window(scheme(true)), 0.5);
  at(*theme, 200);
  drain(50);
  screenshot(state.get(), "theme-after");

  const QPalette light = scheme(false);
  const QPalette dark = scheme(true);
  EXPECT_TRUE(showsScheme(state->palette(), true));
  EXPECT_EQ(dialog->findChild<QLabel*>("error")->palette().color(QPalette::WindowText).rgba(), errorInk.rgba());
  delete dialog;
  for (QWidget* w : state->screen()->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->objectName() == "splash") continue;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::ButtonText}) {
      ASSERT_NE(light.color(role).rgba(), dark.color(role).rgba());
      EXPECT_NE(w->palette().color(role).rgba(), light.color(role).rgba())
          << w->metaObject()->className() << " " << w->accessibleName().toStdString() << " keeps role " << role;
    }
  }
  // The tree's icons are drawn again in the new ink: light on dark (an icon
  // left in the old ink would be all but invisible on the dark rows).
  QWidget* row = state->screen()->tree()->rowOf("sales");
  ASSERT_NE(row, nullptr);
  int icons = 0;
  for (QWidget* icon : row->findChildren<QWidget*>()) {
    auto* label = qobject_cast<QLabel*>(icon);
    if (!icon->isVisible() || !(qobject_cast<QAbstractButton*>(icon) || (label && !label->pixmap().isNull()))) continue;
    ++icons;
    const QImage picture = icon->grab().toImage();
    int lightest = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) lightest = std::max(lightest, QColor(picture.pixel(x, y)).lightness());
    EXPECT_GT(lightest, dark.color(QPalette::WindowText).lightness() - 24) << icon->accessibleName().toStdString();
  }
  EXPECT_GT(icons, 0);
  state->dispose();
  state.reset();
  QDBusConnection::disconnectFromBus("no-bus-start");
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace workspace_test
