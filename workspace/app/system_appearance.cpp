/*
 * Both the reply to the one Read call and later SettingChanged signals end in update(), which
 * emits changed() only when the decoded preference differs from the stored one. pending_ is set
 * while the first reply is still wanted; whichever arrives first clears it, so a late reply cannot
 * overwrite a newer change.
 */
#include "workspace/app/system_appearance.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

namespace workspace {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kGroup[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// Read wraps the value in one variant, older portals in two.
constexpr int kMostWrappings = 4;

QVariant unwrapped(QVariant value) {
  // A value wrapped twice takes two passes and a bare one none; the bound keeps deeply nested data
  // from holding the loop.
  for (int i = 0; i < kMostWrappings && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

std::optional<bool> colorSchemePreference(uint value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject* parent)
    : AppearanceSource(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // The slot's argument type must be known by name before the connection
  // can find the slot.
  qRegisterMetaType<QDBusVariant>();
  // Subscribing before the Read leaves no gap in which a change could go unnoticed.
  bus_.connect(kService, kPath, kInterface, "SettingChanged", this,
               SLOT(settingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  read << QString(kGroup) << QString(kKey);
  pending_ = bus_.asyncCall(read, kAnswerMs);
  auto* watcher = new QDBusPendingCallWatcher(*pending_, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    take(*finished);
    finished->deleteLater();
  });
}

void PortalAppearance::waitForAnswer() {
  if (!pending_) return;
  // A copy, because take() resets pending_ while still using the call it was given.
  QDBusPendingCall call = *pending_;
  call.waitForFinished();
  // The watcher still reports this call later, and take() then returns at once because pending_ is
  // empty.
  take(call);
}

void PortalAppearance::take(const QDBusPendingCall& call) {
  // Answered already, or a change has come since the question.
  if (!pending_) return;
  pending_.reset();
  QDBusPendingReply<QDBusVariant> reply = call;
  if (reply.isError()) return;
  update(reply.value().variant());
}

void PortalAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // Other settings must be dropped before the reset below, or one of them would cancel the first
  // answer.
  if (group != kGroup || key != kKey) return;
  pending_.reset();
  update(value.variant());
}

void PortalAppearance::update(const QVariant& value) {
  bool ok = false;
  const uint scheme = unwrapped(value).toUInt(&ok);
  // A value that is no number counts as no preference, so going from 1 to 0 or to unreadable data
  // emits, while a repeated 1 does not.
  const std::optional<bool> next = ok ? colorSchemePreference(scheme) : std::nullopt;
  if (next == preference_) return;
  preference_ = next;
  emit changed();
}

}  // namespace workspace
