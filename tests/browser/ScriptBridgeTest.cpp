// The questions the window.external bridge asks through prompt(), and the
// answers it gets: what the real web view parses and writes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/api/text.h"
#include "platform/backend/gtk/ScriptBridge.h"

namespace {

using platform::backend::ExternalAnswer;
using platform::backend::ExternalCall;
using platform::backend::ScriptValue;
using namespace platform::backend::gtk;

// Every prompt the bridge may claim starts with this prefix; a different prefix marks the prompt
// as the page's own.
const std::string kSecret = "\x01tavrel:0123:";

TEST(ScriptBridge, TheScriptCarriesTheSecretOnlyOnce) {
    std::string script = ExternalBridgeScript(kSecret);
    // The secret is written into the script as a quoted string literal, and no "SECRET"
    // placeholder is left behind.
    EXPECT_NE(script.find("\"\x01tavrel:0123:\""), std::string::npos);
    EXPECT_EQ(script.find("SECRET"), std::string::npos);
    EXPECT_NE(script.find("window, \"external\""), std::string::npos);
}

TEST(ScriptBridge, PromptsWithoutTheSecretAreThePagesOwn) {
    // Rejected in turn: empty, no prefix, another secret, prefix alone, unknown verb X, id without
    // a colon, non-numeric id, a length of 5 with only 3 units left, a number without its ";", and
    // unknown tag q.
    for (const char* text :
         {"", "Lclientapi", "\x01tavrel:0124:LclientAPI", "\x01tavrel:0123:", "\x01tavrel:0123:X",
          "\x01tavrel:0123:I5", "\x01tavrel:0123:Ix:u", "\x01tavrel:0123:I0:s5:abc",
          "\x01tavrel:0123:I0:d12", "\x01tavrel:0123:I0:q"}) {
        EXPECT_FALSE(ParseExternalCall(kSecret, text).has_value()) << text;
    }
}

TEST(ScriptBridge, LookupsAndCallsWithEveryKindOfArgument) {
    // "L" asks for a name, which arrives as UTF-16.
    auto lookup = ParseExternalCall(kSecret, kSecret + "LclientAPI");
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->kind, ExternalCall::Kind::Lookup);
    EXPECT_EQ(lookup->name, u"clientAPI");

    // "中文" is two UTF-16 units and six UTF-8 bytes; the length counts units.
    auto call = ParseExternalCall(kSecret, kSecret + "I0:s10:GetDecrypts2:中文s0:d-1.5;d7;tfnuo");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, ExternalCall::Kind::Invoke);
    EXPECT_EQ(call->id, 0);
    ASSERT_EQ(call->args.size(), 10u);
    using K = ScriptValue::Kind;
    EXPECT_EQ(call->args[0].string, u"GetDecrypt");
    EXPECT_EQ(call->args[1].string, u"中文");
    EXPECT_EQ(call->args[2].kind, K::String);
    EXPECT_TRUE(call->args[2].string.empty());
    EXPECT_EQ(call->args[3].number, -1.5);
    EXPECT_EQ(call->args[4].number, 7);
    EXPECT_TRUE(call->args[5].boolean);
    EXPECT_EQ(call->args[6].kind, K::Boolean);
    EXPECT_FALSE(call->args[6].boolean);
    EXPECT_EQ(call->args[7].kind, K::Null);
    EXPECT_EQ(call->args[8].kind, K::Undefined);
    EXPECT_EQ(call->args[9].kind, K::Object);

    // A string may hold anything the coding uses itself.
    auto tricky = ParseExternalCall(kSecret, kSecret + "I3:s6:s1:x;n");
    ASSERT_TRUE(tricky);
    ASSERT_EQ(tricky->args.size(), 1u);
    EXPECT_EQ(tricky->args[0].string, u"s1:x;n");
    EXPECT_EQ(tricky->id, 3);

    // An id with nothing after its colon is a call with no arguments.
    auto none = ParseExternalCall(kSecret, kSecret + "I0:");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->args.empty());

    // Numbers spelled the way the script writes NaN and Infinity parse back to the special values.
    auto special = ParseExternalCall(kSecret, kSecret + "I0:dNaN;dInfinity;");
    ASSERT_TRUE(special);
    EXPECT_TRUE(std::isnan(special->args[0].number));
    EXPECT_TRUE(std::isinf(special->args[1].number));
}

TEST(ScriptBridge, AMegabyteStringArrivesWhole) {
    // 1 << 20 is 1048576, a seven-digit length prefix.
    std::string big(1 << 20, 'x');
    auto call =
        ParseExternalCall(kSecret, kSecret + "I0:s" + std::to_string(big.size()) + ":" + big);
    ASSERT_TRUE(call);
    ASSERT_EQ(call->args.size(), 1u);
    EXPECT_EQ(call->args[0].string.size(), big.size());
}

TEST(ScriptBridge, AnswersCodeWhatTheScriptGetsBack) {
    ExternalCall lookup;
    lookup.kind = ExternalCall::Kind::Lookup;
    ExternalCall invoke;
    invoke.kind = ExternalCall::Kind::Invoke;
    ExternalAnswer a;
    // An answer not marked ok encodes as "E" for both kinds of question.
    EXPECT_EQ(EncodeExternalAnswer(lookup, a), "E");
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "E");
    a.ok = true;
    a.id = 0;
    // A found name answers "K" followed by its id.
    EXPECT_EQ(EncodeExternalAnswer(lookup, a), "K0");
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "u") << "an empty result is undefined";
    a.value.kind = ScriptValue::Kind::String;
    a.value.string = u"1394090000";
    // Answer strings carry no length prefix, and numbers carry no ";" terminator, unlike in the
    // calls.
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "s1394090000");
    a.value.string = u"";
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "s") << "an empty string stays a string";
    a.value.kind = ScriptValue::Kind::Number;
    a.value.number = 2.5;
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "d2.5");
    a.value.kind = ScriptValue::Kind::Null;
    EXPECT_EQ(EncodeExternalAnswer(invoke, a), "n");
}

}  // namespace
