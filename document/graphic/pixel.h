// Pixel art: the pixel buffer that crosses the command interface (width,
// height and a row-major list of RGBA samples, red in the top byte), the
// byte-exact PNG writer that stores it as a data URL, the stroke tools and
// the checker that decides whether a stored picture is editable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "value/value.h"

namespace velmar {

// The samples of a checked buffer.
using Pixels = std::vector<uint32_t>;

// Fails with the size message unless 1 ≤ side ≤ 1024 and the area fits.
void px_check_size(int64_t width, int64_t height);
// Checks size, length and samples; returns the samples.
Pixels px_samples(const rt::Value& width, const rt::Value& height, const rt::Value& pixels);

// The PNG bytes of a checked buffer: signature, IHDR, sRGB, one IDAT of
// stored deflate blocks, IEND.
std::string px_png_bytes(int64_t width, int64_t height, const Pixels& samples);
std::string px_base64(std::string_view bytes);
// The data URL of a buffer's PNG.
std::string px_data_url(int64_t width, int64_t height, const Pixels& samples);

uint32_t px_crc(std::string_view bytes);
uint32_t px_crc(uint32_t crc_register, std::string_view bytes);  // continues a register (not yet inverted)

// The PNG bytes of a canonical "data:image/png;base64," URL of at most
// 1,500,000 code points; false (and no bytes) for any other text.
bool px_unbase64(std::string_view url, std::string& out);
// The verdict on an embedded PNG for a canvas of width × height: empty when
// the pixel tools may edit it, else the sentence of the first rule broken.
std::string px_png_gate(std::string_view source, int64_t width, int64_t height);

// The text of a reference node, else "".
std::string px_ref_text(const rt::Value& node);
// The stored value of the first subject with this id (annotations kept),
// else the absent node.
rt::Value px_subject(const rt::Value& document, const std::string& id);
// The pixel-art companion of a subject, else the absent node.
rt::Value px_meta(const rt::Value& document, const std::string& id);
// The verdict on an artwork subject, and on one subject of a document
// (its companion first).
std::string px_gate(const rt::Value& subject);
std::string px_document_gate(const rt::Value& document, const std::string& id);
// The projection of a pixel-art subject: its map with "pixelart" true and
// the checker's "diagnostic".
std::string px_project(const rt::Value& document, const rt::Value& subject_id);

// A new pixel-art item: a 32 × 32 transparent picture in the annotated
// artwork subject "graphic", and its companion "pixelart".
rt::Value px_new_item(const rt::Value& title, const rt::Value& at, CreateSubject create);

// [subject id, base source, width, height, pixels] → the document with the
// buffer stored as the subject's picture.
rt::Value f_px_commit(const rt::Value& document, const rt::Value& arguments);

// The runtime faces: f_px_png(width, height, pixels) → the data URL text.
rt::Value f_px_png(const rt::Value& width, const rt::Value& height, const rt::Value& pixels);
// [width, height, pixels, tool, points, colour, brush] → the new pixels;
// tool is "pencil", "eraser", "fill" or "clear".
rt::Value f_px_edit(const rt::Value& arguments);
// [width, height, pixels, new width, new height] → the new pixels, anchored
// at the top left.
rt::Value f_px_resize(const rt::Value& arguments);
rt::Value f_px_buffer(const rt::Value& width, const rt::Value& height, const rt::Value& pixels);

}  // namespace velmar
