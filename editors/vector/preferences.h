// The enabled shape libraries: the user's choice, stored in
// "shape-libraries.tvrl" in the application support directory as two lines
// of Tavrel. The file is written to "shape-libraries.tvrl.pending" and then
// renamed over the old one, so a crash never leaves half a file; a file that
// cannot be read or decoded is reported, not silently taken as empty.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <set>
#include <string>

namespace editors::vector {

// The file text for a set of library ids (sorted by UTF-16 code units).
std::string encodeShapePreferences(const std::set<std::string>& ids);
// The ids of a file text; raises std::runtime_error with a sentence when the
// text is not a preference document.
std::set<std::string> decodeShapePreferences(const std::string& text);

inline constexpr const char* kDamagedPreferences =
    "The shape library settings could not be read and were ignored · applying Shape libraries rewrites them.";

class ShapePreferences {
 public:
  virtual ~ShapePreferences() = default;
  // The stored set; an empty set when nothing is stored. Raises a sentence.
  virtual std::set<std::string> load() = 0;
  // Replaces the stored set. Raises a sentence.
  virtual void save(const std::set<std::string>& ids) = 0;
};

// The desktop store in `directory` (the application support directory when
// empty).
class LocalShapePreferences : public ShapePreferences {
 public:
  explicit LocalShapePreferences(QString directory = {}) : directory_(std::move(directory)) {}
  QString file() const;
  std::set<std::string> load() override;
  void save(const std::set<std::string>& ids) override;

 private:
  QString directory_;
};

}  // namespace editors::vector
