// Shared by the merge tests: report and sheet sources with one paragraph or
// cell changed, the policy assets of the source tree, a round timer the
// test fires itself, waiting on futures, and a device (a synced workspace
// in a folder of its own) on the storage server.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editors/merge/review.h"
#include "storage/storage.h"
#include "tests/storage/server_support.h"

namespace merge_ui_test {

// A paragraph under its identifier, by which the merge matches blocks.
inline std::string paragraph(const std::string& id, const std::string& text) {
  return "    @" + id + " { block :paragraph, content [ \"" + text + "\" ] }\n";
}

// A report of three paragraphs.
inline std::string report(const std::string& first = "Alpha", const std::string& second = "Beta",
                          const std::string& third = "Gamma") {
  return "%tavrel 0 velmar/workspace/v0\nreport {\n  at 2026-01-05T09:00:00Z\n  conforms -> @vocab/rich-document/v0\n"
         "  flow :reflowable\n  locale { direction :ltr, language \"en\" }\n  status :draft\n"
         "  title \"Field notes\"\n  defaults { colour \"#26342e\", family :sans, line-height em 1.5, size pt 12, "
         "weight 400 }\n  content [\n" +
         paragraph("p1", first) + paragraph("p2", second) + paragraph("p3", third) + "  ]\n}\n";
}

// A one-sheet workbook whose first quarter holds the two figures; it carries
// every field its vocabulary requires, as the merged result is checked.
inline std::string sheet(int north = 1240, int east = 980) {
  return "%tavrel 0 velmar/workspace/v0\nsales {\n  at 2026-01-05T09:00:00Z\n  conforms -> @vocab/spreadsheet/v0\n"
         "  arithmetic { rounding :half-even, scale 2 }\n  status :draft\n  summary \"Sales by region.\"\n"
         "  title \"Quarterly sales\"\n  sheets {\n"
         "    regions {\n      identities [ \"row-1\", \"row-2\" ]\n      ordinal 0\n      rows 2\n"
         "      title \"Regions\"\n      columns {\n"
         "        A { at 0, header \"Region\", type :text, values [ \"North\", \"East\" ] }\n"
         "        B { at 1, header \"Q1\", type :number, values [ " +
         std::to_string(north) + ", " + std::to_string(east) + " ] }\n      }\n    }\n  }\n}\n";
}

inline std::string assetText(const std::string& name) {
  QFile file(QString(VELMAR_ASSETS) + "/" + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing asset " + name);
  return file.readAll().toStdString();
}

inline editors::AssetReader assets() { return assetText; }

// A round limit that expires only when the test says so.
struct ManualClock {
  struct Limit {
    std::function<void()> expire;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Limit>> pending;
  // Expire each limit on the first turn of the event loop after its start,
  // ahead of any reply of the worker.
  bool immediate = false;
  editors::RoundTimer timer() {
    return [this](int, std::function<void()> expire) -> std::function<void()> {
      auto limit = std::make_shared<Limit>(Limit{std::move(expire)});
      pending.push_back(limit);
      if (immediate) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [limit] { if (!limit->cancelled) limit->expire(); }, Qt::QueuedConnection);
      }
      return [limit] { limit->cancelled = true; };
    };
  }
  // Lets the limit of every round started so far pass.
  void passLimit() {
    std::vector<std::shared_ptr<Limit>> due = std::move(pending);
    pending.clear();
    for (const auto& limit : due) {
      if (!limit->cancelled) limit->expire();
    }
  }
};

using storage_test::await;
using storage_test::awaitVoid;
using storage_test::settle;

// The display text of the failure the future ended with ("" when it did not fail).
template <typename T>
std::string failureOf(QFuture<T> future) {
  settle(future);
  try {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) (void)future.result();
  } catch (const ui::UiError& failure) {
    return failure.displayText();
  } catch (const std::exception& other) {
    return other.what();
  }
  return "";
}

// Runs the event loop until `done` holds or 60 s pass.
inline bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000 && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

}  // namespace merge_ui_test
