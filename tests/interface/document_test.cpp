// Decoding interface documents and the built-in command bar document.
#include <gtest/gtest.h>

#include <string>

#include "interface/generated/interface.h"
#include "interface/json.h"
#include "support.h"

using ui::Json;

// Checks two things: that decoding interface text keeps key order and number kinds and refuses bad
// input with fixed messages, and that the built-in command bar document has the expected content.
// The Decode tests feed literal texts to the decoder, while the CommandBar tests share the one
// model that interfaceModel hands out. HostExchange puts a runtime over that model and plays the
// host: state goes in through applyHostState, intents come out through onIntent, and the answers
// lead to change notices once the queue is drained.
TEST(Decode, KeepsKeyOrderAndTellsIntegersFromFloats) {
  const Json v = ui::decodeJson(R"({"z": 2, "a": 2.0, "m": 1e3, "n": -0, "big": 18446744073709551615})");
  std::string keys;
  for (const auto& [key, value] : v.items()) keys += key + ",";
  EXPECT_EQ(keys, "z,a,m,n,big,");
  // The spelling decides, not the value: 2.0 and 1e3 are whole numbers but read as floats, while
  // -0 has no fraction or exponent and stays an integer.
  EXPECT_TRUE(ui::isInteger(v["z"]));
  EXPECT_FALSE(ui::isInteger(v["a"]));
  EXPECT_FALSE(ui::isInteger(v["m"]));
  EXPECT_TRUE(ui::isInteger(v["n"]));
  // Beyond the 64-bit signed range an integer text reads as a float.
  EXPECT_TRUE(v["big"].is_number_float());
}

TEST(Decode, Failures) {
  // The row of 129 brackets is also not a map, yet it reports the nesting, so depth is judged
  // before shape.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{\"state\": ", "Interface document is not valid JSON"},
      {"[1, 2]", "Interface document is not a map"},
      {std::string(129, '[') + std::string(129, ']'), "Interface document is nested too deeply"},
      {"\"\\ud800\"", "Interface document is not valid JSON"},
  };
  for (const auto& c : cases) {
    try {
      (void)ui::decodeDocument(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ui::UiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Brackets inside texts do not count towards the nesting.
  EXPECT_NO_THROW(ui::decodeDocument("{\"state\": {}, \"t\": \"" + std::string(500, '[') + "\"}"));
  // The map is one level and the arrays are 127 more, so 128 levels pass where the 129 above are
  // refused.
  EXPECT_NO_THROW(ui::decodeDocument("{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}"));
}

// A map without "state" decodes without complaint, as the bracket cases above show; it is the
// runtime's constructor that refuses it.
TEST(Decode, RuntimeNeedsAStateMap) {
  EXPECT_THROW(ui::UiRuntime(ui::decodeDocument("{}")), ui::UiError);
  EXPECT_THROW(ui::UiRuntime(ui::decodeDocument("{\"state\": []}")), ui::UiError);
}

TEST(CommandBar, RoundTripsToTheSameText) {
  const ui::Document& model = ui::interfaceModel();
  // dump() writes no spaces and keeps the key order, so the built-in text has to be stored in
  // exactly that compact form.
  EXPECT_EQ(model->dump(), std::string(ui::interfaceText()));
  EXPECT_EQ(model.get(), ui::interfaceModel().get());  // decoded once, shared
}

TEST(CommandBar, KeyOrderAndContent) {
  const Json& doc = *ui::interfaceModel();
  const auto keysOf = [](const Json& map) {
    std::string keys;
    for (const auto& [key, value] : map.items()) keys += key + " ";
    return keys;
  };
  EXPECT_EQ(keysOf(doc), "target locale title state messages surface scripts icons ");
  EXPECT_EQ(keysOf(doc["state"]), "canUndo canRedo status ");
  EXPECT_EQ(keysOf(doc["icons"]), "back save lock unlock eye eye-off trash plus ");
  EXPECT_EQ(doc["icons"]["lock"], "\xf0\x9f\x94\x92");
  const Json& wrap = doc["surface"]["children"][0];
  EXPECT_EQ(wrap["role"], "wrap");
  // Columns are id, symbol, name and key order. Only undo and redo carry "enabled-when", which is
  // why HostExchange finds the other two enabled from the start.
  const char* expected[][4] = {{"undo", "undo", "Undo", "role id symbol style name enabled-when on "},
                               {"redo", "redo", "Redo", "role id symbol style name enabled-when on "},
                               {"download", "download", "Download", "role id symbol style name on "},
                               {"preview", "eye", "Preview", "role id symbol style name on "}};
  ASSERT_EQ(wrap["children"].size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Json& button = wrap["children"][i];
    EXPECT_EQ(button["id"], expected[i][0]);
    EXPECT_EQ(button["symbol"], expected[i][1]);
    EXPECT_EQ(button["name"], expected[i][2]);
    EXPECT_EQ(keysOf(button), expected[i][3]);
    EXPECT_EQ(button["on"]["activate"][0]["intent"], expected[i][0]);
  }
  EXPECT_EQ(doc["surface"]["children"][1]["text"]["$ref"], "state.status");
}

// The host's use of the command bar: state from the host decides the
// buttons, and every button emits its intent.
TEST(CommandBar, HostExchange) {
  ui::UiRuntime runtime(ui::interfaceModel());
  const Json& buttons = runtime.document()["surface"]["children"][0]["children"];
  // A button without a condition counts as enabled. The condition is evaluated anew on each call,
  // so later host state shows up.
  const auto enabled = [&](size_t i) {
    const Json& node = buttons[i];
    return !node.contains("enabled-when") || ui::isTrue(runtime.ev(node["enabled-when"], {}));
  };
  EXPECT_FALSE(enabled(0));
  EXPECT_FALSE(enabled(1));
  EXPECT_TRUE(enabled(2));
  EXPECT_TRUE(enabled(3));
  EXPECT_EQ(runtime.S()["status"], "Ready");

  runtime.applyHostState(Json::parse(R"({"canUndo": true, "canRedo": false, "status": "Saving…"})"));
  EXPECT_TRUE(enabled(0));
  EXPECT_FALSE(enabled(1));
  EXPECT_EQ(runtime.S()["status"], "Saving…");

  try {
    // An update is taken whole or not at all: "status" comes before the undeclared "busy", yet its
    // "x" is not kept.
    runtime.applyHostState(Json::parse(R"({"status": "x", "busy": true})"));
    ADD_FAILURE();
  } catch (const ui::UiError& e) {
    EXPECT_STREQ(e.what(), "Host wrote undeclared state: busy");
    EXPECT_EQ(e.displayText(), "Invalid argument(s): Host wrote undeclared state: busy");
  }
  EXPECT_EQ(runtime.S()["status"], "Saving…");

  std::vector<std::string> intents;
  int notices = 0;
  // Attached only after the host updates above, so the count starts with the effects run below.
  runtime.onChange = [&] { ++notices; };
  runtime.onIntent = [&](const std::string& intent, const Json& payload, const ui::IntentAnswer& answer) {
    intents.push_back(intent);
    EXPECT_TRUE(payload.is_object() && payload.empty());
    answer.resolve(Json::object());
  };
  for (const Json& button : buttons) runtime.runEffects(button["on"]["activate"], {});
  EXPECT_EQ(notices, 0);  // an effect list that only emits sends no notice
  // The notices caused by the answers wait in the queue: the count is 0 before draining and 4
  // after, one for each button.
  ui_test::drain();
  EXPECT_EQ(intents, (std::vector<std::string>{"undo", "redo", "download", "preview"}));
  EXPECT_EQ(notices, 4);  // every empty answer still sends one
}
