// Where the system's light or dark setting comes from. AppearanceSource is
// the seam the theme follows: a preference (dark, light, or none) and a
// signal whenever it may have changed, so that tests drive the theme without
// a bus. PortalAppearance reads it from the XDG desktop portal's settings
// ("org.freedesktop.appearance", "color-scheme") on a D-Bus connection and
// listens for its SettingChanged signal. No bus, no portal or an answer it
// cannot read all mean no preference, silently.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>

#include <optional>

class QDBusVariant;

namespace workspace {

class AppearanceSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // True for dark, false for light, none when the system has no preference.
  virtual std::optional<bool> preference() const = 0;

 signals:
  void changed();
};

// The portal's "color-scheme" value: 1 dark, 2 light, 0 (or anything else)
// no preference.
std::optional<bool> colorSchemePreference(uint value);

class PortalAppearance : public AppearanceSource {
  Q_OBJECT

 public:
  // Longest wait for the portal's first answer.
  static constexpr int kAnswerMs = 250;

  // Asks the portal on `bus` at once; the answer arrives on the event loop.
  explicit PortalAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  std::optional<bool> preference() const override { return preference_; }

  // Blocks until the first answer has come (at most kAnswerMs), so that the
  // first window opens in the right colours. Not for a portal served by this
  // thread's own event loop.
  void waitForAnswer();

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void take(const QDBusPendingCall& call);
  void update(const QVariant& value);

  QDBusConnection bus_;
  std::optional<QDBusPendingCall> pending_;
  std::optional<bool> preference_;
};

}  // namespace workspace
