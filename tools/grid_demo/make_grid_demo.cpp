// Writes the demo workbook "Atelier inventory": one sheet of 10,000 rows of
// an atelier's stock (item, workshop, material, stock, unit price, reorder
// level), made from a fixed linear congruential sequence so that every build
// writes the same text. Run by the build: make_grid_demo <output file>.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The row count is written from this, but the summary text in main spells out 10,000 and has to be
// changed with it.
constexpr int kRows = 10000;

// Each draw moves the one shared state on, so adding, removing or reordering a draw changes every
// value drawn after it.
struct Sequence {
  uint64_t state = 0x5eed0326352ULL;
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The product wraps modulo 2^64; the shift keeps the top 31 bits, since the low bits of such a
    // sequence repeat after short periods.
    return static_cast<uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return next() % n; }
};

// The lengths of these four tables are repeated as literals (10, 8, 5, 5) in main's row loop, so a
// new entry needs its literal raised.
const char* const kObjects[] = {"Chair", "Stool", "Table", "Lamp", "Shelf", "Frame", "Bowl", "Vase", "Box", "Bench"};
const char* const kFinishes[] = {"oak", "walnut", "ash", "linen", "brass", "clay", "glass", "felt"};
const char* const kWorkshops[] = {"North bench", "River room", "Kiln yard", "Loom loft", "Glass shed"};
const char* const kMaterials[] = {"Wood", "Metal", "Ceramic", "Textile", "Glass"};

// Nothing is escaped, so the text must hold no quote of its own.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string hex16(Sequence& seq) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) out += kHex[seq.below(16)];
  return out;
}

// Values go out verbatim: text cells must arrive already quoted, numbers bare.
void column(std::ostream& out, const char* key, int at, const char* header, const char* type,
            const std::vector<std::string>& values) {
  out << "        " << key << " { at " << at << ", header " << quoted(header) << ", type :" << type << ", values [ ";
  for (size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
  out << " ] }\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_grid_demo <output file>\n";
    return 2;
  }
  Sequence seq;
  std::vector<std::string> ids, items, workshops, materials, stock, prices, reorder;
  for (int r = 0; r < kRows; ++r) {
    ids.push_back(quoted("row-" + hex16(seq)));
    // Separate declarators run left to right, which fixes the order of the two draws.
    size_t object = seq.below(10), finish = seq.below(8);
    items.push_back(quoted(std::string(kObjects[object]) + ", " + kFinishes[finish] + " no. " + std::to_string(r + 1)));
    workshops.push_back(quoted(kWorkshops[seq.below(5)]));
    // Derived, not drawn: Table (2) in brass (4) gives 6 % 5 = 1, Metal.
    materials.push_back(quoted(kMaterials[(object + finish) % 5]));
    stock.push_back(std::to_string(seq.below(250)));
    // Prices run from 15 to 914.
    prices.push_back(std::to_string(15 + seq.below(900)));
    reorder.push_back(std::to_string(5 + seq.below(40)));
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "%tavrel 0 velmar/workspace/v0\n"
         "inventory {\n"
         "  arithmetic { rounding :half-even, scale 2 }\n"
         "  at         2026-01-05T09:00:00Z\n"
         "  conforms   -> @vocab/spreadsheet/v0\n"
         "  status     :draft\n"
         "  summary    \"A synthetic stock list of 10,000 works across five workshops.\"\n"
         "  title      \"Atelier inventory\"\n"
         "  sheets     {\n"
         "    stock {\n"
         "      identities [ ";
  for (size_t i = 0; i < ids.size(); ++i) out << (i ? ", " : "") << ids[i];
  out << " ]\n"
         "      ordinal    0\n"
         "      rows       " << kRows << "\n"
         "      title      \"Stock\"\n"
         "      columns    {\n";
  column(out, "A", 0, "Item", "text", items);
  column(out, "B", 1, "Workshop", "text", workshops);
  column(out, "C", 2, "Material", "text", materials);
  column(out, "D", 3, "In stock", "number", stock);
  column(out, "E", 4, "Unit price", "number", prices);
  column(out, "F", 5, "Reorder at", "number", reorder);
  out << "      }\n    }\n  }\n}\n";
  // Closing flushes the buffer first, so a failed last write, like a failed open, shows in the
  // exit code.
  out.close();
  return out ? 0 : 1;
}
