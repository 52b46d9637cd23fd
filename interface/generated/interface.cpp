// The command bar document "Workspace commands": the workspace screen's
// undo, redo, download and preview commands and its status line. Held as a
// constant JSON text and decoded once, at its first use.
#include "interface/generated/interface.h"

namespace ui {
namespace {

// The pieces are joined by the compiler with nothing between them, and some end in the middle of a
// word or key, as "com" and "mands" in the title do. Undo and redo follow state.canUndo and
// state.canRedo, both false at first, so those two names must match wherever the state is written;
// download and preview have no such condition.
constexpr char kInterfaceText[] =
    R"json({"target":"ui/target/wendlet/v0","locale":{"language":"en","direction":"ltr"},"title":"Workspace com)json"
    R"json(mands","state":{"canUndo":{"initial":false},"canRedo":{"initial":false},"status":{"initial":"Ready"})json"
    R"json(},"messages":{},"surface":{"role":"surface","name":"Document commands","layout":{"axis":"block","gap)json"
    R"json(":"tight"},"children":[{"role":"wrap","layout":{"axis":"inline","gap":"normal"},"overflow":"visible")json"
    R"json(,"children":[{"role":"button","id":"undo","symbol":"undo","style":{"labelling":"symbol-only","promin)json"
    R"json(ence":"quiet"},"name":"Undo","enabled-when":{"$ref":"state.canUndo"},"on":{"activate":[{"do":"emit",)json"
    R"json("intent":"undo","payload":{}}]}},{"role":"button","id":"redo","symbol":"redo","style":{"labelling":")json"
    R"json(symbol-only","prominence":"quiet"},"name":"Redo","enabled-when":{"$ref":"state.canRedo"},"on":{"acti)json"
    R"json(vate":[{"do":"emit","intent":"redo","payload":{}}]}},{"role":"button","id":"download","symbol":"down)json"
    R"json(load","style":{"labelling":"symbol-only","prominence":"quiet"},"name":"Download","on":{"activate":[{)json"
    R"json("do":"emit","intent":"download","payload":{}}]}},{"role":"button","id":"preview","symbol":"eye","sty)json"
    R"json(le":{"labelling":"symbol-only","prominence":"quiet"},"name":"Preview","on":{"activate":[{"do":"emit")json"
    R"json(,"intent":"preview","payload":{}}]}}]},{"role":"text","text":{"$ref":"state.status"}}]},"scripts":{})json"
    R"json(,"icons":{"back":"←","save":"▣","lock":"🔒","unlock":"🔓","eye":"◉","eye-off":"⊘","trash":"☒","plus":")json"
    R"json(+"}})json";

}  // namespace

// The view points into static storage and stays valid for the whole run.
std::string_view interfaceText() { return kInterfaceText; }

const Document& interfaceModel() {
  // The first call decodes the text, and the language makes concurrent first calls wait for it. If
  // decoding throws, the error reaches the caller and the next call tries again.
  static const Document model = decodeDocument(kInterfaceText);
  return model;
}

}  // namespace ui
